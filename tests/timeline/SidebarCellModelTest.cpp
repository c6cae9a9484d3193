/*
 * Checks the functions that decide what a sidebar row shows: its texts and visible lines, its
 * colour roles, the actual colours behind those roles, and its date texts. The row functions take
 * plain values and return plain structs, so no widget is needed. Colours come in two stages:
 * sidebarCellColors and sidebarRowColors choose a ColorRole, and resolveColor or resolveTextColor
 * turns a role into RGBA with the help of the theme and a named colour lookup. The date tests
 * share a fixture that pins the time zone, because their texts depend on process-wide settings.
 */
#include "timeline/SidebarCellModel.h"

#include "platform/Assets.h"
#include "platform/RowText.h"
#include "support/Dates.h"
#include "timeline/SidebarColors.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vl::timeline {
namespace {

using namespace std::chrono;

using test::utc;

// The date is left unset because sidebarCellContent receives the date text as a separate argument.
VLEntry entryWith(std::string title, std::string summary, std::string feedName,
                  bool bookmarked = false)
{
    VLEntry entry;
    entry.entryID = 1;
    entry.title = std::move(title);
    entry.summary = std::move(summary);
    entry.subscriptionTitle = std::move(feedName);
    entry.isBookmarked = bookmarked;
    return entry;
}

TEST(SidebarCellModelTest, LinesShowWhatTheEntryHas)
{
    // The anchor names the lowest line that is visible, under which the date goes: the feed name
    // if shown, else the summary, else the title. When the title is missing the feed name takes
    // its place, and its own line is then hidden and emptied so that the name does not appear
    // twice.
    const struct
    {
        const char* name;
        VLEntry entry;
        const char* title;
        bool summaryVisible;
        bool feedNameVisible;
        const char* feedName;
        DateLineAnchor anchor;
    } cases[] = {
        {"everything", entryWith("Title", "Summary", "Feed"), "Title", true, true, "Feed",
         DateLineAnchor::FeedName},
        {"no summary", entryWith("Title", "", "Feed"), "Title", false, true, "Feed",
         DateLineAnchor::FeedName},
        {"no feed name", entryWith("Title", "Summary", ""), "Title", true, false, "",
         DateLineAnchor::Summary},
        {"no title: the feed name moves up", entryWith("", "Summary", "Feed"), "Feed", true, false,
         "", DateLineAnchor::Summary},
        {"no title, no summary", entryWith("", "", "Feed"), "Feed", false, false, "",
         DateLineAnchor::Title},
        {"nothing", entryWith("", "", ""), "", false, false, "", DateLineAnchor::Title},
    };
    for (const auto& c : cases) {
        const SidebarCellContent content = sidebarCellContent(c.entry, "10:00");
        EXPECT_EQ(content.title, c.title) << c.name;
        EXPECT_EQ(content.summaryVisible, c.summaryVisible) << c.name;
        EXPECT_EQ(content.feedNameVisible, c.feedNameVisible) << c.name;
        EXPECT_EQ(content.feedName, c.feedName) << c.name;
        EXPECT_EQ(content.dateAnchor, c.anchor) << c.name;
        // The date text passes through unchanged, whichever lines are shown.
        EXPECT_EQ(content.dateText, "10:00") << c.name;
        EXPECT_FALSE(content.bookmarkVisible) << c.name;
        // The bookmark text is empty as well as hidden for an entry without a bookmark.
        EXPECT_EQ(content.bookmarkText, "") << c.name;
    }
}

TEST(SidebarCellModelTest, ServiceTextsAreCappedAndKeepTheirDirectionToThemselves)
{
    const std::string overrideMark = "\u202E";
    // The letters W and s tell the title and summary apart. Each comes back as exactly its limit's
    // number of letters, so the cut adds no ellipsis. The direction override disappears from the
    // feed name, while the visible characters keep their stored order.
    VLEntry entry = entryWith(std::string(10000, 'W'), std::string(1000000, 's'),
                              "Bank " + overrideMark + "gpj.exe");
    const SidebarCellContent content = sidebarCellContent(entry, "10:00");
    EXPECT_EQ(content.title, std::string(platform::kTitleCharacterLimit, 'W'));
    EXPECT_EQ(content.summary, std::string(platform::kSummaryCharacterLimit, 's'));
    EXPECT_EQ(content.feedName, "Bank gpj.exe");

    // A title of nothing but controls is no title: the feed name takes the line.
    entry.title = overrideMark + overrideMark;
    EXPECT_EQ(sidebarCellContent(entry, "").title, "Bank gpj.exe");
    // The feed name has moved up into the title, so its own line must not repeat it.
    EXPECT_FALSE(sidebarCellContent(entry, "").feedNameVisible);
}

TEST(SidebarCellModelTest, BookmarkedEntryShowsTheMark)
{
    // With no summary and no feed name, this also shows that the bookmark mark does not depend on
    // the other lines.
    const SidebarCellContent content = sidebarCellContent(entryWith("T", "", "", true), "");
    EXPECT_TRUE(content.bookmarkVisible);
    EXPECT_EQ(content.bookmarkText, "\u2605 Bookmarked");
}

// Without an alpha the role keeps its own opacity; a value given here takes its place.
TextColor tc(ColorRole role, std::optional<double> alpha = std::nullopt)
{
    return {role, alpha};
}

// Selection is decided before the read state: the selected and emphasized case is also a read one,
// yet it keeps the selection colours and a full avatar.
TEST(SidebarCellModelTest, ColoursFollowSelectionEmphasisAndReadState)
{
    using R = ColorRole;
    const struct
    {
        const char* name;
        // As the cases show, the four flags stand for selected, emphasized, read, and whether the
        // list dims read entries. The last is true for the timeline and false for the bookmarks
        // list, which is why the same read entry gets 0.35 in one and 1.0 in the other.
        SidebarCellState state;
        TextColor title;
        TextColor summary;
        TextColor date;
        double avatarAlpha;
    } cases[] = {
        {"unread",
         {false, false, false, true},
         tc(R::Label),
         tc(R::SecondaryLabel),
         tc(R::TertiaryLabel),
         1.0},
        {"read in the timeline is dimmed",
         {false, false, true, true},
         tc(R::DisabledControlText),
         tc(R::DisabledControlText),
         tc(R::DisabledControlText),
         0.35},
        {"read in the bookmarks list is not",
         {false, false, true, false},
         tc(R::Label),
         tc(R::SecondaryLabel),
         tc(R::TertiaryLabel),
         1.0},
        {"selected, emphasized",
         {true, true, true, true},
         tc(R::AlternateSelectedControlText),
         tc(R::AlternateSelectedControlText, 0.78),
         tc(R::AlternateSelectedControlText, 0.55),
         1.0},
        {"selected, not emphasized",
         {true, false, false, true},
         tc(R::SelectedUnfocusedText),
         tc(R::SelectedUnfocusedText, 0.78),
         tc(R::SelectedUnfocusedText, 0.55),
         1.0},
    };
    for (const auto& c : cases) {
        const SidebarCellColors colors = sidebarCellColors(c.state);
        EXPECT_EQ(colors.title, c.title) << c.name;
        EXPECT_EQ(colors.summary, c.summary) << c.name;
        // The feed name shares the summary's colour, and the bookmark below shares the date's, so
        // the table needs just three text colours for five lines.
        EXPECT_EQ(colors.feedName, c.summary) << c.name;
        EXPECT_EQ(colors.date, c.date) << c.name;
        EXPECT_EQ(colors.bookmark, c.date) << c.name;
        EXPECT_DOUBLE_EQ(colors.avatarAlpha, c.avatarAlpha) << c.name;
    }
}

// Selection and unread background exclude each other in these cases: a selected unread row gets
// the selection colour alone.
TEST(SidebarCellModelTest, RowColoursMarkSelectionAndUnreadRows)
{
    using R = ColorRole;
    const std::optional<R> none;
    // The loop passes a list length of 5, so row 2 is inside, row 7 lies past the end and -1 lies
    // before the start. The two outside rows get no colour although they are passed as unread.
    const struct
    {
        const char* name;
        int64_t row;
        bool selected;
        bool emphasized;
        bool coloursUnread;
        bool read;
        std::optional<R> selection;
        std::optional<R> background;
    } cases[] = {
        {"selected, emphasized", 2, true, true, true, false, R::SelectedContentBackground, none},
        {"selected, not emphasized", 2, true, false, true, false,
         R::UnemphasizedSelectedContentBackground, none},
        {"unread in the timeline", 2, false, false, true, false, none, R::UnreadBackground},
        {"read in the timeline", 2, false, false, true, true, none, none},
        {"unread in the bookmarks list", 2, false, false, false, false, none, none},
        {"beyond the list", 7, false, false, true, false, none, none},
        {"unselected row below 0", -1, false, true, true, false, none, none},
    };
    for (const auto& c : cases) {
        const SidebarRowColors colors =
            sidebarRowColors(c.row, 5, c.selected, c.emphasized, c.coloursUnread, c.read);
        EXPECT_EQ(colors.selection, c.selection) << c.name;
        EXPECT_EQ(colors.background, c.background) << c.name;
        // The border has no column of its own because it follows the background: an unread row has
        // both, and the other rows have neither.
        EXPECT_EQ(colors.border, c.background ? std::optional<R>(R::UnreadBorder) : none) << c.name;
    }
}

TEST(SidebarCellModelTest, NamedColoursFallBackWhereTheRowsSaySo)
{
    using platform::assets::fallbackThemeColors;
    // This lookup finds no colour whatever the name, which forces resolveColor onto whatever
    // fallback the role has.
    const NamedColorLookup missing = [](const std::string&, bool) {
        return std::optional<Gdk::RGBA>();
    };
    const auto light = fallbackThemeColors(false);
    const auto unfocused = resolveColor(ColorRole::SelectedUnfocusedText, light, missing);
    ASSERT_TRUE(unfocused);
    // Colour channels are floating point, so a third is compared with a tolerance rather than
    // exactly.
    EXPECT_NEAR(unfocused->get_red(), 1.0 / 3.0, 1e-6); // dark grey
    EXPECT_NEAR(unfocused->get_alpha(), 1.0, 1e-6);
    // The unread roles have no fallback: without a named colour the result is empty, and the
    // caller has to cope with a missing colour.
    EXPECT_FALSE(resolveColor(ColorRole::UnreadBackground, light, missing));
    EXPECT_FALSE(resolveColor(ColorRole::UnreadBorder, fallbackThemeColors(true), missing));

    // The bundle's colours, light and dark as the theme is.
    for (bool dark : {false, true}) {
        const auto bundled = platform::Assets::color("color_unread_background", dark);
        ASSERT_TRUE(bundled);
        // No lookup is passed here, so the default one is used, and it has to find the same colour
        // as the direct request to Assets.
        const auto resolved = resolveColor(ColorRole::UnreadBackground, fallbackThemeColors(dark));
        // The optional must hold a value before it is dereferenced below; ASSERT leaves the test
        // where EXPECT would carry on.
        ASSERT_TRUE(resolved);
        EXPECT_EQ(*resolved, *bundled);
    }

    // An alpha replaces the role's own.
    const Gdk::RGBA summary =
        resolveTextColor({ColorRole::AlternateSelectedControlText, 0.78}, light, missing);
    EXPECT_NEAR(summary.get_alpha(), 0.78, 1e-6);
}

TEST(SidebarCellModelTest, TextAndSelectionColoursComeFromTheTheme)
{
    // A theme unlike either stand-in: light text on a dark green background.
    platform::assets::ThemeColors theme;
    // Each field gets a different colour, so a role that reads the wrong field cannot match by
    // accident.
    theme.foreground = Gdk::RGBA("#f0fff0");
    theme.background = Gdk::RGBA("#103010");
    theme.viewBackground = Gdk::RGBA("#082008");
    theme.insensitiveForeground = Gdk::RGBA("#80a080");
    theme.selectedForeground = Gdk::RGBA("#ffffe0");
    theme.selectedBackground = Gdk::RGBA("#c06000");
    // The expected bundle colours below are requested in their dark variant, which is right only
    // if this theme counts as dark.
    ASSERT_TRUE(theme.dark());

    struct Case
    {
        ColorRole role;
        Gdk::RGBA expected;
    };
    // The colour is taken by value, so setting its alpha leaves the theme's own colour as it was.
    auto dimmed = [](Gdk::RGBA color, double alpha) {
        color.set_alpha(alpha);
        return color;
    };
    // Secondary and tertiary labels are the theme's foreground at 0.7 and 0.55 opacity, not
    // colours of their own. The last two roles come from the bundle even though a theme is given.
    const Case cases[] = {
        {ColorRole::Label, theme.foreground},
        {ColorRole::SecondaryLabel, dimmed(theme.foreground, 0.7)},
        {ColorRole::TertiaryLabel, dimmed(theme.foreground, 0.55)},
        {ColorRole::DisabledControlText, theme.insensitiveForeground},
        {ColorRole::AlternateSelectedControlText, theme.selectedForeground},
        {ColorRole::SelectedContentBackground, theme.selectedBackground},
        {ColorRole::UnreadBackground, *platform::Assets::color("color_unread_background", true)},
        {ColorRole::SelectedUnfocusedText,
         *platform::Assets::color("color_selected_unfocused_text", true)},
    };
    for (const auto& c : cases) {
        const auto resolved = resolveColor(c.role, theme);
        ASSERT_TRUE(resolved) << static_cast<int>(c.role);
        // The text form rounds the channels to 8 bits, so tiny floating point differences between
        // equal colours do not fail the test.
        EXPECT_EQ(resolved->to_string(), c.expected.to_string()) << static_cast<int>(c.role);
    }

    // The unfocused selection is a grey between the theme's background and its text.
    const auto unfocused = resolveColor(ColorRole::UnemphasizedSelectedContentBackground, theme);
    ASSERT_TRUE(unfocused);
    // Just the order is checked, not the exact mix. The background is the darker end here because
    // the theme is dark; with a light theme both comparisons would turn round.
    const double luminance = platform::assets::relativeLuminance(*unfocused);
    EXPECT_GT(luminance, platform::assets::relativeLuminance(theme.background));
    EXPECT_LT(luminance, platform::assets::relativeLuminance(theme.foreground));
    EXPECT_FALSE(platform::assets::fallbackThemeColors(false).dark());
    EXPECT_TRUE(platform::assets::fallbackThemeColors(true).dark());
}

// Sets TZ to UTC for each test and puts the old value back afterwards. The variable belongs to the
// whole process, so a zone left behind would change the results of tests that run later.
class DateTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("TZ")) {
            // The value is copied because the pointer from getenv may no longer be valid once
            // setenv has changed the variable.
            m_oldZone = old;
        }
        setenv("TZ", "UTC", 1);
        // The C library takes over a changed TZ when tzset is called, so the call follows the
        // change here and in TearDown.
        tzset();
        // This locale gives English month names such as "Apr" and the month/day/year order of
        // "04/04/26", whatever language the machine is set to.
        std::setlocale(LC_TIME, "C.UTF-8");
    }
    void TearDown() override
    {
        if (m_oldZone) {
            setenv("TZ", m_oldZone->c_str(), 1);
        } else {
            // A variable that was unset is removed again rather than set to an empty string, since
            // an empty TZ is not the same as none.
            unsetenv("TZ");
        }
        tzset();
    }

    std::optional<std::string> m_oldZone;
};

