/*
 * Drives the sidebar's list widget in a real GTK window and checks what it shows, selects, lists
 * and paints. EntryRows plays the timeline: a test changes its entries, then calls reloadData(),
 * and the table asks back for the row count and a model of each row. New rows get their views and
 * sizes as the main loop turns, so the tests wait through MainLoopRunner before reading views,
 * heights or scroll positions. One typed suite runs the same calls against a fake table and the
 * widget, and the last suite renders the window to pixels to measure how legible the rows are.
 */
#include "platform/Assets.h"
#include "platform/NamedColors.h"
#include "platform/Style.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"
#include "storage/TimelineCache.h"
#include "support/FakeSidebarTableUi.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "support/WarningRecorder.h"
#include "timeline/SidebarColors.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/VLSidebarController.h"
#include "timeline/VLSidebarTableView.h"

#include <gdkmm/frameclock.h>
#include <giomm/menu.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include "support/XInput.h"

namespace vl {
namespace {

using test::MainLoopRunner;
using namespace timeline;

// Rows of plain entries, answered the way the timeline answers its table.
class EntryRows : public SidebarTableDelegate, public SidebarRowSource
{
public:
    // Tests change this directly; the table learns of it at the next reloadData() or reloadRows().
    std::vector<VLEntryPtr> entries;
    // When set, every row is a mention row.
    VLMentionPtr mention;
    // A running total that nothing resets, so the numbers expected in a test add up from its first
    // call.
    int selectionChanges = 0;
    // Drives the selected look alone and is not tied to the table's own selection. At -1 it
    // matches no row.
    int64_t selectedRowForStyling = -1;

    int64_t numberOfRows() const override { return static_cast<int64_t>(entries.size()); }
    void tableViewSelectionDidChange() override { selectionChanges += 1; }

    // Colours and text are worked out afresh on each call from the entry as it is now. A row
    // outside the entries throws from at(), so a table asking for a row that is gone does not pass
    // unnoticed.
    SidebarRowModel rowModelForRow(int64_t row) const override
    {
        // Comes before the entries are read, so every row gets the same mention. The row count
        // still comes from the entries, which must hold as many as there are mention rows to show.
        if (mention) {
            SidebarRowModel model;
            model.isMention = true;
            model.mention = mention;
            model.mentionDateText = "4/5/26, 10:00";
            return model;
        }
        const VLEntry& entry = *entries.at(static_cast<size_t>(row));
        SidebarCellState state;
        state.shownSelected = row == selectedRowForStyling;
        state.showsRead = entry.isRead;
        SidebarRowModel model;
        model.cell = sidebarCellModel(entry, "10:00", state);
        model.rowColors =
            sidebarRowColors(row, numberOfRows(), state.shownSelected, false, true, entry.isRead);
        return model;
    }
    Glib::RefPtr<Gdk::Texture> avatarImageForRow(int64_t) override { return {}; }
    // Returns no cell, yet the mention test finds one in its row, so the cell seen there does not
    // come from this source.
    Gtk::Widget* makeMentionCell() override { return nullptr; }
    void configureMentionCell(Gtk::Widget&, int64_t) override {}
};

// Odd IDs get a summary and even ones an empty one: entry 1 shows a subtitle, entry 2 does not.
// The title carries tags to show that they are not read as markup. The date is left unset; the
// test that needs an order sets it.
VLEntryPtr entry(int64_t entryID, bool read)
{
    auto item = std::make_shared<VLEntry>();
    item->entryID = entryID;
    item->title = "Entry <b>" + std::to_string(entryID) + "</b>";
    item->summary = entryID % 2 ? "A summary" : "";
    item->subscriptionTitle = "Feed";
    item->isRead = read;
    return item;
}

class VLSidebarTableViewUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers gtkmm's wrapper types, which no Gtk::Application does here, and so comes
        // before the first widget is made.
        Gtk::init_gtkmm_internals();
        rows = std::make_shared<EntryRows>();
        pane = std::make_shared<SidebarPaneView>();
        table = pane->tableView();
        // The same object answers as delegate and as row source. Both are in place before the
        // window is shown.
        table->setDelegate(rows);
        table->setRowSource(rows);
        // The height bounds what fits: at 50 points a row and 5 between rows, 640 points hold
        // about a dozen rows. Tests with 40 or 400 rows rely on most of them being off screen.
        window = test::presentInWindow(*pane, 320, 640);
    }

    void TearDown() override
    {
        // The window closes while the pane it holds is still alive. The pane and the table are
        // released next, and the loop then runs what is still queued, so that it does not run
        // during the next test.
        test::closeWindow(window);
        pane.reset();
        table.reset();
        MainLoopRunner::runUntilSettled();
    }

    // The rows the list holds so far, and whether they reach a screen below the visible part.
    guint listedRows() const
    {
        // Counts GTK's model, which can be smaller than numberOfRows(): a shown table given 400
        // rows lists 10 of them at first.
        return g_list_model_get_n_items(G_LIST_MODEL(table->get_model()->gobj()));
    }
    bool listedRowsReachAScreenBelow() const
    {
        auto adjustment = table->get_vadjustment();
        // One page is the visible part and the second is the screen below it. With a page of 600
        // scrolled to 300, the rows must reach 1500. Before the first layout the page size is 0,
        // and the answer is no.
        return adjustment && adjustment->get_page_size() > 0 &&
               adjustment->get_upper() >= adjustment->get_value() + 2 * adjustment->get_page_size();
    }

    // Lets the list bind the rows on screen and lay them out, so a click finds them.
    bool waitForRow(int64_t row)
    {
        // A view can exist before it has a size, so both are asked for. The view is looked up
        // again at each try because there may be none yet. On a timeout this returns false, which
        // callers assert on before using the view.
        return MainLoopRunner::runUntil(
            [&] {
                VLSidebarRowView* view = table->rowViewForRow(row);
                return view && view->get_height() > 0;
            },
            5);
    }

    std::shared_ptr<EntryRows> rows;
    std::shared_ptr<SidebarPaneView> pane;
    // A second reference to the pane's table, which is why TearDown resets it as well as the pane.
    std::shared_ptr<VLSidebarTableView> table;
    std::unique_ptr<Gtk::Window> window;
};

// Entry 2 is read and, having an even ID, also lacks a summary, so one reload covers both the
// dimmed look and the hidden subtitle.
TEST_F(VLSidebarTableViewUITest, FillsRowsWithPlainTextAndDimsReadOnes)
{
    rows->entries = {entry(1, false), entry(2, true), entry(3, false)};
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), 3);
    // Three rows are fewer than the first handful a shown table lists, so the model holds them all
    // before a frame has passed.
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(table->get_model()->gobj())), 3u);
    ASSERT_TRUE(waitForRow(2));

    VLSidebarRowView* unreadRow = table->rowViewForRow(0);
    VLSidebarRowView* readRow = table->rowViewForRow(1);
    ASSERT_TRUE(unreadRow && readRow);
    ASSERT_TRUE(unreadRow->entryCell() && readRow->entryCell());

    // Markup-looking titles stay text.
    EXPECT_EQ(unreadRow->entryCell()->titleTextField().get_text(), "Entry <b>1</b>");
    EXPECT_FALSE(unreadRow->entryCell()->titleTextField().get_use_markup());
    EXPECT_TRUE(unreadRow->entryCell()->subtitleTextField().get_visible());
    EXPECT_FALSE(readRow->entryCell()->subtitleTextField().get_visible());

    EXPECT_EQ(readRow->entryCell()->colors().title.role, ColorRole::DisabledControlText);
    // GTK keeps a widget's opacity in 8 bits: 0.35 is stored as 89 of 255 and read back as about
    // 0.349, hence the tolerance.
    EXPECT_NEAR(readRow->entryCell()->avatarView().get_opacity(), 0.35, 0.01);
    // A read row sets no background of its own and lets the window's show through; the unread one
    // has a fill and a border.
    EXPECT_FALSE(readRow->customBackgroundColor());
    EXPECT_EQ(unreadRow->entryCell()->colors().title.role, ColorRole::Label);
    EXPECT_NEAR(unreadRow->entryCell()->avatarView().get_opacity(), 1.0, 0.01);
    // The named colours have a light and a dark form. Asking the table's present theme keeps the
    // expected values right on either kind of desktop.
    const bool dark = platform::assets::themeColors(*table).dark();
    EXPECT_EQ(unreadRow->customBackgroundColor(),
              platform::Assets::color("color_unread_background", dark));
    EXPECT_EQ(unreadRow->customBorderColor(), platform::Assets::color("color_unread_border", dark));
}

