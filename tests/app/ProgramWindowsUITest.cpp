#include "app/RunningProgram.h"
#include "platform/ApplicationWindows.h"

#include <giomm/simpleaction.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/searchentry.h>

#include <cctype>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include "support/XInput.h"

namespace vl {
namespace {

using test::findWidget;
using test::MainLoopRunner;

// Where a shortcut's command answers: the main window's own commands only there, the
// composer's only in a composer, the application's in every window.
enum class Scope
{
    MainWindow,
    Composer,
    Application,
};

struct Shortcut
{
    const char* name;
    KeySym key;
    // Control, Shift and Control, or neither.
    enum class Held
    {
        Plain,
        Control,
        ShiftControl,
    } held;
    // The application action the key runs where it answers.
    const char* action;
    Scope scope;
    // A key whose command opens, prints or quits is not pressed: the table asks whether its
    // action is enabled while the window is key, which is what decides whether the key runs it.
    bool pressed = true;
};

// Every shortcut the menu gives a command, but Close Window, which each window answers
// itself (below).
const std::vector<Shortcut>& menuShortcuts()
{
    static const std::vector<Shortcut> shortcuts = {
        {"Ctrl+1", XK_1, Shortcut::Held::Control, "selectTodayView", Scope::MainWindow},
        {"Ctrl+2", XK_2, Shortcut::Held::Control, "selectRecentView", Scope::MainWindow},
        {"Ctrl+3", XK_3, Shortcut::Held::Control, "selectFadingView", Scope::MainWindow},
        {"Ctrl+R", XK_r, Shortcut::Held::Control, "refreshView", Scope::MainWindow},
        {"Ctrl+U", XK_u, Shortcut::Held::Control, "toggleSelectedItemReadState", Scope::MainWindow},
        {"Shift+Ctrl+A", XK_a, Shortcut::Held::ShiftControl, "markAllItemsAsRead",
         Scope::MainWindow},
        {"Ctrl+D", XK_d, Shortcut::Held::Control, "toggleSelectedItemBookmarkedState",
         Scope::MainWindow},
        {"Shift+Ctrl+C", XK_c, Shortcut::Held::ShiftControl, "copyLink", Scope::MainWindow},
        {"Shift+Ctrl+N", XK_n, Shortcut::Held::ShiftControl, "newFeed", Scope::MainWindow, false},
        {"Ctrl+F", XK_f, Shortcut::Held::Control, "performFindPanelAction", Scope::MainWindow},
        {"Shift+Ctrl+P", XK_p, Shortcut::Held::ShiftControl, "preview", Scope::Composer},
        {"Shift+Ctrl+T", XK_t, Shortcut::Held::ShiftControl, "toggleTitleField", Scope::Composer},
        {"Ctrl+,", XK_comma, Shortcut::Held::Control, "showPreferences", Scope::Application, false},
        {"Ctrl+N", XK_n, Shortcut::Held::Control, "openPostWindow", Scope::Application, false},
        {"Ctrl+0", XK_0, Shortcut::Held::Control, "showMainWindowAction", Scope::Application,
         false},
        {"F1", XK_F1, Shortcut::Held::Plain, "showHelp", Scope::Application, false},
        {"Ctrl+Q", XK_q, Shortcut::Held::Control, "quit", Scope::Application, false},
        {"Ctrl+P", XK_p, Shortcut::Held::Control, "printDetail", Scope::MainWindow, false},
    };
    return shortcuts;
}

// The application's actions as the keys reach them, each recorded as it runs.
class ActionRecorder
{
public:
    explicit ActionRecorder(Gtk::Application& app)
    {
        for (const auto& name : app.list_actions()) {
            auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(app.lookup_action(name));
            if (!action) {
                continue;
            }
            action->signal_activate().connect(
                [this, name](const Glib::VariantBase&) { ran.push_back(name); });
        }
    }

