#include "platform/ImageDecoding.h"

#include "platform/Files.h"
#include "standin/Media.h"
#include "support/ImageFixtures.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vl::platform {
namespace {

TEST(ImageDecodingTest, DecodesOnlyTheWebsImageFormats)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"png", test::smallImage("png"), true},
        {"jpeg", test::smallImage("jpeg"), true},
        {"gif",
         std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9"
                     "\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02"
                     "\x02\x44\x01\x00\x3b",
                     43),
         true},
        {"svg",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8"><rect width="12" height="8"/></svg>)",
         true},
        {"bmp", test::smallImage("bmp"), false},
        {"ico", test::smallImage("ico"), false},
        {"tiff", test::smallImage("tiff"), false},
        {"no image", "not an image", false},
        {"cut-off png", test::smallImage("png").substr(0, 40), false},
    };
    for (const auto& c : cases) {
        if (c.bytes.empty()) {
            continue; // this gdk-pixbuf cannot write the format
        }
        auto image = imageFromData(c.bytes);
        EXPECT_EQ(static_cast<bool>(image), c.decodes) << c.name;
    }
    auto svg =
        imageFromData(R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8"></svg>)");
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg.width(), 12);
    EXPECT_EQ(svg.height(), 8);
}

TEST(ImageDecodingTest, RefusesImagesLargerThanTheLimitsBeforeDecodingThem)
{
    // A few kilobytes that would take 168 MB once decoded.
    const std::string huge = standin::blackPNG(8000, 7000);
    ASSERT_LT(huge.size(), 64u * 1024);
    EXPECT_FALSE(imageFromData(huge)) << "56 megapixels is over the 50 allowed";

    struct Case
    {
        const char* name;
        std::string bytes;
        ImageLimits limits;
        bool decodes;
    };
    const std::string png = test::smallImage("png", 64);
    const Case cases[] = {
        {"at the pixel limit", png, {.maxPixels = 64 * 64}, true},
        {"one pixel over", png, {.maxPixels = 64 * 64 - 1}, false},
        {"at the byte limit", png, {.maxBytes = png.size()}, true},
        {"one byte over", png, {.maxBytes = png.size() - 1}, false},
        {"a wide strip", standin::blackPNG(60000, 1), {.maxPixels = 50000}, false},
        {"an svg that claims a vast canvas",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"></svg>)",
         {},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<bool>(imageFromData(c.bytes, c.limits)), c.decodes) << c.name;
    }
}

TEST(ImageDecodingTest, ThumbnailsAreScaledToFitWhileDecodedAndHugeOnesRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int width;
        int height;
    };
    const Case cases[] = {
        {"small stays as it is", standin::blackPNG(40, 20), 40, 20},
        {"wide keeps its shape", standin::blackPNG(1024, 512), 256, 128},
        {"tall keeps its shape", standin::blackPNG(300, 3000), 25, 256},
        {"a thread of a strip keeps a pixel", standin::blackPNG(4000, 2), 256, 1},
        {"an svg canvas",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000"></svg>)", 256, 128},
        // Kept at full size, 20 avatars like it would hold over a gigabyte.
        {"over the thumbnails' pixel limit", standin::blackPNG(5000, 4000), 0, 0},
    };
    for (const auto& c : cases) {
        const Image image = imageFromData(c.bytes, kThumbnailImageLimits);
        EXPECT_EQ(image.width(), c.width) << c.name;
        EXPECT_EQ(image.height(), c.height) << c.name;
    }
}

TEST(ImageDecodingTest, APictureOverThePixelBudgetIsDecodedSmallerAndKeepsItsSize)
{
    ImageLimits limits;
    limits.maxDecodedPixels = 20'000;
    struct Case
    {
        const char* name;
        std::string bytes;
        int width; // as decoded
        int height;
    };
    const Case cases[] = {
        {"within the budget", standin::blackPNG(200, 100), 200, 100},
        {"four times the budget", standin::blackPNG(400, 200), 200, 100},
        {"tall", standin::blackPNG(100, 800), 50, 400},
        {"an svg canvas",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000"></svg>)", 200, 100},
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        const Image image = imageFromData(std::move(bytes), limits);
        ASSERT_TRUE(image) << c.name;
        EXPECT_NEAR(image.width(), c.width, 1) << c.name;
        EXPECT_NEAR(image.height(), c.height, 1) << c.name;
        EXPECT_LE(static_cast<std::size_t>(image.width()) * image.height(), limits.maxDecodedPixels)
            << c.name;
        // The picture's own size stays with the pixels, whatever they became.
        const Image whole = imageFromData(c.bytes);
        EXPECT_EQ(image.sourceWidth(), whole.width()) << c.name;
        EXPECT_EQ(image.sourceHeight(), whole.height()) << c.name;
        EXPECT_EQ(whole.sourceWidth(), whole.width()) << c.name;
    }
}

TEST(ImageDecodingTest, ReadsImageFilesOnlyUpToTheByteLimit)
{
    test::ScopedXdgHome xdg;
    const auto path = std::filesystem::path(xdg.root()) / "image.png";
    const std::string png = test::smallImage("png");
    ASSERT_TRUE(writeFileAtomically(path, png));
    EXPECT_EQ(readImageFile(path), png);
    EXPECT_EQ(readImageFile(path, {.maxBytes = png.size()}), png);
    EXPECT_FALSE(readImageFile(path, {.maxBytes = png.size() - 1}));
    EXPECT_FALSE(readImageFile(path.string() + ".missing"));
}

} // namespace
} // namespace vl::platform
