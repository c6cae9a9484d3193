#include "reader/PhotoModel.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl::reader {
namespace {

const std::vector<std::string> kPrefixes = {"https://ostrel.test/photos/",
                                            "https://cdn.ostrel.test/photos/"};

TEST(PhotoModelTest, UnwrapsPhotoProxyLinksAndKeepsEverythingElse)
{
    struct Case
    {
        const char* link;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://cdn.ostrel.test/photos/640/https%3A%2F%2Fsite.example%2Fa%20b.jpg",
         "https://site.example/a b.jpg"},
        {"https://ostrel.test/photos/1200x/http%3A%2F%2Fsite.example%2Fp.png?x=1",
         "http://site.example/p.png?x=1"},
        // The address may come with its slashes as they are.
        {"https://ostrel.test/photos/640/https://site.example/p.png", "https://site.example/p.png"},
        // No "/" after the proxy's own segment, or a rest with no scheme: the link itself.
        {"https://cdn.ostrel.test/photos/640", "https://cdn.ostrel.test/photos/640"},
        {"https://cdn.ostrel.test/photos/640/site.example%2Fp.png",
         "https://cdn.ostrel.test/photos/640/site.example%2Fp.png"},
        // Only web addresses are unwrapped: a proxy link never leads to a file or a script.
        {"https://cdn.ostrel.test/photos/640/file%3A%2F%2F%2Fetc%2Fpasswd",
         "https://cdn.ostrel.test/photos/640/file%3A%2F%2F%2Fetc%2Fpasswd"},
        {"https://cdn.ostrel.test/photos/640/javascript%3Aalert(1)",
         "https://cdn.ostrel.test/photos/640/javascript%3Aalert(1)"},
        // Other hosts, other letter case and plain http are no proxy links.
        {"https://elsewhere.test/photos/640/https%3A%2F%2Fsite.example%2Fp.png",
         "https://elsewhere.test/photos/640/https%3A%2F%2Fsite.example%2Fp.png"},
        {"https://CDN.ostrel.test/photos/640/https%3A%2F%2Fsite.example%2Fp.png",
         "https://CDN.ostrel.test/photos/640/https%3A%2F%2Fsite.example%2Fp.png"},
        {"http://cdn.ostrel.test/photos/640/https%3A%2F%2Fsite.example%2Fp.png",
         "http://cdn.ostrel.test/photos/640/https%3A%2F%2Fsite.example%2Fp.png"},
        {"https://site.example/p.png", "https://site.example/p.png"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unwrappedPhotoProxyURL(c.link, kPrefixes), c.expected) << c.link;
    }
}

TEST(PhotoModelTest, TitlesTheWindowByTheImageHost)
{
    EXPECT_EQ(titleForImageURL("https://photos.example/a/b.jpg"), "photos.example");
    EXPECT_EQ(titleForImageURL("  "), "Photo");
    EXPECT_EQ(titleForImageURL(""), "Photo");
    EXPECT_EQ(titleForImageURL("data:image/png;base64,AAAA"), "data:image/png;base64,AAAA");
}

