#include "platform/ListContextMenu.h"
#include "platform/RowListView.h"
#include "support/MainLoopRunner.h"

#include <giomm/menu.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using platform::ListContextMenu;
using test::MainLoopRunner;

constexpr int kRowHeight = 30;

// Replaces the list's rows by `count` labels.
void appendRows(platform::RowListView& list, int count)
{
    list.replace(static_cast<size_t>(count), [](size_t i) -> Gtk::Widget* {
        auto* label = Gtk::make_managed<Gtk::Label>("Row " + std::to_string(i));
        label->set_size_request(-1, kRowHeight);
        return label;
    });
}

// The right-click gestures the list holds: the menu's, while it is there.
std::vector<GtkGesture*> rightClickGestures(platform::RowListView& list)
{
    std::vector<GtkGesture*> found;
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(list.view().gobj()));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller) &&
            gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(controller)) == 3) {
            found.push_back(GTK_GESTURE(controller));
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

// gtkmm's wrappers before the first widget is made.
struct GtkmmReady
{
    GtkmmReady() { Gtk::init_gtkmm_internals(); }
};

// A shown window with a list of three rows and a menu of two commands whose rules the test
// sets.
struct MenuHarness : GtkmmReady
{
    MenuHarness()
    {
        appendRows(list, 3);
        window.set_default_size(200, 200);
        window.set_child(list.widget());
        menu = std::make_unique<ListContextMenu>(
            list, window, "test",
            std::vector<ListContextMenu::Command>{
                {"first", [this] { ++runs["first"]; }, [this] { return enabled["first"]; }},
                {"second", [this] { ++runs["second"]; }, [this] { return enabled["second"]; }},
            },
            [this] {
                ++menuRequests;
                return model;
            });
        model->append("First", "test.first");
        model->append("Second", "test.second");
        window.present();
        EXPECT_TRUE(
            MainLoopRunner::runUntil([&] { return list.shownRowBounds(2).has_value(); }, 10));
    }

    ~MenuHarness()
    {
        menu.reset();
        window.set_visible(false);
        MainLoopRunner::runUntilSettled();
    }

    double middleOfRow(int index)
    {
        const auto bounds = list.shownRowBounds(index);
        return bounds ? bounds->get_y() + bounds->get_height() / 2.0 : -1;
    }

    Gtk::Window window;
    platform::RowListView list;
    Glib::RefPtr<Gio::Menu> model = Gio::Menu::create();
    std::map<std::string, bool> enabled{{"first", true}, {"second", true}};
    std::map<std::string, int> runs;
    int menuRequests = 0;
    std::unique_ptr<ListContextMenu> menu;
};

TEST(ListContextMenuUITest, RightClickSelectsOnlyTheRowUnderThePointerAndAsksTheRulesAgain)
{
    MenuHarness h;
    h.list.select(0);
    h.enabled["second"] = false;

    // A press of the list's own right-click gesture, as the pointer makes it.
    const auto gestures = rightClickGestures(h.list);
    ASSERT_EQ(gestures.size(), 1u);
    g_signal_emit_by_name(gestures[0], "pressed", 1, 5.0, h.middleOfRow(2));

    EXPECT_EQ(h.list.selected(), 2);
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return h.menu->popover().get_visible(); }, 10));
    EXPECT_EQ(h.menu->popover().get_menu_model(), h.model);
    EXPECT_EQ(h.menuRequests, 1);
    EXPECT_TRUE(h.menu->isActionEnabled("first"));
    EXPECT_FALSE(h.menu->isActionEnabled("second"));
    h.menu->popover().popdown();

    // The rules are asked at each opening, not once.
    h.enabled = {{"first", false}, {"second", true}};
    EXPECT_TRUE(h.menu->popUpAt(5, h.middleOfRow(1)));
    EXPECT_EQ(h.list.selected(), 1);
    EXPECT_EQ(h.menuRequests, 2);
    EXPECT_FALSE(h.menu->isActionEnabled("first"));
    EXPECT_TRUE(h.menu->isActionEnabled("second"));
    h.menu->popover().popdown();

    // Below the last row: no menu, and the selection stays.
    EXPECT_FALSE(h.menu->popUpAt(5, h.list.view().get_height() - 5));
    EXPECT_EQ(h.list.selected(), 1);
    EXPECT_EQ(h.menuRequests, 2);
    EXPECT_FALSE(h.menu->popover().get_visible());
}