TEST_F(DateTextTest, EachStyleWritesItsText)
{
    // The current time is passed to the formatter as an argument, so what counts as today does not
    // depend on the day the test runs.
    const Date now = utc(2026, 4, 5, 18);
    const Date earlierToday = utc(2026, 4, 5, 14, 5);
    const Date yesterday = utc(2026, 4, 4, 9, 30);
    // The two dates show where "today" matters: TimeTodayElseDayAndTime gives "14:05" for the same
    // day but "Apr 4, 09:30" for the day before, while TimeOnly leaves the day out even for
    // yesterday. A missing date gives an empty text rather than a placeholder.
    const struct
    {
        const char* name;
        OptionalDate date;
        DateTextStyle style;
        const char* expected;
    } cases[] = {
        {"time only", earlierToday, DateTextStyle::TimeOnly, "14:05"},
        {"time only, another day", yesterday, DateTextStyle::TimeOnly, "09:30"},
        {"day and time", earlierToday, DateTextStyle::DayAndTime, "Apr 5, 14:05"},
        {"today: time", earlierToday, DateTextStyle::TimeTodayElseDayAndTime, "14:05"},
        {"earlier day: day and time", yesterday, DateTextStyle::TimeTodayElseDayAndTime,
         "Apr 4, 09:30"},
        {"short date and time", yesterday, DateTextStyle::ShortDateAndTime, "04/04/26, 09:30"},
        {"no date", std::nullopt, DateTextStyle::DayAndTime, ""},
        {"no date, time only", std::nullopt, DateTextStyle::TimeOnly, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTextFormatter::text(c.date, c.style, now), c.expected) << c.name;
    }
}

// The texts are kept for reuse; a change of zone still shows in them at once.
TEST_F(DateTextTest, AChangeOfZoneShowsInTheTextsAtOnce)
{
    const Date date = utc(2026, 4, 5, 14, 5);
    // POSIX zone strings count west as positive, so "JST-9" is nine hours ahead of UTC and 14:05
    // becomes 23:05. The return to UTC at the end checks that the text kept for the other zone is
    // not handed out again.
    const struct
    {
        const char* zone;
        const char* expected;
    } cases[] = {{"UTC", "14:05"}, {"JST-9", "23:05"}, {"UTC", "14:05"}};
    for (const auto& c : cases) {
        // The date stays the same through the loop, so a text kept by date alone would show up as
        // a wrong time in the second case. TearDown puts the zone back afterwards.
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(platform::localShortTimeText(date), c.expected) << c.zone;
    }
}

} // namespace
} // namespace vl::timeline
