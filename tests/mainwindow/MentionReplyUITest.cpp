#include "conversation/MentionReplies.h"
#include "conversation/ReplySheetWindow.h"
#include "conversation/VLReplyController.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/VLConversationCellView.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using conversation::ReplySheetWindow;
using test::MainLoopRunner;

// A click as the button reports it.
void click(Gtk::Button& button)
{
    // Emitting the signal runs the handlers before this returns, so a test can check the sheet on
    // the next line. It also fires on an insensitive button, so sensitivity has to be checked
    // separately.
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// The program's timeline pane in a window, wired as the main window wires it, on a client of the
// stand-in; each reply sheet it opens is the program's window, kept here to be looked at.
class MentionReplyUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // There is no Gtk::Application here to do this, and the gtkmm wrappers need it before the
        // first widget is made.
        Gtk::init_gtkmm_internals();
        ASSERT_TRUE(standIn.start().ok());
        client =
            std::make_shared<VLClient>(platform::makeSoupTransport(services.mainQueue),
                                       standIn.baseURL(), services.mainQueue, services.mainQueue);
        controller = std::make_shared<VLSidebarController>(services);
        controller->setClient(client);
        controller->setToken(standIn.demoToken());
        pane = std::make_shared<timeline::SidebarPaneView>();
        window = test::presentInWindow(*pane, 360, 640);
        timeline::connectPaneToController(pane, controller);
        // Ownership of the window leaves with the returned pointer; sheets keeps only a borrowed
        // one, taken before the return.
        conversation::connectMentionReplies(pane, controller, [this] {
            auto made = std::make_unique<ReplySheetWindow>();
            sheets.push_back(made.get());
            return made;
        });
    }

    void TearDown() override
    {
        // The controller goes first, then the window, and the loop is turned last so that work
        // they queued runs while the fixture's members still exist.
        controller->discard();
        test::closeWindow(window);
        MainLoopRunner::runUntilSettled(2);
    }

    // The mentions list, loaded, with its first mention selected.
    VLMentionPtr selectFirstMention()
    {
        // Row 0 can only be selected once the mentions have loaded, hence the wait. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        controller->showMentions();
        EXPECT_TRUE(MainLoopRunner::runUntil([&] { return !controller->mentions().empty(); }));
        pane->tableView()->selectRow(0);
        return controller->selectedMention();
    }

    std::string sheetText(ReplySheetWindow& sheet)
    {
        auto buffer = sheet.textView().get_buffer();
        return buffer->get_text(buffer->begin(), buffer->end(), true);
    }

    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    standin::StandIn standIn;
    VLClientPtr client;
    VLSidebarControllerPtr controller;
    std::shared_ptr<timeline::SidebarPaneView> pane;
    std::unique_ptr<Gtk::Window> window;
    // Borrowed windows in the order they were opened; the size doubles as the count of sheets
    // opened.
    std::vector<ReplySheetWindow*> sheets;
};

TEST_F(MentionReplyUITest, MentionReplyPostsThroughTheSheetAndClosesIt)
{
    const VLMentionPtr mention = selectFirstMention();
    ASSERT_TRUE(mention);
    ASSERT_TRUE(controller->canReplyToSelectedMention());

    // The mention row is drawn by the conversation cell, as plain text with attributes.
    auto* row = pane->tableView()->rowViewForRow(0);
    // The row view is fetched anew on each pass, since the row and its mention cell may not exist
    // until the list has been laid out.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] {
        row = pane->tableView()->rowViewForRow(0);
        return row && row->mentionCell();
    }));
    auto* cell = dynamic_cast<VLConversationCellView*>(row->mentionCell());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->nameTextField().get_text().raw(),
              timeline::mentionNameLine(timeline::mentionDisplayName(*mention),
                                        timeline::mentionDisplayUsername(*mention))
                  .text);
    EXPECT_FALSE(cell->nameTextField().get_use_markup());
    EXPECT_FALSE(cell->bodyTextField().get_use_markup());

    controller->replyToSelectedMention();
    ASSERT_EQ(sheets.size(), 1u);
    ReplySheetWindow& sheet = *sheets[0];
    EXPECT_TRUE(sheet.window().get_visible());
    EXPECT_TRUE(sheet.window().get_modal());
    EXPECT_EQ(sheet.window().get_transient_for(), window.get());
    // For a username of "sam" the sheet opens with "@sam " and its trailing space, ready for
    // typing.
    const std::string prefill = "@" + mention->username + " ";
    EXPECT_EQ(sheetText(sheet), prefill);
    EXPECT_TRUE(sheet.postButton().get_sensitive());
    EXPECT_TRUE(sheet.cancelButton().get_sensitive());
    EXPECT_FALSE(sheet.progressIndicator().get_visible());

    // A second reply while the sheet is open opens nothing.
    controller->replyToSelectedMention();
    EXPECT_EQ(sheets.size(), 1u);

    auto buffer = sheet.textView().get_buffer();
    // The form is later expected to hold the prefill followed by this text, so the cursor must
    // start after the prefill.
    buffer->insert_at_cursor("thanks!");
    click(sheet.postButton());
    EXPECT_TRUE(sheet.progressIndicator().get_visible());
    EXPECT_FALSE(sheet.postButton().get_sensitive());
    EXPECT_TRUE(sheet.cancelButton().get_sensitive()) << "Cancel stops a reply that hangs";
    // The reply controller going away marks the end of the exchange; only then are the sheet and
    // the logged request checked.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !controller->replyController(); }));
    EXPECT_FALSE(sheet.window().get_visible());
    const auto replies = standIn.requests("POST", "/posts/reply");
    ASSERT_EQ(replies.size(), 1u);
    auto form = replies[0].form();
    EXPECT_EQ(form["id"], mention->postID);
    EXPECT_EQ(form["content"], prefill + "thanks!");
}

TEST_F(MentionReplyUITest, RefusedReplyKeepsTheSheetAndCancelClosesIt)
{
    ASSERT_TRUE(selectFirstMention());
    standin::Override refused;
    refused.status = 500;
    refused.body = R"({"error":"down"})";
    standIn.setOverride("POST", "/posts/reply", refused);
    controller->replyToSelectedMention();
    ASSERT_EQ(sheets.size(), 1u);
    ReplySheetWindow& sheet = *sheets[0];
    const std::string text = sheetText(sheet);
    click(sheet.postButton());
    // A logged request only shows that the reply was sent. The next wait, for Post to become
    // sensitive again, shows that the refusal has been handled.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return !standIn.requests("POST", "/posts/reply").empty(); }));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return sheet.postButton().get_sensitive(); }));
    EXPECT_TRUE(sheet.window().get_visible());
    EXPECT_EQ(sheetText(sheet), text);
    EXPECT_TRUE(sheet.postButton().get_sensitive());
    EXPECT_FALSE(sheet.progressIndicator().get_visible());

    click(sheet.cancelButton());
    EXPECT_FALSE(sheet.window().get_visible());
    // An open reply blocks a further one, so the controller must have let go of it before the next
    // call can open a second sheet.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !controller->replyController(); }));
    // After the sheet closed, a reply opens a new one.
    controller->replyToSelectedMention();
    EXPECT_EQ(sheets.size(), 2u);
}

} // namespace
} // namespace vl
