/*
 * Checks how the conversation controller turns payloads, entries and selections into what its
 * window shows and whom a reply goes to. Fakes take the place of the window and the reply sheets,
 * and a scripted transport that of the service, so no widget is made. A test gives the harness's
 * controller a payload, calls it or raises an event through view->events, then reads what the
 * fakes recorded. The view is null until showWindow has made it, and work put off to a later turn
 * needs h.run().
 */
#include "conversation/VLConversationController.h"

#include "conversation/ConversationFakes.h"
#include "support/ClientFixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::FakeConversationUi;
using test::FakeReplySheetUi;

constexpr const char* kConversationToken = "conversation-token";

// A conversation panel over fake widgets and a client on a scripted service. Every reply
// sheet it opens is a fake whose parent check passes.
struct ConversationHarness : test::ClientFixture
{
    ConversationHarness()
    {
        // Scripted before the controller is made, so that a request for the icon list finds an
        // empty answer ready.
        transport->onJSON("GET", "/feeds/v2/icons.json", 200, "[]");
        controller = std::make_shared<VLConversationController>(
            services, client, kConversationToken,
            [this](VLConversationController&) {
                auto made = std::make_unique<FakeConversationUi>();
                view = made.get();
                return made;
            },
            [this] {
                auto made = std::make_unique<FakeReplySheetUi>();
                sheets.push_back(made.get());
                return made;
            });
    }
    // Has to be called here: the members below are destroyed before the base class, so work that
    // ran in the base's destructor would find the controller and the fakes gone.
    ~ConversationHarness() override { settle(); }

    // Two mentions: 0 can be replied to, 1 has neither name nor link.
    VLConversationPayload payload(const std::string& homePage) const
    {
        // nlohmann::json makes an object of a braced list whose elements are all pairs led by a
        // string, and an array of other lists. That is why "items" becomes an array of two objects
        // here; one pair of braces fewer or more changes the shape.
        return {{"home_page_url", homePage},
                {"items",
                 {{{"id", 7},
                   {"url", "https://ostrel.example/bob/7"},
                   {"content_text", "hi"},
                   {"author", {{"name", "Bob"}, {"_ostrel", {{"username", "bob"}}}}}},
                  {{"id", 8}, {"url", "javascript:alert(1)"}}}}};
    }
    // The root post counts just when the home page lies on the service that the client talks to,
    // so test addresses start from the client's own base.
    std::string home(const std::string& path) const { return client->baseURL() + path; }

    std::shared_ptr<VLConversationController> controller;
    FakeConversationUi* view = nullptr;
    // Borrowed pointers in the order of opening. An entry must not be followed once its sheet has
    // been released, but the size still tells how many were opened.
    std::vector<FakeReplySheetUi*> sheets;
};

TEST(VLConversationControllerTest, ReplyAnswersTheSelectedMentionElseTheRootPost)
{
    ConversationHarness h;
    h.controller->reply();
    EXPECT_TRUE(h.sheets.empty()) << "no reply before the panel was shown";

    h.controller->updateWithConversationPayload(h.payload(h.home("/alice/12345")));
    h.controller->showWindow();
    ASSERT_NE(h.view, nullptr);
    EXPECT_TRUE(h.view->replyButtonVisible);
    ASSERT_EQ(h.controller->mentions().size(), 2u);

    // No selection: the root post.
    h.view->events.reply();
    ASSERT_EQ(h.sheets.size(), 1u);
    EXPECT_EQ(h.sheets[0]->shownText, "@alice ");
    EXPECT_EQ(h.controller->replyController()->postID(), "12345");
    // While the sheet is open nothing else opens.
    h.view->selected = 0;
    // Bob's mention is selected now and could be answered, so the count stays at 1 because a sheet
    // is open and for no other reason.
    h.controller->reply();
    EXPECT_EQ(h.sheets.size(), 1u);
    h.sheets[0]->endSheet();
    EXPECT_EQ(h.controller->replyController(), nullptr);

    // The selected mention with identifier and name wins.
    h.controller->reply();
    ASSERT_EQ(h.sheets.size(), 2u);
    // The selection made behind the first sheet counts now. The name comes from "_ostrel" inside
    // the author, and the numeric id 7 comes out as text.
    EXPECT_EQ(h.sheets[1]->shownText, "@bob ");
    EXPECT_EQ(h.controller->replyController()->postID(), "7");
    h.sheets[1]->endSheet();

    // A mention that cannot be replied to: Reply falls back to the root post, the context
    // menu's Reply does nothing.
    h.view->selected = 1;
    // The second sheet has ended, so nothing is in the way of a new one: the count stays at 2
    // because of the mention itself.
    h.controller->replyToSelectedMention();
    EXPECT_EQ(h.sheets.size(), 2u);
    h.controller->reply();
    EXPECT_EQ(h.controller->replyController()->postID(), "12345");
}