    std::vector<std::string> ran;
};

bool press(test::XInput& input, const Shortcut& shortcut)
{
    switch (shortcut.held) {
    case Shortcut::Held::Control:
        return input.press(shortcut.key, {XK_Control_L});
    case Shortcut::Held::ShiftControl:
        return input.press(shortcut.key, {XK_Shift_L, XK_Control_L});
    case Shortcut::Held::Plain:
        break;
    }
    return input.press(shortcut.key);
}

Gtk::Window* shownWindow(Gtk::Application& app, const std::string& title)
{
    for (Gtk::Window* window : app.get_windows()) {
        if (window->get_visible() && window->get_title().raw() == title) {
            return window;
        }
    }
    return nullptr;
}

// The program signed in, its first sync done and its first entry selected, so that every
// command of the main window applies.
struct ShortcutProgram : test::RunningProgram
{
    bool ready()
    {
        if (!waitForWindow()) {
            return false;
        }
        auto* holder = dynamic_cast<app::MainControllerWindow*>(delegate->mainController());
        main = holder ? &holder->controller() : nullptr;
        return main &&
               MainLoopRunner::runUntil(
                   [&] {
                       return standIn.requests("GET", "/feeds/v2/unread_entries.json").size() > 0 &&
                              !main->sidebarController()->isFetching() &&
                              main->client()->activeRequestCount() == 0 &&
                              table->rowViewForRow(0) && MainLoopRunner::runUntilSettled();
                   },
                   60);
    }

    // Opens a window through the program's own command and waits for it.
    Gtk::Window* open(const std::string& title, const std::function<void()>& command)
    {
        command();
        Gtk::Window* shown = nullptr;
        MainLoopRunner::runUntil(
            [&] { return (shown = shownWindow(*app, title)) && shown->get_mapped(); }, 30);
        return shown;
    }

    // Gives the window the keyboard and waits until the program counts it as the key window.
    bool makeKey(Gtk::Window& key)
    {
        test::XInput input(key);
        return input.activate() &&
               MainLoopRunner::runUntil(
                   [&] { return key.is_active() && platform::activeWindow(*app) == &key; }, 10) &&
               MainLoopRunner::runUntilSettled();
    }

    VLMainController* main = nullptr;
};

// A window of the program as a user reaches it, and which commands answer in it.
struct WindowCase
{
    const char* name;
    // Opens the window through the program's own command; the main window is open already.
    std::function<Gtk::Window*(ShortcutProgram&)> open;
    Scope scope;
    // The field the window's own Find (Ctrl+F) gives the keyboard to; none without one.
    std::function<Gtk::Widget*(Gtk::Window&)> findField;
};

std::string caseName(const testing::TestParamInfo<WindowCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += *c;
        }
    }
    return name;
}

const std::vector<WindowCase>& windowCases()
{
    const auto opener = [](const char* title, std::function<void(ShortcutProgram&)> command) {
        return [title, command](ShortcutProgram& program) {
            return program.open(title, [&] { command(program); });
        };
    };
    const auto mainCommand = [](const char* command) {
        return [command](ShortcutProgram& program) { program.main->performCommand(command); };
    };
    static const std::vector<WindowCase> cases = {
        {"main window", [](ShortcutProgram& program) { return program.window; }, Scope::MainWindow,
         nullptr},
        {"Settings", opener("Settings", [](ShortcutProgram& p) { p.delegate->showPreferences(); }),
         Scope::Application,
         [](Gtk::Window& window) -> Gtk::Widget* {
             return findWidget(window, [](Gtk::Widget& w) {
                 return dynamic_cast<Gtk::SearchEntry*>(&w) &&
                        w.get_property<Glib::ustring>("placeholder-text") == "Search feeds";
             });
         }},
        {"Highlights", opener("Highlights", mainCommand("showHighlights")), Scope::Application,
         nullptr},
        {"Conversation", opener("Conversation", mainCommand("showConversation")),
         Scope::Application, nullptr},
        {"New Feed", opener("New Feed", mainCommand("newFeed")), Scope::Application, nullptr},
    };
    return cases;
}

class ProgramWindowsKeysUITest : public testing::TestWithParam<WindowCase>
{
};

