/*
 * Takes a file's identity from its stat data and compares two identities member by member.
 */
#include "service/FileIdentity.h"

namespace vl::service {

FileIdentity FileIdentity::of(const std::filesystem::path& path, const struct stat& info)
{
    FileIdentity identity;
    identity.path = path.string();
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return identity;
}

// stat follows a symbolic link, so the identity is that of the target under the link's path.
std::optional<FileIdentity> FileIdentity::of(const std::filesystem::path& path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return of(path, info);
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    // Paths compare as text, so two spellings of one file differ.
    return path == other.path && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

} // namespace vl::service
