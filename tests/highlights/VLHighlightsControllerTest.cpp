/*
 * Tests the controller's decisions through a fake view and a scripted service. HighlightsHarness
 * fills the client's store and records the view, the copied texts and the requests sent. A test
 * shows an entry, changes the selection or the search as a user would, calls the controller, and
 * checks the header, the rows and the alerts. Requests and their answers move only when run() is
 * called, and setHold keeps an answer back, so a test can look at the state between asking and
 * answering.
 */
#include "highlights/VLHighlightsController.h"

#include "highlights/HighlightsFakes.h"
#include "highlights/HighlightsRules.h"
#include "platform/AppInfo.h"
#include "support/ClientFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using highlights::HeaderMode;
using highlights::SiteIcon;
using test::FakeHighlightsUi;

constexpr const char* kToken = "highlights-token";
// Named once because it is both scripted in the harness and counted in the icon test.
constexpr const char* kIconsPath = "/feeds/v2/icons.json";

// The end and the date are derived from start, as the lists are sorted by date: a highlight at 70
// is newer than one at 40.
VLHighlight highlight(int64_t entryID, const std::string& id, const std::string& text,
                      const std::string& title, const std::string& url, int64_t start)
{
    VLHighlight made;
    made.entryID = entryID;
    made.highlightID = id;
    made.selectionText = text;
    made.postTitle = title;
    made.postURL = url;
    made.selectionStart = start;
    made.selectionEnd = start + static_cast<int64_t>(text.size());
    made.updatedDate = Date(std::chrono::seconds(1'700'000'000 + start));
    return made;
}

// Feed host and link are left empty by default, so a test that depends on them has to name them.
VLEntryPtr entry(int64_t entryID, const std::string& title, const std::string& feedHost = {},
                 const std::string& url = {})
{
    auto made = std::make_shared<VLEntry>();
    made->entryID = entryID;
    made->title = title;
    made->feedHost = feedHost;
    made->url = url;
    return made;
}

// A highlights panel over a fake view and a client on a scripted service whose store holds
// highlights of entry 20 and of other entries on four sites.
struct HighlightsHarness : test::ClientFixture
{
    // The token is fixed when the controller is made, so a test for a missing one needs a harness
    // of its own.
    explicit HighlightsHarness(const std::string& token = kToken)
    {
        transport->onJSON("GET", kIconsPath, 200, "[]");
        // The rows differ on purpose: one has no title or link, one has no identifier, and two of
        // them share a site under different spellings of its host.
        client->mergeRemoteHighlightsIntoCache({
            highlight(20, "1", "  Kept words  ", "", "", 10),
            highlight(20, "", "Not yet numbered", "First post", "https://a.example/1", 40),
            highlight(30, "3", "Café society", "Notes", "https://WWW.A.example./2", 70),
            highlight(31, "4", "other cafe", "Elsewhere", "https://b.example/x", 100),
            highlight(32, "5", "third CAFE", "Third", "https://c.example/y", 130),
            highlight(33, "6", "fourth café", "Fourth", "https://d.example/z", 160),
        });
        controller = std::make_shared<VLHighlightsController>(
            services, client, token, [this](VLHighlightsController&) {
                auto made = std::make_unique<FakeHighlightsUi>();
                // Watches a view the controller owns. It is set only when the controller first
                // makes its panel, so it also shows whether that has happened.
                view = made.get();
                return made;
            });
        // Collects copied texts here, so the desktop's clipboard is neither needed nor changed.
        controller->setPasteboardWriter(
            [this](const std::string& text) { copied.push_back(text); });
    }
    ~HighlightsHarness() override { settle(); }

    // The fake field sends no signal, so the controller has to be told after the text has changed.
    void search(const std::string& text)
    {
        view->search = text;
        controller->searchFieldTextDidChange();
    }
    // Selects the row whose text is this one.
    void selectText(const std::string& text)
    {
        const auto& rows = controller->highlights();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].selectionText == text) {
                // Set straight on the view, as a click would leave it; the controller asks the
                // view for the selected row when it needs one.
                view->selected = static_cast<int64_t>(i);
                return;
            }
        }
        // Reports the failure without ending the test, and leaves the former selection in place.
        ADD_FAILURE() << "no row " << text;
    }
    std::vector<std::string> rowTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& row : controller->highlights()) {
            texts.push_back(row.selectionText);
        }
        return texts;
    }

    std::shared_ptr<VLHighlightsController> controller;
    FakeHighlightsUi* view = nullptr;
    std::vector<std::string> copied;
};