TEST_F(VLSidebarTableViewUITest, ReportsSelectionChangesOncePerChange)
{
    rows->entries = {entry(1, false), entry(2, true), entry(3, false)};
    table->reloadData();
    ASSERT_TRUE(waitForRow(0));
    EXPECT_EQ(table->selectedRow(), -1);

    table->selectRow(2);
    EXPECT_EQ(table->selectedRow(), 2);
    // Selecting from code is reported like a user's choice, and before selectRow() returns: the
    // loop does not run in between.
    EXPECT_EQ(rows->selectionChanges, 1);
    table->selectRow(2);
    EXPECT_EQ(rows->selectionChanges, 1);

    // A reload keeps a row that is still there, quietly.
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), 2);
    EXPECT_EQ(rows->selectionChanges, 1);

    // A row beyond the new count is dropped, and that is a change.
    rows->entries.resize(2);
    // Row 2 was selected and only rows 0 and 1 are left. The selection falls to -1 instead of
    // moving to the new last row.
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), -1);
    EXPECT_EQ(rows->selectionChanges, 2);

    table->selectRow(0);
    table->deselectAll();
    EXPECT_EQ(table->selectedRow(), -1);
    // Two reports so far, one for selecting row 0 and one for deselecting it, make 4.
    EXPECT_EQ(rows->selectionChanges, 4);
    table->deselectAll();
    EXPECT_EQ(rows->selectionChanges, 4);
}

// The fake table the controller tests use, behind the same delegate.
class FakeTableHost
{
public:
    // Takes the delegate alone: the contract steps read the selection and the reports, never a
    // row's view.
    explicit FakeTableHost(const std::shared_ptr<EntryRows>& rows) { m_table.setDelegate(rows); }
    SidebarTableUi& table() { return m_table; }

private:
    test::FakeSidebarTableUi m_table;
};

// The real list widget in its pane, in a shown window.
class WidgetTableHost
{
public:
    explicit WidgetTableHost(const std::shared_ptr<EntryRows>& rows)
    {
        // This suite does not derive from the fixture above, so the widget host prepares gtkmm
        // itself, again before making the pane.
        Gtk::init_gtkmm_internals();
        m_pane = std::make_shared<SidebarPaneView>();
        m_pane->tableView()->setDelegate(rows);
        m_pane->tableView()->setRowSource(rows);
        m_window = test::presentInWindow(*m_pane, 320, 640);
    }
    ~WidgetTableHost()
    {
        // Done in the body, before the members go, so that the loop can still finish the closing
        // with the pane already released.
        test::closeWindow(m_window);
        m_pane.reset();
        MainLoopRunner::runUntilSettled();
    }
    // Borrowed from the pane, so the reference is good for as long as this host lives.
    SidebarTableUi& table() { return *m_pane->tableView(); }

private:
    std::unique_ptr<Gtk::Window> m_window;
    std::shared_ptr<SidebarPaneView> m_pane;
};

// The controller is tested against the fake table; these calls show that the fake answers
// as the widget does.
template <typename Host> class SidebarTableContractUITest : public ::testing::Test
{
protected:
    // Must stay above `host`: members are initialised in the order they are declared, and the host
    // is built from these rows.
    std::shared_ptr<EntryRows> rows = std::make_shared<EntryRows>();
    Host host{rows};
};

using TableHosts = ::testing::Types<FakeTableHost, WidgetTableHost>;
// Makes the test below run once for each host, each run with a host and rows of its own.
TYPED_TEST_SUITE(SidebarTableContractUITest, TableHosts);

// The steps build on one another: each starts from the selection and the count its predecessor
// left. Adding, removing or moving a step changes the numbers expected in those after it.
TYPED_TEST(SidebarTableContractUITest, SelectsReloadsAndReportsChangesAlike)
{
    enum class Call
    {
        Reload, // with `argument` rows
        Select, // row `argument`
        DeselectAll,
        // The second row lies outside at every step that uses this: the table then has 5 rows, and
        // an argument of 2 asks for rows 2 and 12.
        ReloadRows, // rows `argument` and `argument` + 10
    };
    struct Step
    {
        const char* what;
        Call call;
        int64_t argument;
        // What selectedRow() must answer after the step, with -1 for no selection.
        int64_t selected;
        int changes; // reported to the delegate so far, each before its call returned
    };
    // Row numbers start at 0, so 5 is past the end of 5 rows; like -1, it is ignored and row 2
    // stays selected with the count at 1. Reloading to 3 rows still has a row 2. Reloading to 2
    // rows does not, so the selection goes and the count rises to 2. An empty reload afterwards
    // has nothing to drop and reports nothing.
    const Step steps[] = {
        {"a first reload selects nothing", Call::Reload, 5, -1, 0},
        {"selecting a row", Call::Select, 2, 2, 1},
        {"selecting it again", Call::Select, 2, 2, 1},
        {"a row past the end", Call::Select, 5, 2, 1},
        {"no row", Call::Select, -1, 2, 1},
        {"redrawing rows, one outside", Call::ReloadRows, 2, 2, 1},
        {"a reload that keeps the row", Call::Reload, 3, 2, 1},
        {"a reload that drops it", Call::Reload, 2, -1, 2},
        {"another row", Call::Select, 1, 1, 3},
        {"the last row", Call::Select, 0, 0, 4},
        {"deselecting", Call::DeselectAll, 0, -1, 5},
        {"deselecting nothing", Call::DeselectAll, 0, -1, 5},
        {"an empty reload", Call::Reload, 0, -1, 5},
        {"a row of an empty table", Call::Select, 0, -1, 5},
    };
    // The base class depends on the template parameter, so its members are found only through
    // `this->`.
    SidebarTableUi& table = this->host.table();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.call) {
        case Call::Reload:
            // The entries are new objects at each reload, so a selection that survives does not
            // hang on the old ones.
            this->rows->entries.clear();
            for (int64_t id = 1; id <= step.argument; ++id) {
                this->rows->entries.push_back(entry(id, false));
            }
            table.reloadData();
            break;
        case Call::Select:
            table.selectRow(step.argument);
            break;
        case Call::DeselectAll:
            table.deselectAll();
            break;
        case Call::ReloadRows:
            table.reloadRows({step.argument, step.argument + 10});
            break;
        }
        // Read straight after the call with no turn of the loop, so both hosts have to settle the
        // selection and report it before returning.
        EXPECT_EQ(table.selectedRow(), step.selected);
        EXPECT_EQ(this->rows->selectionChanges, step.changes);
    }
}

