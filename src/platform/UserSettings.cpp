#include "platform/UserSettings.h"

#include "platform/AppInfo.h"
#include "platform/Files.h"
#include "platform/Numbers.h"
#include "platform/Xdg.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace vl::platform {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Text to integer as the platform reads it: leading white space, an optional sign, the
// leading digits; anything without digits is 0, anything too large is clamped.
long long integerFromText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (!negative && value > (LLONG_MAX - digit) / 10) {
            return LLONG_MAX;
        }
        if (negative && value < (LLONG_MIN + digit) / 10) {
            return LLONG_MIN;
        }
        value = negative ? value * 10 - digit : value * 10 + digit;
    }
    return value;
}

// Text to double without the locale: leading white space, then the longest number prefix.
double doubleFromText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign and no hexadecimal prefix; a leading '-' after our own would
    // make "--1" a number, so stop there.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        return 0;
    }
    double value = 0;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                  std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return 0;
    }
    return negative ? -value : value;
}

// The platform's flag reading of text: after white space, a sign and leading zeros, a
// first character of Y, y, T, t or 1-9 means true ("YES", "true", "1", "10").
bool boolFromText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

} // namespace

std::filesystem::path UserSettings::defaultFile()
{
    return fileForAppID(appID());
}

std::filesystem::path UserSettings::fileForAppID(const std::string& appID)
{
    return xdg::configHome() / appID / "settings.json";
}

UserSettings::UserSettings(std::filesystem::path file, SetAsideFiles* setAside)
    : m_file(std::move(file))
{
    load(setAside);
}

void UserSettings::load(SetAsideFiles* setAside)
{
    auto reading = readUserJSONFile(
        m_file, [](const nlohmann::json& value) { return value.is_object(); }, setAside);
    m_values = reading.value ? std::move(*reading.value) : nlohmann::json::object();
}

void UserSettings::save() const
{
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    // A failed write leaves the previous file in place; the values stay in memory and the
    // next change tries again.
    writeJSONFileAtomically(m_file, m_values);
}

std::filesystem::path UserSettings::file() const
{
    return m_file;
}

std::optional<nlohmann::json> UserSettings::objectForKey(const std::string& key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return *it;
}

void UserSettings::setObject(const std::string& key, const nlohmann::json& value)
{
    if (value.is_null()) {
        removeObjectForKey(key);
        return;
    }
    // Setting what is stored writes nothing: a key held down in the timeline would otherwise
    // rewrite and sync the file at every row. The type counts, so 1.0 still replaces 1.
    auto it = m_values.find(key);
    if (it != m_values.end() && it->type() == value.type() && *it == value) {
        return;
    }
    m_values[key] = value;
    save();
}

void UserSettings::removeObjectForKey(const std::string& key)
{
    if (m_values.erase(key) > 0) {
        save();
    }
}

std::string UserSettings::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value) {
        return {};
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? "1" : "0";
    }
    if (value->is_number()) {
        return value->dump();
    }
    return {};
}

long long UserSettings::integerForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    if (value->is_number_integer()) {
        // Unsigned values above the signed range clamp rather than wrap.
        if (value->is_number_unsigned() && value->get<unsigned long long>() > LLONG_MAX) {
            return LLONG_MAX;
        }
        return value->get<long long>();
    }
    if (value->is_number_float()) {
        return platform::saturatingInteger(value->get<double>());
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    if (value->is_string()) {
        return integerFromText(value->get<std::string>());
    }
    return 0;
}

double UserSettings::doubleForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    if (value->is_string()) {
        return doubleFromText(value->get<std::string>());
    }
    return 0;
}

bool UserSettings::boolForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0;
    }
    if (value->is_string()) {
        return boolFromText(value->get<std::string>());
    }
    return false;
}

void UserSettings::setString(const std::string& key, const std::string& value)
{
    setObject(key, value);
}

void UserSettings::setInteger(const std::string& key, long long value)
{
    setObject(key, value);
}

void UserSettings::setDouble(const std::string& key, double value)
{
    // JSON has no infinities or NaN; the file would hold null and read back as absent.
    setObject(key, std::isfinite(value) ? value : 0.0);
}

void UserSettings::setBool(const std::string& key, bool value)
{
    setObject(key, value);
}

} // namespace vl::platform
