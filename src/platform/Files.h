#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl::platform {

// The most bytes a settings, data or cache file of ours is read from; a larger one is set aside
// unread, as an answer larger than the transport's limit is.
inline constexpr std::size_t kDataFileSizeLimit = 16 * 1024 * 1024;

// What reading a file found.
enum class FileReadStatus
{
    Read,
    // Nothing there, or no regular file: a folder, a pipe, a socket or a device (also through a
    // link) counts as no file at all.
    Missing,
    // A regular file larger than the limit; none of it was kept.
    TooLarge,
    // A regular file that could not be opened or read.
    Unreadable,
};

struct FileReading
{
    FileReadStatus status = FileReadStatus::Missing;
    std::string bytes;
};

// Reads a whole regular file of at most `limit` bytes. Opens without blocking, so a pipe or a
// device where a file should be cannot hold the caller. Any thread.
FileReading readRegularFile(const std::filesystem::path& path,
                            std::size_t limit = kDataFileSizeLimit);
// The bytes readRegularFile read; none for any other outcome.
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::size_t limit = kDataFileSizeLimit);
// Writes a whole file through a synced temporary in the same folder and a rename; the
// file is readable by its owner only.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);
// Adds bytes at the end of a regular file that holds exactly `expectedSize` bytes, and syncs
// them; false, and nothing added, when the file is missing, of another kind or another size,
// a link, another name of a file (a hard link) or another user's.
// A failure partway may leave part of the bytes behind.
bool appendToFile(const std::filesystem::path& path, std::string_view bytes,
                  std::size_t expectedSize);

// A JSON file; none when missing, too large, malformed or nested too deep.
std::optional<nlohmann::json> readJSONFile(const std::filesystem::path& path);
bool writeJSONFileAtomically(const std::filesystem::path& path, const nlohmann::json& value);

class SetAsideFiles;

// Moves a file aside in its folder under a dated name ("Highlights-damaged-2026-05-01-093000.json",
// the time in UTC), never over another file. The new path; none when it could not be moved.
std::optional<std::filesystem::path>
setFileAside(const std::filesystem::path& path,
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A JSON file that holds the user's own work, as read.
struct UserJSONFileReading
{
    // The file parsed, when it was there and readable.
    std::optional<nlohmann::json> value;
    // The text of a file that was set aside because it did not parse or was refused, for the
    // caller to recover what it still can; empty for one too large to read.
    std::string damagedText;
    // Where a file that could not be read went.
    std::optional<std::filesystem::path> setAsidePath;
};

// Reads a JSON file of the user's own work so that nothing of it is lost: a file that is too
// large, unreadable, no JSON or JSON that `isUsable` refuses is moved aside before anything can
// be written in its place, and reported to `setAside` (which may be null) so the user is told.
// A missing file, or none that is a regular file, reads as nothing.
UserJSONFileReading readUserJSONFile(const std::filesystem::path& path,
                                     const std::function<bool(const nlohmann::json&)>& isUsable,
                                     SetAsideFiles* setAside,
                                     std::size_t limit = kDataFileSizeLimit);

// The file's creation time where the file system records it, else its modification time.
std::optional<std::filesystem::file_time_type>
fileCreationOrModificationTime(const std::filesystem::path& path);

} // namespace vl::platform
