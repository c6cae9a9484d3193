/*
 * Runs the conversation controller with its real GTK panel and checks the rows, the context menu,
 * the default pictures and arriving avatars. Payloads go into the controller, which fills the
 * panel; the panel makes its row cells later, as the main loop runs, so the tests wait for a cell
 * or its bounds before touching it. The fixture's transport and manual queue take the place of the
 * network.
 */
#include "conversation/ConversationFakes.h"
#include "conversation/ConversationPanel.h"
#include "conversation/VLConversationController.h"
#include "service/VLAvatarLoader.h"
#include "standin/Media.h"
#include "support/ClientFixture.h"
#include "support/MainLoopRunner.h"
#include "support/TestWindow.h"
#include "timeline/VLConversationCellView.h"

#include <gtkmm/init.h>

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vl {
namespace {

using conversation::ConversationPanel;
using test::MainLoopRunner;

TEST(ConversationPanelUITest, ListsTheMentionsAndOffersTheRowsCommandsOnRightClick)
{
    Gtk::init_gtkmm_internals();
    test::ClientFixture fixture;
    auto controller =
        std::make_shared<VLConversationController>(fixture.services, fixture.client, std::string());
    // The payload and the selected entry arrive before the window is shown, so the panel has to
    // pick up what the controller already holds.
    controller->updateWithConversationPayload(
        VLConversationPayload{{"home_page_url", fixture.client->baseURL() + "/alice/5"},
                              {"items",
                               {{{"id", 6},
                                 {"url", "https://ostrel.example/bob/6"},
                                 {"content_html", "<p>First</p>"},
                                 {"author", {{"name", "Bob"}, {"_ostrel", {{"username", "bob"}}}}}},
                                {{"id", 7}, {"content_text", "Second"}}}}});
    auto entry = std::make_shared<VLEntry>();
    entry->title = "The post";
    controller->updateForSelectedEntry(entry);
    controller->showWindow();
    // The controller hands out only the interface; the cast reaches the real panel, whose widgets
    // are needed here.
    auto* panel = dynamic_cast<ConversationPanel*>(controller->ui());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntilMapped(*panel->window(), 10));

    EXPECT_EQ(panel->window()->get_title(), "Conversation");
    // The title is wrapped in Unicode isolate characters, which keep a right-to-left title from
    // reordering the text around it.
    EXPECT_EQ(panel->headerTitle().get_text(), "\u2068The post\u2069");
    EXPECT_TRUE(panel->replyButton().get_visible());
    EXPECT_EQ(panel->rows().count(), 2u);
    // The clicks below are aimed by row position, which is known only once the second row has been
    // laid out.
    ASSERT_TRUE(
        MainLoopRunner::runUntil([&] { return panel->rows().shownRowBounds(1).has_value(); }, 10));

    // Below the last row: no menu, the selection stays as it was.
    EXPECT_FALSE(panel->popUpContextMenuAt(5, panel->rows().view().get_height() + 50));
    EXPECT_EQ(panel->selectedRow(), std::nullopt);

    // The second row has neither identifier-and-name nor a link.
    EXPECT_TRUE(panel->popUpContextMenuAt(5, panel->rows().shownRowBounds(1)->get_y() + 2));
    EXPECT_EQ(panel->selectedRow(), 1);
    EXPECT_FALSE(panel->isActionEnabled("reply"));
    EXPECT_FALSE(panel->isActionEnabled("open"));
    EXPECT_FALSE(panel->isActionEnabled("copyUsername"));
    panel->contextMenu().popdown();

    // A height of 2 falls in the first row, which has an identifier, a username and a link, so all
    // the commands are on.
    EXPECT_TRUE(panel->popUpContextMenuAt(5, 2));
    EXPECT_EQ(panel->selectedRow(), 0);
    EXPECT_TRUE(panel->isActionEnabled("reply"));
    EXPECT_TRUE(panel->isActionEnabled("open"));
    EXPECT_TRUE(panel->isActionEnabled("copyLink"));
    EXPECT_TRUE(panel->isActionEnabled("copyUsername"));
    panel->contextMenu().popdown();

    controller->close();
    EXPECT_FALSE(controller->isWindowVisible());
    // Closing only hides the panel, so it can still be inspected here. A missing payload must
    // empty the list and take the reply button away.
    controller->updateWithConversationPayload(std::nullopt);
    EXPECT_EQ(panel->rows().count(), 0u);
    EXPECT_FALSE(panel->replyButton().get_visible());
    // Lets work that is still queued finish while the controller and the fixture exist.
    MainLoopRunner::runUntilSettled();
}

TEST(ConversationPanelUITest, ALongConversationMakesOnlyTheCellsItShows)
{
    Gtk::init_gtkmm_internals();
    test::ClientFixture fixture;
    auto controller =
        std::make_shared<VLConversationController>(fixture.services, fixture.client, std::string());
    controller->showWindow();
    auto* panel = dynamic_cast<ConversationPanel*>(controller->ui());
    ASSERT_NE(panel, nullptr);
    constexpr size_t kCount = 3'000;
    nlohmann::json items = nlohmann::json::array();
    for (size_t i = 0; i < kCount; ++i) {
        items.push_back({{"id", 100 + i}, {"content_text", "Reply " + std::to_string(i)}});
    }
    ASSERT_TRUE(test::waitUntilMapped(*panel->window(), 10));
    controller->updateWithConversationPayload(VLConversationPayload{{"items", items}});
    ASSERT_EQ(controller->mentions().size(), kCount);
    // The full count is there at once, although no cell has been made yet.
    ASSERT_EQ(panel->rows().count(), kCount);
    // The turn the answer came in reads it; the frames after make the cells.
    EXPECT_EQ(panel->rows().shownRow(0), nullptr);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return panel->rows().shownRow(0) != nullptr; }, 10));
    MainLoopRunner::runUntilSettled();
    // Each cell lays out wrapped text: a window's worth and a few around it, not every reply.
    EXPECT_LT(panel->rows().shownRows().size(), 300u);
    EXPECT_EQ(panel->rows().shownRow(kCount - 1), nullptr);

    // The last reply, chosen from code, is made once it comes into view.
    panel->selectRow(kCount - 1);
    panel->rows().scrollTo(kCount - 1);
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return panel->rows().shownRow(kCount - 1) != nullptr; }, 10));
    EXPECT_EQ(panel->selectedRow(), static_cast<int64_t>(kCount - 1));
    controller->close();
    MainLoopRunner::runUntilSettled();
}

