#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::platform {

namespace {

bool writeAll(int fd, const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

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
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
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
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.filename().empty()) {
        return false;
    }
    // The temporary sits next to the target so the rename stays on one file system; the
    // leading dot keeps it out of sight should we die before the rename.
    auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, bytes);
    // Without a sync the rename could reach the disk before the data, leaving an empty
    // file after a crash; our files are small, so the cost is slight.
    ok = ok && fdatasync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
    }
    return ok;
}

std::optional<nlohmann::json> readJSONFile(const std::filesystem::path& path)
{
    auto bytes = readFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    auto json = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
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
