#include "conversation/ConversationPanel.h"
#include "conversation/ReplySheetWindow.h"
#include "conversation/VLConversationController.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"

#include <gtkmm/init.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using conversation::ReplySheetWindow;
using test::MainLoopRunner;

// Emits the signal directly, which runs the handlers even on an insensitive button. A test that
// cares about that checks get_sensitive itself.
void click(Gtk::Button& button)
{
    g_signal_emit_by_name(button.gobj(), "clicked");
}

std::string sheetText(ReplySheetWindow& sheet)
{
    auto buffer = sheet.textView().get_buffer();
    return buffer->get_text(buffer->begin(), buffer->end(), true);
}

// The program's conversation window and reply sheets on a client of the stand-in, showing the
// conversation of the account's first mention.
class ConversationReplyUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No Gtk::Application is made here to register gtkmm's wrapper types, so this has to come
        // before the first widget.
        Gtk::init_gtkmm_internals();
        ASSERT_TRUE(standIn.start().ok());
        client =
            std::make_shared<VLClient>(platform::makeSoupTransport(services.mainQueue),
                                       standIn.baseURL(), services.mainQueue, services.mainQueue);
        // The empty UiFactory leaves the choice of window to the controller, and the cast further
        // down proves that it is a ConversationPanel. The sheet factory notes the raw pointer and
        // hands ownership to its caller, so the pointer is good for as long as the sheet is kept
        // there.
        controller = std::make_shared<VLConversationController>(
            services, client, standIn.demoToken(), VLConversationController::UiFactory(), [this] {
                auto made = std::make_unique<ReplySheetWindow>();
                sheet = made.get();
                return made;
            });
        mentionURL = firstMentionURL();
        ASSERT_FALSE(mentionURL.empty());
        controller->updateWithConversationPayload(conversationFor(mentionURL));
        ASSERT_TRUE(controller->canReplyToConversation());
        controller->showWindow();
        panel = dynamic_cast<conversation::ConversationPanel*>(controller->ui());
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(test::waitUntilMapped(*panel->window()));
    }

    void TearDown() override
    {
        // The controller goes first and the loop then runs on while the client and the service
        // still exist, so that work left in the queue does not outlive what it uses.
        controller.reset();
        MainLoopRunner::runUntilSettled(2);
    }

    // Turns the asynchronous fetch into a plain value. The wait is for done and not for a link, so
    // an error or an empty list ends it as well and gives "".
    std::string firstMentionURL()
    {
        std::string url;
        bool done = false;
        client->fetchRecentMentionsWithToken(requestOwner, standIn.demoToken(),
                                             [&](auto list, OptionalError) {
                                                 if (list && !list->empty()) {
                                                     url = list->front().value("url", "");
                                                 }
                                                 done = true;
                                             });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return url;
    }

    std::optional<VLConversationPayload> conversationFor(const std::string& url)
    {
        std::optional<VLConversationPayload> payload;
        bool done = false;
        client->fetchConversationForURLString(requestOwner, url, [&](auto answer, OptionalError) {
            payload = answer;
            done = true;
        });
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return done; }));
        return payload;
    }

    // Opens the root post's reply sheet; answers it, shown.
    ReplySheetWindow& openSheet()
    {
        // Cleared first, so that the check below proves this reply made a sheet; the pointer left
        // by an earlier one would pass it too.
        sheet = nullptr;
        controller->reply();
        EXPECT_NE(sheet, nullptr);
        EXPECT_TRUE(test::waitUntilMapped(sheet->window()));
        return *sheet;
    }

    // The sheet is gone from the screen and from the window, and a later reply opens anew.
    void expectClosed(ReplySheetWindow& closed)
    {
        // Both checks come before the loop turns, because the turn may release the sheet and
        // closed must not be used after that.
        EXPECT_FALSE(closed.window().get_visible());
        EXPECT_EQ(controller->replyController(), nullptr);
        MainLoopRunner::runUntilSettled();
        EXPECT_TRUE(controller->isWindowVisible());
    }

    // Members are destroyed from the last to the first, so this order lets the client and the
    // request owner go before the service and the main queue, with the XDG directories outlasting
    // them all.
    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    VLClientPtr client;
    service::RequestOwner requestOwner;
    VLConversationControllerPtr controller;
    conversation::ConversationPanel* panel = nullptr;
    ReplySheetWindow* sheet = nullptr;
    std::string mentionURL;
};