TEST(VLHighlightsControllerTest, FollowsTheSelectedEntryUnderItsHeader)
{
    HighlightsHarness h;
    // Before the panel exists only the entry is recorded.
    h.controller->updateForSelectedEntry(entry(20, "  ", "WWW.Site.example."));
    EXPECT_EQ(h.controller->entryID(), 20);
    // An update for a new entry must not open the panel; only showing it does.
    EXPECT_EQ(h.view, nullptr);

    h.controller->showHighlightsForEntry(entry(20, "\n Entry title \n", "WWW.Site.example."));
    ASSERT_NE(h.view, nullptr);
    EXPECT_TRUE(h.view->visible);
    EXPECT_EQ(h.controller->headerFeedHost(), "site.example");
    EXPECT_EQ(h.view->header.mode, HeaderMode::Entry);
    // Trimmed first, then wrapped in directional isolates so that the title's own writing
    // direction stays within it.
    EXPECT_EQ(h.view->header.title, "\u2068Entry title\u2069");
    // No icon is at hand for this site, so the expected value is prepared from an empty one.
    EXPECT_EQ(h.view->header.entryIcon, SiteIcon::prepared({}, 0));
    EXPECT_FALSE(h.view->header.titleAfterStackedIcon);
    EXPECT_EQ(h.controller->highlights().size(), 2u);
    // The list takes the focus with its first row selected.
    EXPECT_EQ(h.view->selected, 0);
    EXPECT_TRUE(h.view->listFocused);

    // Titles fall back to the feed's name, then to the entry's number.
    auto untitled = entry(30, " ");
    untitled->subscriptionTitle = " Feed name ";
    h.controller->updateForSelectedEntry(untitled);
    EXPECT_EQ(h.view->header.title, "\u2068Feed name\u2069");
    EXPECT_EQ(h.controller->highlights().size(), 1u) << "a shown panel reloads";
    h.controller->updateForSelectedEntry(entry(31, ""));
    // This text is the panel's own and not foreign, so it comes without the isolates.
    EXPECT_EQ(h.view->header.title, "Post 31");

    // No entry: the list empties and the header keeps only the search field.
    h.controller->updateForSelectedEntry(entry(0, "Mention"));
    EXPECT_EQ(h.controller->entryID(), 0);
    EXPECT_TRUE(h.controller->highlights().empty());
    EXPECT_EQ(h.view->header.mode, HeaderMode::None);
    EXPECT_FALSE(h.view->header.titleVisible);
    EXPECT_EQ(h.view->header.entryIcon.kind, SiteIcon::Kind::Hidden);

    // A hidden panel keeps its header in step but not its list.
    h.controller->close();
    h.controller->updateForSelectedEntry(entry(20, "Back"));
    EXPECT_EQ(h.view->header.title, "\u2068Back\u2069");
    // Entry 20 has two highlights, so an empty list shows that nothing was loaded while the panel
    // was hidden.
    EXPECT_TRUE(h.controller->highlights().empty());
}

