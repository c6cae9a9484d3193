/*
 * Drives the real GTK panel on a display, with the client on a scripted service. PanelHarness
 * fills the store, shows entry 20 and keeps a pointer to the panel the controller made; tests then
 * type, press keys and click through the panel's own methods. Widgets are laid out only while the
 * main loop runs, so each test first waits for rowsLaidOut, and later waits again wherever it
 * needs a row that has just come into view.
 */
#include "highlights/HighlightsPanel.h"
#include "highlights/VLHighlightsController.h"
#include "support/ClientFixture.h"
#include "support/MainLoopRunner.h"

#include <gtkmm/init.h>

#include <gdk/gdk.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using highlights::HighlightsPanel;
using test::MainLoopRunner;

// Builds a highlight whose end and date follow from its start. Text of 14 characters at 10 ends at
// 24, and a larger start also means a later date, so start decides the order in lists sorted
// newest first.
VLHighlight stored(int64_t entryID, const std::string& id, const std::string& text,
                   const std::string& url, int64_t start)
{
    VLHighlight made;
    made.entryID = entryID;
    made.highlightID = id;
    made.selectionText = text;
    made.postTitle = "Post";
    made.postURL = url;
    made.selectionStart = start;
    made.selectionEnd = start + static_cast<int64_t>(text.size());
    made.updatedDate = Date(std::chrono::seconds(1'700'000'000 + start));
    return made;
}

// The program's panel on the virtual display, over a client on a scripted service.
struct PanelHarness : test::ClientFixture
{
    PanelHarness()
    {
        // Registers gtkmm's wrapper types, which Gtk::Application would otherwise do; no
        // application object runs here.
        Gtk::init_gtkmm_internals();
        // Answers the request for site icons with an empty map, so no test depends on real icons.
        transport->onJSON("GET", "/feeds/v2/icons.json", 200, "[]");
        client->mergeRemoteHighlightsIntoCache({
            stored(20, "1", "numbered words", "https://a.example/1", 10),
            stored(20, "", "unnumbered words", "https://a.example/1", 40),
            stored(30, "3", "elsewhere words", "https://b.example/2", 70),
        });
        controller = std::make_shared<VLHighlightsController>(services, client, "token");
        auto entry = std::make_shared<VLEntry>();
        entry->entryID = 20;
        entry->title = "The entry";
        controller->showHighlightsForEntry(entry);
        // Read after showing, because the controller makes its view then. The cast gives null for
        // another kind of view, which is why every test begins by asserting on panel.
        panel = dynamic_cast<HighlightsPanel*>(controller->ui());
    }
    ~PanelHarness() override { settle(); }

    bool rowsLaidOut() const
    {
        // A mapped window alone is not enough: row bounds exist only once the list has been given
        // its size.
        return panel->window().get_mapped() && panel->rows().shownRowBounds(0).has_value();
    }
    // The row whose text is this one.
    int rowOf(const std::string& text) const
    {
        const auto& rows = controller->highlights();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].selectionText == text) {
                return static_cast<int>(i);
            }
        }
        // No such row. Callers pass texts the harness stored, so they get a real index.
        return -1;
    }

    std::shared_ptr<VLHighlightsController> controller;
    // Owned by the controller, so it must not be used after the controller is gone.
    HighlightsPanel* panel = nullptr;
};

