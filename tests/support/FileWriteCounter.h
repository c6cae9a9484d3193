#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace vl::test {

// How many times a file of the folder was written whole (closed after writing, or put in
// place by a rename) since the watch began. The folder must exist.
class FileWriteCounter
{
public:
    explicit FileWriteCounter(const std::filesystem::path& folder)
        : m_fd(inotify_init1(IN_NONBLOCK)),
          m_watch(inotify_add_watch(m_fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO))
    {}
    ~FileWriteCounter() { close(m_fd); }
    FileWriteCounter(const FileWriteCounter&) = delete;
    FileWriteCounter& operator=(const FileWriteCounter&) = delete;
    int writesOf(const std::string& name)
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0) {
                    ++m_writes[event->name];
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_writes[name];
    }
    bool watching() const { return m_watch >= 0; }

private:
    int m_fd;
    int m_watch;
    std::map<std::string, int> m_writes;
};

} // namespace vl::test
