#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vl::platform {

// Reads a whole file; none when it is missing or unreadable.
std::optional<std::string> readFile(const std::filesystem::path& path);
// Writes a whole file through a synced temporary in the same folder and a rename; the
// file is readable by its owner only.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

// A JSON file; none when missing or malformed.
std::optional<nlohmann::json> readJSONFile(const std::filesystem::path& path);
bool writeJSONFileAtomically(const std::filesystem::path& path, const nlohmann::json& value);

// The file's creation time where the file system records it, else its modification time.
std::optional<std::filesystem::file_time_type>
fileCreationOrModificationTime(const std::filesystem::path& path);

} // namespace vl::platform
