/*
 * Tests the reply sheet from the outside: which keys cancel or post, which colour fills its
 * background, and how the question about discarding text behaves. The key test works on plain
 * values without a window. The other two present real windows and turn the main loop until these
 * are realized or mapped, before they look at them.
 */
#include "conversation/ReplySheetWindow.h"
#include "conversation/VLReplyBackgroundView.h"
#include "platform/Appearance.h"
#include "platform/MessageAlert.h"
#include "platform/NamedColors.h"
#include "support/MainLoopRunner.h"
#include "support/TestWindow.h"

#include <gtkmm/init.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <gdk/gdkkeysyms.h>

#include <gtest/gtest.h>
#include <vector>

namespace vl {
namespace {

using conversation::ReplySheetKey;
using test::MainLoopRunner;

// Caps Lock is ignored but Shift is not: Control with LOCK_MASK still posts, while Control with
// Shift gives None. Enter on the keypad counts as Return.
TEST(ReplySheetKeyTest, EscapeCancelsAndControlReturnPosts)
{
    using Mod = Gdk::ModifierType;
    struct Case
    {
        guint keyval;
        Mod state;
        ReplySheetKey key;
    };
    const std::vector<Case> cases = {
        {GDK_KEY_Escape, Mod{}, ReplySheetKey::Cancel},
        {GDK_KEY_Escape, Mod::SHIFT_MASK, ReplySheetKey::None},
        {GDK_KEY_Return, Mod::CONTROL_MASK, ReplySheetKey::Post},
        {GDK_KEY_KP_Enter, Mod::CONTROL_MASK | Mod::LOCK_MASK, ReplySheetKey::Post},
        // A plain Return is a new line in the reply.
        {GDK_KEY_Return, Mod{}, ReplySheetKey::None},
        {GDK_KEY_Return, Mod::CONTROL_MASK | Mod::SHIFT_MASK, ReplySheetKey::None},
        {GDK_KEY_a, Mod::CONTROL_MASK, ReplySheetKey::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conversation::replySheetKey(c.keyval, c.state), c.key) << c.keyval;
    }
}

TEST(ReplySheetBackgroundUITest, FillsWithTheThemesWindowBackground)
{
    Gtk::init_gtkmm_internals();
    platform::Appearance appearance;
    VLReplyBackgroundView view(appearance);
    auto window = test::presentInWindow(view);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return view.get_realized(); }));
    // The expected colour is looked up through the view, not written down, so the test holds under
    // a light or a dark theme.
    EXPECT_EQ(view.fillColor(), platform::assets::themeColors(view).background);
    test::closeWindow(window);
}

TEST(ReplySheetWindowUITest, TheDiscardQuestionIsModalToTheSheetAndAnsweredOnce)
{
    Gtk::init_gtkmm_internals();
    Gtk::Window parent;
    parent.present();
    conversation::ReplySheetWindow sheet;
    sheet.beginSheet(&parent, [] {});
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return sheet.window().get_mapped(); }));
    // Both answers are given on one sheet, so the second pass also shows that an answered question
    // can be asked again.
    for (const std::string response : {"cancel", "discard"}) {
        std::vector<bool> answers;
        sheet.askToDiscard([&](bool discard) { answers.push_back(discard); });
        ASSERT_NE(sheet.discardAlert(), nullptr);
        EXPECT_EQ(sheet.discardAlert()->get_transient_for(), &sheet.window());
        EXPECT_TRUE(sheet.discardAlert()->get_modal());
        // A second asker meanwhile keeps the text without a second question.
        sheet.askToDiscard([&](bool discard) { answers.push_back(discard); });
        // The second asker has its false at once while the first still waits. The answer then
        // makes the list {false, false} for "cancel" and {false, true} for "discard".
        EXPECT_EQ(answers, std::vector<bool>{false});
        platform::answerMessageAlert(*sheet.discardAlert(), response);
        EXPECT_EQ(sheet.discardAlert(), nullptr);
        EXPECT_EQ(answers, (std::vector<bool>{false, response == "discard"}));
    }
    sheet.endSheet();
}

} // namespace
} // namespace vl