TEST(VLHighlightsControllerTest, SearchFindsAllPostsAndStacksTheirSiteIcons)
{
    HighlightsHarness h;
    h.controller->showHighlightsForEntry(entry(20, "Entry"));

    h.search("   ");
    EXPECT_EQ(h.view->header.mode, HeaderMode::Entry) << "only spaces are no search";
    EXPECT_EQ(h.controller->highlights().size(), 2u);

    // Case and accents ignored; four sites, of which "www.a.example." and "a.example" are one.
    h.search(" CAFE ");
    EXPECT_EQ(h.view->header.mode, HeaderMode::AllPosts);
    EXPECT_EQ(h.view->header.title, "All posts");
    EXPECT_EQ(h.view->header.entryIcon.kind, SiteIcon::Kind::Hidden);
    // Entry 30's "Café society" matches as well as the three that say "cafe", although the panel
    // is showing entry 20.
    EXPECT_EQ(h.controller->highlights().size(), 4u);
    ASSERT_EQ(h.controller->allPostsAvatarHosts().size(), 3u);
    // Built from the rows themselves, so the icons must follow the order of the list. Each of the
    // four matches is on its own site, so the first three rows give three different hosts: newest
    // first, these are d.example, c.example and b.example, and a.example is left out.
    std::vector<std::string> expectedHosts;
    for (const auto& row : h.controller->highlights()) {
        if (expectedHosts.size() < 3) {
            expectedHosts.push_back(highlights::normalizedHostFromURLString(row.postURL));
        }
    }
    EXPECT_EQ(h.controller->allPostsAvatarHosts(), expectedHosts);
    for (int i = 0; i < 3; ++i) {
        // The second value grows by 0.1 for each icon in the stack: 0, 0.1 and 0.2.
        EXPECT_EQ(h.view->header.stackedIcons[static_cast<size_t>(i)],
                  SiteIcon::prepared({}, i * 0.1))
            << i;
    }
    // An index, not a count: the title follows the last icon shown, here the third.
    EXPECT_EQ(h.view->header.titleAfterStackedIcon, 2);

    // Matches whose posts have no host: the plain placeholder, the title after it.
    h.search("kept");
    // The search ignores the case, but the row keeps its text as stored, spaces included.
    EXPECT_EQ(h.rowTexts(), std::vector<std::string>{"  Kept words  "});
    EXPECT_EQ(h.view->header.stackedIcons[0].kind, SiteIcon::Kind::PlainDefault);
    EXPECT_EQ(h.view->header.stackedIcons[1].kind, SiteIcon::Kind::Hidden);
    EXPECT_EQ(h.view->header.titleAfterStackedIcon, 0);

    // Nothing found: an empty list under "All posts" with the placeholder.
    h.search("nowhere");
    EXPECT_TRUE(h.controller->highlights().empty());
    EXPECT_EQ(h.view->header.title, "All posts");
    // With no row there is no host either, so the header falls back just as it does for matches
    // without a link.
    EXPECT_EQ(h.view->header.stackedIcons[0].kind, SiteIcon::Kind::PlainDefault);

    // A selection change keeps the search; leaving the entry empties the list, not the header.
    h.search("society");
    // The match belongs to entry 30 and the selection moves to 31, so the row remains only because
    // a search covers every entry.
    h.controller->updateForSelectedEntry(entry(31, "Other"));
    EXPECT_EQ(h.view->search, "society");
    EXPECT_EQ(h.rowTexts(), std::vector<std::string>{"Café society"});
    // Without an entry the list is emptied even during a search, while the search text goes on
    // deciding the header.
    h.controller->updateForSelectedEntry(nullptr);
    EXPECT_TRUE(h.controller->highlights().empty());
    EXPECT_EQ(h.view->header.mode, HeaderMode::AllPosts);

    // Show Highlights starts in the entry view again.
    h.controller->showHighlightsForEntry(entry(20, "Entry"));
    EXPECT_EQ(h.view->search, "");
    EXPECT_EQ(h.view->header.mode, HeaderMode::Entry);
    EXPECT_EQ(h.controller->highlights().size(), 2u);
    // The icons of the earlier search must be cleared, or they would stay beside the entry's own.
    for (const auto& icon : h.view->header.stackedIcons) {
        EXPECT_EQ(icon.kind, SiteIcon::Kind::Hidden);
    }
}

TEST(VLHighlightsControllerTest, AFloodOfMatchesOrOfAnEntrysHighlightsListsThemAllNewestFirst)
{
    HighlightsHarness h;
    // More than the 500 that an earlier build listed without saying so.
    const size_t last = 600;
    std::vector<VLHighlight> many;
    for (size_t i = 0; i <= last; ++i) {
        many.push_back(highlight(40, std::to_string(1000 + i), "flood " + std::to_string(i),
                                 "Flood", "https://e.example/f",
                                 1000 + static_cast<int64_t>(i) * 20));
    }
    h.client->mergeRemoteHighlightsIntoCache(many);
    h.controller->showHighlightsForEntry(entry(40, "Flooded"));
    // The empty search lists the entry's own highlights and "flood" searches all entries. The two
    // take their rows in different ways, so each has to prove that it sets no limit and keeps the
    // order.
    for (const char* search : {"", "flood"}) {
        h.search(search);
        ASSERT_EQ(h.controller->highlights().size(), last + 1) << search;
        EXPECT_EQ(h.controller->highlights().front().selectionText, "flood " + std::to_string(last))
            << search;
        EXPECT_EQ(h.controller->highlights().back().selectionText, "flood 0") << search;
    }
}

