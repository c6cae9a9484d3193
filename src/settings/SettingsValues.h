#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>

// The settings window's value sets and how a stored value maps onto them. Pure; any thread.
namespace vl::settings {

inline constexpr const char* kTextBackgroundColorKey = "TextBackgroundColor";
inline constexpr const char* kTextFontNameKey = "TextFontName";
inline constexpr const char* kTextSizeNameKey = "TextSizeName";
inline constexpr const char* kLookbackDayOfWeekKey = "LookbackDayOfWeek";
inline constexpr const char* kNewPostToOstrelAppKey = "NewPostToOstrelApp";
inline constexpr const char* kUsernameKey = "Username";
inline constexpr const char* kUserAvatarURLKey = "UserAvatarURL";

inline constexpr std::array<const char*, 5> kBackgroundColorHexes{"#ffffff", "#f1f2f4", "#e5dcc8",
                                                                  "#1c2435", "#000000"};
inline constexpr std::array<const char*, 3> kFontNames{"San Francisco", "Avenir Next",
                                                       "Times New Roman"};
inline constexpr std::array<const char*, 5> kSizeNames{"Tiny", "Small", "Medium", "Large", "Huge"};
inline constexpr std::array<const char*, 7> kLookbackDayNames{
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

inline constexpr const char* kDefaultFontName = "San Francisco";
inline constexpr const char* kDefaultSizeName = "Medium";
inline constexpr const char* kNewPostVesketTitle = "Vesket";
inline constexpr const char* kNewPostOstrelTitle = "Ostrel";

// The stored background (absent when the key holds nothing): absent gives black or white as
// the desktop is dark or light; blank, no text or none of the five hexes (trimmed, any case)
// gives "#ffffff"; a match answers the hex as listed.
std::string selectedBackgroundColorHex(const std::optional<nlohmann::json>& stored,
                                       bool prefersDark);
// The index of the hex among the swatches, ignoring case; none when it is not one.
std::optional<size_t> backgroundColorIndex(const std::string& hex);
// The trimmed font or size when it is one of the set exactly (case included), else the default.
std::string selectedFontName(const std::string& stored);
std::string selectedSizeName(const std::string& stored);
// The trimmed day when it names a weekday ignoring case, as listed; else "" when blank is
// allowed, "Monday" when not.
std::string normalizedLookbackDayOfWeek(const std::string& text, bool allowBlank);

// A swatch's fill: six hexadecimal digits after one leading "#"; white for anything else.
struct SwatchColor
{
    double red = 1, green = 1, blue = 1;
    bool operator==(const SwatchColor&) const = default;
};
SwatchColor colorFromHexString(const std::string& text);

} // namespace vl::settings
