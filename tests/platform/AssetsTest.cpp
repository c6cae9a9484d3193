/*
 * Checks how colours, texts and images are found by name in the application's bundle, and how the
 * JSON colour table is read. The parsing tests pass in literal strings and need no bundle. The
 * bundle tests look a thing up first and skip themselves when it is absent, then compare the
 * lookups with what was parsed.
 */
#include "platform/Assets.h"

#include "platform/AppInfo.h"
#include "platform/Appearance.h"
#include "platform/NamedColors.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

// The tolerance of 0.002 is about half of one 8-bit step (1/255 is about 0.0039), so a channel
// that is off by one still fails. The ASSERT ends this helper alone; the calling test goes on.
void expectColor(const std::optional<Gdk::RGBA>& color, float r, float g, float b, float a,
                 const std::string& what)
{
    ASSERT_TRUE(color.has_value()) << what;
    EXPECT_NEAR(color->get_red(), r, 0.002) << what;
    EXPECT_NEAR(color->get_green(), g, 0.002) << what;
    EXPECT_NEAR(color->get_blue(), b, 0.002) << what;
    EXPECT_NEAR(color->get_alpha(), a, 0.002) << what;
}

TEST(NamedColorsTest, ReadsHexColorsWithAndWithoutAlpha)
{
    expectColor(assets::parseHexColor("#ff000080"), 1, 0, 0, 128 / 255.0f, "rgba");
    expectColor(assets::parseHexColor("#00FF7f"), 0, 1, 127 / 255.0f, 1, "rgb is opaque, any case");
    // Lengths of 0, 4, 5, 7 and 10 digits are refused, as are a missing '#', a digit beyond f and
    // a leading space.
    for (const char* bad :
         {"", "#", "ff0000", "#ff00", "#ff0000f", "#gg0000", "#ff0000ff00", " #ff0000"}) {
        EXPECT_FALSE(assets::parseHexColor(bad).has_value()) << '"' << bad << '"';
    }
}

TEST(NamedColorsTest, TableTakesTheOtherSideWhenOneIsMissing)
{
    auto table = assets::parseColorTable(R"({
        "color_link": {"light": "#0000ffff", "dark": "#8080ffff"},
        "color_only_light": {"light": "#102030ff"},
        "color_bad_dark": {"light": "#ffffffff", "dark": "blue"},
        "color_neither": {"light": 12},
        "color_not_an_object": "#ffffffff"
    })");
    // Three entries survive: color_neither has no readable side, and color_not_an_object is a bare
    // string. The size is asserted because at() below throws for a name that is missing.
    ASSERT_EQ(table.size(), 3u);
    expectColor(table.at("color_link").light, 0, 0, 1, 1, "link light");
    expectColor(table.at("color_link").dark, 128 / 255.0f, 128 / 255.0f, 1, 1, "link dark");
    expectColor(table.at("color_only_light").dark, 16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1,
                "dark from light");
    // "blue" is no hex colour, so the dark side counts as missing and takes the light white.
    expectColor(table.at("color_bad_dark").dark, 1, 1, 1, 1, "unreadable side");

    EXPECT_TRUE(assets::parseColorTable("not json").empty());
    EXPECT_TRUE(assets::parseColorTable(R"(["#ffffffff"])").empty());
}

TEST(AssetsTest, ResolvesBundledColoursPerAppearance)
{
    auto json = Assets::text("colors.json");
    if (!json) {
        GTEST_SKIP() << "the bundle carries no colours yet";
    }
    auto table = assets::parseColorTable(*json);
    ASSERT_FALSE(table.empty()) << "colors.json must parse";
    // Whichever entry comes first will do, so the test depends on no colour name. Both names refer
    // into the table, which has to outlive them.
    const auto& [name, expected] = *table.begin();
    EXPECT_EQ(Assets::color(name, false), expected.light);
    EXPECT_EQ(Assets::color(name, true), expected.dark);
    EXPECT_EQ(Assets::color("color_that_does_not_exist", false), std::nullopt);

    Appearance appearance;
    appearance.overrideDark(true);
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(appearance.color(name), expected.dark);
    appearance.overrideDark(false);
    EXPECT_FALSE(appearance.isDark());
    EXPECT_EQ(appearance.color(name), expected.light);
    appearance.overrideDark(std::nullopt);
    // Without a display there is no theme to read: light.
    EXPECT_FALSE(appearance.isDark());
    EXPECT_FALSE(Appearance().isDark()) << "an override is the appearance's own";
}

TEST(AssetsTest, FindsImagesAndTextsByName)
{
    EXPECT_EQ(Assets::text("no/such/file.txt"), std::nullopt);
    EXPECT_EQ(Assets::text(""), std::nullopt);
    EXPECT_EQ(Assets::imageResourcePath("icon_that_does_not_exist"), std::nullopt);
    EXPECT_FALSE(Assets::image("icon_that_does_not_exist"));

    auto path = Assets::imageResourcePath("icon_vesket");
    if (!path) {
        GTEST_SKIP() << "the bundle carries no application icon yet";
    }
    // rfind with position 0 can match at the start alone, which makes this a prefix test. The
    // prefix ends in a dot, so the image format stays open.
    EXPECT_EQ(path->rfind(resourcePrefix() + "/images/icon_vesket.", 0), 0u) << *path;
    auto texture = Assets::image("icon_vesket");
    ASSERT_TRUE(texture) << "the icon must decode";
    EXPECT_GT(texture->get_width(), 0);
}

} // namespace
} // namespace vl::platform