TEST(VLHighlightsControllerTest, ADeliveredIconMapRedrawsWithoutAskingAgain)
{
    HighlightsHarness h;
    // Drops what was recorded so far, so the count below starts with showing the panel.
    h.transport->clearRequests();
    h.controller->showHighlightsForEntry(entry(20, "Entry", "site.example"));
    h.search("cafe");
    h.run();
    // One request for the map; the redraw that its delivery causes asks for none.
    EXPECT_EQ(h.transport->requestsTo(kIconsPath).size(), 1u);
    // A second run gives a request made by the redraw time to show up; otherwise the first count
    // could have been taken too early.
    h.run();
    EXPECT_EQ(h.transport->requestsTo(kIconsPath).size(), 1u);
    EXPECT_EQ(h.view->header.mode, HeaderMode::AllPosts);
}

TEST(VLHighlightsControllerTest, ReturnAndFindMoveTheFocus)
{
    HighlightsHarness h;
    h.controller->showHighlightsForEntry(entry(20, "Entry"));
    // Showing the panel has already selected a row and moved the focus, so both are undone to
    // prove that Return does it.
    h.view->selected.reset();
    h.view->listFocused = false;
    EXPECT_TRUE(h.controller->searchFieldDidReturn());
    EXPECT_TRUE(h.view->listFocused);
    EXPECT_EQ(h.view->selected, 0);
    h.view->acceptsFocus = false;
    // The result reports whether the list took the focus, so a refusal has to reach the caller.
    EXPECT_FALSE(h.controller->searchFieldDidReturn());

    h.controller->performFind();
    EXPECT_TRUE(h.view->searchFocused);
}

TEST(VLHighlightsControllerTest, CanDeleteOnlyANumberedHighlightWhileIdleWithAToken)
{
    struct Case
    {
        const char* name;
        std::string token;
        std::string highlightID;
        int64_t entryID;
        bool expected;
    };
    // Each row after the first changes one thing from the working case, so a failure points at the
    // condition that broke. An identifier of white space counts as none.
    const Case cases[] = {
        {"numbered", kToken, "1", 20, true},
        {"not yet numbered", kToken, "", 20, false},
        {"identifier of white space", kToken, " \n", 20, false},
        {"no entry", kToken, "1", 0, false},
        {"no token", "", "1", 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightsHarness h(c.token);
        // The highlight is handed over directly and the panel is never shown, so only the token,
        // the identifier and the entry number can decide.
        EXPECT_EQ(
            h.controller->canDeleteHighlight(highlight(c.entryID, c.highlightID, "x", "", "", 1)),
            c.expected);
    }
    HighlightsHarness h;
    EXPECT_FALSE(h.controller->canDeleteHighlight(std::nullopt));
}

TEST(VLHighlightsControllerTest, ADeleteRunsOnceAndReloadsAfterTheService)
{
    HighlightsHarness h;
    // A success without a body, as a delete needs nothing back but the status.
    h.transport->onJSON("DELETE", "/feeds/20/highlights/1", 204, "");
    std::vector<VLHighlight> deleted;
    h.controller->setHighlightDeletedHandler(
        [&](const VLHighlight& highlight) { deleted.push_back(highlight); });
    h.controller->showHighlightsForEntry(entry(20, "Entry"));
    h.selectText("  Kept words  ");
    ASSERT_TRUE(h.controller->canDeleteSelectedHighlight());

    // Cancel changes nothing.
    ASSERT_TRUE(h.controller->handleDeleteShortcut());
    ASSERT_EQ(h.view->alerts.size(), 1u);
    EXPECT_EQ(h.view->alerts[0].message, "Delete Highlight?");
    EXPECT_EQ(h.view->alerts[0].detail,
              "This will delete the selected highlight from your account.");
    h.view->answer(false);
    // Runs the queue so that a request sent in spite of Cancel would be recorded by now.
    h.run();
    EXPECT_FALSE(h.view->busy);
    EXPECT_TRUE(h.transport->requestsTo("/feeds/20/highlights/1").empty());

    // The confirmation deletes the highlight selected when it opened.
    ASSERT_TRUE(h.controller->promptToDeleteSelectedHighlight());
    h.view->selected = 1;
    // Keeps the service's answer back, so the state during the request can be checked.
    h.transport->setHold(true);
    h.view->answer(true);
    EXPECT_TRUE(h.view->busy);
    EXPECT_FALSE(h.controller->canDeleteSelectedHighlight()) << "busy: every delete waits";

    // A reload ends the busy state, but the same highlight still cannot be deleted twice.
    h.controller->reloadHighlights();
    EXPECT_FALSE(h.view->busy);
    const VLHighlight kept = highlight(20, "1", "  Kept words  ", "", "", 10);
    EXPECT_FALSE(h.controller->canDeleteHighlight(kept));
    // Goes round the confirmation, which shows that the delete itself refuses the repeat and not
    // only the command's enabled state.
    h.controller->deleteHighlight(kept);
    h.run();
    EXPECT_EQ(h.transport->requestsTo("/feeds/20/highlights/1").size(), 1u);

    h.transport->setHold(false);
    // Lets the held answer through; the run after it delivers the answer to the controller.
    h.transport->release();
    h.run();
    // Called once, although the delete was asked for twice.
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].highlightID, "1");
    EXPECT_EQ(h.rowTexts(), std::vector<std::string>{"Not yet numbered"});
    EXPECT_FALSE(h.view->busy);
    // Both are confirmations, the cancelled one and the accepted one.
    EXPECT_EQ(h.view->alerts.size(), 2u) << "no error shown";
}