TEST_F(VLSidebarTableViewUITest, ReloadingRowsRestylesTheRowsOnScreen)
{
    rows->entries = {entry(1, false), entry(2, false)};
    table->reloadData();
    ASSERT_TRUE(waitForRow(1));
    VLSidebarRowView* row = table->rowViewForRow(1);
    ASSERT_TRUE(row);
    // The table has no styled selection yet. Without this check the colour found below could have
    // been there from the start.
    EXPECT_FALSE(row->customSelectionBackgroundColor());

    rows->selectedRowForStyling = 1;
    // Row 7 does not exist in a table of two and must be passed over without disturbing row 1.
    table->reloadRows({1, 7});
    // Read through the view fetched earlier and without waiting: the row is restyled in place,
    // inside the call.
    EXPECT_EQ(row->customSelectionBackgroundColor(),
              resolveColor(ColorRole::UnemphasizedSelectedContentBackground,
                           platform::assets::themeColors(*table)));
    // Entry 2 is unread, yet its unread background gives way once the row is styled as selected.
    EXPECT_FALSE(row->customBackgroundColor());
    EXPECT_EQ(row->entryCell()->colors().title.role, ColorRole::SelectedUnfocusedText);
}

TEST_F(VLSidebarTableViewUITest, ReloadKeepsTheRowViewsOnScreenAndShowsTheNewRows)
{
    // A sync reloads the table many times; the rows that stay keep their views and show what
    // their positions hold now, while rows come and go at the end.
    const struct
    {
        const char* name;
        std::vector<int64_t> before;
        std::vector<int64_t> after;
    } cases[] = {
        {"grows with a newer entry on top", {1, 2, 3}, {9, 1, 2, 3, 4}},
        {"shrinks", {1, 2, 3, 4}, {4, 2}},
        {"same count, other entries", {1, 2}, {5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from what the one before left in the table, so this first reload also
        // replaces rows.
        rows->entries.clear();
        for (int64_t id : c.before) {
            rows->entries.push_back(entry(id, false));
        }
        table->reloadData();
        // Waits for the last row, since the loop below needs a view for each of them.
        ASSERT_TRUE(waitForRow(static_cast<int64_t>(c.before.size()) - 1));
        std::vector<VLSidebarRowView*> viewsBefore;
        for (size_t row = 0; row < c.before.size(); ++row) {
            viewsBefore.push_back(table->rowViewForRow(static_cast<int64_t>(row)));
            ASSERT_TRUE(viewsBefore.back());
        }

        rows->entries.clear();
        for (int64_t id : c.after) {
            // The entries before were unread and these are read, so a row that kept its old
            // colours would show.
            rows->entries.push_back(entry(id, true));
        }
        table->reloadData();
        // Rows that stay are shown anew inside the reload, before the list's next layout.
        const size_t kept = std::min(c.before.size(), c.after.size());
        for (size_t row = 0; row < kept; ++row) {
            SCOPED_TRACE(row);
            VLSidebarRowView* view = table->rowViewForRow(static_cast<int64_t>(row));
            // The same pointer means the view was filled again and not made anew.
            EXPECT_EQ(view, viewsBefore[row]);
            ASSERT_TRUE(view && view->entryCell());
            EXPECT_EQ(view->entryCell()->content().title,
                      "Entry <b>" + std::to_string(c.after[row]) + "</b>");
            EXPECT_EQ(view->entryCell()->colors().title.role,
                      rows->rowModelForRow(static_cast<int64_t>(row)).cell.colors.title.role);
        }
        // Rows added at the end have no view until the list lays itself out, so the full check has
        // to wait, unlike the one above.
        ASSERT_TRUE(waitForRow(static_cast<int64_t>(c.after.size()) - 1));
        EXPECT_EQ(table->numberOfRows(), static_cast<int64_t>(c.after.size()));
        for (size_t row = 0; row < c.after.size(); ++row) {
            VLSidebarRowView* view = table->rowViewForRow(static_cast<int64_t>(row));
            ASSERT_TRUE(view && view->entryCell());
            EXPECT_EQ(view->entryCell()->content().title,
                      "Entry <b>" + std::to_string(c.after[row]) + "</b>");
        }
        // After shrinking from four rows to two, row 2 had a view a moment ago and must no longer
        // be found.
        EXPECT_FALSE(table->rowViewForRow(static_cast<int64_t>(c.after.size())));
    }
}

// Follows one list of 400 rows through three situations: a table on screen filled in steps, a
// table filled before its window shows, and a table asked for a far row before its first frame.
// The later parts rely on the counts the earlier ones leave, 400 and then 399 entries.
TEST_F(VLSidebarTableViewUITest, AListFilledBeforeItIsShownListsTheRestAfterTheFirstFrame)
{
    // Like listedRows(), but for a given table, since several are looked at here.
    auto listed = [](VLSidebarTableView& view) {
        return g_list_model_get_n_items(G_LIST_MODEL(view.get_model()->gobj()));
    };
    // A pane in no window has no frames, which holds its table in the state before the first one.
    // It shares the fixture's rows, so changing them affects these tables too.
    auto unshownTable = [this] {
        auto unshown = std::make_shared<SidebarPaneView>();
        unshown->tableView()->setDelegate(rows);
        unshown->tableView()->setRowSource(rows);
        return unshown;
    };
    for (int64_t id = 1; id <= 400; ++id) {
        rows->entries.push_back(entry(id, false));
    }

    // A shown table lists a handful now and the rest after the next frames, as many more
    // after each, until it holds as many as the list makes views for; then all at once. The
    // later steps come between frames, never inside one, whose turn may hold another window's
    // frame too.
    struct Step
    {
        // How many rows the model held just after the change, not how many were added.
        guint listed;
        // The frame clock's counter at the change; two steps with the same number would have come
        // after the same frame.
        int64_t frame;
        bool insideFrame;
    };
    // The signal handlers below are given its address, so they are disconnected while it is still
    // in scope.
    struct Watch
    {
        std::vector<Step> steps;
        GdkFrameClock* clock = nullptr;
        bool insideFrame = false;
    } watch;
    // Belongs to the shown window. A widget in no window has no clock, which is why the fixture's
    // table is the one watched.
    watch.clock = gtk_widget_get_frame_clock(GTK_WIDGET(table->gobj()));
    ASSERT_TRUE(watch.clock);
    // The plus turns a lambda without captures into a plain function pointer, which G_CALLBACK can
    // cast.
    const auto setInside =
        +[](GdkFrameClock*, gpointer data) { static_cast<Watch*>(data)->insideFrame = true; };
    const auto setOutside =
        +[](GdkFrameClock*, gpointer data) { static_cast<Watch*>(data)->insideFrame = false; };
    const gulong before =
        g_signal_connect(watch.clock, "before-paint", G_CALLBACK(setInside), &watch);
    // Connected after the others, so the flag stays set until the rest of the after-paint handlers
    // have run and the whole frame counts as inside.
    const gulong after =
        g_signal_connect_after(watch.clock, "after-paint", G_CALLBACK(setOutside), &watch);
    // Connected before the reload, so the first step recorded is the one reloadData() makes
    // itself, and the rest are those made later from the loop.
    const guint signalled =
        g_signal_connect(table->get_model()->gobj(), "items-changed",
                         G_CALLBACK(+[](GListModel* model, guint, guint, guint, gpointer data) {
                             auto* seen = static_cast<Watch*>(data);
                             seen->steps.push_back({g_list_model_get_n_items(model),
                                                    gdk_frame_clock_get_frame_counter(seen->clock),
                                                    seen->insideFrame});
                         }),
                         &watch);
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), 400);
    // Ten right after the call, before the loop has turned, while numberOfRows() already answers
    // 400.
    EXPECT_EQ(listed(*table), 10u);
    EXPECT_TRUE(MainLoopRunner::runUntil([&]() -> bool { return listed(*table) == 400u; }, 10));
    // Disconnected before the reloads further down, which would otherwise add steps of their own.
    g_signal_handler_disconnect(table->get_model()->gobj(), signalled);
    g_signal_handler_disconnect(watch.clock, before);
    g_signal_handler_disconnect(watch.clock, after);
    const std::vector<Step>& steps = watch.steps;
    // The checks below read the last step but one and compare neighbours, so fewer steps would
    // leave them little to look at.
    ASSERT_GT(steps.size(), 2u);
    EXPECT_EQ(steps.back().listed, 400u);
    // The first step happened inside reloadData() and serves only as the base for the second. The
    // last is left out of the tens check because it lists all that remains: 10, 20, 30 and so on,
    // then a jump to 400.
    for (size_t i = 1; i < steps.size(); ++i) {
        if (i + 1 < steps.size()) {
            EXPECT_EQ(steps[i].listed - steps[i - 1].listed, 10u) << i;
        }
        EXPECT_FALSE(steps[i].insideFrame) << i;
        EXPECT_GT(steps[i].frame, steps[i - 1].frame) << "two steps after one frame: " << i;
    }
    // The last step but one is where the table stopped adding by tens, so at least 190 rows must
    // be listed before it takes the rest at once.
    EXPECT_GE(steps[steps.size() - 2].listed, 190u);
    // A table that grew while shown is not held back when it shrinks or grows by a handful.
    rows->entries.resize(395);
    table->reloadData();
    // Both this count and the 400 below are read with no turn of the loop, so small changes to a
    // filled table take effect inside the reload.
    EXPECT_EQ(listed(*table), 395u);
    for (int64_t id = 396; id <= 400; ++id) {
        rows->entries.push_back(entry(id, false));
    }
    table->reloadData();
    EXPECT_EQ(listed(*table), 400u);

    // Filled before its window shows: a screen's rows first, all of them after the first frame.
    std::shared_ptr<SidebarPaneView> early = unshownTable();
    VLSidebarTableView& earlyTable = *early->tableView();
    earlyTable.reloadData();
    EXPECT_EQ(earlyTable.numberOfRows(), 400);
    // This pane is in no window, so there is no window height to go by. The number is kept to
    // compare with the maximized window further down.
    const guint screenRows = listed(earlyTable);
    EXPECT_GT(screenRows, 0u);
    EXPECT_LT(screenRows, 400u);
    // A later reload before the first frame keeps to a screen's rows too.
    rows->entries.pop_back();
    earlyTable.reloadData();
    EXPECT_EQ(earlyTable.numberOfRows(), 399);
    EXPECT_LT(listed(earlyTable), 399u);
    // Showing the window gives the table its first frame, and the remaining rows follow from the
    // loop.
    auto earlyWindow = test::presentInWindow(*early, 320, 640);
    EXPECT_TRUE(MainLoopRunner::runUntil([&]() -> bool { return listed(earlyTable) == 399u; }, 30));
    EXPECT_TRUE(earlyTable.rowViewForRow(0));

    // In a window not shown yet, the rows that fill the window's height at the least row
    // height (50 points and 5 between rows); in one that will fill the screen, the screen's.
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized);
        std::shared_ptr<SidebarPaneView> inWindow = unshownTable();
        auto unshownWindow = std::make_unique<Gtk::Window>();
        unshownWindow->set_default_size(320, 440);
        // Asked for before the pane goes in and is filled, so the table can take it into account.
        // The default size of 440 must then not decide the count.
        if (maximized) {
            unshownWindow->maximize();
        }
        unshownWindow->set_child(*inWindow);
        inWindow->tableView()->reloadData();
        // 440 / 55 is 8 full rows, and one more covers a row cut off at the bottom, which makes 9.
        // The maximized window must give the same count as the table that had no window.
        EXPECT_EQ(listed(*inWindow->tableView()), maximized ? screenRows : 440u / 55 + 1);
        test::closeWindow(unshownWindow);
    }

    // A row beyond the first screen asked for before the first frame lists every row at once.
    for (const char* request : {"select", "scroll"}) {
        SCOPED_TRACE(request);
        std::shared_ptr<SidebarPaneView> asked = unshownTable();
        VLSidebarTableView& askedTable = *asked->tableView();
        askedTable.reloadData();
        if (std::string(request) == "select") {
            // Row 350 is not in the model yet, and a row has to be there to be selected, so the
            // table cannot wait for a frame.
            askedTable.selectRow(350);
            EXPECT_EQ(askedTable.selectedRow(), 350);
        } else {
            askedTable.scrollRowToVisible(350);
        }
        // All 399, for one entry was taken off the end above.
        EXPECT_EQ(listed(askedTable), 399u);
    }
    // Closed while `early` still holds the pane shown in it.
    test::closeWindow(earlyWindow);
}

