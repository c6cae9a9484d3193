#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vl::platform {

class SetAsideFiles;

// The user's settings: JSON values under string keys, kept in one file under the XDG
// config home and written whole and atomically on every change. A missing file counts as
// empty; so does one that cannot be read, which is first moved aside for the user to keep.
// Values keep their JSON types, so readers can tell 1 from "1". Main thread only, as every
// settings read and write of the program is.
class UserSettings
{
public:
    // Where this program keeps its settings: $XDG_CONFIG_HOME/<app id>/settings.json.
    static std::filesystem::path defaultFile();
    // The same for another application id (the demo's helper stores under the demo's).
    static std::filesystem::path fileForAppID(const std::string& appID);

    // A file that cannot be read is reported to `setAside`, which may be null.
    explicit UserSettings(std::filesystem::path file, SetAsideFiles* setAside = nullptr);
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    // The stored value, or none when the key is absent. Safe from any thread.
    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    // A null value removes the key. Every change rewrites the file at once; setting the value
    // already stored (of the same JSON type) writes nothing.
    void setObject(const std::string& key, const nlohmann::json& value);
    void removeObjectForKey(const std::string& key);

    // Typed readers in the manner of the platform's defaults: a missing or mistyped value
    // gives the empty text, 0, 0.0 or false. Numbers and flags convert between each other.
    std::string stringForKey(const std::string& key) const;
    long long integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;

    void setString(const std::string& key, const std::string& value);
    void setInteger(const std::string& key, long long value);
    void setDouble(const std::string& key, double value);
    void setBool(const std::string& key, bool value);

    std::filesystem::path file() const;

private:
    void load(SetAsideFiles* setAside);
    void save() const;

    std::filesystem::path m_file;
    nlohmann::json m_values = nlohmann::json::object();
};

} // namespace vl::platform
