#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace vl::service {

// What tells one version of a file from another: the cache files are replaced whole by a
// rename, so a rewrite changes the inode, and an edit in place the size or the time.
struct FileIdentity
{
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};

    static FileIdentity of(const std::filesystem::path& path, const struct stat& info);
    // None when the file cannot be looked at (it is missing).
    static std::optional<FileIdentity> of(const std::filesystem::path& path);

    bool operator==(const FileIdentity& other) const;
};

} // namespace vl::service
