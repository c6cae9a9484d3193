#include "settings/FeedsListWidget.h"
#include "settings/VLFeedsController.h"
#include "support/ClientFixture.h"
#include "support/MainLoopRunner.h"
#include "support/TestWindow.h"

#include <gtkmm/image.h>
#include <gtkmm/init.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <memory>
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
    const guchar* pixel = &data[static_cast<size_t>((y * width + x) * 4)];
    // Downloaded as B8G8R8A8 in memory order.
    return {pixel[2], pixel[1], pixel[0], pixel[3]};
}

TEST(FeedsListWidgetUITest, AFeedWithoutAnIconShowsTheRoundedWhitePlaceholder)
{
    Gtk::init_gtkmm_internals();
    test::ClientFixture fixture;
    fixture.transport->onJSON("GET", "/feeds/v2/icons.json", 200, "[]");
    fixture.transport->onJSON(
        "GET", "/feeds/v2/subscriptions.json", 200,
        json::array({{{"id", 1}, {"feed_id", 10}, {"title", "No Icon"}, {"avatar", ""}}}).dump());
    auto controller =
        std::make_shared<VLFeedsController>(fixture.services, fixture.client, "feeds-token");
    auto* widget = dynamic_cast<settings::FeedsListWidget*>(&controller->view());
    ASSERT_NE(widget, nullptr);
    controller->reloadFeeds();
    fixture.run();
    auto* row = widget->list().get_row_at_index(0);
    ASSERT_NE(row, nullptr);
    auto* image = dynamic_cast<Gtk::Image*>(row->get_child()->get_first_child());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->get_storage_type(), Gtk::Image::Type::PAINTABLE) << "no theme icon";
    auto texture = std::dynamic_pointer_cast<Gdk::Texture>(image->get_paintable());
    ASSERT_EQ(texture, settings::defaultAvatarImage()) << "one image for every row";

    // 20 points at twice the size; white at level 0.82 inside, corners of radius 4 points.
    ASSERT_EQ(texture->get_width(), 40);
    ASSERT_EQ(texture->get_height(), 40);
    const std::vector<int> grey = {209, 209, 209, 255};
    EXPECT_EQ(pixelAt(texture, 20, 20), grey);
    EXPECT_EQ(pixelAt(texture, 20, 0), grey) << "straight edges";
    EXPECT_EQ(pixelAt(texture, 4, 4), grey) << "a rounded square, not a circle";
    EXPECT_EQ(pixelAt(texture, 0, 0)[3], 0) << "a rounded corner";
    fixture.settle();
}

} // namespace
} // namespace vl