TEST_F(ConversationReplyUITest, TheSheetClosesByCancelByPostingAndFromTheDesktop)
{
    ReplySheetWindow& cancelled = openSheet();
    EXPECT_EQ(cancelled.window().get_transient_for(), panel->window());
    click(cancelled.cancelButton());
    expectClosed(cancelled);

    int repliesPosted = 0;
    controller->setReplyPostedHandler([&] { ++repliesPosted; });
    ReplySheetWindow& posted = openSheet();
    posted.textView().get_buffer()->insert_at_cursor("thanks!");
    // Read back from the sheet, since the buffer opens with a prefill: the service must receive
    // the whole text, not just "thanks!".
    const std::string text = sheetText(posted);
    click(posted.postButton());
    // The sheet says the reply went as it ends, and the owner hears of it to fetch again.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return posted.noticeLabel().get_visible(); }));
    EXPECT_EQ(posted.noticeLabel().get_text(), VLReplyController::kReplyPostedText);
    EXPECT_EQ(repliesPosted, 1);
    EXPECT_FALSE(posted.postButton().get_sensitive());
    // A second wait, with no click in between: the sheet first stays up with its notice, then
    // closes by itself.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !controller->replyController(); }));
    EXPECT_FALSE(posted.noticeLabel().get_visible());
    expectClosed(posted);
    const auto replies = standIn.requests("POST", "/posts/reply");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].form()["content"], text);
    // The service lists it in the conversation from now on.
    const auto after = conversationFor(mentionURL);
    ASSERT_TRUE(after && (*after)["items"].is_array() && !(*after)["items"].empty());
    // The new reply is expected as the last of the items, with its text unchanged by the round
    // trip.
    EXPECT_EQ((*after)["items"].back().value("content_text", ""), text);

    ReplySheetWindow& dismissed = openSheet();
    // Asks the window to close the way the desktop's own close button does, which goes through the
    // close request and not through Cancel.
    gtk_window_close(dismissed.window().gobj());
    expectClosed(dismissed);
}

TEST_F(ConversationReplyUITest, AHungReplyHoldsOnlyItsConversationWindowAndCancelStopsIt)
{
    // The main window, and every other window of the program.
    Gtk::Window other;
    other.present();
    standin::Override hung;
    // The answer is due after 60 seconds, so the reply stays under way during all the checks that
    // follow.
    hung.delayMs = 60000;
    standIn.setOverride("POST", "/posts/reply", hung);

    ReplySheetWindow& shown = openSheet();
    shown.textView().get_buffer()->insert_at_cursor("hello");
    const std::string text = sheetText(shown);
    click(shown.postButton());
    // Waits for the service to have the request, so that Cancel stops one that was really sent.
    // isPosting alone would not show that, as it turns true before anything has gone out.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return !standIn.requests("POST", "/posts/reply").empty(); }));
    ASSERT_TRUE(controller->replyController()->isPosting());

    // Modal to its conversation window alone: a modal window takes the input of the windows
    // in its group only.
    EXPECT_TRUE(shown.window().get_modal());
    // Windows without a group of their own share GTK's default group. The other window is in that
    // one, so the last check fails if the panel and its sheet were left there too.
    GtkWindowGroup* group = gtk_window_get_group(shown.window().gobj());
    EXPECT_EQ(gtk_window_get_group(panel->window()->gobj()), group);
    EXPECT_NE(gtk_window_get_group(other.gobj()), group);

    // Cancel stops the request and keeps the text; a second Cancel closes the sheet.
    ASSERT_TRUE(shown.cancelButton().get_sensitive());
    // The loop does not turn between this click and the checks, so Cancel itself has to restore
    // the buttons and hide the progress.
    click(shown.cancelButton());
    EXPECT_FALSE(controller->replyController()->isPosting());
    EXPECT_TRUE(shown.window().get_visible());
    EXPECT_EQ(sheetText(shown), text);
    EXPECT_TRUE(shown.postButton().get_sensitive());
    EXPECT_FALSE(shown.progressIndicator().get_visible());
    EXPECT_TRUE(shown.failureLabel().get_visible()) << "the reply may have arrived all the same";
    click(shown.cancelButton());
    expectClosed(shown);
}

} // namespace
} // namespace vl
