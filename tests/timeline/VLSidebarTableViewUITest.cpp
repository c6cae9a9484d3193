#include "platform/Assets.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "timeline/SidebarColors.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/TimelineCache.h"
#include "timeline/VLSidebarController.h"
#include "timeline/VLSidebarTableView.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;
using namespace timeline;

// Rows of plain entries, answered the way the timeline answers its table.
class EntryRows : public SidebarTableDelegate, public SidebarRowSource
{
public:
    std::vector<VLEntryPtr> entries;
    // When set, every row is a mention row.
    VLMentionPtr mention;
    int selectionChanges = 0;
    int64_t selectedRowForStyling = -1;

    int64_t numberOfRows() const override { return static_cast<int64_t>(entries.size()); }
    void tableViewSelectionIsChanging() override {}
    void tableViewSelectionDidChange() override { selectionChanges += 1; }

    SidebarRowModel rowModelForRow(int64_t row) const override
    {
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
    Gtk::Widget* makeMentionCell() override { return nullptr; }
    void configureMentionCell(Gtk::Widget&, int64_t) override {}
};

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
        Gtk::init_gtkmm_internals();
        rows = std::make_shared<EntryRows>();
        pane = std::make_shared<SidebarPaneView>();
        table = pane->tableView();
        table->setDelegate(rows);
        table->setRowSource(rows);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(320, 640);
        window->set_child(*pane);
        window->present();
    }

    void TearDown() override
    {
        window->unset_child();
        window->destroy();
        window.reset();
        pane.reset();
        table.reset();
        MainLoopRunner::runFor(0.05);
    }

    // Lets the list bind the rows on screen.
    bool waitForRow(int64_t row)
    {
        return MainLoopRunner::runUntil([&] { return table->rowViewForRow(row) != nullptr; }, 5);
    }

    std::shared_ptr<EntryRows> rows;
    std::shared_ptr<SidebarPaneView> pane;
    std::shared_ptr<VLSidebarTableView> table;
    std::unique_ptr<Gtk::Window> window;
};

TEST_F(VLSidebarTableViewUITest, FillsRowsWithPlainTextAndDimsReadOnes)
{
    rows->entries = {entry(1, false), entry(2, true), entry(3, false)};
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), 3);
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
    EXPECT_NEAR(readRow->entryCell()->avatarView().get_opacity(), 0.35, 0.01);
    EXPECT_FALSE(readRow->customBackgroundColor());
    EXPECT_EQ(unreadRow->entryCell()->colors().title.role, ColorRole::Label);
    EXPECT_NEAR(unreadRow->entryCell()->avatarView().get_opacity(), 1.0, 0.01);
    const bool dark = platform::Assets::isDarkAppearance();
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
    EXPECT_EQ(rows->selectionChanges, 1);
    table->selectRow(2);
    EXPECT_EQ(rows->selectionChanges, 1);

    // A reload keeps a row that is still there, quietly.
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), 2);
    EXPECT_EQ(rows->selectionChanges, 1);

    // A row beyond the new count is dropped, and that is a change.
    rows->entries.resize(2);
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), -1);
    EXPECT_EQ(rows->selectionChanges, 2);

    table->selectRow(0);
    table->deselectAll();
    EXPECT_EQ(table->selectedRow(), -1);
    EXPECT_EQ(rows->selectionChanges, 4);
    table->deselectAll();
    EXPECT_EQ(rows->selectionChanges, 4);
}

TEST_F(VLSidebarTableViewUITest, ReloadingRowsRestylesTheRowsOnScreen)
{
    rows->entries = {entry(1, false), entry(2, false)};
    table->reloadData();
    ASSERT_TRUE(waitForRow(1));
    VLSidebarRowView* row = table->rowViewForRow(1);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->customSelectionBackgroundColor());

    rows->selectedRowForStyling = 1;
    table->reloadRows({1, 7});
    EXPECT_EQ(row->customSelectionBackgroundColor(),
              resolveColor(ColorRole::UnemphasizedSelectedContentBackground,
                           platform::Assets::isDarkAppearance()));
    EXPECT_FALSE(row->customBackgroundColor());
    EXPECT_EQ(row->entryCell()->colors().title.role, ColorRole::SelectedUnfocusedText);
}

