/*
 * Names, checks and prunes the files of the podcast audio cache; no transfer happens here. A URL
 * becomes a digest plus an extension, which is the final name, and a hidden sibling of that name
 * serves while bytes arrive. The leading dot keeps the two cleaning passes apart: trimming skips
 * dot names, while the stale pass takes only dot names ending in .part. No state is kept between
 * calls, so the caller must say which partial files are in flight. Both passes take file-system
 * failures as error codes and carry on or stop quietly.
 */
#include "podcast/AudioCache.h"

#include "platform/Crypto.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "service/VLPathUtilities.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <vector>

namespace vl::podcast {

namespace fs = std::filesystem;

std::string shortSHA1StringForString(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    // Twelve hexadecimal digits keep 48 bits of the digest, so the same text gives the same name
    // on every run.
    return platform::sha1Hex(text).substr(0, 12);
}

std::string preferredCachedAudioExtensionForURLString(const std::string& normalizedURLString)
{
    static constexpr std::array<const char*, 10> allowed = {
        "mp3", "m4a", "m4b", "aac", "mp4", "ogg", "oga", "opus", "flac", "wav",
    };
    const auto url = platform::Url::parse(normalizedURLString);
    if (!url) {
        return "mp3";
    }
    const std::string& path = url->path();
    const size_t slash = path.rfind('/');
    // Only the last segment is searched for a dot: "/ep.1/audio" yields "audio" and so "mp3", not
    // an extension cut from the folder name.
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = last.rfind('.');
    if (dot == std::string::npos) {
        return "mp3";
    }
    std::string extension = platform::lowercase(last.substr(dot + 1));
    // The match is exact after lower-casing: "Show.M4A" gives "m4a", while "play.php" falls
    // through to "mp3".
    for (const char* candidate : allowed) {
        if (extension == candidate) {
            return extension;
        }
    }
    return "mp3";
}

std::string cachedAudioFilenameForURLString(const std::string& normalizedURLString)
{
    const std::string digest = shortSHA1StringForString(normalizedURLString);
    // Without this check an empty URL would be named by a dot and an extension alone, which is a
    // hidden name.
    if (digest.empty()) {
        return {};
    }
    return digest + "." + preferredCachedAudioExtensionForURLString(normalizedURLString);
}

std::optional<fs::path> cachedAudioDirectoryURLCreatingIfNeeded(bool create)
{
    return VLPathUtilities::appSubdirectoryURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                                     "Podcasts", create);
}

bool usableCachedAudioFileAtPath(const fs::path& path)
{
    std::error_code error;
    // The status is that of the entry itself, so a symbolic link is refused even when it points to
    // a regular file.
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status)) {
        return false;
    }
    const auto size = fs::file_size(path, error);
    if (error || size == 0) {
        // The removal is best effort: the answer is false whether or not it succeeds.
        fs::remove(path, error);
        return false;
    }
    return true;
}

std::optional<std::string> fileURIForPath(const fs::path& path)
{
    // GLib needs an absolute path here and returns null for a relative one; the string it returns
    // is ours to free.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        return std::nullopt;
    }
    std::string text = uri;
    g_free(uri);
    return text;
}

bool isCacheableAudioResponse(const platform::HttpResponse& response, std::size_t bodySize)
{
    if (response.status != 200 || bodySize == 0) {
        return false;
    }
    const std::string type = platform::lowercase(
        platform::trimWhitespaceAndNewlines(response.header("Content-Type").value_or("")));
    // A missing Content-Type becomes an empty string and passes, so only a declared text type is
    // refused.
    if (type.rfind("text/", 0) == 0) {
        return false;
    }
    if (const auto length = response.header("Content-Length")) {
        const std::string text = platform::trimWhitespaceAndNewlines(*length);
        unsigned long long announced = 0;
        const auto [end, parseError] =
            std::from_chars(text.data(), text.data() + text.size(), announced);
        // The length counts only when the whole header is one number. With "1000" announced, 999
        // bytes are refused while 1000 or more pass; a value such as "1000, 1000" stops parsing at
        // the comma and is ignored.
        if (parseError == std::errc() && end == text.data() + text.size() && bodySize < announced) {
            return false;
        }
    }
    return true;
}

fs::path partialFileForCachedAudioFile(const fs::path& destination)
{
    // Appending to a named string: GCC 12 misreads `"." + std::string&&` as an overlapping copy.
    std::string partName(1, '.');
    // For "3f2a09c1b7de.m4a" the result is ".3f2a09c1b7de.m4a.part". removeStalePartialAudioFiles
    // recognises this shape, so the two must change together.
    partName += destination.filename().string();
    partName += ".part";
    return destination.parent_path() / partName;
}

void removeStalePartialAudioFiles(const fs::path& directory, const std::set<fs::path>& inFlight,
                                  std::chrono::seconds age)
{
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        // The dot and ".part" take 6 characters, so a longer name has something between them. The
        // in-flight test compares whole paths, so the set must spell the folder as `directory`
        // does.
        if (name.size() <= 6 || name.front() != '.' || !name.ends_with(".part") ||
            inFlight.count(path)) {
            continue;
        }
        std::error_code statusError;
        if (!fs::is_regular_file(it->symlink_status(statusError))) {
            continue;
        }
        std::error_code timeError;
        const auto modified = fs::last_write_time(path, timeError);
        // With a positive age, a file whose time cannot be read is kept. An age of zero skips the
        // time test and removes every partial file not in flight.
        if (age.count() > 0 && (timeError || now - modified < age)) {
            continue;
        }
        std::error_code removeError;
        fs::remove(path, removeError);
    }
}

void trimCachedAudioFilesInDirectory(const fs::path& directory, std::size_t keep)
{
    struct Item
    {
        fs::path path;
        bool isDirectory = false;
        std::optional<fs::file_time_type> created;
    };
    std::vector<Item> items;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path path = it->path();
        // Partial downloads are hidden, so they neither use up a place in the limit nor get
        // removed here.
        if (path.filename().string().rfind('.', 0) == 0) {
            continue;
        }
        std::error_code statusError;
        const bool isDirectory = fs::is_directory(it->symlink_status(statusError));
        std::error_code timeError;
        const auto modified = fs::last_write_time(path, timeError);
        items.push_back({path, isDirectory,
                         timeError ? std::nullopt : std::optional<fs::file_time_type>(modified)});
    }
    // Files come before folders, then newest first, with undated entries last; ties keep the order
    // of the listing. The `created` field holds the modification time read above.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.isDirectory != b.isDirectory) {
            return !a.isDirectory;
        }
        if (a.created && b.created) {
            return *a.created > *b.created;
        }
        return a.created.has_value() && !b.created.has_value();
    });
    std::size_t files = 0;
    for (const auto& item : items) {
        if (item.isDirectory) {
            continue;
        }
        // Counting goes up before the comparison, so with keep at 50 the 51st file is the first to
        // go, and with 0 every listed file goes.
        if (++files > keep) {
            std::error_code removeError;
            fs::remove(item.path, removeError);
        }
    }
}

} // namespace vl::podcast