TEST(VLHighlightsControllerTest, AFailedDeleteShowsTheServicesWordsAndKeepsTheRow)
{
    struct Case
    {
        std::string body;
        std::string expectedDetail;
    };
    // The service's description is shown when there is one. With an empty body the wording is left
    // open, but the alert must still say something.
    const Case cases[] = {
        {R"({"error":"invalid_request","error_description":"No such highlight."})",
         "No such highlight."},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A new harness each time, so that the alerts and the store start from the same state.
        HighlightsHarness h;
        h.transport->onJSON("DELETE", "/feeds/20/highlights/1", 400, c.body);
        bool handled = false;
        h.controller->setHighlightDeletedHandler([&](const VLHighlight&) { handled = true; });
        h.controller->showHighlightsForEntry(entry(20, "Entry"));
        h.selectText("  Kept words  ");
        ASSERT_TRUE(h.controller->promptToDeleteSelectedHighlight());
        h.view->answer(true);
        h.run();
        // The handler is for highlights that are really gone, so a refusal must not call it.
        EXPECT_FALSE(handled);
        EXPECT_FALSE(h.view->busy);
        ASSERT_EQ(h.view->alerts.size(), 2u);
        EXPECT_EQ(h.view->alerts[1].message, "Delete Failed");
        EXPECT_FALSE(h.view->alerts[1].detail.empty());
        if (!c.expectedDetail.empty()) {
            EXPECT_EQ(h.view->alerts[1].detail, c.expectedDetail);
        }
        // The store and the list are checked apart, since either could have dropped the highlight
        // before the service agreed.
        EXPECT_EQ(h.client->cachedHighlightsForEntryID(20).size(), 2u);
        EXPECT_EQ(h.controller->highlights().size(), 2u);
        // The refused delete no longer counts as under way, or this highlight could not be deleted
        // until the panel was made anew.
        EXPECT_TRUE(h.controller->canDeleteSelectedHighlight()) << "it can be tried again";
    }
}

TEST(VLHighlightsControllerTest, AnEmptyListSaysWhy)
{
    HighlightsHarness h;
    // The fake joins title and detail with a line break, so the title is what comes before the
    // first one.
    const auto title = [&h] { return h.view->emptyText.substr(0, h.view->emptyText.find('\n')); };
    h.controller->showHighlightsForEntry(nullptr);
    EXPECT_EQ(title(), "No Post Selected");
    // An entry is shown this time, so the text speaks of the post rather than of a missing
    // selection.
    h.controller->showHighlightsForEntry(entry(99, "A post without highlights"));
    EXPECT_TRUE(h.controller->highlights().empty());
    EXPECT_EQ(h.view->emptyText, "No Highlights\nText you highlight in this post shows here.");
    // A search without matches has its own words, since the entry's highlights are not what is
    // being listed.
    h.search("nothing matches this");
    EXPECT_EQ(title(), "No Results");
}