TEST_F(VLSidebarTableViewUITest, MeasuresRowsForTheFirstScreenRule)
{
    for (int64_t id = 1; id <= 40; ++id) {
        rows->entries.push_back(entry(id, false));
    }
    table->reloadData();
    ASSERT_TRUE(waitForRow(0));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->get_height() > 0; }, 5));

    const double visible = table->visibleHeight();
    EXPECT_GT(visible, 0);
    const double first = table->bottomOfRow(0);
    EXPECT_GE(first, 50); // an entry row stands 50 points high at the least
    EXPECT_LT(first, visible);
    EXPECT_GT(table->bottomOfRow(1), first);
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

    table->scrollRowToVisible(39);
    // The list moves at its next layout.
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return adjustment->get_value() > 0; }, 5));
    EXPECT_TRUE(table->rowViewForRow(39));

    table->scrollToTop();
    MainLoopRunner::runUntil([&] { return table->rowViewForRow(0) != nullptr; }, 5);
    EXPECT_DOUBLE_EQ(adjustment->get_value(), adjustment->get_lower());
    EXPECT_TRUE(table->rowViewForRow(0));
}

TEST_F(VLSidebarTableViewUITest, MentionRowsReuseTheirRowViews)
{
    rows->entries = {entry(1, false), entry(2, false)};
    table->reloadData();
    ASSERT_TRUE(waitForRow(1));
    VLSidebarRowView* row = table->rowViewForRow(0);
    ASSERT_TRUE(row && row->entryCell());
    EXPECT_FALSE(row->showsMentionCell());

    rows->mention = std::make_shared<VLMention>();
    rows->mention->fullName = "  Ana <Lima>  ";
    rows->mention->text = "@bo hello";
    table->reloadData();
    ASSERT_TRUE(waitForRow(0));
    row = table->rowViewForRow(0);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->showsMentionCell());
    ASSERT_TRUE(row->mentionCell());
    EXPECT_EQ(row->mentionCell()->get_name(), "VesketSidebarMentionCell");
    std::vector<std::string> texts;
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
            texts.push_back(label->get_text());
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            collect(*child);
        }
    };
    collect(*row->mentionCell());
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
    EXPECT_EQ(pane->tableScrollView().get_margin_top(), 8);

    pane->setRecapBoxState({});
    EXPECT_FALSE(pane->recapBoxView().get_visible());
    EXPECT_EQ(pane->tableScrollView().get_margin_top(), 0);

    pane->setPodcastContainerVisible(true, 120);
    EXPECT_TRUE(pane->podcastContainerView().get_visible());
    EXPECT_EQ(pane->podcastContainerView().visibleHeight(), 120);
    EXPECT_DOUBLE_EQ(pane->podcastContainerView().get_opacity(), 1.0);
}

TEST_F(VLSidebarTableViewUITest, TimelineFillsTheRealListAndKeepsItsSelection)
{
    test::ScopedXdgHome xdg;
    const Date today = startOfLocalDay(platform::now(), 0);
    std::vector<VLEntryPtr> cached;
    for (int64_t id = 1; id <= 6; ++id) {
        auto item = entry(id, id == 2);
        item->date = today + std::chrono::minutes(60 - id);
        cached.push_back(item);
    }
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(cached, {}));

    auto controller = std::make_shared<VLSidebarController>();
    std::vector<VLEntryPtr> reported;
    controller->setSelectionChangedHandler(
        [&reported](const VLEntryPtr& selected) { reported.push_back(selected); });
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
    EXPECT_EQ(reported[0]->entryID, 3);
    EXPECT_EQ(controller->selectedItem()->entryID, 3);
    VLSidebarRowView* selectedRow = table->rowViewForRow(2);
    ASSERT_TRUE(selectedRow);
    EXPECT_TRUE(selectedRow->customSelectionBackgroundColor());
    EXPECT_FALSE(selectedRow->customBackgroundColor());

    // A newer entry above it (the cache read again stands in for a sync): the same entry stays
    // selected, one row further down.
    cached.insert(cached.begin(), entry(7, false));
    cached.front()->date = today + std::chrono::minutes(90);
    ASSERT_TRUE(TimelineCache::cacheRecentEntries(cached, {}));
    controller->loadCachedRecentEntries();
    EXPECT_EQ(table->numberOfRows(), 7);
    EXPECT_EQ(table->selectedRow(), 3);
    EXPECT_EQ(controller->selectedItem()->entryID, 3);

    // A click goes through the list's own selection action and reaches the timeline too.
    EXPECT_TRUE(table->activate_action(
        "list.select-item",
        Glib::Variant<std::tuple<guint32, bool, bool>>::create({0u, false, false})));
    EXPECT_EQ(controller->selectedItem()->entryID, 7);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1]->entryID, 7);

    controller->discard();
    table->setRowSource({});
}

} // namespace
} // namespace vl