TEST(PhotoModelTest, KeepsOnlyWebPostLinksThatDifferFromTheImage)
{
    struct Case
    {
        const char* related;
        const char* image;
        std::optional<std::string> expected;
        const char* shown;
    };
    const Case cases[] = {
        {"https://blog.example/2026/post", "https://blog.example/p.jpg",
         "https://blog.example/2026/post", "blog.example/2026/post"},
        {"http://blog.example/post", "", "http://blog.example/post", "blog.example/post"},
        // A scheme in capitals is shown as written.
        {"HTTPS://blog.example/post", "https://blog.example/p.jpg", "HTTPS://blog.example/post",
         "HTTPS://blog.example/post"},
        {" https://blog.example/p.jpg\n", "https://blog.example/p.jpg", std::nullopt, ""},
        {"   ", "https://blog.example/p.jpg", std::nullopt, ""},
        {"javascript:alert(1)", "https://blog.example/p.jpg", std::nullopt, ""},
        {"file:///etc/passwd", "https://blog.example/p.jpg", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto related = normalizedRelatedPostURL(c.related, c.image);
        EXPECT_EQ(related, c.expected) << c.related;
        EXPECT_EQ(related ? displayStringForRelatedPostURL(*related) : "", c.shown) << c.related;
    }
}

TEST(PhotoModelTest, FitsTheWindowToTheImageAspectWithinCapMinimumAndScreen)
{
    struct Case
    {
        PhotoSize window;
        PhotoSize image;
        std::optional<PhotoSize> screen;
        PhotoSize expected;
    };
    const PhotoSize large{1920, 1080};
    const Case cases[] = {
        // 2000 x 500 capped to 800 x 200, then raised to the minimum height.
        {{500, 500}, {4000, 1000}, large, {800, 240}},
        // 500 x 1000 capped to 400 x 800.
        {{500, 500}, {1000, 2000}, large, {400, 800}},
        {{500, 500}, {1000, 2000}, std::nullopt, {400, 800}},
        // The screen limit comes after the minimum.
        {{500, 500}, {1000, 2000}, PhotoSize{300, 200}, {300, 200}},
        // The same aspect keeps the size; a picture without size counts as 1 x 1.
        {{500, 500}, {64, 64}, large, {500, 500}},
        {{500, 500}, {1, 1}, large, {500, 500}},
        {{600, 400}, {300, 200}, large, {600, 400}},
        // Halves round away from zero.
        {{500, 501}, {3, 2}, large, {752, 501}},
        // No usable sizes: nothing changes.
        {{500, 500}, {0, 100}, large, {500, 500}},
        {{0, 500}, {100, 100}, large, {0, 500}},
    };
    for (const auto& c : cases) {
        const PhotoSize fitted =
            fittedWindowSize(c.window, c.image, kPhotoWindowMinimumSize, c.screen);
        EXPECT_EQ(fitted, c.expected) << c.image.width << "x" << c.image.height << " in "
                                      << c.window.width << "x" << c.window.height;
    }
}

TEST(PhotoModelTest, DefaultAndMinimumZoomFitTheViewport)
{
    struct Case
    {
        PhotoSize image;
        PhotoSize viewport;
        double defaultZoom;
        double minimumZoom;
    };
    const Case cases[] = {
        {{100, 100}, {500, 500}, 1.0, 1.0},
        {{4000, 3000}, {800, 600}, 0.2, 400.0 / 3000},
        {{100000, 100}, {500, 500}, 0.1, 0.1},
        {{0, 0}, {500, 500}, 1.0, 0.1},
        {{100, 100}, {0, 500}, 1.0, 0.1},
        // Less than the margin left: one point counts.
        {{1000, 1000}, {150, 150}, 0.15, 0.1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(defaultZoomScale(c.image, c.viewport), c.defaultZoom)
            << c.image.width << "x" << c.image.height;
        EXPECT_DOUBLE_EQ(minimumZoomScale(c.image, c.viewport), c.minimumZoom)
            << c.image.width << "x" << c.image.height;
    }
}

TEST(PhotoModelTest, ZoomInStepsUpToTheMaximumAndThenIsDisabled)
{
    double zoom = 1.0;
    std::vector<double> steps;
    while (canZoomIn(true, zoom)) {
        zoom = zoomedIn(zoom);
        steps.push_back(zoom);
    }
    ASSERT_EQ(steps.size(), 10u);
    EXPECT_DOUBLE_EQ(steps[0], 1.25);
    EXPECT_DOUBLE_EQ(steps[1], 1.5625);
    EXPECT_DOUBLE_EQ(steps[2], 1.953125);
    EXPECT_DOUBLE_EQ(steps[8], 7.450580596923828);
    EXPECT_DOUBLE_EQ(steps[9], 8.0);
    EXPECT_FALSE(canZoomIn(false, 1.0));
    // Below the minimum (a window that grew), Zoom In still takes a plain step.
    EXPECT_DOUBLE_EQ(zoomedIn(0.05), 0.0625);
}

TEST(PhotoModelTest, ZoomOutStopsAtTheMinimum)
{
    const double minimum = minimumZoomScale({4000, 3000}, {800, 600});
    double zoom = defaultZoomScale({4000, 3000}, {800, 600});
    std::vector<double> steps;
    while (canZoomOut(true, zoom, minimum)) {
        zoom = zoomedOut(zoom, minimum);
        steps.push_back(zoom);
    }
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_DOUBLE_EQ(steps[0], 0.16);
    EXPECT_DOUBLE_EQ(steps[1], minimum);
    // A 100 x 100 photo in a 500 x 500 window starts at its minimum.
    EXPECT_FALSE(canZoomOut(true, 1.0, minimumZoomScale({100, 100}, {500, 500})));
    EXPECT_FALSE(canZoomOut(false, 4.0, 0.1));
}

TEST(PhotoModelTest, PinchScalesFromItsStartWithinMinimumAndMaximum)
{
    struct Case
    {
        double start;
        double magnification;
        double minimum;
        double expected;
    };
    const Case cases[] = {
        {1.0, 0.5, 0.1, 1.5},  {1.0, -0.95, 0.25, 0.25}, {4.0, 2.0, 0.1, 8.0},
        {1.0, 0.0, 0.1, 1.0},  {0.05, 0.0, 0.2, 0.2}, // below the minimum: raised at once
        {2.0, -0.5, 0.1, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(pinchedZoom(c.start, c.magnification, c.minimum), c.expected)
            << c.start << " by " << c.magnification;
    }
}

TEST(PhotoModelTest, LaysThePhotoOutInTheMiddleOfACanvasAtLeastAsLargeAsTheViewport)
{
    struct Case
    {
        bool hasImage;
        PhotoSize image;
        double zoom;
        PhotoSize viewport;
        PhotoLayout expected;
    };
    const Case cases[] = {
        {true, {100, 100}, 1.0, {500, 500}, {{500, 500}, {200, 200, 100, 100}}},
        {true, {400, 300}, 2.0, {500, 500}, {{800, 600}, {0, 0, 800, 600}}},
        // Overflowing one way only: centred the other way, floored.
        {true, {1000, 101}, 1.0, {500, 500}, {{1000, 500}, {0, 199, 1000, 101}}},
        // Whole points, at least one.
        {true, {3, 3}, 0.1, {500, 500}, {{500, 500}, {249, 249, 1, 1}}},
        {true, {5, 5}, 1.5, {10, 10}, {{10, 10}, {1, 1, 8, 8}}},
        // No photo: the canvas fills the viewport, the photo has the zero frame.
        {false, {100, 100}, 1.0, {500, 400}, {{500, 400}, {0, 0, 0, 0}}},
        {false, {}, 1.0, {0, 0}, {{1, 1}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(photoLayout(c.hasImage, c.image, c.zoom, c.viewport), c.expected)
            << c.image.width << "x" << c.image.height << " at " << c.zoom;
    }
}

TEST(PhotoModelTest, KeepsScrollingAndPanningInsideTheCanvas)
{
    struct Case
    {
        PhotoPoint origin;
        PhotoSize canvas;
        PhotoSize visible;
        PhotoPoint expected;
    };
    const Case cases[] = {
        {{100, 50}, {1000, 800}, {500, 400}, {100, 50}},
        {{-30, -1}, {1000, 800}, {500, 400}, {0, 0}},
        {{900, 700}, {1000, 800}, {500, 400}, {500, 400}},
        // A canvas that fits does not move.
        {{40, 40}, {500, 400}, {500, 400}, {0, 0}},
        {{40, 40}, {300, 300}, {500, 400}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clampedScrollOrigin(c.origin, c.canvas, c.visible), c.expected)
            << c.origin.x << "," << c.origin.y;
    }

    EXPECT_TRUE(canvasOverflows({500.6, 400}, {500, 400}));
    EXPECT_TRUE(canvasOverflows({500, 401}, {500, 400}));
    EXPECT_FALSE(canvasOverflows({500.5, 400.5}, {500, 400}));
}

TEST(PhotoModelTest, KeepsThePhotoPointInTheMiddleWhileZooming)
{
    // The middle of a 1000 x 1000 photo, seen through a 500 x 500 view at its top left.
    const PhotoRect before{0, 0, 1000, 1000};
    const PhotoPoint center = imageRelativeCenter({0, 0, 500, 500}, before);
    EXPECT_EQ(center, (PhotoPoint{0.25, 0.25}));
    // Zoomed to twice the size, the same photo point comes back to the middle.
    const PhotoRect after{0, 0, 2000, 2000};
    EXPECT_EQ(scrollOriginKeeping(center, after, {500, 500}, {2000, 2000}), (PhotoPoint{250, 250}));
    // Unless an edge of the canvas prevents it.
    EXPECT_EQ(scrollOriginKeeping({0.0, 1.0}, after, {500, 500}, {2000, 2000}),
              (PhotoPoint{0, 1500}));
    // A photo without size has its middle as centre; points off the photo are clamped.
    EXPECT_EQ(imageRelativeCenter({0, 0, 500, 500}, {0, 0, 0, 0}), (PhotoPoint{0.5, 0.5}));
    EXPECT_EQ(imageRelativeCenter({0, 0, 500, 500}, {400, 400, 50, 50}), (PhotoPoint{0, 0}));
}

} // namespace
} // namespace vl::reader