TEST(VLHighlightsControllerTest, AlertsWaitTheirTurnAndForTheShownPanel)
{
    HighlightsHarness h;
    // This answer carries only an error code and no description, so the code itself becomes the
    // alert's detail.
    h.transport->onJSON("DELETE", "/feeds/20/highlights/1", 400, R"({"error":"gone"})");
    h.controller->showHighlightsForEntry(entry(20, "Entry"));
    h.selectText("  Kept words  ");
    ASSERT_TRUE(h.controller->promptToDeleteSelectedHighlight());
    // Held, so that the refusal arrives only after a second confirmation has opened.
    h.transport->setHold(true);
    h.view->answer(true);

    // A reload ends the busy state: another highlight's confirmation opens meanwhile.
    h.controller->updateForSelectedEntry(entry(30, "Other"));
    h.selectText("Café society");
    ASSERT_TRUE(h.controller->promptToDeleteSelectedHighlight());
    // Two confirmations so far, the first answered and the second open.
    ASSERT_EQ(h.view->alerts.size(), 2u);
    // The first delete fails now, with the second question still on the panel. Showing the failure
    // at once would put one alert on top of another.
    h.transport->release();
    h.run();
    EXPECT_EQ(h.view->alerts.size(), 2u) << "the open confirmation keeps the panel";
    // Cancels the second delete. Answering is what frees the panel, so the waiting failure is
    // presented from within this call.
    h.view->answer(false);
    ASSERT_EQ(h.view->alerts.size(), 3u) << "the failure follows once it is answered";
    EXPECT_EQ(h.view->alerts[2].message, "Delete Failed");
    EXPECT_EQ(h.view->alerts[2].detail, "gone");
    // Dismisses the warning; until then the panel counts as taken and no further alert could open.
    h.view->answer(true);

    // A failure while the panel is hidden shows when it is shown again.
    h.transport->setHold(false);
    h.transport->onJSON("DELETE", "/feeds/30/highlights/3", 400, R"({"error":"later"})");
    h.selectText("Café society");
    ASSERT_TRUE(h.controller->promptToDeleteSelectedHighlight());
    h.view->answer(true);
    // Hidden before the queue runs, so the refusal finds no panel to show itself on.
    h.controller->close();
    h.run();
    // Two confirmations, one failure and the third confirmation; the new failure is kept and not
    // yet shown.
    EXPECT_EQ(h.view->alerts.size(), 4u);
    h.controller->showHighlightsForEntry(entry(30, "Other"));
    // Nothing else has to happen: showing the panel presents the failure that was kept.
    ASSERT_EQ(h.view->alerts.size(), 5u);
    EXPECT_EQ(h.view->alerts[4].detail, "later");
}

TEST(VLHighlightsControllerTest, NewPostQuotesTheHighlightWithItsPostsTitleAndLink)
{
    HighlightsHarness h;
    std::vector<std::string> posts;
    h.controller->showHighlightsForEntry(entry(20, "Entry title", "", " https://e.example/20 "));

    // A highlight of the shown entry without its own title takes the entry's.
    h.selectText("  Kept words  ");
    EXPECT_TRUE(h.controller->canCreatePostFromSelectedHighlight());
    // With a handler set, the Markdown goes to it and no link is opened.
    h.controller->setPostWindowHandler(
        [&](const std::string& markdown) { posts.push_back(markdown); });
    h.controller->openPostWindowFromSelectedHighlight();
    // The link is trimmed but the quoted text is not: "> " followed by the text's own two spaces
    // gives three in a row.
    EXPECT_EQ(posts,
              std::vector<std::string>{"[Entry title](https://e.example/20):\n\n>   Kept words  "});

    // Found through a search while another entry is shown, it has no title.
    h.controller->updateForSelectedEntry(entry(31, "Other"));
    h.search("kept");
    h.selectText("  Kept words  ");
    EXPECT_FALSE(h.controller->canCreatePostFromSelectedHighlight());
    EXPECT_FALSE(h.controller->canCopySelectedHighlightLink());
    // Called although the command is off, to show that the action checks for itself and makes no
    // post.
    h.controller->openPostWindowFromSelectedHighlight();
    EXPECT_EQ(posts.size(), 1u);
}