TEST(HighlightsPanelUITest, ShowsTheEntrysCardsAndSwitchesToAllPostsWhileSearching)
{
    PanelHarness h;
    ASSERT_NE(h.panel, nullptr);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return h.rowsLaidOut(); }, 10));
    EXPECT_EQ(h.panel->window().get_title(), "Highlights");
    // The title is wrapped in Unicode's first strong isolate and pop directional isolate, so a
    // title written right to left does not disturb the text around it.
    EXPECT_EQ(h.panel->headerTitle().get_text(), "\u2068The entry\u2069");
    EXPECT_TRUE(h.panel->entryIcon().get_visible());
    EXPECT_EQ(h.panel->rows().count(), 2u);
    EXPECT_EQ(h.panel->selectedRow(), 0);
    // A card of one line of text and its date keeps the row at its designed height, and the
    // next row starts right below it.
    constexpr int kPitch = HighlightsPanel::kRowHeight + HighlightsPanel::kRowSpacing;
    // The second row may be laid out on a later frame than the first, so it gets a wait of its
    // own.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return h.panel->rows().shownRowBounds(1).has_value(); }, 10));
    const auto first = h.panel->rows().shownRowBounds(0);
    EXPECT_EQ(first->get_height(), kPitch);
    EXPECT_EQ(h.panel->rows().shownRowBounds(1)->get_y() - first->get_y(), kPitch);

    // Typing in the field searches every entry's highlights.
    h.panel->searchField().set_text("WORDS");
    EXPECT_EQ(h.panel->headerTitle().get_text(), "All posts");
    EXPECT_FALSE(h.panel->entryIcon().get_visible());
    // The three matches come from two sites, a.example twice and b.example once, so two icons show
    // and the third stays hidden.
    EXPECT_TRUE(h.panel->stackedIcon(0).get_visible());
    EXPECT_TRUE(h.panel->stackedIcon(1).get_visible());
    EXPECT_FALSE(h.panel->stackedIcon(2).get_visible());
    EXPECT_EQ(h.panel->rows().count(), 3u);
    // The title moves along with the second stacked icon.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return h.panel->titleLeadingOffset() == 48; }, 10))
        << h.panel->titleLeadingOffset();

    // Showing the panel again leaves the search.
    h.controller->showWindow();
    EXPECT_EQ(h.panel->searchField().get_text(), "");
    EXPECT_EQ(h.panel->headerTitle().get_text(), "\u2068The entry\u2069");
    EXPECT_EQ(h.panel->rows().count(), 2u);

    // Closing only hides it.
    h.panel->window().close();
    EXPECT_FALSE(h.controller->isWindowVisible());
    // The same panel object is kept for the next time it is shown.
    EXPECT_EQ(h.controller->ui(), h.panel);
}

TEST(HighlightsPanelUITest, ASearchMatchingManyHighlightsListsThemAllMakingOnlyTheCardsShown)
{
    PanelHarness h;
    ASSERT_NE(h.panel, nullptr);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return h.rowsLaidOut(); }, 10));
    // More than the 500 an earlier build listed, and far more than a window shows.
    constexpr size_t kCount = 2'000;
    // Start grows with the number, so "flooded 1999" is the newest and comes first, and "flooded
    // 0" is the oldest and comes last.
    std::vector<VLHighlight> many;
    for (size_t i = 0; i < kCount; ++i) {
        many.push_back(stored(40, std::to_string(100 + i), "flooded " + std::to_string(i),
                              "https://c.example/3", static_cast<int64_t>(i) * 20));
    }
    h.client->mergeRemoteHighlightsIntoCache(many);
    h.panel->searchField().set_text("flooded");
    ASSERT_EQ(h.controller->highlights().size(), kCount);
    ASSERT_EQ(h.panel->rows().count(), kCount);
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return h.panel->rows().shownRow(0) != nullptr; }, 10));
    // Lets the list finish adding rows and making cards; counting earlier could pass merely
    // because the work had not been done yet.
    MainLoopRunner::runUntilSettled();
    // A loose bound, far under 2,000, since the number of cards made depends on the window's
    // height.
    EXPECT_LT(h.panel->rows().shownRows().size(), 300u);
    EXPECT_EQ(h.panel->rows().shownRow(kCount - 1), nullptr);
    // Listed over the frames after the search, every row ends in the list.
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(h.panel->rows().view().get_model()->gobj())),
              kCount);

    // The oldest is there at the end of the list.
    h.panel->selectRow(kCount - 1);
    h.panel->rows().scrollTo(kCount - 1);
    // The card for the last row is made only after scrolling has brought it into view, which takes
    // a few frames.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return h.panel->rows().shownRow(kCount - 1) != nullptr; }, 10));
    EXPECT_EQ(h.controller->highlights().back().selectionText, "flooded 0");
}

