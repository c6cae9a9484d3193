#include "timeline/VLRoundedImageView.h"

#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>
#include <gtkmm/init.h>

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace vl {
namespace {

Glib::RefPtr<Gdk::Texture> solidAvatar(uint8_t red)
{
    constexpr int kSide = 4;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < kSide * kSide; ++i) {
        pixels.insert(pixels.end(), {red, 0, 0, 255});
    }
    return Gdk::MemoryTexture::create(kSide, kSide, Gdk::MemoryTexture::Format::R8G8B8A8,
                                      Glib::Bytes::create(pixels.data(), pixels.size()), kSide * 4);
}

// Hundreds of rows show a few feeds' avatars: each image's pixels are downloaded once and
// shared by every view that shows it, and let go with the image.
TEST(VLRoundedImageViewUITest, ViewsOfOneImageShareItsPixelsUntilTheImageGoes)
{
    Gtk::init_gtkmm_internals();
    auto avatar = solidAvatar(200);
    const auto other = solidAvatar(10);

    const auto first = VLRoundedImageView::surfaceOf(avatar);
    ASSERT_TRUE(first);
    EXPECT_EQ(VLRoundedImageView::surfaceOf(avatar), first);
    EXPECT_NE(VLRoundedImageView::surfaceOf(other), first);
    EXPECT_FALSE(VLRoundedImageView::surfaceOf({}));

    // Cairo keeps premultiplied native-endian ARGB: red is the third byte on little-endian.
    first->flush();
    const uint32_t pixel = *reinterpret_cast<const uint32_t*>(first->get_data());
    EXPECT_EQ(pixel, 0xFFC80000u);

    {
        VLRoundedImageView one;
        VLRoundedImageView two;
        one.setImage(avatar);
        two.setImage(avatar);
        EXPECT_EQ(one.image(), two.image());
    }
    avatar.reset();
    EXPECT_EQ(cairo_surface_get_reference_count(first->cobj()), 1u);
}

} // namespace
} // namespace vl