TEST(VLHighlightsControllerTest, WithoutAPostWindowTheQuoteGoesToTheWebPageEncoded)
{
    HighlightsHarness h;
    // The text holds characters that would break a query if left as they are: an ampersand, a line
    // break and a letter of two bytes in UTF-8.
    h.client->mergeRemoteHighlightsIntoCache(
        {highlight(40, "9", "a & b\nc\xC3\xA9~", "T", "https://t.example/p", 5)});
    h.controller->showHighlightsForEntry(entry(40, "T"));
    h.selectText("a & b\nc\xC3\xA9~");
    // No handler was set, so the text leaves through the desktop instead.
    h.controller->openPostWindowFromSelectedHighlight();
    ASSERT_EQ(h.services.workspace->openedURLs.size(), 1u);
    // "[T](https://t.example/p):\n\n> a & b\n> cé~"
    EXPECT_EQ(h.services.workspace->openedURLs[0],
              platform::serviceBaseURL() +
                  "/post?text=%5BT%5D%28https%3A%2F%2Ft.example%2Fp%29%3A%0A%0A%3E%20a%20%26%20b%0A"
                  "%3E%20c%C3%A9~");

    // With the companion application installed, it gets the text instead.
    h.services.workspace->schemeHandlers["ostrel"] = "Companion";
    h.controller->openPostWindowFromSelectedHighlight();
    ASSERT_EQ(h.services.workspace->openedURLs.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(h.services.workspace->openedURLs[1].rfind("ostrel://post?text=%5BT%5D", 0), 0u);
}

TEST(VLHighlightsControllerTest, CopiesTheTextUntrimmedAndOpensOnlyWebLinks)
{
    HighlightsHarness h;
    h.client->mergeRemoteHighlightsIntoCache(
        {highlight(50, "7", "script link", "S", "javascript:alert(1)", 5),
         highlight(50, "8", "web link", "W", " https://w.example/p ", 50)});
    h.controller->showHighlightsForEntry(entry(50, "Entry"));

    h.selectText("script link");
    // Copying takes a link of whatever scheme, while opening is kept to web links.
    EXPECT_TRUE(h.controller->canCopySelectedHighlightLink());
    EXPECT_FALSE(h.controller->canOpenSelectedHighlightInBrowser());
    // Calls the action in spite of the disabled command; the scheme has to be checked again at
    // this point, as nothing may reach the desktop.
    h.controller->openSelectedHighlightInBrowser();
    EXPECT_TRUE(h.services.workspace->openedURLs.empty());

    h.selectText("web link");
    EXPECT_TRUE(h.controller->canOpenSelectedHighlightInBrowser());
    h.controller->openSelectedHighlightInBrowser();
    // Stored with a space on either side, which is removed before opening.
    EXPECT_EQ(h.services.workspace->openedURLs, std::vector<std::string>{"https://w.example/p"});
    h.controller->copySelectedHighlightLink();

    h.controller->showHighlightsForEntry(entry(20, "Entry"));
    h.selectText("  Kept words  ");
    h.controller->copySelectedHighlight();
    // The link is copied without its outer spaces, the text with them: they belong to what was
    // highlighted.
    EXPECT_EQ(h.copied, (std::vector<std::string>{"https://w.example/p", "  Kept words  "}));

    // Nothing selected: every action is off.
    h.view->selected.reset();
    EXPECT_FALSE(h.controller->canCopySelectedHighlight());
    EXPECT_FALSE(h.controller->canCopySelectedHighlightLink());
    EXPECT_FALSE(h.controller->canDeleteSelectedHighlight());
    EXPECT_FALSE(h.controller->canCreatePostFromSelectedHighlight());
}

TEST(VLHighlightsControllerTest, CellsShowAPlaceholderAndADateLineOnlyWithADate)
{
    // Has neither text nor date, as a new record does.
    VLHighlight empty;
    EXPECT_EQ(VLHighlightsController::cellText(empty), "(No highlight text)");
    EXPECT_EQ(VLHighlightsController::formattedDateString(std::nullopt), "");
    empty.selectionText = " x ";
    // The text is shown as it is stored; the placeholder stands in only when there is nothing to
    // show.
    EXPECT_EQ(VLHighlightsController::cellText(empty), " x ");
    // Only checked for being there, so the test does not depend on how the date is written.
    EXPECT_FALSE(
        VLHighlightsController::formattedDateString(Date(std::chrono::seconds(1))).empty());
}

} // namespace
} // namespace vl
