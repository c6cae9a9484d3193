#pragma once

#include "platform/Files.h"
#include "platform/MappedFile.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace vl::platform {

// A regular file held open, for reading parts of it again long after it was read: another
// process may cut it short or write over it in place meanwhile (a backup restored, a sync
// tool), which would fault a mapping of it. Reads go through the descriptor and answer nothing
// once the file is no longer as it was opened, or as its holder last said it made it. Any
// thread.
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
    // Whether the file still has the size and modification time it was opened with, or those
    // adopted since.
    bool isUnchanged() const;
    // Takes the file's present size and modification time as its own where the holder appended
    // to it itself: the file is still the one held, was as held at `sizeBefore` and
    // `modifiedBefore` when the holder wrote, and only grew. False, adopting nothing, otherwise.
    bool adoptAppend(off_t sizeBefore, const struct timespec& modifiedBefore) const;
    // Reads the span into `out`; false, with `out` as it may be, when the file changed since
    // it was opened or holds less than the span now.
    bool readInto(std::size_t offset, std::size_t length, char* out) const;
    std::optional<std::string> read(std::size_t offset, std::size_t length) const;
    // The file mapped for one reading from start to end, to be let go once read; none when it
    // changed since it was opened. A change while it is mapped still faults its reader.
    std::optional<MappedFile> map() const;

private:
    struct Accepted
    {
        std::mutex mutex;
        off_t size = 0;
        struct timespec modified = {};
    };

    HeldFile(int fd, const struct stat& status);

    int m_fd = -1;
    struct stat m_status = {};
    // What reads take the file for; readers on other threads meet the holder's adoption here.
    std::unique_ptr<Accepted> m_accepted;
};

} // namespace vl::platform