TEST_F(VLSidebarTableViewUITest, WhileRowsArriveListsOnlyWhatReachesAScreenBelowTheVisiblePart)
{
    auto listed = [this] { return listedRows(); };
    auto adjustment = table->get_vadjustment();
    ASSERT_TRUE(adjustment);
    auto reachesAScreenBelow = [this] { return listedRowsReachAScreenBelow(); };
    // Appends up to the given ID and keeps what is there: after 400 rows, addRows(450) adds
    // entries 401 to 450.
    auto addRows = [this](int64_t upTo) {
        for (auto id = static_cast<int64_t>(rows->entries.size()) + 1; id <= upTo; ++id) {
            rows->entries.push_back(entry(id, false));
        }
    };

    // Comes before the reload, which would otherwise go on to list all 400 rows frame by frame.
    table->setRowsArriving(true);
    addRows(400);
    table->reloadData();
    ASSERT_TRUE(MainLoopRunner::runUntil(reachesAScreenBelow, 10));
    const guint firstListed = listed();
    // Reaching far enough is not proof of stopping, so the count must also hold still for a while.
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return listed() == firstListed; }, 0.5));
    EXPECT_LT(firstListed, 100u);
    EXPECT_TRUE(table->rowViewForRow(0));
    EXPECT_EQ(table->numberOfRows(), 400);

    // More rows arriving list nothing more while the listed ones reach far enough.
    addRows(450);
    table->reloadData();
    // Read at once: the total rises to 450 while the model keeps its size.
    EXPECT_EQ(listed(), firstListed);
    EXPECT_EQ(table->numberOfRows(), 450);

    // Scrolled down, the table lists rows until they reach a screen below again.
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    // The value just set is the furthest the list can scroll, with nothing listed below the
    // visible part, so the table has to list more to restore its screen in reserve.
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return listed() > firstListed; }, 10));
    EXPECT_TRUE(MainLoopRunner::runUntil(reachesAScreenBelow, 10));
    EXPECT_LT(listed(), 450u);

    // Once rows stop arriving, it lists them all; a row asked for lists them at once too.
    table->setRowsArriving(false);
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return listed() == 450u; }, 10));
    // All 450 rows are listed by now. The 50 added next are held back until row 480, one of them,
    // is asked for.
    table->setRowsArriving(true);
    addRows(500);
    table->reloadData();
    table->selectRow(480);
    EXPECT_EQ(listed(), 500u);
    EXPECT_EQ(table->selectedRow(), 480);
}