TEST(VLConversationControllerTest, AClosedSheetIsReleasedOnTheNextTurnNotInItsOwnCallback)
{
    ConversationHarness h;
    h.controller->updateWithConversationPayload(h.payload(h.home("/alice/12345")));
    h.controller->showWindow();
    h.controller->reply();
    ASSERT_EQ(h.sheets.size(), 1u);
    // A weak pointer, since a shared one would keep the reply controller alive and the release
    // could not be seen.
    const std::weak_ptr<VLReplyController> sheet = h.controller->replyController();
    h.sheets[0]->endSheet();
    EXPECT_EQ(h.controller->replyController(), nullptr) << "a new reply may open at once";
    EXPECT_FALSE(sheet.expired()) << "the sheet's window is still running its handler";
    h.run();
    EXPECT_TRUE(sheet.expired());
    h.controller->reply();
    EXPECT_EQ(h.sheets.size(), 2u);
}

TEST(VLConversationControllerTest, PayloadDecidesTheRowsAndTheRootReply)
{
    struct Case
    {
        const char* name;
        std::optional<VLConversationPayload> payload;
        size_t rows;
        bool canReply;
        // The reply selected before, when the payload still holds it.
        std::optional<int64_t> selected;
    };
    // Its addresses are used with the harness made for each case below, which works because the
    // harnesses' clients have the same base address.
    ConversationHarness base;
    const std::vector<Case> cases = {
        {"on the service", base.payload(base.home("/alice/1")), 2, true, 0},
        {"empty user name piece", base.payload(base.home("//1")), 2, true, 0},
        {"no home page", VLConversationPayload{{"items", {{{"id", 1}}}}}, 1, false, {}},
        {"other host", base.payload("https://elsewhere.example/alice/1"), 2, false, 0},
        {"no answer", std::nullopt, 0, false, {}},
        {"not a dictionary", VLConversationPayload::array({1}), 0, false, {}},
        {"the reply moved down",
         VLConversationPayload{{"items", {{{"id", 6}}, base.payload("")["items"][0]}}}, 2, false,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationHarness h;
        h.controller->showWindow();
        // Each case starts from two rows with the first selected, so the rows, the button and the
        // selection all have to follow the second payload and not keep what the first one set.
        h.controller->updateWithConversationPayload(base.payload(base.home("/x/9")));
        h.view->selected = 0;
        h.controller->updateWithConversationPayload(c.payload);
        EXPECT_EQ(h.controller->mentions().size(), c.rows);
        // The home page alone decides this: the "other host" case keeps both rows and still offers
        // no reply to the root post.
        EXPECT_EQ(h.controller->canReplyToConversation(), c.canReply);
        EXPECT_EQ(h.view->replyButtonVisible, c.canReply);
        // The selection follows the mention, not the row number. In the last case Bob's id 7
        // stands behind a new id 6, so 0 becomes 1; where id 7 is gone, nothing stays selected.
        EXPECT_EQ(h.view->selected, c.selected);
    }
}

TEST(VLConversationControllerTest, AnEmptyListSaysWhetherThePostHasNoRepliesOrNoConversation)
{
    ConversationHarness h;
    h.controller->showWindow();
    const std::string none = "No Conversation\nThe replies to the selected post show here.";
    EXPECT_EQ(h.view->emptyText, none);
    // An empty items array is a conversation without replies, while no payload at all is no
    // conversation. The text has to change in both directions.
    h.controller->updateWithConversationPayload(
        VLConversationPayload{{"items", VLConversationPayload::array()}});
    EXPECT_EQ(h.view->emptyText, "No Replies\nReplies to this post show here.");
    h.controller->updateWithConversationPayload(std::nullopt);
    EXPECT_EQ(h.view->emptyText, none);
}

TEST(VLConversationControllerTest, HeaderFallsBackFromTitleToFeedToConversation)
{
    ConversationHarness h;
    h.controller->showWindow();
    auto entry = std::make_shared<VLEntry>();
    entry->title = "  Post title ";
    entry->subscriptionTitle = "Feed";
    entry->feedHost = "WWW.One.Example.";
    h.controller->updateForSelectedEntry(entry);
    // The title is trimmed, then wrapped in the Unicode marks U+2068 and U+2069, which isolate its
    // writing direction from the text around it. The fixed word "Conversation" goes without them.
    EXPECT_EQ(h.view->title, "\u2068Post title\u2069");
    EXPECT_EQ(h.controller->headerFeedHost(), "one.example");
    // The same entry object is changed and passed again, so the controller must read it anew and
    // not skip an entry it already shows.
    entry->title = " ";
    h.controller->updateForSelectedEntry(entry);
    EXPECT_EQ(h.view->title, "\u2068Feed\u2069");
    entry->subscriptionTitle = "";
    h.controller->updateForSelectedEntry(entry);
    EXPECT_EQ(h.view->title, "Conversation");
    h.controller->updateForSelectedEntry(nullptr);
    EXPECT_EQ(h.view->title, "Conversation");
    EXPECT_FALSE(h.view->icon);
    EXPECT_EQ(h.controller->headerFeedHost(), "");
}

TEST(VLConversationControllerTest, OnlyWebLinksOpenAndALoadedAvatarReachesOnlyTheRowsShowingIt)
{
    ConversationHarness h;
    h.controller->showWindow();
    VLConversationPayload payload = h.payload(h.home("/alice/1"));
    payload["items"].push_back({{"id", 9}, {"content_text", "third"}});
    payload["items"][0]["author"]["avatar"] = "https://a.example/same.png";
    // Row 2 has the address of row 0 with blanks around it, so the two match once the address is
    // trimmed. Row 1 has no avatar.
    payload["items"][2]["author"] = {{"avatar", " https://a.example/same.png "}};
    h.controller->updateWithConversationPayload(payload);
    h.view->selected = 0;
    EXPECT_TRUE(h.controller->canOpenSelectedMentionInBrowser());
    EXPECT_TRUE(h.controller->canCopySelectedMentionUsername());
    h.view->selected = 1;
    EXPECT_FALSE(h.controller->canOpenSelectedMentionInBrowser()) << "a script link stays here";
    // Row 1 links to "javascript:alert(1)": opening it is refused, copying it is not.
    EXPECT_TRUE(h.controller->canCopySelectedMentionLink());
    EXPECT_FALSE(h.controller->canCopySelectedMentionUsername());
    // Past the three mentions, so the answer must be null and not a read beyond the list.
    h.view->selected = 5;
    EXPECT_EQ(h.controller->selectedMention(), nullptr);

    // A double click below the rows changes nothing.
    h.view->events.rowActivated(9);
    EXPECT_EQ(h.view->selected, 5);

    // Kept to show that a loaded avatar refreshes single rows: a reload of the whole list would
    // raise this number and could disturb the selection.
    const int reloads = h.view->reloads;
    h.controller->avatarImageDidLoad("https://a.example/same.png");
    EXPECT_EQ(h.view->avatarRows, (std::vector<int64_t>{0, 2}));
    h.controller->avatarImageDidLoad("https://a.example/other.png");
    // An empty address must not match row 1, which has no avatar.
    h.controller->avatarImageDidLoad("");
    EXPECT_EQ(h.view->avatarRows, (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(h.view->reloads, reloads);
}

TEST(VLConversationControllerTest, PanelTakesItsSavedSizeAndParentAndSavesItsSizeWhenHidden)
{
    using platform::WindowSize;
    // Each side is judged by itself: a width of 319 falls back to 460, while 320 is kept beside
    // the default height of 520. A saved value that is no object gives both defaults.
    const struct
    {
        nlohmann::json saved;
        WindowSize shown;
    } cases[] = {
        {{{"width", 600}, {"height", 700}}, {600, 700}},
        // Sides below the minimum, of the wrong type or missing take the default's.
        {{{"width", 319}, {"height", "700"}}, {460, 520}},
        {{{"width", 320}}, {320, 520}},
        {"460x520", {460, 520}},
    };
    for (const auto& row : cases) {
        ConversationHarness h;
        h.services.settings->setObject(VLConversationController::kFrameName, row.saved);
        // An address only: the fake view keeps it and never uses it as a window.
        auto* parent = reinterpret_cast<Gtk::Window*>(&h);
        // Given before any view exists, so the controller has to remember the parent until
        // showWindow makes one.
        h.controller->setParentWindow(parent);
        h.controller->showWindow();
        ASSERT_NE(h.view, nullptr);
        EXPECT_EQ(h.view->size, row.shown) << row.saved.dump();
        EXPECT_EQ(h.view->parentWindow, parent);
    }

    ConversationHarness h;
    h.controller->showWindow();
    h.view->size = {500, 410};
    h.controller->close();
    EXPECT_EQ(h.services.settings->objectForKey(VLConversationController::kFrameName),
              nlohmann::json({{"width", 500}, {"height", 410}}));
    // A panel that was never given a size keeps the saved one.
    h.view->size = {0, 0};
    // Saving {0, 0} here would lose the 500 by 410 stored a moment ago.
    h.controller->close();
    EXPECT_EQ(h.services.settings->objectForKey(VLConversationController::kFrameName),
              nlohmann::json({{"width", 500}, {"height", 410}}));
}

} // namespace
} // namespace vl