// The pixel at (x, y) of a texture, as 8-bit RGBA.
std::array<int, 4> pixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y)
{
    const int width = texture->get_width();
    // Four bytes a pixel with no padding between rows; the row length passed to download has to
    // agree with this.
    std::vector<guint8> data(static_cast<size_t>(width * texture->get_height() * 4));
    // GDK downloads in Cairo's premultiplied ARGB32, in the machine's byte order.
    texture->download(data.data(), static_cast<gsize>(width * 4));
    // In a texture 68 pixels wide, the pixel at (34, 34) starts at byte (34 * 68 + 34) * 4 = 9384.
    const guint8* pixel = &data[static_cast<size_t>((y * width + x) * 4)];
    // On a little-endian machine the bytes lie as blue, green, red, alpha, so the first three are
    // swapped round. The colours stay multiplied by alpha, which changes nothing where alpha is
    // 255.
    return {pixel[2], pixel[1], pixel[0], pixel[3]};
}

TEST(ConversationPanelUITest, RowsAndHeaderWithoutImagesShowTheDrawnGreyCircles)
{
    Gtk::init_gtkmm_internals();
    const struct
    {
        Glib::RefPtr<Gdk::Texture> image;
        int side;
        int grey;
    } cases[] = {
        {conversation::defaultAvatarImage(), 34, 209},
        {conversation::defaultHeaderAvatarImage(), 20, 199},
    };
    for (const auto& row : cases) {
        ASSERT_TRUE(row.image);
        const int pixels = row.image->get_width();
        // The pictures are drawn at twice the size they are shown at: 34 gives 68 pixels and 20
        // gives 40.
        EXPECT_EQ(pixels, row.side * 2);
        EXPECT_EQ(row.image->get_height(), pixels);
        const auto centre = pixelAt(row.image, pixels / 2, pixels / 2);
        // One step of rounding is allowed in the shade, but the three channels must be equal, or
        // the circle would not be grey.
        EXPECT_NEAR(centre[0], row.grey, 1);
        EXPECT_EQ(centre[0], centre[1]);
        EXPECT_EQ(centre[1], centre[2]);
        EXPECT_EQ(centre[3], 255);
        EXPECT_EQ(pixelAt(row.image, 0, 0)[3], 0) << "the corners stay transparent";
    }

    test::ClientFixture fixture;
    auto controller =
        std::make_shared<VLConversationController>(fixture.services, fixture.client, std::string());
    controller->updateWithConversationPayload(
        VLConversationPayload{{"items", {{{"id", 6}, {"content_text", "No avatar"}}}}});
    controller->showWindow();
    auto* panel = dynamic_cast<ConversationPanel*>(controller->ui());
    ASSERT_NE(panel, nullptr);
    // This compares texture objects, not pixels, so the default image has to be the same shared
    // object on each call.
    EXPECT_EQ(panel->headerIcon().get_paintable(), conversation::defaultHeaderAvatarImage());
    EXPECT_TRUE(panel->headerIcon().has_css_class("vesket-round-icon"));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return panel->rows().shownRow(0) != nullptr; }, 10));
    auto* cell = dynamic_cast<VLConversationCellView*>(panel->rows().shownRow(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->avatarImageView().image(), conversation::defaultAvatarImage());
    controller->close();
    MainLoopRunner::runUntilSettled();
}

