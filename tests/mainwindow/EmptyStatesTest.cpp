/*
 * Checks how timeline and reader states turn into the messages shown in place of, or above, posts.
 * The timeline tests start from a default TimelineListState, change a few fields and compare what
 * timelinePlaceholder and timelineErrorBanner return, where an empty optional means nothing is
 * shown. Together they pin down which function reports a failed sync: the banner when entries are
 * held, the placeholder when none are. The last tests compute the contrast of the reader's
 * empty-state colours against its background and check when the reader shows its own placeholder.
 */
#include "mainwindow/EmptyStates.h"

#include "reader/ReaderTheme.h"
#include "service/ClientErrors.h"
#include "settings/SettingsValues.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl::mainwindow {
namespace {

// Its domain differs from client::kErrorDomain, so it stands for a failure without an HTTP status
// and yields the "could not be reached" text.
const Error kUnreachable{"g-io-error-quark", 0, "Could not connect"};

TEST(EmptyStatesTest, TimelineSaysWhatIsEmptyOnceNothingIsComing)
{
    struct Case
    {
        const char* name;
        // Edits a freshly built state, so a case sets just the fields that matter to it and relies
        // on the defaults for the rest.
        std::function<void(TimelineListState&)> given;
        // std::nullopt means that no placeholder may appear, which is different from one with an
        // empty title.
        std::optional<std::string> expectedTitle;
    };
    const std::vector<Case> cases = {
        {"entries listed", [](TimelineListState& s) { s.hasListedItems = true; }, std::nullopt},
        {"first start, the sync not asked for yet", [](TimelineListState&) {}, "Loading Posts"},
        {"first start, the sync running", [](TimelineListState& s) { s.isLoading = true; },
         "Loading Posts"},
        {"first start, the sync failed",
         [](TimelineListState& s) { s.lastSyncError = kUnreachable; }, "Couldn't Load Posts"},
        {"first start, a refresh after the failure running",
         [](TimelineListState& s) {
             // Both fields are set to fix their precedence: a running sync hides the earlier
             // error, so the title goes back to the loading one.
             s.lastSyncError = kUnreachable;
             s.isLoading = true;
         },
         "Loading Posts"},
        {"cached entries, the sync running",
         [](TimelineListState& s) {
             // Entries are held but hasListedItems stays at its default. While loading, that gives
             // no placeholder at all, where the same state without held entries says "Loading
             // Posts".
             s.holdsAnyEntries = true;
             s.isLoading = true;
         },
         std::nullopt},
        {"synced, nothing today",
         [](TimelineListState& s) {
             s.hasLoadedRemoteItems = true;
             s.holdsAnyEntries = true;
         },
         "No Posts Today"},
        {"a cache and no answer yet is no failure",
         [](TimelineListState& s) {
             // Held entries alone are enough to leave the loading title, even though neither
             // hasLoadedRemoteItems nor an error is set. The filter then picks the wording: 1
             // gives "No Recent Posts", 2 gives "No Fading Posts", and the default gives "No Posts
             // Today".
             s.holdsAnyEntries = true;
             s.dateFilter = 1;
         },
         "No Recent Posts"},
        {"an empty Fading window",
         [](TimelineListState& s) {
             s.hasLoadedRemoteItems = true;
             s.dateFilter = 2;
         },
         "No Fading Posts"},
        {"a search without results", [](TimelineListState& s) { s.isSearching = true; },
         "No Results"},
        {"a search whose matches are all read and hidden",
         [](TimelineListState& s) {
             // Searching takes precedence over the loading title that an otherwise default state
             // would get. Hiding read items then changes "No Results" to "No Unread Results",
             // since matches may exist but be filtered out.
             s.isSearching = true;
             s.hidesReadItems = true;
         },
         "No Unread Results"},
        {"bookmarks", [](TimelineListState& s) { s.contentMode = 1; }, "No Bookmarks"},
        {"mentions", [](TimelineListState& s) { s.contentMode = 2; }, "No Mentions"},
        {"one site's posts", [](TimelineListState& s) { s.contentMode = 3; },
         "No Posts from This Site"},
        {"a list still coming",
         [](TimelineListState& s) {
             // With contentMode set to 2, loading leaves the list blank, while the default mode
             // announces it. Without isLoading this state would say "No Mentions".
             s.contentMode = 2;
             s.isLoading = true;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineListState state;
        c.given(state);
        const auto placeholder = timelinePlaceholder(state);
        // Reduces the placeholder to its title without dereferencing an empty optional, so one
        // comparison covers both a wrong title and a wrong presence.
        EXPECT_EQ(placeholder ? std::optional<std::string>(placeholder->title) : std::nullopt,
                  c.expectedTitle);
    }
}

TEST(EmptyStatesTest, AFailedSyncIsToldOverTheRowsItLeftInPlace)
{
    struct Case
    {
        const char* name;
        std::function<void(TimelineListState&)> given;
        // Held apart from placeholderTitle because the two can appear together, as when cached
        // entries exist but none pass the date filter.
        bool banner;
        std::optional<std::string> placeholderTitle;
    };
    // The shared starting point for cases that add one more condition and show whether the banner
    // survives it.
    const auto failedWithRows = [](TimelineListState& s) {
        s.lastSyncError = kUnreachable;
        s.holdsAnyEntries = true;
        s.hasListedItems = true;
    };
    const std::vector<Case> cases = {
        {"cached rows, the sync failed", failedWithRows, true, std::nullopt},
        {"cached rows, a refresh after the failure still running",
         [&](TimelineListState& s) {
             // Unlike the placeholder, the banner stays up while a new sync runs, as long as the
             // error is still recorded.
             failedWithRows(s);
             s.isLoading = true;
         },
         true, std::nullopt},
        {"a search over cached rows",
         [&](TimelineListState& s) {
             failedWithRows(s);
             s.isSearching = true;
         },
         true, std::nullopt},
        {"cached entries, none of them today",
         [](TimelineListState& s) {
             // hasListedItems is left out on purpose: the banner depends on entries being held,
             // not on rows being visible, so the failure and the empty-day message are both
             // expected.
             s.lastSyncError = kUnreachable;
             s.holdsAnyEntries = true;
         },
         true, "No Posts Today"},
        {"nothing cached: the placeholder says it alone",
         [](TimelineListState& s) { s.lastSyncError = kUnreachable; }, false,
         "Couldn't Load Posts"},
        {"rows and no failure", [](TimelineListState& s) { s.hasListedItems = true; }, false,
         std::nullopt},
        {"a special list keeps its answer silently",
         [&](TimelineListState& s) {
             // The same failed state that raises a banner in the default mode raises none once
             // contentMode is 1.
             failedWithRows(s);
             s.contentMode = 1;
         },
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineListState state;
        c.given(state);
        const auto banner = timelineErrorBanner(state);
        EXPECT_EQ(banner.has_value(), c.banner);
        // The presence check above does not stop the test, so this guard keeps a missing banner
        // from being dereferenced.
        if (banner) {
            EXPECT_EQ(banner->title, "Couldn't Load Posts");
            EXPECT_EQ(banner->detail, "Ostrel could not be reached. Refresh tries again.");
        }
        const auto placeholder = timelinePlaceholder(state);
        EXPECT_EQ(placeholder ? std::optional<std::string>(placeholder->title) : std::nullopt,
                  c.placeholderTitle);
    }
}

TEST(EmptyStatesTest, AFailedSyncSaysWhatWentWrong)
{
    const struct
    {
        Error error;
        const char* detail;
    } cases[] = {
        {kUnreachable, "Ostrel could not be reached. Refresh tries again."},
        {{client::kErrorDomain, 401, "Unauthorized"},
         "Ostrel did not accept the saved sign-in (HTTP 401). Signing out and in again makes a new "
         "one."},
        {{client::kErrorDomain, 403, ""},
         "Ostrel did not accept the saved sign-in (HTTP 403). Signing out and in again makes a new "
         "one."},
        {{client::kErrorDomain, 500, "<html>"},
         "Ostrel ran into a problem (HTTP 500). Refresh tries again."},
        {{client::kErrorDomain, 404, ""},
         "Ostrel turned the request down (HTTP 404). Refresh tries again."},
        {client::makeError(client::kEntriesResponseInvalid),
         "Ostrel's answer could not be read. Refresh tries again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.domain + " " + std::to_string(c.error.code));
        TimelineListState rows;
        rows.lastSyncError = c.error;
        // Holding entries is what routes the error to the banner; without it the text would go to
        // the placeholder, as checked further down.
        rows.holdsAnyEntries = true;
        rows.hasListedItems = true;
        const auto banner = timelineErrorBanner(rows);
        // A fatal check, because the next lines dereference the banner. A failure here ends the
        // whole test, including the remaining cases.
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->title, "Couldn't Load Posts");
        EXPECT_EQ(banner->detail, c.detail);
        // With nothing held, the empty list says the same in the banner's place.
        TimelineListState empty;
        empty.lastSyncError = c.error;
        // Compares the two optionals as wholes, so the detail must match as well as the title.
        EXPECT_EQ(timelinePlaceholder(empty), banner);
        EXPECT_FALSE(timelineErrorBanner(empty));
    }
}

// The contrast ratio of two opaque colours, as the accessibility guidelines reckon it.
double contrastRatio(const std::string& a, const std::string& b)
{
    // Weights the linearised channels by how bright each looks. The weights add up to 1, so white
    // comes out as 1 and black as 0.
    const auto luminance = [](const std::string& hex) {
        const reader::RGB color = reader::colorFromHexString(hex);
        const auto linear = [](double c) {
            // Undoes the sRGB encoding, which is a straight line near black and a power curve
            // above it. The formula expects channels from 0 to 1.
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) +
               0.0722 * linear(color.blue);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Putting the lighter colour on top makes the argument order irrelevant and the result at
    // least 1. White on black gives 1.05 / 0.05 = 21, and equal colours give 1. The added 0.05
    // also keeps the divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(EmptyStatesTest, TheReadersEmptyStateReadsOnEveryReadingBackground)
{
    struct Case
    {
        std::string name;
        // An empty optional means no background was stored, which is distinct from a stored JSON
        // value.
        std::optional<nlohmann::json> stored;
        bool systemDark;
    };
    std::vector<Case> cases = {{"none stored, a light desktop", std::nullopt, false},
                               {"none stored, a dark desktop", std::nullopt, true}};
    // Reads the palette from the settings, so a colour added there is tested without a change
    // here. Each one is paired with both desktop modes, giving two cases per colour besides the
    // two with nothing stored.
    for (const char* hex : settings::kBackgroundColorHexes) {
        for (bool dark : {false, true}) {
            cases.push_back(
                {std::string(hex) + (dark ? " on a dark desktop" : ""), nlohmann::json(hex), dark});
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader::TextSettingsInput input;
        input.backgroundColor = c.stored;
        input.systemDark = c.systemDark;
        const reader::ReaderTheme theme = reader::readerTheme(input);
        const reader::EmptyStateColors colors = reader::emptyStateColors(theme);
        // 4.5 is the WCAG AA minimum for normal-size text. Contrast is measured against the
        // background the theme resolved to, not the stored input, so the cases with nothing stored
        // are covered too. The streamed colour shows up in a failure message.
        EXPECT_GE(contrastRatio(colors.text, theme.backgroundHex), 4.5) << colors.text;
        EXPECT_GE(contrastRatio(colors.detail, theme.backgroundHex), 4.5) << colors.detail;
    }
}

TEST(EmptyStatesTest, ReaderSaysSoOnlyWhileItShowsNothing)
{
    // Both flags must be false for a placeholder; the next two checks show that either one alone
    // suppresses it.
    EXPECT_EQ(readerPlaceholder(false, false)->title, "No Post Selected");
    EXPECT_FALSE(readerPlaceholder(true, false));
    EXPECT_FALSE(readerPlaceholder(false, true));
}

} // namespace
} // namespace vl::mainwindow
