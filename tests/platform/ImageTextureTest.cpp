#include "platform/ImageTexture.h"

#include "support/ImageFixtures.h"

#include <gtest/gtest.h>

namespace vl::platform {
namespace {

TEST(ImageTextureTest, EveryCopyOfAnImageShowsOneTextureOfItsSize)
{
    EXPECT_FALSE(textureForImage(Image()));

    const Image image = imageFromData(test::smallImage("png", 24));
    ASSERT_TRUE(image);
    const Image copy = image; // as the loader's memory and a row each hold one
    auto texture = textureForImage(image);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_width(), 24);
    EXPECT_EQ(texture->get_height(), 24);
    // The same texture again, so a row that is set again draws nothing new.
    EXPECT_EQ(textureForImage(copy), texture);

    // Another decode of the same bytes is another image with its own texture.
    const Image other = imageFromData(test::smallImage("png", 24));
    EXPECT_NE(textureForImage(other), texture);
}

} // namespace
} // namespace vl::platform
