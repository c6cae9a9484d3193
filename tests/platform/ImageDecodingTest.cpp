/*
 * Feeds encoded pictures to imageFromData and checks which formats decode, which sizes are refused
 * and how large the decoded pixels come out. In ImageLimits, maxBytes and maxPixels refuse a
 * picture, while maxDecodedPixels lets it through at a smaller size. A refusal is an empty Image,
 * which tests false and measures 0 by 0. Later tests apply the same limits to animations, to the
 * memory a decode takes and to reading image files.
 */
#include "platform/ImageDecoding.h"

#include "platform/Files.h"
#include "standin/Media.h"
#include "support/ImageFixtures.h"
#include "support/TestEnvironment.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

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
    // The bmp, ico and tiff rows are well-formed images, so it is their format that gets them
    // refused, not damage. The gif is given its length because its bytes include zeros, at the
    // first of which a plain C string would end.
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
    // The canvas size comes from the width and height attributes alone, as this svg draws nothing.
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
    // The picture is 64 by 64, or 4096 pixels, and both limits are inclusive: 4096 passes and 4095
    // refuses. It is the area that counts, so the strip of 60000 by 1 is over 50000 although it is
    // one pixel high. The svg claims 10^10 pixels in under a hundred bytes, which the byte limit
    // alone would let through.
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
    // Thumbnails fit a square of 80 and are never enlarged. The longer side sets the scale: 1024
    // by 512 is multiplied by 80/1024 to give 80 by 40, and 320 by 3200 by 80/3200 to give 8 by
    // 80. For 4000 by 2 the height would be 0.04, so it is held at one pixel. The last row expects
    // 0 by 0, the size of a refused image.
    const Case cases[] = {
        {"small stays as it is", standin::blackPNG(40, 20), 40, 20},
        {"wide keeps its shape", standin::blackPNG(1024, 512), 80, 40},
        {"tall keeps its shape", standin::blackPNG(320, 3200), 8, 80},
        {"a thread of a strip keeps a pixel", standin::blackPNG(4000, 2), 80, 1},
        {"an svg canvas",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000"></svg>)", 80, 40},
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
    // The budget is an area, so each side shrinks by the square root of the excess: 400 by 200 is
    // 80,000 pixels, four times too many, and both sides are halved to 200 by 100. The svg has a
    // hundred times the budget, so its sides are divided by ten.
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
        // The call consumes its bytes, so it gets a copy; the row's own are decoded again below
        // under the default limits for comparison.
        std::string bytes = c.bytes;
        const Image image = imageFromData(std::move(bytes), limits);
        ASSERT_TRUE(image) << c.name;
        // Rounding may move a side by one pixel, but the budget check that follows has no such
        // tolerance.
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

// A pixel of a decoded image as red, green, blue, alpha.
std::vector<int> rgbaAt(const Image& image, int x, int y)
{
    // The caller must keep x and y inside the image, as nothing here checks them. Rows can be
    // padded at their end, so a row is found by the rowstride and not by width times channels.
    // Without an alpha channel the pixel counts as opaque.
    const guchar* pixels = gdk_pixbuf_get_pixels(image.pixbuf());
    const int channels = gdk_pixbuf_get_n_channels(image.pixbuf());
    const guchar* pixel = pixels + y * gdk_pixbuf_get_rowstride(image.pixbuf()) + x * channels;
    return {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : 255};
}

TEST(ImageDecodingTest, AnAnimatedWebPShowsItsFirstFrameOnItsCanvasWithinTheLimits)
{
    ImageLimits limits;
    limits.maxPixels = 40'000;
    limits.maxDecodedPixels = 10'000;
    struct Case
    {
        const char* name;
        std::string bytes;
        int width; // as decoded; none when refused
        int height;
        int redX; // where the first frame's square shows
        int redY;
    };
    // The canvas of 200 by 200 is exactly the 40,000 pixels allowed and four times the decoded
    // budget, so it comes out at 100 by 100 and the point to sample moves from 2 to 1. At 400 by
    // 200 the canvas has 80,000 pixels and is refused.
    const Case cases[] = {
        {"a small canvas", standin::animatedWebP(40, 30, 5, 2), 40, 30, 2, 2},
        {"scaled down to the budget", standin::animatedWebP(200, 200, 5, 4), 100, 100, 1, 1},
        {"a canvas over the pixel limit", standin::animatedWebP(400, 200, 3), 0, 0, 0, 0},
        {"cut short", standin::animatedWebP(40, 30, 5, 2).substr(0, 60), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Image image = imageFromData(c.bytes, limits);
        EXPECT_EQ(image.width(), c.width) << c.name;
        EXPECT_EQ(image.height(), c.height) << c.name;
        // A refused image has no pixels to sample.
        if (!image) {
            continue;
        }
        EXPECT_EQ(rgbaAt(image, c.redX, c.redY), (std::vector<int>{255, 0, 0, 255})) << c.name;
        // Only the first frame: the canvas is clear where the later ones would be.
        EXPECT_EQ(rgbaAt(image, 0, 0)[3], 0) << c.name;
        EXPECT_EQ(rgbaAt(image, c.width - 1, c.height - 1)[3], 0) << c.name;
    }
}

// The most memory the process has held, in kilobytes.
long peakResidentKilobytes()
{
    // Linux gives this figure in kilobytes. It is a high-water mark that does not fall when memory
    // is freed, so a difference of two readings shows how far the peak rose between them.
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ImageDecodingTest, AnAnimationOfManyFramesOnALargeCanvasCostsOneFrame)
{
    // Every frame as large as the canvas would be 150 times 4 MB.
    const std::string bytes = standin::animatedWebP(1000, 1000, 150);
    ASSERT_LT(bytes.size(), 10'000u);
    const long before = peakResidentKilobytes();
    const Image image = imageFromData(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.width(), 1000);
    // One frame of 1000 by 1000 at four bytes a pixel is about 4 MB and all 150 about 600 MB, so
    // 100 MB leaves room for working buffers but not for keeping every frame.
    EXPECT_LT(peakResidentKilobytes() - before, 100 * 1024);
}

TEST(ImageDecodingTest, ReadsImageFilesOnlyUpToTheByteLimit)
{
    test::ScopedXdgHome xdg;
    const auto path = std::filesystem::path(xdg.root()) / "image.png";
    const std::string png = test::smallImage("png");
    ASSERT_TRUE(writeFileAtomically(path, png));
    // The file's bytes come back still encoded; decoding is a separate step.
    EXPECT_EQ(readImageFile(path), png);
    EXPECT_EQ(readImageFile(path, {.maxBytes = png.size()}), png);
    EXPECT_FALSE(readImageFile(path, {.maxBytes = png.size() - 1}));
    EXPECT_FALSE(readImageFile(path.string() + ".missing"));
}

} // namespace
} // namespace vl::platform
