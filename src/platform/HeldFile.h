#pragma once

#include "platform/Files.h"
#include "platform/MappedFile.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace vl::platform {

// A regular file held open, for reading parts of it again long after it was read: another
// process may cut it short or write over it in place meanwhile (a backup restored, a sync
// tool), which would fault a mapping of it. Reads go through the descriptor and answer nothing
// once the file is no longer as it was opened. Any thread.
class HeldFile
{
public:
    // None when the file is missing, unreadable, not a regular file or larger than `limit`.
    static std::optional<HeldFile> open(const std::filesystem::path& path,
                                        std::size_t limit = kDataFileSizeLimit);

    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    // The file as it was opened.
    const struct stat& status() const { return m_status; }
    std::size_t size() const { return static_cast<std::size_t>(m_status.st_size); }
    // Whether the file still has the size and modification time it was opened with.
    bool isUnchanged() const;
    // Reads the span into `out`; false, with `out` as it may be, when the file changed since
    // it was opened or holds less than the span now.
    bool readInto(std::size_t offset, std::size_t length, char* out) const;
    std::optional<std::string> read(std::size_t offset, std::size_t length) const;
    // The file mapped for one reading from start to end, to be let go once read; none when it
    // changed since it was opened. A change while it is mapped still faults its reader.
    std::optional<MappedFile> map() const;

private:
    HeldFile(int fd, const struct stat& status) : m_fd(fd), m_status(status) {}

    int m_fd = -1;
    struct stat m_status = {};
};

} // namespace vl::platform
