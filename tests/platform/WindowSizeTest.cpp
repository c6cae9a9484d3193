/*
 * Checks how window sizes and the maximized flag are stored in the settings and read back. Reading
 * replaces unusable sizes with a fallback, and saving ignores sizes below the minimum, so a bad
 * value neither reaches a window nor overwrites a good one.
 */
#include "platform/WindowSize.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

using nlohmann::json;

// Width comes first, so 760 is the height here but the width in kMinimum.
constexpr WindowSize kFallback{1100, 760};
constexpr WindowSize kMinimum{760, 520};

class WindowSizeTest : public ::testing::Test
{
protected:
    test::ScopedXdgHome home;
    // Needs the root of home, so it has to be declared after it.
    UserSettings settings{home.root() / "settings.json"};
};

TEST_F(WindowSizeTest, StoredFramesReadBackSideBySideWithTheirMaximizedFlag)
{
    // Size and flag are judged apart: 759x519 is one short each way and becomes 1100x760, yet
    // stays maximized. A flag of 1 is not a boolean and reads as false.
    const struct
    {
        const char* name;
        json stored;
        WindowFrame read;
    } cases[] = {
        {"whole", {{"width", 1234}, {"height", 777}, {"maximized", true}}, {{1234, 777}, true}},
        {"without the flag", {{"width", 1234}, {"height", 777}}, {{1234, 777}, false}},
        {"flag not a boolean", {{"width", 900}, {"height", 600}, {"maximized", 1}}, {{900, 600}}},
        {"at the minimum", {{"width", 760}, {"height", 520}}, {{760, 520}}},
        {"below the minimum",
         {{"width", 759}, {"height", 519}, {"maximized", true}},
         {kFallback, true}},
        {"absurd or not whole", {{"width", 100001}, {"height", 600.5}}, {kFallback}},
        {"not an object", "1234x777", {kFallback}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setObject("Frame", c.stored);
        EXPECT_EQ(savedWindowFrame(settings, "Frame", kFallback, kMinimum), c.read);
        EXPECT_EQ(savedWindowSize(settings, "Frame", kFallback, kMinimum), c.read.size);
    }
    EXPECT_EQ(savedWindowFrame(settings, "Missing", kFallback, kMinimum), WindowFrame{kFallback});
}

TEST_F(WindowSizeTest, SavesOnlyASizeAtLeastTheMinimumInItsOwnForm)
{
    saveWindowFrame(settings, "Frame", {{800, 600}, true}, kMinimum);
    EXPECT_EQ(settings.objectForKey("Frame"),
              json({{"width", 800}, {"height", 600}, {"maximized", true}}));
    saveWindowSize(settings, "Size", {800, 600}, kMinimum);
    EXPECT_EQ(settings.objectForKey("Size"), json({{"width", 800}, {"height", 600}}));

    // A window not shown yet leaves what was stored.
    saveWindowFrame(settings, "Frame", {{0, 0}, false}, kMinimum);
    // The width is fine but the height is one short of 520, which is enough to drop the whole
    // size.
    saveWindowSize(settings, "Size", {800, 519}, kMinimum);
    EXPECT_EQ(settings.objectForKey("Frame"),
              json({{"width", 800}, {"height", 600}, {"maximized", true}}));
    EXPECT_EQ(settings.objectForKey("Size"), json({{"width", 800}, {"height", 600}}));
}

} // namespace
} // namespace vl::platform
