/*
 * Works out where the application's files live and deletes outdated and per-account ones.
 * Subdirectory and file paths are built on the container path, which joins the cache or data home
 * with the application's folder name, and an empty result is passed up from there. The two cleanup
 * methods ask for the container without creating it, so deleting does not leave new folders
 * behind, and they ignore removal errors.
 */
#include "service/VLPathUtilities.h"

#include "platform/AppInfo.h"
#include "platform/Text.h"
#include "platform/Xdg.h"

#include <mutex>
#include <system_error>

namespace vl {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFallbackFolderName = "Vesket";

fs::path searchPathDirectory(VLSearchPathDirectory directory)
{
    switch (directory) {
    case VLSearchPathDirectory::Caches:
        return platform::xdg::cacheHome();
    case VLSearchPathDirectory::ApplicationSupport:
        return platform::xdg::dataHome();
    }
    // Reached for a value outside the enum; the empty path makes the container lookup return none.
    return {};
}

// Trimming serves the blank test alone; an identifier that passes is used unchanged. Without the
// fallback, a blank one could put the files outside any folder of their own.
std::string folderName()
{
    std::string identifier = platform::appID();
    return platform::trimWhitespaceAndNewlines(identifier).empty() ? kFallbackFolderName
                                                                   : identifier;
}

// Appends a name below `base` the way a path component is appended: a leading slash must
// not turn it into an absolute path that leaves the application folder.
fs::path appendComponent(const fs::path& base, const std::string& name)
{
    // "/Icons/a.png" is joined as "Icons/a.png", while a name of nothing but slashes gives `base`
    // itself.
    const auto start = name.find_first_not_of('/');
    return start == std::string::npos ? base : base / name.substr(start);
}

bool createDirectories(const fs::path& path)
{
    std::error_code error;
    // The result is not used, since it is false for a folder that already exists as well as for a
    // failure.
    fs::create_directories(path, error);
    // An existing folder counts as success; anything else in its place does not.
    return fs::is_directory(path, error);
}

// The error-code overload does not throw on a failed removal, and a missing file is no error. A
// folder that still has content is left in place.
void removeQuietly(const fs::path& path)
{
    std::error_code error;
    fs::remove(path, error);
}

} // namespace

OptionalPath
VLPathUtilities::appContainerDirectoryURLForSearchPathDirectory(VLSearchPathDirectory directory,
                                                                bool createIfNeeded)
{
    const fs::path base = searchPathDirectory(directory);
    if (base.empty()) {
        return std::nullopt;
    }
    fs::path folder = base / folderName();
    // When creation is not asked for, the path is returned whether or not the folder exists.
    if (createIfNeeded && !createDirectories(folder)) {
        return std::nullopt;
    }
    return folder;
}

OptionalPath VLPathUtilities::appSubdirectoryURLForSearchPathDirectory(
    VLSearchPathDirectory directory, const std::string& relativePath, bool createIfNeeded)
{
    const std::string trimmed = platform::trimWhitespaceAndNewlines(relativePath);
    // The container is looked up before the blank test, so a blank relative path still creates it
    // on request and returns it.
    OptionalPath container =
        appContainerDirectoryURLForSearchPathDirectory(directory, createIfNeeded);
    if (!container || trimmed.empty()) {
        return container;
    }
    fs::path folder = appendComponent(*container, trimmed);
    if (createIfNeeded && !createDirectories(folder)) {
        return std::nullopt;
    }
    return folder;
}

OptionalPath VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory directory,
                                                               const std::string& filename,
                                                               bool createDirectoryIfNeeded)
{
    const std::string trimmed = platform::trimWhitespaceAndNewlines(filename);
    // A name such as "///" would resolve to the container folder itself, so it is refused like a
    // blank one.
    if (trimmed.empty() || trimmed.find_first_not_of('/') == std::string::npos) {
        return std::nullopt;
    }
    // Creates the container at most. For a name like "Icons/a.png" the caller has to make the
    // Icons folder itself.
    OptionalPath container =
        appContainerDirectoryURLForSearchPathDirectory(directory, createDirectoryIfNeeded);
    if (!container) {
        return std::nullopt;
    }
    return appendComponent(*container, trimmed);
}

void VLPathUtilities::cleanupLegacyFiles()
{
    // Concurrent callers wait until the first has finished. The flag is spent even when no folder
    // was found, so a later call does not try again.
    static std::once_flag once;
    std::call_once(once, [] {
        const OptionalPath folder = appContainerDirectoryURLForSearchPathDirectory(
            VLSearchPathDirectory::ApplicationSupport, false);
        if (!folder) {
            return;
        }
        std::error_code error;
        // On a case-insensitive file system the old name is the current highlights file,
        // which must survive.
        const fs::path oldHighlights = *folder / "highlights.json";
        // Two spellings of one file compare equal and the file is kept. If either is missing the
        // result is false, and the old name is removed if it exists.
        if (!fs::equivalent(oldHighlights, *folder / "Highlights.json", error)) {
            removeQuietly(oldHighlights);
        }
        removeQuietly(*folder / "unread_entry_ids.json");
        // Needs the recursive removal because removeQuietly cannot delete a folder with files in
        // it. It applies to the data home; the Icons folder among the caches is not touched.
        fs::remove_all(*folder / "Icons", error);
    });
}

void VLPathUtilities::clearUserScopedCacheFiles()
{
    // Icons and Podcasts stay: images and audio are not tied to an account.
    if (const OptionalPath caches =
            appContainerDirectoryURLForSearchPathDirectory(VLSearchPathDirectory::Caches, false)) {
        // Files are removed by name, so a new per-account file has to be added to one of these two
        // lists or it will remain after sign-out.
        for (const char* name :
             {"RecentEntries.json", "RecentEntries.journal", "FadingEntryIDs.json",
              "SidebarSelectedEntry.json", "Subscriptions.json", "UnreadEntryIDs.json"}) {
            removeQuietly(*caches / name);
        }
    }
    // Looked up separately from the caches, so these files are removed even when there is no cache
    // home.
    if (const OptionalPath support = appContainerDirectoryURLForSearchPathDirectory(
            VLSearchPathDirectory::ApplicationSupport, false)) {
        for (const char* name : {"Highlights.json", "Podcasts.json", "Destinations.json"}) {
            removeQuietly(*support / name);
        }
    }
}

} // namespace vl