TEST_F(VLSidebarTableViewUITest, KeysAndTheScrollBarReachTheWholeListWhileRowsArrive)
{
    auto listed = [this] { return listedRows(); };
    auto adjustment = table->get_vadjustment();
    ASSERT_TRUE(adjustment);
    auto reachesAScreenBelow = [this] { return listedRowsReachAScreenBelow(); };
    // 400 rows arriving anew, of which the first screens are listed.
    const auto startArriving = [&] {
        // Emptying the table with arriving switched off starts each case from nothing. Otherwise
        // the rows listed for one key would still be listed when the next is pressed.
        table->setRowsArriving(false);
        rows->entries.clear();
        table->reloadData();
        table->setRowsArriving(true);
        for (int64_t id = 1; id <= 400; ++id) {
            rows->entries.push_back(entry(id, false));
        }
        table->reloadData();
        // An ASSERT inside a lambda leaves only the lambda, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(MainLoopRunner::runUntil(reachesAScreenBelow, 10));
        ASSERT_LT(listed(), 100u);
    };
    test::XInput input(*window);
    // Without working X input the test fails here and is not skipped.
    ASSERT_TRUE(input.available());
    const struct
    {
        const char* name;
        KeySym key;
        std::initializer_list<KeySym> modifiers;
        // Rows moved to the end first, so that a page on passes what is listed.
        bool fromNearTheEnd;
    } cases[] = {
        {"End", XK_End, {}, false},
        {"Ctrl+End", XK_End, {XK_Control_L}, false},
        {"Page Down near the end", XK_Page_Down, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startArriving());
        ASSERT_TRUE(waitForRow(0));
        // Gives the list the keyboard focus and a known row from which the keys move on.
        ASSERT_TRUE(input.click(*table->rowViewForRow(0)));
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->selectedRow() == 0; }, 10));
        int64_t last = -1;
        if (c.fromNearTheEnd) {
            // The last row listed, clicked as the arrow keys would reach it.
            last = static_cast<int64_t>(listed()) - 1;
            // The row is listed already, so scrolling to it need not list the rest as a request
            // for an unlisted row would.
            table->scrollRowToVisible(last);
            ASSERT_TRUE(MainLoopRunner::runUntil(
                [&] {
                    return table->rowViewForRow(last) && table->rowViewForRow(last)->get_mapped();
                },
                10));
            // Lets the scrolling come to rest, since a click aimed at a row still moving could
            // land on another.
            ASSERT_TRUE(MainLoopRunner::runUntilSettled());
            ASSERT_TRUE(input.click(*table->rowViewForRow(last)));
            ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->selectedRow() == last; }, 10));
            // Rows must be left to list, or the key would show nothing about reaching past the
            // listed ones.
            ASSERT_LT(listed(), 400u);
        }
        ASSERT_TRUE(input.press(c.key, c.modifiers));
        if (c.fromNearTheEnd) {
            // With 30 rows listed, `last` is 29, and Page Down has to select a row from 30 on,
            // which was not in the model when the key was pressed.
            EXPECT_TRUE(MainLoopRunner::runUntil([&] { return table->selectedRow() > last; }, 10))
                << "stayed at " << table->selectedRow() << " of " << listed() << " listed";
        } else {
            // Ctrl moves the focus without selecting.
            const auto atTheLastRow = [&] {
                // Looked up at each try: row 399 has no view until the table lists and lays out
                // the end of the list. The focus is read from the view's parent, the list's own
                // item widget, which takes it in place of the view.
                VLSidebarRowView* view = table->rowViewForRow(399);
                return table->selectedRow() == 399 ||
                       (view && view->get_parent() && view->get_parent()->has_focus());
            };
            EXPECT_TRUE(MainLoopRunner::runUntil(atTheLastRow, 10))
                << "selected " << table->selectedRow() << " of " << listed() << " listed";
        }
    }

    // The scroll bar taken lists every row, so a drag reaches the end of the whole list.
    ASSERT_NO_FATAL_FAILURE(startArriving());
    Gtk::Widget* bar = pane->tableScrollView().get_vscrollbar();
    ASSERT_TRUE(bar);
    // The scroll bar appears only once the list is taller than its window, and it needs a place on
    // screen to be clicked.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return bar->get_mapped(); }, 10));
    // Pressed near the top, where the list already stands, so the listing is not explained by
    // having scrolled far down.
    ASSERT_TRUE(input.clickAt(*bar, bar->get_width() / 2.0, 4, 1));
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return listed() == 400u; }, 10));
}

TEST_F(VLSidebarTableViewUITest, CallsWhatWaitsForAFrameOnceItIsPainted)
{
    // Before the first frame of a table not shown yet, and on a shown table with nothing new
    // to paint, which asks for a frame itself; each waiter runs once, after its frame.
    auto painted = [](Gtk::Widget& widget) {
        // Shared with the handler, which stays connected after this lambda has returned.
        auto frames = std::make_shared<int>(0);
        // The `true` connects it after the others, so a frame counts once the rest of its paint
        // handlers have run.
        widget.get_frame_clock()->signal_paint().connect([frames] { *frames += 1; }, true);
        return frames;
    };
    // Lets frames already asked for pass first; the next one then has to be asked for by the
    // table.
    MainLoopRunner::runUntilSettled();
    int shownCalls = 0;
    const auto shownFrames = painted(*table);
    table->afterNextFrame([&] {
        // Shows the order: the waiter runs after the paint handlers, not merely in the same frame.
        EXPECT_GE(*shownFrames, 1);
        shownCalls += 1;
    });
    EXPECT_EQ(shownCalls, 0);
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return shownCalls > 0; }, 5));

    auto unshown = std::make_shared<SidebarPaneView>();
    unshown->tableView()->setDelegate(rows);
    unshown->tableView()->setRowSource(rows);
    int unshownCalls = 0;
    unshown->tableView()->afterNextFrame([&] { unshownCalls += 1; });
    MainLoopRunner::runUntilSettled();
    // With no window there is no frame to wait for, however long the loop runs.
    EXPECT_EQ(unshownCalls, 0);
    auto unshownWindow = test::presentInWindow(*unshown, 320, 640);
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return unshownCalls > 0; }, 5));
    // Two more draws, one on each table, would run a waiter again if it were kept after its first
    // call.
    unshown->tableView()->queue_draw();
    table->queue_draw();
    MainLoopRunner::runUntilSettled();
    EXPECT_EQ(unshownCalls, 1);
    EXPECT_EQ(shownCalls, 1);
    test::closeWindow(unshownWindow);
}

TEST_F(VLSidebarTableViewUITest, MeasuresRowsForTheFirstScreenRule)
{
    for (int64_t id = 1; id <= 40; ++id) {
        rows->entries.push_back(entry(id, false));
    }
    table->reloadData();
    ASSERT_TRUE(waitForRow(0));
    // The measurements below compare rows with the visible height, which is 0 until the table has
    // been laid out.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->get_height() > 0; }, 5));

    const double visible = table->visibleHeight();
    EXPECT_GT(visible, 0);
    const double first = table->bottomOfRow(0);
    EXPECT_GE(first, 50); // an entry row stands 50 points high at the least
    EXPECT_LT(first, visible);
    EXPECT_GT(table->bottomOfRow(1), first);
    // Forty rows of at least 50 points come to 2000, far past the 640 of the window. The last row
    // has to be measured although it is off screen.
    EXPECT_GT(table->bottomOfRow(39), visible);
}

