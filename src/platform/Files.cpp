#include "platform/Files.h"

#include "platform/JsonText.h"
#include "platform/SetAsideFiles.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::platform {

namespace {

std::filesystem::file_time_type toFileTime(const struct statx_timestamp& stamp)
{
    auto since1970 = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
    std::chrono::system_clock::time_point systemTime{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970)};
    return std::chrono::file_clock::from_sys(systemTime);
}

} // namespace

FileReading readRegularFile(const std::filesystem::path& path, std::size_t limit)
{
    // Non-blocking, so opening a pipe or a device returns at once; the kind is checked on the
    // open descriptor, so nothing can swap the file between the check and the read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR || errno == ENXIO ||
                             errno == ELOOP || errno == ENAMETOOLONG;
        return {missing ? FileReadStatus::Missing : FileReadStatus::Unreadable, {}};
    }
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0) {
        close(fd);
        return {FileReadStatus::Unreadable, {}};
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return {FileReadStatus::Missing, {}};
    }
    const auto size = static_cast<uintmax_t>(info.st_size);
    if (size > limit) {
        close(fd);
        return {FileReadStatus::TooLarge, {}};
    }
    // Read straight into a string of the file's size: growing it chunk by chunk reallocates
    // a large cache file several times, and each large block is fresh pages to fault in. A
    // file that reports no size (/proc) or grows meanwhile still reads whole, up to the limit.
    FileReading reading{FileReadStatus::Read, {}};
    std::string& bytes = reading.bytes;
    size_t used = 0;
    bytes.resize(std::min<size_t>(limit, size > 0 ? size : 64 * 1024) + 1);
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) {
                close(fd);
                return {FileReadStatus::TooLarge, {}};
            }
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
        }
        ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(fd);
            return {FileReadStatus::Unreadable, {}};
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    close(fd);
    if (used > limit) {
        return {FileReadStatus::TooLarge, {}};
    }
    bytes.resize(used);
    return reading;
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t limit)
{
    FileReading reading = readRegularFile(path, limit);
    if (reading.status != FileReadStatus::Read) {
        return std::nullopt;
    }
    return std::move(reading.bytes);
}

bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.filename().empty()) {
        return false;
    }
    // Consistent: a temporary next to the target and a rename, so a reader sees the old file
    // or the new one whole. Durable: synced before the rename, so a crash cannot leave an
    // empty file behind. Our files hold account data, hence owner-only.
    constexpr auto kFlags = static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                               G_FILE_SET_CONTENTS_DURABLE);
    return g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                    kFlags, 0600, nullptr);
}

bool appendToFile(const std::filesystem::path& path, std::string_view bytes,
                  std::size_t expectedSize)
{
    // Opened as readRegularFile opens, so a pipe or a device in its place never blocks, and
    // checked on the descriptor. Never through a link, nor to a file with another name
    // elsewhere or of another owner: an append changes the file itself, where a whole write
    // would only replace the name.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        info.st_uid != geteuid() || static_cast<uintmax_t>(info.st_size) != expectedSize) {
        close(fd);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(expectedSize + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool synced = fdatasync(fd) == 0;
    return close(fd) == 0 && synced;
}

std::optional<nlohmann::json> readJSONFile(const std::filesystem::path& path)
{
    auto bytes = readFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    return parseJSON(*bytes);
}

bool writeJSONFileAtomically(const std::filesystem::path& path, const nlohmann::json& value)
{
    // Broken UTF-8 from outside input is replaced rather than throwing halfway through a save.
    return writeFileAtomically(
        path, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& path,
                                                  std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    struct tm parts = {};
    char stamp[32] = {};
    if (!gmtime_r(&seconds, &parts) ||
        strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &parts) == 0) {
        return std::nullopt;
    }
    const std::string base = path.stem().string() + "-damaged-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string suffix;
        if (attempt > 1) {
            // Appended, not `"-" + std::string&&`, which GCC 12 misreads as an overlapping copy.
            suffix += '-';
            suffix += std::to_string(attempt);
        }
        const auto aside = path.parent_path() / (base + suffix + path.extension().string());
        // Never over an earlier copy: it may be the only one of what the user made.
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flag: a new link, then the old name goes.
            if (link(path.c_str(), aside.c_str()) == 0) {
                unlink(path.c_str());
                return aside;
            }
            if (errno == EEXIST) {
                continue;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

UserJSONFileReading readUserJSONFile(const std::filesystem::path& path,
                                     const std::function<bool(const nlohmann::json&)>& isUsable,
                                     SetAsideFiles* setAside, std::size_t limit)
{
    UserJSONFileReading result;
    FileReading reading = readRegularFile(path, limit);
    if (reading.status == FileReadStatus::Missing) {
        return result;
    }
    if (reading.status == FileReadStatus::Read) {
        // An empty file holds nothing to lose.
        if (reading.bytes.empty()) {
            return result;
        }
        auto value = parseJSON(reading.bytes);
        if (value && (!isUsable || isUsable(*value))) {
            result.value = std::move(value);
            return result;
        }
        result.damagedText = std::move(reading.bytes);
    }
    result.setAsidePath = setFileAside(path);
    if (result.setAsidePath && setAside) {
        setAside->add(path, *result.setAsidePath);
    }
    return result;
}

std::optional<std::filesystem::file_time_type>
fileCreationOrModificationTime(const std::filesystem::path& path)
{
    struct statx info = {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) == 0) {
        if (info.stx_mask & STATX_BTIME) {
            return toFileTime(info.stx_btime);
        }
        if (info.stx_mask & STATX_MTIME) {
            return toFileTime(info.stx_mtime);
        }
        return std::nullopt;
    }
    if (errno != ENOSYS) {
        return std::nullopt;
    }
    // Kernels before statx: the modification time is all there is.
    std::error_code ec;
    auto time = std::filesystem::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return time;
}

} // namespace vl::platform
