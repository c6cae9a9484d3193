#include "platform/Files.h"

#include "platform/JsonText.h"

#include <glib.h>

#include <cerrno>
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

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Read straight into a string of the file's size: growing it chunk by chunk reallocates
    // a large cache file several times, and each large block is fresh pages to fault in. A
    // file that grows meanwhile, or reports no size (a pipe, /proc), still reads whole.
    std::string bytes;
    struct stat info
    {
    };
    size_t capacity = 64 * 1024;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        capacity = static_cast<size_t>(info.st_size) + 1;
    }
    size_t used = 0;
    bytes.resize(capacity);
    for (;;) {
        if (used == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A folder opens but does not read; neither does a file we lost access to.
            close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(used);
    return bytes;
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
