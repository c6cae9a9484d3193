/*
 * Drives the feeds list inside a real GTK window and examines the rows that GTK makes for it. Data
 * starts as JSON answers set on the fixture's transport; the controller fetches them on
 * reloadFeeds, fixture.run delivers them, and the widget shows the result. GTK creates, scrolls
 * and lays out rows in later turns of the main loop, so checks on rows and positions wait with a
 * time limit instead of looking once. Answers must be set before the request that needs them, and
 * each test ends by closing its window and settling the fixture.
 */
#include "service/RequestOwner.h"
#include "settings/FeedsListWidget.h"
#include "settings/VLFeedsController.h"
#include "support/ClientFixture.h"
#include "support/MainLoopRunner.h"
#include "support/TestWindow.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/image.h>
#include <gtkmm/init.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <gdk/gdkkeysyms.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;

// One pixel of a texture as red, green, blue, alpha (premultiplied).
std::vector<int> pixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y)
{
    const int width = texture->get_width();
    std::vector<guchar> data(static_cast<size_t>(width * texture->get_height() * 4));
    texture->download(data.data(), static_cast<gsize>(width * 4));
    // Rows are packed without padding, at four bytes a pixel. In a texture 40 wide, pixel (20, 20)
    // is number 820 and starts at byte 3280.
    const guchar* pixel = &data[static_cast<size_t>((y * width + x) * 4)];
    // Downloaded as B8G8R8A8 in memory order.
    return {pixel[2], pixel[1], pixel[0], pixel[3]};
}

// Feeds "Feed 01", "Feed 02" and on (thirty unless told), in a window that shows about four of
// their rows.
struct ThirtyFeedsShown
{
    // Members are destroyed in reverse order, so the window goes before the controller whose
    // interface it shows.
    std::shared_ptr<VLFeedsController> controller;
    // Not owned, like the scroller below: it is the object behind the controller's ui(), so it
    // must not be used after the controller is gone.
    settings::FeedsListWidget* widget = nullptr;
    std::unique_ptr<Gtk::Window> window;
    Gtk::ScrolledWindow* scroller = nullptr;
    Glib::RefPtr<Gtk::Adjustment> adjustment;
};

// Fills a parameter instead of returning a value because ASSERT macros need a void function. They
// leave only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void showThirtyFeeds(test::ClientFixture& fixture, ThirtyFeedsShown& shown, int count = 30)
{
    fixture.transport->onJSON("GET", "/feeds/v2/icons.json", 200, "[]");
    json list = json::array();
    for (int id = 1; id <= count; ++id) {
        char title[24];
        // The padding makes text order agree with number order for up to 99 feeds: without it
        // "Feed 10" would sort before "Feed 2".
        std::snprintf(title, sizeof title, "Feed %02d", id);
        // Both identifiers equal the number in the title, so in the list of thirty the feed with
        // identifier n stands in row n - 1.
        list.push_back({{"id", id}, {"feed_id", id}, {"title", title}, {"avatar", ""}});
    }
    fixture.transport->onJSON("GET", "/feeds/v2/subscriptions.json", 200, list.dump());
    shown.controller =
        std::make_shared<VLFeedsController>(fixture.services, fixture.client, "feeds-token");
    shown.widget = dynamic_cast<settings::FeedsListWidget*>(&shown.controller->ui());
    ASSERT_NE(shown.widget, nullptr);
    shown.window = test::presentInWindow(*shown.widget->widget(), 394, 300);
    shown.controller->reloadFeeds();
    fixture.run();
    ASSERT_TRUE(test::waitUntilMapped(shown.widget->rows().view()));
    shown.scroller = &shown.widget->rows().scroller();
    shown.adjustment = shown.scroller->get_vadjustment();
    // Waits until the content is more than two pages high. Before that the layout is unfinished,
    // and a check that a row was scrolled into view would show little.
    ASSERT_TRUE(test::MainLoopRunner::runUntil(
        [&] { return shown.adjustment->get_upper() > 2 * shown.adjustment->get_page_size(); }, 10));
}

