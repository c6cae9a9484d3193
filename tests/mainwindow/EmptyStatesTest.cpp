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

TEST(EmptyStatesTest, ReaderSaysSoOnlyWhileItShowsNothing)
{
    EXPECT_EQ(readerPlaceholder(false, false)->title, "No Post Selected");
    EXPECT_FALSE(readerPlaceholder(true, false));
    EXPECT_FALSE(readerPlaceholder(false, true));
}

} // namespace
} // namespace vl::mainwindow