// For one window of the program: each shortcut of the menu runs the command it names where the
// command answers in that window, and nothing elsewhere; a window's own Find takes Ctrl+F.
TEST_P(ProgramWindowsKeysUITest, EachShortcutRunsOnlyTheCommandTheWindowAnswers)
{
    const WindowCase& at = GetParam();
    ShortcutProgram program;
    ASSERT_TRUE(program.ready());
    VLMainController& main = *program.main;
    test::XInput mainInput(*program.window);
    ASSERT_TRUE(mainInput.click(*program.table->rowViewForRow(0)));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return main.validateMenuItem("toggleSelectedItemReadState").enabled &&
                   main.validateMenuItem("printDetail").enabled &&
                   main.validateMenuItem("copyLink").enabled;
        },
        30));
    Gtk::Window* window = at.open(program);
    ASSERT_NE(window, nullptr);

    ActionRecorder recorder(*program.app);
    for (const Shortcut& shortcut : menuShortcuts()) {
        SCOPED_TRACE(shortcut.name);
        ASSERT_TRUE(program.makeKey(*window));
        window->unset_focus();
        // The entry the main window's commands act on stays selected between the keys.
        if (window == program.window && program.table->selectedRow() != 0) {
            program.table->selectRow(0);
            ASSERT_TRUE(MainLoopRunner::runUntil(
                [&] { return main.validateMenuItem("copyLink").enabled; }, 10));
        }
        ASSERT_TRUE(MainLoopRunner::runUntilSettled());
        recorder.ran.clear();
        const bool answers = shortcut.scope == Scope::Application || shortcut.scope == at.scope;
        if (!shortcut.pressed) {
            EXPECT_EQ(program.app->lookup_action(shortcut.action)->get_enabled(), answers);
            continue;
        }
        test::XInput input(*window);
        ASSERT_TRUE(press(input, shortcut));
        const std::vector<std::string> expected =
            answers ? std::vector<std::string>{shortcut.action} : std::vector<std::string>{};
        if (answers) {
            EXPECT_TRUE(MainLoopRunner::runUntil([&] { return !recorder.ran.empty(); }, 10));
        } else {
            EXPECT_TRUE(MainLoopRunner::runUntilSettled());
        }
        EXPECT_EQ(recorder.ran, expected);
        if (shortcut.key == XK_f && at.findField) {
            Gtk::Widget* field = at.findField(*window);
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(MainLoopRunner::runUntil(
                [&] {
                    auto* focus = window->get_focus();
                    return focus && (focus == field || focus->is_ancestor(*field));
                },
                5))
                << "the window's own Find did not take the key";
        }
    }
    // The window the test opened goes, its parts with it.
    if (window != program.window) {
        window->close();
    }
}

void PrintTo(const WindowCase& windowCase, std::ostream* out)
{
    *out << windowCase.name;
}

INSTANTIATE_TEST_SUITE_P(EachWindow, ProgramWindowsKeysUITest, testing::ValuesIn(windowCases()),
                         caseName);

// The widget under the root of this type, the first one.
template <typename Widget> Widget* findOf(Gtk::Widget& root)
{
    return dynamic_cast<Widget*>(
        findWidget(root, [](Gtk::Widget& w) { return dynamic_cast<Widget*>(&w) != nullptr; }));
}

// A modal window takes the input of the windows in its group only: the sheet's group holds
// its parent and not the other window.
testing::AssertionResult holdsOnlyItsParent(Gtk::Window& sheet, Gtk::Window& parent,
                                            Gtk::Window& other)
{
    GtkWindowGroup* group = gtk_window_get_group(sheet.gobj());
    if (!sheet.get_modal() || sheet.get_transient_for() != &parent) {
        return testing::AssertionFailure() << "the sheet is not modal for its parent";
    }
    if (gtk_window_get_group(parent.gobj()) != group) {
        return testing::AssertionFailure() << "the parent is not held";
    }
    if (gtk_window_get_group(other.gobj()) == group) {
        return testing::AssertionFailure() << other.get_title() << " is held too";
    }
    return testing::AssertionSuccess();
}

// The new-feed sheet is modal for the main window alone, also while its subscribe request
// runs: the settings window is not held.
TEST(ProgramWindowsUITest, TheNewFeedSheetHoldsOnlyTheMainWindow)
{
    ShortcutProgram program;
    ASSERT_TRUE(program.ready());
    VLMainController& main = *program.main;
    Gtk::Window* settings = program.open("Settings", [&] { program.delegate->showPreferences(); });
    ASSERT_NE(settings, nullptr);
    Gtk::Window* sheet = program.open("New Feed", [&] { main.performCommand("newFeed"); });
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->get_modal());
    EXPECT_EQ(sheet->get_transient_for(), program.window);
    EXPECT_TRUE(holdsOnlyItsParent(*sheet, *program.window, *settings));

    // A subscribe request that hangs holds the sheet, and still only the main window.
    standin::Override hung;
    hung.delayMs = 60000;
    program.standIn.setOverride("POST", "/feeds/v2/subscriptions.json", hung);
    auto* field = findOf<Gtk::Entry>(*sheet);
    ASSERT_NE(field, nullptr);
    field->set_text("https://hung.example/feed.xml");
    ASSERT_TRUE(program.makeKey(*sheet));
    test::XInput sheetInput(*sheet);
    ASSERT_TRUE(sheetInput.press(XK_Return));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return !program.standIn.requests("POST", "/feeds/v2/subscriptions.json").empty(); },
        30));
    EXPECT_TRUE(sheet->get_visible());
    EXPECT_TRUE(holdsOnlyItsParent(*sheet, *program.window, *settings));
}

