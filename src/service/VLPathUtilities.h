#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vl {

enum class VLSearchPathDirectory
{
    Caches,             // $XDG_CACHE_HOME
    ApplicationSupport, // $XDG_DATA_HOME
};

using OptionalPath = std::optional<std::filesystem::path>;

// Where every stored file lives: a folder named after the application id inside the
// cache and data homes. None means "cannot store here". Safe from any thread.
class VLPathUtilities
{
public:
    VLPathUtilities() = delete;

    static OptionalPath
    appContainerDirectoryURLForSearchPathDirectory(VLSearchPathDirectory directory,
                                                   bool createIfNeeded);
    static OptionalPath appSubdirectoryURLForSearchPathDirectory(VLSearchPathDirectory directory,
                                                                 const std::string& relativePath,
                                                                 bool createIfNeeded);
    static OptionalPath appFileURLForSearchPathDirectory(VLSearchPathDirectory directory,
                                                         const std::string& filename,
                                                         bool createDirectoryIfNeeded);
    // Removes what earlier versions left behind; the first call in a process does the work.
    static void cleanupLegacyFiles();
    // Removes the per-account files at sign-out; images and audio stay.
    static void clearUserScopedCacheFiles();
};

} // namespace vl