TEST(ConversationPanelUITest, AnArrivingAvatarChangesOnlyTheImageOfTheRowsThatShowIt)
{
    Gtk::init_gtkmm_internals();
    test::ClientFixture fixture;
    const std::string url = "https://avatars.example/bob.png";
    // Only this exact address is answered, so the padded one in the third row has to be trimmed
    // before it is requested.
    fixture.transport->on("GET", url, [](const platform::HttpRequest&) {
        platform::HttpResponse response;
        response.status = 200;
        response.body = standin::siteIconPNG(3);
        return Result<platform::HttpResponse>(std::move(response));
    });
    // The loader is replaced before the controller is built from the services. Both of its queues
    // are the fixture's manual one, so no avatar can arrive before fixture.run().
    fixture.services.avatarLoader =
        std::make_shared<VLAvatarLoader>(fixture.transport, fixture.mainQueue, fixture.mainQueue);
    auto controller =
        std::make_shared<VLConversationController>(fixture.services, fixture.client, std::string());
    controller->updateWithConversationPayload(VLConversationPayload{
        {"items",
         {{{"id", 6}, {"content_text", "First"}, {"author", {{"avatar", url}}}},
          {{"id", 7}, {"content_text", "Second"}},
          {{"id", 8}, {"content_text", "Third"}, {"author", {{"avatar", " " + url + "\n"}}}}}}});
    controller->showWindow();
    auto* panel = dynamic_cast<ConversationPanel*>(controller->ui());
    ASSERT_NE(panel, nullptr);
    const auto cellAt = [&](int row) {
        return dynamic_cast<VLConversationCellView*>(panel->rows().shownRow(row));
    };
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return cellAt(2) != nullptr; }, 10));
    // The cells are remembered by address, so it can be shown later that the avatar went into the
    // existing cells and no row was rebuilt.
    const std::vector<VLConversationCellView*> before = {cellAt(0), cellAt(1), cellAt(2)};
    for (auto* cell : before) {
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->avatarImageView().image(), conversation::defaultAvatarImage());
    }

    // The download answers on the manual queue; the loader then announces the image.
    fixture.run();
    // The announcement may need further turns of the main loop, so the test waits for the first
    // row to lose its default picture.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return cellAt(0)->avatarImageView().image() != conversation::defaultAvatarImage(); },
        10));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cellAt(row), before[static_cast<size_t>(row)]) << "row " << row << " made again";
    }
    // The first and third rows name the same avatar once trimmed, so they must share one image
    // object; the second names none and keeps the default.
    EXPECT_EQ(cellAt(2)->avatarImageView().image(), cellAt(0)->avatarImageView().image());
    EXPECT_EQ(cellAt(1)->avatarImageView().image(), conversation::defaultAvatarImage());
    controller->close();
    MainLoopRunner::runUntilSettled();
}

} // namespace
} // namespace vl