TEST_F(VLSidebarTableViewUITest, ScrollsARowIntoViewAndBackToTheTop)
{
    for (int64_t id = 1; id <= 40; ++id) {
        rows->entries.push_back(entry(id, false));
    }
    table->reloadData();
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->get_height() > 0; }, 5));
    auto adjustment = table->get_vadjustment();
    ASSERT_TRUE(adjustment);
    EXPECT_DOUBLE_EQ(adjustment->get_value(), 0);

    // Needs the layout waited for above; what it does to the scroll position is seen only after
    // further turns of the loop.
    table->scrollRowToVisible(39);
    // The list moves at its next layout.
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return adjustment->get_value() > 0; }, 5));
    EXPECT_TRUE(table->rowViewForRow(39));

    table->scrollToTop();
    // The result is not checked here; the two expectations after it fail if the top never came
    // back.
    MainLoopRunner::runUntil([&] { return table->rowViewForRow(0) != nullptr; }, 5);
    EXPECT_DOUBLE_EQ(adjustment->get_value(), adjustment->get_lower());
    EXPECT_TRUE(table->rowViewForRow(0));

    // Emptied while scrolled down (a search without results, an empty date window), the
    // table is at its top again without GTK failing to find a row there.
    table->scrollRowToVisible(39);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return adjustment->get_value() > 0; }, 5));
    // Made only now, so that it records what emptying the table sets off and nothing from the
    // scrolling before.
    test::WarningRecorder warnings;
    rows->entries.clear();
    table->reloadData();
    table->scrollToTop();
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return adjustment->get_value() == 0; }, 5));
    // Gives a warning raised by a later layout time to arrive before the list is compared.
    MainLoopRunner::runUntilSettled();
    EXPECT_EQ(warnings.warnings(), std::vector<std::string>{});
}

// The table's right-click gesture, as the user's click reaches it.
GtkGesture* rightClickGesture(Gtk::Widget& widget)
{
    // The model, and each item taken from it, comes with a reference that is dropped below. The
    // gesture returned is therefore borrowed and lives as long as the widget keeps it. The answer
    // is null when the widget has no such gesture.
    GListModel* controllers = gtk_widget_observe_controllers(widget.gobj());
    GtkGesture* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller) &&
            gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(controller)) == GDK_BUTTON_SECONDARY) {
            found = GTK_GESTURE(controller);
        }
        // Also drops the reference to the gesture just found, which its widget still holds.
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

// Looks at direct children only and answers null when there is none, as before the first menu has
// opened.
Gtk::PopoverMenu* popoverMenuOf(Gtk::Widget& widget)
{
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* popover = dynamic_cast<Gtk::PopoverMenu*>(child)) {
            return popover;
        }
    }
    return nullptr;
}

// Opens the menu twice because the first opening is the one that has to size a popover not laid
// out before; the second shows that the size holds.
TEST_F(VLSidebarTableViewUITest, ContextMenuOpensTallEnoughForAllItsSectionsTheFirstTime)
{
    rows->entries = {entry(1, false), entry(2, false)};
    table->reloadData();
    ASSERT_TRUE(waitForRow(1));
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return table->rowViewForRow(1)->get_height() > 0; }, 5));
    // Sections as the timeline's menu has them; GTK draws a separator between each two.
    auto menu = Gio::Menu::create();
    for (const std::vector<const char*>& titles :
         std::vector<std::vector<const char*>>{{"New Post...", "Mark as Read", "Bookmark"},
                                               {"Show Conversation", "Show Highlights"},
                                               {"Open in Browser", "Copy Link"}}) {
        auto section = Gio::Menu::create();
        for (const char* title : titles) {
            // The test adds no such action. The items are there for the height they take up, not
            // to be chosen.
            section->append(title, "app.none");
        }
        menu->append_section(section);
    }
    // Hands out the same menu at both openings.
    table->setContextMenuHandler([menu] { return menu; });
    GtkGesture* gesture = rightClickGesture(*table);
    ASSERT_NE(gesture, nullptr);

    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        VLSidebarRowView* row = table->rowViewForRow(opening);
        ASSERT_NE(row, nullptr);
        double x = 0;
        double y = 0;
        // The gesture sits on the table and reports positions in the table's coordinates, so the
        // point in the row is converted first.
        ASSERT_TRUE(row->translate_coordinates(*table, 20, row->get_height() / 2.0, x, y));
        // Emits the gesture's own signal, as one press at that point, so no real pointer is
        // needed.
        g_signal_emit_by_name(gesture, "pressed", 1, x, y);
        Gtk::PopoverMenu* popover = nullptr;
        // The popover is looked up at each try, as it may not exist yet, and it has a height only
        // once it is shown.
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] {
                popover = popoverMenuOf(*table);
                return popover && popover->get_mapped() && popover->get_height() > 0;
            },
            5));
        // The first opening is on row 0 and the second on row 1: a right click also selects the
        // row it lands on.
        EXPECT_EQ(table->selectedRow(), opening);
        MainLoopRunner::runUntilSettled();
        // Every item shows without scrolling inside the menu.
        int minimum = 0;
        int natural = 0;
        int minimumBaseline = 0;
        int naturalBaseline = 0;
        // Asks how tall the menu wants to be at the width it has. A popover lower than its natural
        // height would have to scroll its items.
        popover->measure(Gtk::Orientation::VERTICAL, popover->get_width(), minimum, natural,
                         minimumBaseline, naturalBaseline);
        EXPECT_GE(popover->get_height(), natural);
        popover->popdown();
        // Waits until it is gone, or the next round would take the old popover for the new one.
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !popover->get_mapped(); }, 5));
    }
}

TEST_F(VLSidebarTableViewUITest, MentionRowsReuseTheirRowViews)
{
    rows->entries = {entry(1, false), entry(2, false)};
    table->reloadData();
    ASSERT_TRUE(waitForRow(1));
    VLSidebarRowView* row = table->rowViewForRow(0);
    ASSERT_TRUE(row && row->entryCell());
    EXPECT_FALSE(row->showsMentionCell());

    // From now on the source answers with this mention for both rows. The entries stay, so the row
    // count is unchanged and the views that held entries are filled with mentions.
    rows->mention = std::make_shared<VLMention>();
    rows->mention->fullName = "  Ana <Lima>  ";
    rows->mention->text = "@bo hello";
    table->reloadData();
    ASSERT_TRUE(waitForRow(0));
    // Fetched again and not reused from above, since the reload is free to change which view shows
    // the row.
    row = table->rowViewForRow(0);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->showsMentionCell());
    ASSERT_TRUE(row->mentionCell());
    EXPECT_EQ(row->mentionCell()->get_name(), "VesketSidebarMentionCell");
    std::vector<std::string> texts;
    // A std::function because the lambda calls itself by name. It goes depth first, children in
    // order, so the labels come out in the order they are laid out.
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
            texts.push_back(label->get_text());
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            collect(*child);
        }
    };
    collect(*row->mentionCell());
    // The blanks around the name are trimmed, while its angle brackets stay as text.
    EXPECT_EQ(texts, (std::vector<std::string>{"Ana <Lima>", "@bo hello", "4/5/26, 10:00"}));
}

