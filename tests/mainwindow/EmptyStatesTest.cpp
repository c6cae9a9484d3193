#include "mainwindow/EmptyStates.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl::mainwindow {
namespace {

TEST(EmptyStatesTest, TimelineSaysWhatIsEmptyOnceNothingIsComing)
{
    struct Case
    {
        const char* name;
        std::function<void(TimelineListState&)> given;
        std::optional<std::string> expectedTitle;
    };
    const std::vector<Case> cases = {
        {"entries listed", [](TimelineListState& s) { s.hasListedItems = true; }, std::nullopt},
        {"still loading", [](TimelineListState& s) { s.isLoading = true; }, std::nullopt},
        {"first start, the sync failed", [](TimelineListState&) {}, "Couldn't Load Posts"},
        {"synced, nothing today",
         [](TimelineListState& s) {
             s.hasLoadedRemoteItems = true;
             s.holdsAnyEntries = true;
         },
         "No Posts Today"},
        {"a cache and no answer yet is no failure",
         [](TimelineListState& s) {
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
        bool banner;
        std::optional<std::string> placeholderTitle;
    };
    const auto failedWithRows = [](TimelineListState& s) {
        s.lastSyncFailed = true;
        s.holdsAnyEntries = true;
        s.hasListedItems = true;
    };
    const std::vector<Case> cases = {
        {"cached rows, the sync failed", failedWithRows, true, std::nullopt},
        {"cached rows, a refresh after the failure still running",
         [&](TimelineListState& s) {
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
             s.lastSyncFailed = true;
             s.holdsAnyEntries = true;
         },
         true, "No Posts Today"},
        {"nothing cached: the placeholder says it alone",
         [](TimelineListState& s) { s.lastSyncFailed = true; }, false, "Couldn't Load Posts"},
        {"rows and no failure", [](TimelineListState& s) { s.hasListedItems = true; }, false,
         std::nullopt},
        {"a special list keeps its answer silently",
         [&](TimelineListState& s) {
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
        if (banner) {
            EXPECT_EQ(banner->title, "Couldn't Load Posts");
            EXPECT_EQ(banner->detail, "Ostrel could not be reached. Refresh tries again.");
        }
        const auto placeholder = timelinePlaceholder(state);
        EXPECT_EQ(placeholder ? std::optional<std::string>(placeholder->title) : std::nullopt,
                  c.placeholderTitle);
    }
}

TEST(EmptyStatesTest, ReaderSaysSoOnlyWhileItShowsNothing)
{
    EXPECT_EQ(readerPlaceholder(false, false)->title, "No Post Selected");
    EXPECT_FALSE(readerPlaceholder(true, false));
    EXPECT_FALSE(readerPlaceholder(false, true));
}

} // namespace
} // namespace vl::mainwindow