TEST(ListContextMenuUITest, TheMenuKeyOpensAtTheSelectedRowOnly)
{
    MenuHarness h;
    h.list.select(std::nullopt);
    EXPECT_FALSE(h.menu->popUpAtSelectedRow());
    h.list.select(1);
    EXPECT_TRUE(h.menu->popUpAtSelectedRow());
    EXPECT_EQ(h.list.selected(), 1);
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return h.menu->popover().get_visible(); }, 10));
    h.menu->popover().popdown();
}

// A menu of sections, as the highlights window's has them, opens tall enough for its last
// item the first time, and still when its model changes.
TEST(ListContextMenuUITest, TheMenuOpensTallEnoughForAllItsSectionsTheFirstTime)
{
    MenuHarness h;
    const auto sections = [](const std::vector<std::vector<const char*>>& groups) {
        auto menu = Gio::Menu::create();
        for (const auto& titles : groups) {
            auto section = Gio::Menu::create();
            for (const char* title : titles) {
                section->append(title, "test.first");
            }
            menu->append_section(section);
        }
        return menu;
    };
    const std::vector<Glib::RefPtr<Gio::Menu>> models = {
        sections({{"New Post..."}, {"Delete"}, {"Open in Browser", "Copy Link", "Copy Text"}}),
        sections({{"New Post..."}, {"Open in Browser", "Copy Link", "Copy Text"}}),
    };
    for (size_t opening = 0; opening < models.size() * 2; ++opening) {
        SCOPED_TRACE(opening);
        h.model = models[opening % models.size()];
        ASSERT_TRUE(h.menu->popUpAt(5, h.middleOfRow(0)));
        Gtk::PopoverMenu& popover = h.menu->popover();
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] { return popover.get_mapped() && popover.get_height() > 0; }, 10));
        MainLoopRunner::runUntilSettled();
        // Every item shows without a scroll inside the menu.
        int minimum = 0;
        int natural = 0;
        int minimumBaseline = 0;
        int naturalBaseline = 0;
        popover.measure(Gtk::Orientation::VERTICAL, popover.get_width(), minimum, natural,
                        minimumBaseline, naturalBaseline);
        EXPECT_GE(popover.get_height(), natural);
        popover.popdown();
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !popover.get_mapped(); }, 10));
    }
}

TEST(ListContextMenuUITest, ACommandRunsFromCodeOnlyWhileItsRuleAllowsIt)
{
    MenuHarness h;
    // Enabled when the menu last opened, disabled now: the rule of the moment decides.
    ASSERT_TRUE(h.menu->popUpAt(5, h.middleOfRow(0)));
    h.menu->popover().popdown();
    h.enabled["first"] = false;
    h.menu->activateAction("first");
    EXPECT_EQ(h.runs["first"], 0);
    EXPECT_FALSE(h.menu->isActionEnabled("first"));

    h.enabled["first"] = true;
    h.menu->activateAction("first");
    EXPECT_EQ(h.runs["first"], 1);
    h.menu->activateAction("no such command");
    EXPECT_FALSE(h.menu->isActionEnabled("no such command"));
    EXPECT_EQ(h.runs, (std::map<std::string, int>{{"first", 1}}));

    // The window's own action group is the menu's: its items reach the commands there.
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(h.window.gobj()), "test.second", nullptr));
    EXPECT_EQ(h.runs["second"], 1);
}