TEST_F(VLSidebarTableViewUITest, PaneStartsWithBoxAndPodcastContainerClosed)
{
    EXPECT_FALSE(pane->recapBoxView().get_visible());
    EXPECT_FALSE(pane->podcastContainerView().get_visible());
    EXPECT_EQ(pane->podcastContainerView().visibleHeight(), 0);

    RecapBoxState banner;
    banner.visible = true;
    banner.height = SidebarPaneView::kBannerHeight;
    banner.tableGap = 8;
    banner.bannerVisible = true;
    banner.bannerTitle = "Bookmarks <i>x</i>";
    pane->setRecapBoxState(banner);
    EXPECT_TRUE(pane->recapBoxView().get_visible());
    EXPECT_TRUE(pane->bookmarksClearButton().get_visible());
    EXPECT_FALSE(pane->recapButton().get_visible());
    EXPECT_EQ(pane->bookmarksTitleLabel().get_text(), "Bookmarks <i>x</i>");
    // The gap asked for in the state becomes the top margin of the scrolled list; an empty state
    // takes it back to 0.
    EXPECT_EQ(pane->tableScrollView().get_margin_top(), 8);

    pane->setRecapBoxState({});
    EXPECT_FALSE(pane->recapBoxView().get_visible());
    EXPECT_EQ(pane->tableScrollView().get_margin_top(), 0);

    pane->setPodcastContainerVisible(true, 120);
    EXPECT_TRUE(pane->podcastContainerView().get_visible());
    // Read with no turn of the loop, so the container has its full height and opacity as soon as
    // the call returns.
    EXPECT_EQ(pane->podcastContainerView().visibleHeight(), 120);
    EXPECT_DOUBLE_EQ(pane->podcastContainerView().get_opacity(), 1.0);
}

TEST_F(VLSidebarTableViewUITest, TimelineFillsTheRealListAndKeepsItsSelection)
{
    // Stands ahead of the services and the cache, which are used only while it is in force.
    test::ScopedXdgHome xdg;
    test::TestServices services{platform::makeGLibMainQueue()};
    const Date today = startOfLocalDay(platform::now(), 0);
    std::vector<VLEntryPtr> cached;
    for (int64_t id = 1; id <= 6; ++id) {
        auto item = entry(id, id == 2);
        // Dates fall as IDs rise: entry 1 is at 59 minutes past midnight and entry 6 at 54. Listed
        // newest first, entry `id` is in row `id` - 1.
        item->date = today + std::chrono::minutes(60 - id);
        cached.push_back(item);
    }
    ASSERT_TRUE(storage::TimelineCache::cacheRecentEntries(cached, {}));

    auto controller = std::make_shared<VLSidebarController>(services);
    std::vector<VLEntryPtr> reported;
    controller->setSelectionChangedHandler(
        [&reported](const VLEntryPtr& selected) { reported.push_back(selected); });
    // From here the rows come from the controller and no longer from the fixture's EntryRows,
    // which stays empty in this test.
    connectPaneToController(pane, controller);
    controller->loadCachedRecentEntries();

    EXPECT_EQ(table->numberOfRows(), 6);
    ASSERT_TRUE(waitForRow(2));
    VLSidebarRowView* readRow = table->rowViewForRow(1);
    ASSERT_TRUE(readRow && readRow->entryCell());
    EXPECT_EQ(readRow->entryCell()->titleTextField().get_text(), "Entry <b>2</b>");
    EXPECT_EQ(readRow->entryCell()->colors().title.role, ColorRole::DisabledControlText);
    EXPECT_NEAR(readRow->entryCell()->avatarView().get_opacity(), 0.35, 0.01);
    // No avatar and no site icon: the grey square.
    EXPECT_EQ(readRow->entryCell()->avatarView().image(), controller->fallbackAvatarImage());

    // Selecting in the list reaches the timeline, which styles the row as selected.
    table->selectRow(2);
    ASSERT_EQ(reported.size(), 1u);
    // Row 2 holds entry 3, as the IDs start at 1.
    EXPECT_EQ(reported[0]->entryID, 3);
    EXPECT_EQ(controller->selectedItem()->entryID, 3);
    VLSidebarRowView* selectedRow = table->rowViewForRow(2);
    ASSERT_TRUE(selectedRow);
    EXPECT_TRUE(selectedRow->customSelectionBackgroundColor());
    EXPECT_FALSE(selectedRow->customBackgroundColor());

    // A newer entry above it (the cache read again stands in for a sync): the same entry stays
    // selected, one row further down.
    cached.insert(cached.begin(), entry(7, false));
    // Ninety minutes past midnight is later than the 59 of entry 1, so entry 7 takes row 0 and
    // pushes the others down by one.
    cached.front()->date = today + std::chrono::minutes(90);
    ASSERT_TRUE(storage::TimelineCache::cacheRecentEntries(cached, {}));
    controller->loadCachedRecentEntries();
    EXPECT_EQ(table->numberOfRows(), 7);
    EXPECT_EQ(table->selectedRow(), 3);
    EXPECT_EQ(controller->selectedItem()->entryID, 3);
    // The remembered entry comes with the cache, the one just chosen, although its file is
    // still waiting to be written.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1]->entryID, 3);

    // A click goes through the list's own selection action and reaches the timeline too.
    EXPECT_TRUE(table->activate_action(
        "list.select-item",
        Glib::Variant<std::tuple<guint32, bool, bool>>::create({0u, false, false})));
    // The action's values are the position, whether to modify and whether to extend the selection.
    // Position 0 with both false replaces entry 3 by entry 7.
    EXPECT_EQ(controller->selectedItem()->entryID, 7);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[2]->entryID, 7);

    // The controller and the services are local to this test, while the fixture's table lives
    // until TearDown, so the two are parted here.
    controller->discard();
    table->setRowSource({});
}

// The timeline as the user sees it in one look of the desktop: rendered to pixels, so the
// test sees the window's background and the rows' text together.
class TimelineLookUITest : public VLSidebarTableViewUITest
{
protected:
    void TearDown() override
    {
        // The window goes first, so putting the theme back below does not restyle rows nobody
        // looks at. Both settings reach beyond this fixture and would otherwise carry over into
        // later tests.
        VLSidebarTableViewUITest::TearDown();
        if (m_desktop) {
            g_settings_reset(m_desktop.get(), "color-scheme");
        }
        if (m_themeOverridden) {
            g_unsetenv("GTK_THEME");
            g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
        }
    }

    // The desktop's own light or dark switch; false when its schema is not installed.
    bool setDesktopColorScheme(const char* scheme)
    {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        glib::UniquePtr<GSettingsSchema, g_settings_schema_unref> schema(
            source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
                   : nullptr);
        // Checked beforehand because GLib ends the program when settings are opened for a schema
        // that is not installed, or when a key is set that the schema lacks.
        if (!schema || !g_settings_schema_has_key(schema.get(), "color-scheme")) {
            return false;
        }
        // A second call replaces the object of the first. Either one will do for the reset in
        // TearDown, as both stand for the same schema.
        m_desktop = glib::adopt(g_settings_new("org.gnome.desktop.interface"));
        g_settings_set_string(m_desktop.get(), "color-scheme", scheme);
        return true;
    }

    // What GTK_THEME=Adwaita:dark does at start, applied to the running program.
    void useThemeFromEnvironment(const char* theme)
    {
        // Set before anything changes, so TearDown knows there is something to undo.
        m_themeOverridden = true;
        g_setenv("GTK_THEME", theme, TRUE);
        // GTK looks at GTK_THEME when it loads a theme, and a new theme name makes it load one.
        // The name goes to another theme and back so that there is a change to act on.
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", "HighContrast", nullptr);
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
    }