TEST(FeedsListWidgetUITest, AFeedWithoutAnIconShowsTheRoundedWhitePlaceholder)
{
    // Prepares gtkmm's wrapper types without running a Gtk::Application, so it comes before any
    // widget is made.
    Gtk::init_gtkmm_internals();
    test::ClientFixture fixture;
    fixture.transport->onJSON("GET", "/feeds/v2/icons.json", 200, "[]");
    fixture.transport->onJSON(
        "GET", "/feeds/v2/subscriptions.json", 200,
        json::array({{{"id", 1}, {"feed_id", 10}, {"title", "No Icon"}, {"avatar", ""}}}).dump());
    auto controller =
        std::make_shared<VLFeedsController>(fixture.services, fixture.client, "feeds-token");
    auto* widget = dynamic_cast<settings::FeedsListWidget*>(&controller->ui());
    ASSERT_NE(widget, nullptr);
    auto window = test::presentInWindow(*widget->widget(), 394, 300);
    controller->reloadFeeds();
    fixture.run();
    // The row is null until GTK has made it, which can be some turns after the data arrived.
    ASSERT_TRUE(
        test::MainLoopRunner::runUntil([&] { return widget->rows().shownRow(0) != nullptr; }, 10));
    auto* image = dynamic_cast<Gtk::Image*>(widget->rows().shownRow(0)->get_first_child());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->get_storage_type(), Gtk::Image::Type::PAINTABLE) << "no theme icon";
    auto texture = std::dynamic_pointer_cast<Gdk::Texture>(image->get_paintable());
    // Compares pointers, not pixels: the row must use the shared image itself rather than an equal
    // copy.
    ASSERT_EQ(texture, settings::defaultAvatarImage()) << "one image for every row";

    // 20 points at twice the size; white at level 0.82 inside, corners of radius 4 points.
    ASSERT_EQ(texture->get_width(), 40);
    ASSERT_EQ(texture->get_height(), 40);
    // 0.82 of 255 is 209.1, stored as 209. At full alpha, premultiplying leaves the colour
    // unchanged.
    const std::vector<int> grey = {209, 209, 209, 255};
    EXPECT_EQ(pixelAt(texture, 20, 20), grey);
    EXPECT_EQ(pixelAt(texture, 20, 0), grey) << "straight edges";
    // The radius of 4 points is 8 pixels. The middle of this pixel is about 5 pixels from the
    // corner's centre at (8, 8), so it is filled. In a circle of radius 20 it would be about 22
    // from the centre, thus outside.
    EXPECT_EQ(pixelAt(texture, 4, 4), grey) << "a rounded square, not a circle";
    // The middle of this pixel is about 10.6 pixels from the same centre, beyond the radius of 8,
    // so it stays transparent.
    EXPECT_EQ(pixelAt(texture, 0, 0)[3], 0) << "a rounded corner";
    test::closeWindow(window);
    fixture.settle();
}

