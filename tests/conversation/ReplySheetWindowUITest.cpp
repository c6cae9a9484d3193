#include "conversation/ReplySheetWindow.h"
#include "conversation/VLReplyBackgroundView.h"
#include "platform/NamedColors.h"
#include "support/MainLoopRunner.h"
#include "support/TestWindow.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gdk/gdkkeysyms.h>

#include <gtest/gtest.h>
#include <vector>

namespace vl {
namespace {

using conversation::ReplySheetKey;
using test::MainLoopRunner;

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
    VLReplyBackgroundView view;
    auto window = test::presentInWindow(view);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return view.get_realized(); }));
    EXPECT_EQ(view.fillColor(), platform::assets::themeColors(view).background);
    test::closeWindow(window);
}

} // namespace
} // namespace vl