TEST(ListContextMenuUITest, TheListOutlivesItsMenuWithoutItsPopoverOrGesture)
{
    MenuHarness h;
    ASSERT_EQ(rightClickGestures(h.list).size(), 1u);
    h.menu.reset();
    EXPECT_TRUE(rightClickGestures(h.list).empty());
    // No popover is left on the list.
    for (auto* child = h.list.view().get_first_child(); child; child = child->get_next_sibling()) {
        EXPECT_EQ(dynamic_cast<Gtk::Popover*>(child), nullptr);
    }
}

TEST(RowListViewUITest, RowNumbersSelectAndSurviveAReplacementWhileTheRowExists)
{
    Gtk::init_gtkmm_internals();
    const struct
    {
        std::optional<int64_t> select;
        int newRows;
        std::optional<int64_t> selected;
        std::optional<int64_t> afterReplacing;
    } cases[] = {
        {1, 3, 1, 1},
        {2, 2, 2, std::nullopt},
        {0, 0, 0, std::nullopt},
        {std::nullopt, 3, std::nullopt, std::nullopt},
        {3, 3, std::nullopt, std::nullopt},
        {-1, 3, std::nullopt, std::nullopt},
    };
    for (const auto& row : cases) {
        const std::string which = row.select ? std::to_string(*row.select) : "none";
        platform::RowListView list;
        appendRows(list, 3);
        int changes = 0;
        list.signalSelectionChanged().connect([&] { ++changes; });
        // Something selected before, so that selecting nothing has to clear it.
        list.select(0);
        list.select(row.select);
        EXPECT_EQ(list.selected(), row.selected) << which;

        changes = 0;
        appendRows(list, row.newRows);
        EXPECT_EQ(list.count(), static_cast<size_t>(row.newRows)) << which;
        EXPECT_EQ(list.selected(), row.afterReplacing) << which;
        // Only a selection lost is a change.
        EXPECT_EQ(changes, row.selected == row.afterReplacing ? 0 : 1) << which;
    }
}

TEST(RowListViewUITest, ALongListMakesOnlyTheRowsItShows)
{
    Gtk::init_gtkmm_internals();
    constexpr size_t kCount = 50'000;
    Gtk::Window window;
    window.set_default_size(200, 300);
    platform::RowListView list;
    window.set_child(list.widget());
    std::map<size_t, int> made;
    auto makeRow = [&](size_t index) -> Gtk::Widget* {
        ++made[index];
        auto* label = Gtk::make_managed<Gtk::Label>("Row " + std::to_string(index));
        label->set_size_request(-1, kRowHeight);
        return label;
    };
    list.replace(kCount, makeRow);
    window.present();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return list.shownRow(0) != nullptr; }, 10));
    MainLoopRunner::runUntilSettled();
    // A window of 300 shows ten rows: the list makes those and a few around them, not 50,000.
    EXPECT_LT(made.size(), 300u);
    EXPECT_EQ(list.shownRow(kCount - 1), nullptr);
    EXPECT_EQ(list.shownRows().size(), made.size());

    // Selecting and bringing the last row into view makes it, and the rows left behind let
    // go of their widgets.
    list.select(kCount - 1);
    list.scrollTo(kCount - 1);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return list.shownRow(kCount - 1) != nullptr; }, 10));
    EXPECT_EQ(list.selected(), static_cast<int64_t>(kCount - 1));
    EXPECT_EQ(list.shownRow(kCount / 2), nullptr);
    EXPECT_LT(list.shownRows().size(), 300u);

    // Making rows again reaches the shown ones only.
    made.clear();
    list.remake({static_cast<int64_t>(kCount / 2), static_cast<int64_t>(kCount - 1)});
    EXPECT_EQ(made, (std::map<size_t, int>{{kCount - 1, 1}}));
    window.set_visible(false);
    MainLoopRunner::runUntilSettled();
}

} // namespace
} // namespace vl
