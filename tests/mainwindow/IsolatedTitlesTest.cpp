#include "conversation/VLConversationController.h"
#include "highlights/VLHighlightsController.h"
#include "mainwindow/OwnBlog.h"
#include "reader/PhotoModel.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

// A service text that would read backwards, and reorder what follows it, if shown as it came.
const std::string kOverride = "\u202etxet\u202c";
const std::string kIsolated = "\u2068txet\u2069";

// Every place outside the lists that shows a service title, among other text or alone.
TEST(IsolatedTitlesTest, ServiceTitlesAreShownIsolatedWithoutDirectionControls)
{
    struct Case
    {
        const char* place;
        std::function<std::string(const std::string& title)> shown;
        std::string expected;
    };
    // The highlights window's header over an entry whose title, or feed name, is the text.
    const auto highlightsHeader = [](bool asFeedName) {
        return [asFeedName](const std::string& title) {
            VLEntry entry;
            entry.entryID = 20;
            (asFeedName ? entry.subscriptionTitle : entry.title) = title;
            return VLHighlightsController::shownHeaderTitle(entry);
        };
    };
    // The conversation window's header, the same way.
    const auto conversationHeader = [](bool asFeedName) {
        return [asFeedName](const std::string& title) {
            VLEntry entry;
            (asFeedName ? entry.subscriptionTitle : entry.title) = title;
            return VLConversationController::shownHeaderTitle(entry);
        };
    };
    const std::vector<Case> cases = {
        {"a highlight's text above its date",
         [](const std::string& title) {
             VLHighlight highlight;
             highlight.selectionText = title;
             return VLHighlightsController::shownCellText(highlight);
         },
         kIsolated},
        {"the highlights window's header", highlightsHeader(false), kIsolated},
        {"the highlights window's header from the feed's name", highlightsHeader(true), kIsolated},
        {"the conversation window's header", conversationHeader(false), kIsolated},
        {"the conversation window's header from the feed's name", conversationHeader(true),
         kIsolated},
        {"the photo window's title from the post",
         [](const std::string& title) {
             return reader::photoWindowTitle(title, "https://img.example/a.png");
         },
         kIsolated},
        {"the photo window's title from the image's address",
         [](const std::string& title) { return reader::photoWindowTitle("", title); }, kIsolated},
        {"the own-posts menu item",
         [](const std::string& title) {
             auto blog = std::make_shared<VLSubscription>();
             blog->siteURL = "https://" + title + ".example/";
             return mainwindow::currentUserPostsMenuTitle(blog);
         },
         "Posts: \u2068txet.example\u2069"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        EXPECT_EQ(c.shown(kOverride), c.expected);
    }
}

} // namespace
} // namespace vl