TEST(HighlightsPanelUITest, CtrlDeleteAloneOpensTheConfirmationForADeletableRow)
{
    PanelHarness h;
    ASSERT_NE(h.panel, nullptr);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return h.rowsLaidOut(); }, 10));

    // This highlight has no identifier, so the key is left unhandled and no dialog opens.
    h.panel->selectRow(h.rowOf("unnumbered words"));
    EXPECT_FALSE(h.panel->listKeyPressed(GDK_KEY_Delete, GDK_CONTROL_MASK))
        << "nothing deletable: the list's own handling";
    EXPECT_EQ(h.panel->openDialog(), nullptr);

    h.panel->selectRow(h.rowOf("numbered words"));
    // Ctrl with Shift, Alt alone and no modifier at all: each must leave the key to the list, even
    // though this row can be deleted.
    for (unsigned other :
         {unsigned(GDK_CONTROL_MASK | GDK_SHIFT_MASK), unsigned(GDK_ALT_MASK), 0u}) {
        EXPECT_FALSE(h.panel->listKeyPressed(GDK_KEY_Delete, other)) << other;
    }
    EXPECT_EQ(h.panel->openDialog(), nullptr);
    // BackSpace counts as a delete key as well, so the shortcut is tested here with the other key.
    EXPECT_TRUE(h.panel->listKeyPressed(GDK_KEY_BackSpace, GDK_CONTROL_MASK));
    ASSERT_NE(h.panel->openDialog(), nullptr);
    EXPECT_TRUE(h.panel->openDialog()->get_modal());
    EXPECT_EQ(h.panel->openDialog()->get_transient_for(), &h.panel->window());
}

TEST(HighlightsPanelUITest, RightClickSelectsTheRowAndEnablesItsCommands)
{
    PanelHarness h;
    ASSERT_NE(h.panel, nullptr);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return h.rowsLaidOut(); }, 10));

    // Below the last row: no menu at all.
    h.panel->selectRow(std::nullopt);
    // Fifty pixels beneath the view's lower edge there is no row to hit, so the selection stays
    // empty.
    EXPECT_FALSE(h.panel->popUpContextMenuAt(5, h.panel->rows().view().get_height() + 50));
    EXPECT_EQ(h.panel->selectedRow(), std::nullopt);

    const int unnumbered = h.rowOf("unnumbered words");
    // The row's position is needed to aim the click, so it must have been laid out.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return h.panel->rows().shownRowBounds(unnumbered).has_value(); }, 10));
    // Two pixels below the row's top edge, so the point falls inside this row and not on the
    // boundary with its neighbour.
    EXPECT_TRUE(
        h.panel->popUpContextMenuAt(5, h.panel->rows().shownRowBounds(unnumbered)->get_y() + 2));
    EXPECT_EQ(h.panel->selectedRow(), unnumbered);
    EXPECT_TRUE(h.panel->isActionEnabled("newPost"));
    // Deleting needs an identifier from the service; the other commands work from the text, title
    // and link, which this highlight has.
    EXPECT_FALSE(h.panel->isActionEnabled("delete"));
    EXPECT_TRUE(h.panel->isActionEnabled("open"));
    EXPECT_TRUE(h.panel->isActionEnabled("copyLink"));
    EXPECT_TRUE(h.panel->isActionEnabled("copyText"));
    // Closed before the action runs, so that no menu stays open on the display.
    h.panel->contextMenu().popdown();

    // Open in the browser goes through the desktop with the post's link.
    h.panel->activateAction("open");
    EXPECT_EQ(h.services.workspace->openedURLs, std::vector<std::string>{"https://a.example/1"});
}

} // namespace
} // namespace vl