    struct Pixels
    {
        int width = 0;
        int height = 0;
        std::vector<guchar> data; // cairo's ARGB32 in memory order: B, G, R, A

        Gdk::RGBA at(int x, int y) const
        {
            // Rows lie one after another with no padding: at a width of 320, the pixel (10, 2)
            // starts at byte (2 * 320 + 10) * 4 = 2600. The caller keeps x and y inside the
            // picture.
            const guchar* p = &data[(static_cast<size_t>(y) * width + x) * 4];
            // Red is the third byte and blue the first. The alpha byte is dropped and the colour
            // taken as opaque.
            return Gdk::RGBA(p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f);
        }
    };

    // Draws the window's widgets into a texture of the window's own size and copies it out, so
    // nothing is read back from the screen.
    Pixels render()
    {
        Pixels pixels;
        pixels.width = window->get_width();
        pixels.height = window->get_height();
        glib::ObjectPtr<GdkPaintable> paintable =
            glib::adopt(gtk_widget_paintable_new(GTK_WIDGET(window->gobj())));
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable.get(), snapshot, pixels.width, pixels.height);
        // Uses up the snapshot and hands over a node to be released below. The node is null when
        // nothing was drawn; the result then has a size but no data, which callers must check.
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        if (!node) {
            return pixels;
        }
        // The window's own renderer, which it has only while realized, so this works on a shown
        // window alone.
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window->gobj()));
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(pixels.width),
                                                    static_cast<float>(pixels.height));
        glib::ObjectPtr<GdkTexture> texture =
            glib::adopt(gsk_renderer_render_texture(renderer, node, &bounds));
        gsk_render_node_unref(node);
        pixels.data.resize(static_cast<size_t>(pixels.width) * pixels.height * 4);
        // A stride of exactly four bytes for each pixel of the width, which Pixels::at() counts
        // on.
        gdk_texture_download(texture.get(), pixels.data.data(),
                             static_cast<gsize>(pixels.width) * 4);
        return pixels;
    }

    struct Look
    {
        double backgroundLuminance = 0;
        // A ratio from 1, for no difference at all, up to 21, for black on white.
        double contrast = 0;
    };

    // The label's background (its commonest pixel) and the contrast of its text (the pixel
    // furthest from that background).
    Look lookOf(const Pixels& pixels, Gtk::Widget& label)
    {
        double x = 0;
        double y = 0;
        EXPECT_TRUE(label.translate_coordinates(*window, 0, 0, x, y));
        // Keyed by the colour's text, since Gdk::RGBA has no order a map could use; the colour
        // itself is kept beside its count.
        std::map<std::string, std::pair<int, Gdk::RGBA>> counts;
        std::vector<Gdk::RGBA> seen;
        for (int py = static_cast<int>(y); py < y + label.get_height() && py < pixels.height;
             ++py) {
            for (int px = static_cast<int>(x); px < x + label.get_width() && px < pixels.width;
                 ++px) {
                const Gdk::RGBA color = pixels.at(px, py);
                auto& count = counts[color.to_string()];
                count.first += 1;
                count.second = color;
                seen.push_back(color);
            }
        }
        if (counts.empty()) {
            ADD_FAILURE() << "the label is not on screen";
            return {};
        }
        // Letters cover less of a label than the space around them, so the colour seen most often
        // is the background.
        const auto commonest = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
            return a.second.first < b.second.first;
        });
        const double background = platform::assets::relativeLuminance(commonest->second.second);
        // Starts at 1, the contrast of the background with itself.
        Look look{background, 1.0};
        for (const Gdk::RGBA& color : seen) {
            const double text = platform::assets::relativeLuminance(color);
            // Lighter over darker, each with 0.05 added: black text on white gives 1.05 / 0.05 =
            // 21. The largest value counts because the smoothed edges of letters are blends, and
            // only the core of a stroke has the text's full colour.
            look.contrast = std::max(look.contrast, (std::max(text, background) + 0.05) /
                                                        (std::min(text, background) + 0.05));
        }
        return look;
    }

    // Shows an unread and a read row, waits until the rows wear the theme's look and checks
    // that both are legible on the window's background, the read one dimmer.
    void expectLegibleRows(bool dark)
    {
        rows->entries = {entry(1, false), entry(2, true)};
        table->reloadData();
        ASSERT_TRUE(waitForRow(1));
        // The theme changes through the main loop, so the new setting is not in force at once.
        // Reading pixels earlier would measure the old look.
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] { return platform::assets::themeColors(*table).dark() == dark; }, 5))
            << "the theme did not turn " << (dark ? "dark" : "light");
        // The rows restyle from an idle callback once the theme has changed.
        ASSERT_TRUE(MainLoopRunner::runUntilSettled());
        const Pixels pixels = render();
        ASSERT_FALSE(pixels.data.empty());

        const Look unread = lookOf(pixels, table->rowViewForRow(0)->entryCell()->titleTextField());
        const Look read = lookOf(pixels, table->rowViewForRow(1)->entryCell()->titleTextField());
        // The two limits leave a gap, so a background between 0.2 and 0.6 passes as neither dark
        // nor light.
        if (dark) {
            EXPECT_LT(read.backgroundLuminance, 0.2) << "the window stays light";
            EXPECT_LT(unread.backgroundLuminance, 0.2);
        } else {
            EXPECT_GT(read.backgroundLuminance, 0.6);
            EXPECT_GT(unread.backgroundLuminance, 0.6);
        }
        // On a white background 4.5 asks for a text luminance of at most about 0.18, for 1.05 /
        // 0.23 is 4.57. The 2.0 for read rows allows up to 0.475.
        EXPECT_GE(unread.contrast, 4.5) << "unread rows must read easily";
        EXPECT_GE(read.contrast, 2.0) << "read rows are dimmed, not illegible";
        EXPECT_LT(read.contrast, unread.contrast) << "read rows are dimmed";
    }

    // Null until a scheme has been set, which tells TearDown whether there is one to reset.
    glib::ObjectPtr<GSettings> m_desktop;
    bool m_themeOverridden = false;
};

TEST_F(TimelineLookUITest, RowsAreLegibleOnALightDesktop)
{
    platform::style::followDesktopColorScheme();
    // The result is not looked at: where the schema is missing, the test goes on and expects a
    // light look all the same.
    setDesktopColorScheme("default");
    expectLegibleRows(false);
}

TEST_F(TimelineLookUITest, RowsFollowADesktopThatPrefersDark)
{
    platform::style::followDesktopColorScheme();
    // The dark look depends on this setting alone here, so without the schema there is nothing to
    // test.
    if (!setDesktopColorScheme("prefer-dark")) {
        GTEST_SKIP() << "the desktop's interface settings are not installed";
    }
    expectLegibleRows(true);
    // And back, while the program runs.
    ASSERT_TRUE(setDesktopColorScheme("default"));
    // Reloads the same two entries in the same window, so any difference comes from the theme
    // turning back.
    expectLegibleRows(false);
}

TEST_F(TimelineLookUITest, RowsAreLegibleInADarkThemeChosenByName)
{
    // The desktop's colour scheme is not set in this test; the dark look has to come from the
    // theme's name.
    useThemeFromEnvironment("Adwaita:dark");
    expectLegibleRows(true);
}

} // namespace
} // namespace vl
