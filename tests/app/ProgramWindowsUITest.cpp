#include "platform/ApplicationWindows.h"
#include "support/WebViewScript.h"

#include <giomm/simpleaction.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/searchentry.h>

#include <webkit/webkit.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include "app/RunningProgram.h"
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
        main = mainController();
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

    // The window of the program that a command shows, one that was not shown before it.
    Gtk::Window* openNew(const std::function<void()>& command)
    {
        std::vector<Gtk::Window*> before;
        for (Gtk::Window* shown : app->get_windows()) {
            if (shown->get_visible()) {
                before.push_back(shown);
            }
        }
        command();
        Gtk::Window* opened = nullptr;
        MainLoopRunner::runUntil(
            [&] {
                for (Gtk::Window* shown : app->get_windows()) {
                    if (shown->get_mapped() &&
                        std::find(before.begin(), before.end(), shown) == before.end()) {
                        opened = shown;
                    }
                }
                return opened != nullptr;
            },
            30);
        return opened;
    }

    // A photo post's page in the reader and a click on its photo, as a user opens the photo
    // window.
    Gtk::Window* openPhotoWindow()
    {
        const auto& items = main->sidebarController()->items();
        int64_t row = -1;
        for (size_t at = 0; at < items.size() && row < 0; ++at) {
            if (items[at] && items[at]->subscriptionTitle == "Tidewater Photos") {
                row = static_cast<int64_t>(at);
            }
        }
        if (row < 0) {
            return nullptr;
        }
        table->selectRow(row);
        const std::string photo =
            "(() => { const i = document.querySelector('#vesket-content img');"
            " if (!i || !i.complete || !i.naturalWidth) return '';"
            " const b = i.getBoundingClientRect();"
            " return (b.left + b.width / 2) + ' ' + (b.top + b.height / 2); })()";
        double x = 0;
        double y = 0;
        const bool shown = MainLoopRunner::runUntil(
            [&] {
                auto place = page() && !webkit_web_view_is_loading(page())
                                 ? test::evaluateScript(page(), photo)
                                 : std::nullopt;
                return place && sscanf(place->c_str(), "%lf %lf", &x, &y) == 2;
            },
            30);
        if (!shown || !makeKey(*window)) {
            return nullptr;
        }
        return openNew([&] { test::XInput(*window).clickAt(*pageWidget(), x, y, 1); });
    }

    // The feeds list's Rename... for its first feed, chosen from the row's menu in Settings.
    Gtk::Window* openRenameSheet()
    {
        Gtk::Window* settings = open("Settings", [&] { delegate->showPreferences(); });
        Gtk::Widget* list =
            settings
                ? findWidget(*settings,
                             [](Gtk::Widget& w) { return w.has_css_class("vesket-feeds-list"); })
                : nullptr;
        Gtk::Widget* row = nullptr;
        if (!list || !MainLoopRunner::runUntil(
                         [&] {
                             row = list->get_first_child();
                             return row && row->get_mapped() && row->get_height() > 0 &&
                                    MainLoopRunner::runUntilSettled();
                         },
                         30)) {
            ADD_FAILURE() << "the feeds list shows no row";
            return nullptr;
        }
        test::XInput input(*settings);
        if (!makeKey(*settings) || !input.click(*row) ||
            !input.clickAt(*row, row->get_width() / 2.0, row->get_height() / 2.0, 3)) {
            ADD_FAILURE() << "the row took no clicks";
            return nullptr;
        }
        Gtk::Popover* menu = nullptr;
        MainLoopRunner::runUntil(
            [&] {
                menu = dynamic_cast<Gtk::Popover*>(findWidget(*settings, [](Gtk::Widget& w) {
                    return dynamic_cast<Gtk::Popover*>(&w) && w.get_mapped();
                }));
                return menu != nullptr;
            },
            10);
        Gtk::Widget* rename = menu ? waitForMenuItem(*menu, "Rename...") : nullptr;
        if (!rename) {
            ADD_FAILURE() << (menu ? "the row's menu has no Rename..." : "no menu opened");
            return nullptr;
        }
        return openNew([&] { input.click(*rename); });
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
        {"photo window", [](ShortcutProgram& program) { return program.openPhotoWindow(); },
         Scope::Application, nullptr},
        {"composer",
         [](ShortcutProgram& program) -> Gtk::Window* {
             auto composer = program.openComposerByKey();
             return composer ? composer->window() : nullptr;
         },
         Scope::Composer, nullptr},
        {"reply sheet",
         [](ShortcutProgram& program) -> Gtk::Window* {
             VLMainController& main = *program.main;
             main.performCommand("showMentions");
             const bool listed = MainLoopRunner::runUntil(
                 [&] {
                     return main.sidebarController()->isShowingSpecialMode() &&
                            !main.sidebarController()->isFetchingMentions() &&
                            program.table->rowViewForRow(0);
                 },
                 30);
             if (!listed) {
                 return nullptr;
             }
             program.table->selectRow(0);
             MainLoopRunner::runUntil([&] { return main.validateMenuItem("reply").enabled; });
             return program.open("Reply", [&] { main.performCommand("reply"); });
         },
         Scope::Application, nullptr},
        {"rename sheet", [](ShortcutProgram& program) { return program.openRenameSheet(); },
         Scope::Application, nullptr},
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

// Keys work at once after a menu item chosen with the pointer (Ctrl+F and typing reach the
// search field) and after the composer's save question closes: Cancel gives the editor its
// keys back, and once Don't Save closes the composer the main window takes Ctrl+3.
TEST(ProgramWindowsUITest, KeysWorkAtOnceAfterAMenuChosenByPointerAndAfterTheSaveQuestion)
{
    ShortcutProgram program;
    ASSERT_TRUE(program.ready());
    Gtk::Window& window = *program.window;
    ASSERT_TRUE(program.makeKey(window));
    ActionRecorder recorder(*program.app);
    test::XInput input(window);
    auto* menuButton = dynamic_cast<Gtk::MenuButton*>(findWidget(window, [](Gtk::Widget& w) {
        auto* button = dynamic_cast<Gtk::MenuButton*>(&w);
        return button && button->get_primary();
    }));
    ASSERT_NE(menuButton, nullptr);
    ASSERT_TRUE(input.click(*menuButton));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return menuButton->get_popover(); }, 10));
    Gtk::Popover& menu = *menuButton->get_popover();
    for (const char* label : {"View", "Hide Read Posts"}) {
        Gtk::Widget* item = ShortcutProgram::waitForMenuItem(menu, label);
        ASSERT_NE(item, nullptr) << label;
        ASSERT_TRUE(input.click(*item)) << label;
    }
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return recorder.ran == std::vector<std::string>{"toggleReadPostsVisibility"} &&
                   !menu.get_mapped();
        },
        10));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    // Find gives the keyboard to the header bar's search field, which takes the letters.
    ASSERT_TRUE(input.press(XK_f, {XK_Control_L}));
    Gtk::SearchEntry* search = nullptr;
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            for (Gtk::Widget* at = window.get_focus(); at && !search; at = at->get_parent()) {
                search = dynamic_cast<Gtk::SearchEntry*>(at);
            }
            return search != nullptr;
        },
        10))
        << "Find gave the keyboard to no search field";
    for (KeySym key : {XK_z, XK_q}) {
        ASSERT_TRUE(input.press(key));
    }
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return search->get_text() == "zq"; }, 10))
        << "the search field holds \"" << search->get_text() << "\"";
    search->set_text("");
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());

    auto composer = program.openComposerByKey();
    ASSERT_TRUE(composer);
    ASSERT_TRUE(ShortcutProgram::typeInto(*composer, "hi", "hi"));
    // Answers the composer's save question with the pointer, as a user does.
    const auto answer = [&](const char* label) {
        test::XInput composerInput(*composer->window());
        Gtk::Window* question = nullptr;
        Gtk::Widget* button = nullptr;
        return composerInput.press(XK_w, {XK_Control_L}) &&
               (question = ShortcutProgram::waitForSaveQuestion(*composer)) &&
               MainLoopRunner::runUntil(
                   [&] {
                       button = findWidget(*question, [&](Gtk::Widget& w) {
                           auto* b = dynamic_cast<Gtk::Button*>(&w);
                           return b && b->get_label() == label && b->get_mapped();
                       });
                       return button && MainLoopRunner::runUntilSettled();
                   },
                   10) &&
               test::XInput(*question).click(*button);
    };
    ASSERT_TRUE(answer("Cancel"));
    ASSERT_TRUE(ShortcutProgram::typeInto(*composer, "s", "his"))
        << "typed after Cancel: \"" << composer->currentMarkdownText() << "\"";
    ASSERT_TRUE(answer("Don't Save"));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return !composer->window()->get_visible() &&
                   platform::activeWindow(*program.app) == &window;
        },
        10));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());
    recorder.ran.clear();
    ASSERT_TRUE(input.press(XK_3, {XK_Control_L}));
    EXPECT_TRUE(MainLoopRunner::runUntil(
        [&] { return recorder.ran == std::vector<std::string>{"selectFadingView"}; }, 10))
        << "Ctrl+3 did nothing after the save question";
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