// A mention's reply sheet gives the main window a group of its own; the conversation window
// opened after it is not in that group, and its own reply sheet holds it alone.
TEST(ProgramWindowsUITest, AConversationsReplySheetHoldsOnlyTheConversationWindow)
{
    ShortcutProgram program;
    ASSERT_TRUE(program.ready());
    VLMainController& main = *program.main;
    main.performCommand("showMentions");
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return main.sidebarController()->isShowingSpecialMode() &&
                   !main.sidebarController()->isFetchingMentions() &&
                   program.table->rowViewForRow(0);
        },
        30));
    program.table->selectRow(0);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return main.validateMenuItem("reply").enabled; }));
    Gtk::Window* mentionSheet = program.open("Reply", [&] { main.performCommand("reply"); });
    ASSERT_NE(mentionSheet, nullptr);
    EXPECT_EQ(mentionSheet->get_transient_for(), program.window);
    ASSERT_TRUE(program.makeKey(*mentionSheet));
    test::XInput sheetInput(*mentionSheet);
    ASSERT_TRUE(sheetInput.press(XK_Escape));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !mentionSheet->get_visible(); }, 10));

    Gtk::Window* conversation =
        program.open("Conversation", [&] { main.performCommand("showConversation"); });
    ASSERT_NE(conversation, nullptr);
    Gtk::Button* reply = nullptr;
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            reply = dynamic_cast<Gtk::Button*>(findWidget(*conversation, [](Gtk::Widget& w) {
                auto* button = dynamic_cast<Gtk::Button*>(&w);
                return button && button->get_label() == "Reply" && button->get_mapped();
            }));
            return reply != nullptr;
        },
        30));
    ASSERT_TRUE(program.makeKey(*conversation));
    test::XInput conversationInput(*conversation);
    ASSERT_TRUE(conversationInput.click(*reply));
    Gtk::Window* sheet = nullptr;
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            sheet = shownWindow(*program.app, "Reply");
            return sheet && sheet->get_mapped();
        },
        30));
    EXPECT_EQ(sheet->get_transient_for(), conversation);
    EXPECT_EQ(gtk_window_get_group(sheet->gobj()), gtk_window_get_group(conversation->gobj()));
    EXPECT_NE(gtk_window_get_group(sheet->gobj()), gtk_window_get_group(program.window->gobj()));
    EXPECT_TRUE(holdsOnlyItsParent(*sheet, *conversation, *program.window));
}

// Close Window on the main window hides it while another window of the program is open;
// launching again brings it back; closing the program's last window quits, as Quit does.
TEST(ProgramWindowsUITest, ClosingTheLastWindowQuitsAndTheMainWindowOnlyHides)
{
    ShortcutProgram program;
    ASSERT_TRUE(program.ready());
    Gtk::Window* settings = program.open("Settings", [&] { program.delegate->showPreferences(); });
    ASSERT_NE(settings, nullptr);
    const auto closeByKey = [&](Gtk::Window& window) {
        test::XInput input(window);
        return program.makeKey(window) && input.press(XK_w, {XK_Control_L}) &&
               MainLoopRunner::runUntil([&] { return !window.get_visible(); }, 10);
    };
    ASSERT_TRUE(closeByKey(*program.window));
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return program.quits == 0; }, 1));
    EXPECT_TRUE(settings->get_visible());

    // Started again: the same main window comes back.
    program.delegate->applicationShouldHandleReopen();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return program.window->get_visible(); }, 10));
    ASSERT_TRUE(closeByKey(*program.window));
    ASSERT_TRUE(closeByKey(*settings));
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return program.quits == 1; }, 10))
        << "the program ran on without a window";
}

} // namespace
} // namespace vl
