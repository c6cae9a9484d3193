#include "platform/ListBoxRows.h"
#include "platform/ListContextMenu.h"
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

void appendRows(Gtk::ListBox& list, int count)
{
    for (int i = 0; i < count; ++i) {
        auto* label = Gtk::make_managed<Gtk::Label>("Row " + std::to_string(i));
        label->set_size_request(-1, kRowHeight);
        list.append(*label);
    }
}

// The right-click gestures the list holds: the menu's, while it is there.
std::vector<GtkGesture*> rightClickGestures(Gtk::ListBox& list)
{
    std::vector<GtkGesture*> found;
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(list.gobj()));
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
        list.set_selection_mode(Gtk::SelectionMode::SINGLE);
        appendRows(list, 3);
        window.set_default_size(200, 200);
        window.set_child(list);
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
        EXPECT_TRUE(MainLoopRunner::runUntil(
            [&] { return list.get_row_at_index(2)->get_height() > 0; }, 10));
    }

    ~MenuHarness()
    {
        menu.reset();
        window.set_visible(false);
        MainLoopRunner::runUntilSettled();
    }

    double middleOfRow(int index) const
    {
        const auto* row = list.get_row_at_index(index);
        return row->get_allocation().get_y() + row->get_height() / 2.0;
    }

    Gtk::Window window;
    Gtk::ListBox list;
    Glib::RefPtr<Gio::Menu> model = Gio::Menu::create();
    std::map<std::string, bool> enabled{{"first", true}, {"second", true}};
    std::map<std::string, int> runs;
    int menuRequests = 0;
    std::unique_ptr<ListContextMenu> menu;
};

TEST(ListContextMenuUITest, RightClickSelectsOnlyTheRowUnderThePointerAndAsksTheRulesAgain)
{
    MenuHarness h;
    platform::selectListRow(h.list, 0);
    h.enabled["second"] = false;

    // A press of the list's own right-click gesture, as the pointer makes it.
    const auto gestures = rightClickGestures(h.list);
    ASSERT_EQ(gestures.size(), 1u);
    g_signal_emit_by_name(gestures[0], "pressed", 1, 5.0, h.middleOfRow(2));

    EXPECT_EQ(platform::selectedListRow(h.list), 2);
    EXPECT_EQ(h.list.get_selected_rows().size(), 1u);
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return h.menu->popover().get_visible(); }, 10));
    EXPECT_EQ(h.menu->popover().get_menu_model(), h.model);
    EXPECT_EQ(h.menuRequests, 1);
    EXPECT_TRUE(h.menu->isActionEnabled("first"));
    EXPECT_FALSE(h.menu->isActionEnabled("second"));
    h.menu->popover().popdown();

    // The rules are asked at each opening, not once.
    h.enabled = {{"first", false}, {"second", true}};
    EXPECT_TRUE(h.menu->popUpAt(5, h.middleOfRow(1)));
    EXPECT_EQ(platform::selectedListRow(h.list), 1);
    EXPECT_EQ(h.menuRequests, 2);
    EXPECT_FALSE(h.menu->isActionEnabled("first"));
    EXPECT_TRUE(h.menu->isActionEnabled("second"));
    h.menu->popover().popdown();

    // Below the last row: no menu, and the selection stays.
    EXPECT_FALSE(h.menu->popUpAt(5, h.list.get_height() + 50));
    EXPECT_EQ(platform::selectedListRow(h.list), 1);
    EXPECT_EQ(h.menuRequests, 2);
    EXPECT_FALSE(h.menu->popover().get_visible());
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
    // Only the rows are left as children.
    int children = 0;
    for (auto* child = h.list.get_first_child(); child; child = child->get_next_sibling()) {
        EXPECT_NE(dynamic_cast<Gtk::ListBoxRow*>(child), nullptr);
        ++children;
    }
    EXPECT_EQ(children, 3);
}

TEST(ListBoxRowsUITest, RowNumbersSelectAndSurviveAReplacementWhileTheRowsReachThem)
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
        Gtk::ListBox list;
        list.set_selection_mode(Gtk::SelectionMode::SINGLE);
        appendRows(list, 3);
        // Something selected before, so that selecting nothing has to clear it.
        platform::selectListRow(list, 0);
        platform::selectListRow(list, row.select);
        EXPECT_EQ(platform::selectedListRow(list), row.selected) << which;

        // A popover parented to the list is no row and stays through a replacement.
        Gtk::Popover popover;
        popover.set_parent(list);
        platform::replaceListRows(list, [&] { appendRows(list, row.newRows); });
        EXPECT_EQ(list.get_row_at_index(row.newRows), nullptr) << which;
        EXPECT_EQ(platform::selectedListRow(list), row.afterReplacing) << which;
        EXPECT_EQ(popover.get_parent(), &list) << which;
        popover.unparent();
    }
}

// The rows the list holds.
int rowCount(Gtk::ListBox& list)
{
    int count = 0;
    while (list.get_row_at_index(count)) {
        ++count;
    }
    return count;
}

TEST(ListBoxRowsUITest, ALongListIsMadeABatchATurnAndItsSelectionWaitsForItsRow)
{
    Gtk::init_gtkmm_internals();
    constexpr size_t kBatch = platform::SteppedListRows::kRowsPerTurn;
    const size_t count = kBatch * 3 + 5;
    Gtk::ListBox list;
    list.set_selection_mode(Gtk::SelectionMode::SINGLE);
    appendRows(list, 2);
    platform::selectListRow(list, 1);
    platform::SteppedListRows rows(list);
    std::vector<size_t> made;
    auto makeRow = [&](size_t index) -> Gtk::Widget* {
        made.push_back(index);
        return Gtk::make_managed<Gtk::Label>("Row " + std::to_string(index));
    };

    // The first batch at once, in place of the old rows; the selected row number stays.
    rows.replace(count, makeRow);
    EXPECT_EQ(rowCount(list), static_cast<int>(kBatch));
    EXPECT_EQ(rows.rowsMade(), kBatch);
    EXPECT_EQ(platform::selectedListRow(list), 1);

    // A row still to be made is selected once it is; each turn makes one batch more.
    const auto last = static_cast<int64_t>(count - 1);
    rows.select(last);
    EXPECT_EQ(rows.selected(), last);
    EXPECT_EQ(platform::selectedListRow(list), std::nullopt);
    size_t turns = 0;
    while (rows.rowsMade() < count && turns < count) {
        const size_t before = rows.rowsMade();
        g_main_context_iteration(nullptr, TRUE);
        EXPECT_LE(rows.rowsMade() - before, kBatch);
        ++turns;
    }
    EXPECT_EQ(rowCount(list), static_cast<int>(count));
    EXPECT_EQ(platform::selectedListRow(list), last);
    ASSERT_EQ(made.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(made[i], i);
    }

    // A replacement drops the rows the one before still had to make, and a row chosen meanwhile
    // wins over one still to be made.
    made.clear();
    rows.replace(count, makeRow);
    rows.replace(2, makeRow);
    EXPECT_EQ(rowCount(list), 2);
    rows.replace(count, makeRow);
    rows.select(last);
    platform::selectListRow(list, 0);
    EXPECT_EQ(rows.selected(), 0);
    MainLoopRunner::runUntil([&] { return rows.rowsMade() == count; }, 10);
    EXPECT_EQ(rowCount(list), static_cast<int>(count));
    EXPECT_EQ(platform::selectedListRow(list), 0);
    EXPECT_EQ(made.size(), kBatch + 2 + count);
}

} // namespace
} // namespace vl