TEST(FeedsListWidgetUITest, TheMenuKeyAndShiftF10OpenTheSelectedRowsMenu)
{
    Gtk::init_gtkmm_internals();
    test::ClientFixture fixture;
    ThirtyFeedsShown shown;
    ASSERT_NO_FATAL_FAILURE(showThirtyFeeds(fixture, shown));
    // These names refer to the members of shown and are not copies, so closing the window here
    // acts on the one it owns.
    auto& [controller, widget, window, scroller, adjustment] = shown;
    // A row can exist without being visible, since GTK keeps some beyond the edges. Its top is
    // therefore translated to the scroller's coordinates, and the whole row must fit between 0 and
    // the page height.
    const auto inView = [&](int index) {
        auto* row = widget->rows().shownRow(index);
        double top = 0;
        double unused = 0;
        return row && row->get_mapped() &&
               row->translate_coordinates(*scroller, 0, 0, unused, top) && top >= 0 &&
               top + row->get_height() <= adjustment->get_page_size();
    };

    // Without a selection the keys open nothing; with one, the Menu key and Shift+F10 open
    // the row's menu, any other modifier leaves the key to the list.
    EXPECT_FALSE(widget->handleKeyPress(GDK_KEY_Menu, 0));
    // With about four rows visible, row 15 lies well below the first page, so the list has to
    // scroll before the keys are tried.
    widget->selectRow(15, true);
    ASSERT_TRUE(test::MainLoopRunner::runUntil([&] { return inView(15); }, 10));
    struct Case
    {
        unsigned keyval;
        unsigned state;
        bool opens;
    };
    const Case cases[] = {{GDK_KEY_Menu, 0, true},
                          {GDK_KEY_F10, GDK_SHIFT_MASK, true},
                          {GDK_KEY_F10, 0, false},
                          {GDK_KEY_Menu, GDK_CONTROL_MASK, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(widget->handleKeyPress(c.keyval, c.state), c.opens) << c.keyval;
        // A menu opens once its sections are laid out, a turn later the first time.
        const auto menuShown = [&] { return widget->contextMenu().get_visible() == c.opens; };
        // An opening menu can be waited for, but one that must stay closed can only be watched for
        // a while, hence the two helpers.
        EXPECT_TRUE(c.opens ? test::MainLoopRunner::runUntil(menuShown, 5)
                            : test::MainLoopRunner::holdsFor(menuShown, 0.2))
            << c.keyval;
        EXPECT_EQ(widget->selectedRow(), std::optional<int64_t>(15));
        // Closes the menu so that the next case does not find it still open, which would pass or
        // fail it for the wrong reason.
        widget->contextMenu().popdown();
    }
    test::closeWindow(window);
    fixture.settle();
}

TEST(FeedsListWidgetUITest, ARenamedFeedStaysSelectedAndInViewAlsoWhenTheListComesAgain)
{
    Gtk::init_gtkmm_internals();
    test::ClientFixture fixture;
    // The identifiers of the feeds in rows 25 and 3, the two renamed below; each rename sends its
    // own PATCH request.
    for (int id : {26, 4}) {
        fixture.transport->onJSON(
            "PATCH", "/feeds/v2/subscriptions/" + std::to_string(id) + ".json", 200, "{}");
    }
    ThirtyFeedsShown shown;
    ASSERT_NO_FATAL_FAILURE(showThirtyFeeds(fixture, shown));
    auto& [controller, widget, window, scroller, adjustment] = shown;
    // A list fetched again holds new records: the feed is known by its identifier.
    const auto selectedInView = [&](int64_t subscriptionID) {
        const auto row = widget->selectedRow();
        auto* listRow = row ? widget->rows().shownRow(*row) : nullptr;
        double top = 0;
        double unused = 0;
        const auto selected = controller->selectedSubscription();
        return selected && selected->subscriptionID == subscriptionID && listRow &&
               listRow->translate_coordinates(*scroller, 0, 0, unused, top) && top >= 0 &&
               top + listRow->get_height() <= adjustment->get_page_size();
    };

    // Down the list, up it, and down it again, each time far from where the row was.
    const struct
    {
        int64_t row;
        const char* title;
        // "Feed 02a" follows "Feed 02" in row 1, so it lands in row 2. For the second, taking
        // "Feed 04" out moves "Feed 29" up from row 28 to 27, so "Feed 29a" comes to row 28.
        int64_t sortedRow;
    } renames[] = {{25, "Feed 02a", 2}, {3, "Feed 29a", 28}};
    for (const auto& rename : renames) {
        SCOPED_TRACE(rename.title);
        widget->selectRow(rename.row, true);
        ASSERT_NE(controller->selectedSubscription(), nullptr);
        // Kept as a number because the record may be replaced when the list is fetched again.
        const int64_t subscription = controller->selectedSubscription()->subscriptionID;
        ASSERT_TRUE(
            test::MainLoopRunner::runUntil([&] { return selectedInView(subscription); }, 10));
        controller->renameSelectedFeed();
        controller->confirmRenameFeed(rename.title);
        fixture.run();
        EXPECT_EQ(widget->selectedRow(), std::optional<int64_t>(rename.sortedRow));
        EXPECT_TRUE(
            test::MainLoopRunner::runUntil([&] { return selectedInView(subscription); }, 10));

        // Another part of the program fetches the list (with the old titles): it is applied
        // keeping the selection, which stays in view wherever the list puts it.
        service::RequestOwner otherPart;
        // The answer still holds the old titles, so the renamed feed moves back to its first
        // place. This also restores the order that the row numbers of the next rename count on.
        fixture.client->fetchFeedSubscriptionsWithToken(otherPart, "feeds-token",
                                                        [](auto, OptionalError) {});
        fixture.run();
        EXPECT_TRUE(
            test::MainLoopRunner::runUntil([&] { return selectedInView(subscription); }, 10));
    }
    test::closeWindow(window);
    fixture.settle();
}

TEST(FeedsListWidgetUITest, ALongListMakesOnlyTheRowsItShowsAndReachesItsLastRow)
{
    Gtk::init_gtkmm_internals();
    test::ClientFixture fixture;
    constexpr int kCount = 2'000;
    ThirtyFeedsShown shown;
    ASSERT_NO_FATAL_FAILURE(showThirtyFeeds(fixture, shown, kCount));
    auto& [controller, widget, window, scroller, adjustment] = shown;
    ASSERT_EQ(widget->rows().count(), static_cast<size_t>(kCount));
    // Lets GTK finish making rows first; counting earlier could find few rows only because the
    // work was not done.
    test::MainLoopRunner::runUntilSettled();
    // GTK keeps some 200 rows made at most: a window of four rows makes no more, not every
    // feed's row.
    EXPECT_LT(widget->shownRows().size(), 300u);
    // Shows that the last row does not exist yet, so its later appearance comes from selecting it.
    EXPECT_EQ(widget->rows().shownRow(kCount - 1), nullptr);

    // The last row, chosen from code, comes into view with its own texts.
    widget->selectRow(kCount - 1, true);
    const auto lastInView = [&] {
        auto* row = widget->rows().shownRow(kCount - 1);
        double top = 0;
        double unused = 0;
        return row && row->translate_coordinates(*scroller, 0, 0, unused, top) && top >= 0 &&
               top + row->get_height() <= adjustment->get_page_size();
    };
    ASSERT_TRUE(test::MainLoopRunner::runUntil(lastInView, 10));
    // Ties the row number to the data: choosing the last row must select the very record at the
    // end of the controller's list.
    EXPECT_EQ(controller->selectedSubscription(), controller->subscriptions().back());
    // Checked again after the long scroll, since rows passed on the way must not pile up.
    EXPECT_LT(widget->shownRows().size(), 300u);
    test::closeWindow(window);
    fixture.settle();
}

} // namespace
} // namespace vl
