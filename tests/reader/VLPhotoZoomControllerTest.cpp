/*
 * Drives the photo window controller through loading, fitting, zooming and closing with no
 * network, display or real clock. A test starts a load, answers the recorded request by its index
 * in the transport's list, then runs the main queue so that the answer takes effect. The fake
 * window's layout and the queue's clock are moved by hand, which lets a test stop between the
 * arrival of a photo and its showing. Results are read both from the controller and from the
 * fields the fake window records. The window pointer is null until the controller calls the
 * factory, so tests start a load before they touch it.
 */
#include "reader/VLPhotoZoomController.h"

#include "platform/UserSettings.h"
#include "platform/WindowSize.h"
#include "reader/PhotoWindowFakes.h"
#include "standin/Media.h"
#include "support/FakeWorkspace.h"
#include "support/ImageFixtures.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::FakePhotoWindowUi;
using test::HandOutTransport;

// A photo window over a fake window, a hand-out transport and a main queue the test runs.
class VLPhotoZoomControllerTest : public ::testing::Test
{
protected:
    VLPhotoZoomControllerTest()
    {
        // The factory gives ownership of the window to the controller and keeps a raw pointer for
        // the test. That pointer must not be used once the controller is gone.
        controller = std::make_shared<VLPhotoZoomController>(
            PhotoWindowServices{transport, workspace, mainQueue, settings, nullptr, nullptr},
            [this] {
                auto made = std::make_unique<FakePhotoWindowUi>();
                view = made.get();
                return made;
            });
    }

    // Answers the download with the photo and lets the fit run to its end.
    void answerWithPhoto(size_t index, std::string body)
    {
        // The order matters: the first queue run takes in the answer, allocate() then gives the
        // window its layout, and the next run lets the controller react to it. Advancing by 2
        // outlasts the wait for a resize, so the photo shows even if the window never reaches the
        // size asked for.
        transport->answer(index, 200, std::move(body));
        mainQueue->runUntilIdle();
        view->allocate();
        mainQueue->runUntilIdle();
        mainQueue->advance(2);
        mainQueue->runUntilIdle();
    }

    // Members are built in this order and destroyed in reverse. The home directory must come
    // before the settings, whose path lies inside it, and the controller comes after the services
    // it is given, so it is released before them.
    test::ScopedXdgHome home;
    std::shared_ptr<test::ManualMainQueue> mainQueue = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<HandOutTransport> transport = std::make_shared<HandOutTransport>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<platform::UserSettings> settings =
        std::make_shared<platform::UserSettings>(home.root() / "settings.json");
    std::shared_ptr<VLPhotoZoomController> controller;
    FakePhotoWindowUi* view = nullptr;
};

TEST_F(VLPhotoZoomControllerTest, ANewerLoadMakesTheEarlierAnswerStale)
{
    controller->showWindowForImageURL("https://img.example/first.png", std::nullopt);
    controller->showWindowForImageURL("https://img.example/second.png", std::nullopt);
    ASSERT_NE(view, nullptr);
    // Both loads present the window, so a second load brings it up again even though it is already
    // open.
    EXPECT_EQ(view->presented, 2);

    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_TRUE(*transport->sent[0].cancelled) << "the earlier download is cancelled";
    for (const auto& sent : transport->sent) {
        EXPECT_TRUE(sent.request.headers.empty()) << "no token, no cookies: " << sent.request.url;
        EXPECT_EQ(sent.request.maxBodyBytes, reader::kPhotoDownloadLimit);
        EXPECT_TRUE(sent.request.cachedAnswerOfAnyAge) << "a photo is shown from the cache";
    }
    // The ID counts loads, so two calls give 2. The answer to request 0 belongs to an older load.
    EXPECT_EQ(controller->imageLoadRequestID(), 2);

    // The first answer arrives anyway, with a good photo: it changes nothing.
    transport->answer(0, 200, standin::blackPNG(300, 100));
    mainQueue->runUntilIdle();
    // Loading stays true because the second request is still unanswered; a stale answer must
    // neither show its photo nor stop the progress display.
    EXPECT_FALSE(controller->hasImage());
    EXPECT_TRUE(view->loading);

    answerWithPhoto(1, test::smallImage("png", 24));
    ASSERT_TRUE(controller->hasImage());
    EXPECT_FALSE(view->loading);
    EXPECT_TRUE(view->photoShown);
    EXPECT_EQ(controller->imageURL(), "https://img.example/second.png");
    EXPECT_EQ(controller->imageSize(), (reader::PhotoSize{24, 24}));
    // The host is wrapped in Unicode isolate characters (U+2068 and U+2069), so a host in a
    // right-to-left script cannot reorder the text around it.
    EXPECT_EQ(view->title, "\u2068img.example\u2069");
}

TEST_F(VLPhotoZoomControllerTest, ALargePhotoIsShownAtItsOwnSizeFromFewerPixels)
{
    controller->showWindowForImageURL("https://img.example/large.png", std::nullopt);
    ASSERT_EQ(transport->sent.size(), 1u);
    // Twice the pixels a photo is decoded to: fitted, zoomed and laid out at its own size.
    answerWithPhoto(0, standin::blackPNG(6000, 4000));
    ASSERT_TRUE(controller->hasImage());
    // The reported size is that of the file, 6000 by 4000, while the image held in memory has
    // fewer pixels. Zoom and layout depend on the first, memory use on the second.
    EXPECT_EQ(controller->imageSize(), (reader::PhotoSize{6000, 4000}));
    const platform::Image& image = controller->image();
    // The cast comes before the product, so the multiplication is done in size_t rather than int.
    EXPECT_LE(static_cast<std::size_t>(image.width()) * image.height(),
              reader::kPhotoDecodedPixelLimit);
    // 6000 / 4000 is 1.5; the tolerance allows for the reduced sides being rounded to whole
    // pixels.
    EXPECT_NEAR(static_cast<double>(image.width()) / image.height(), 1.5, 0.01);
    EXPECT_TRUE(view->zoomInEnabled);
}

TEST_F(VLPhotoZoomControllerTest, AFailedLoadSaysSoInTheWindowWithoutZoom)
{
    struct Case
    {
        const char* name;
        long status; // 0: the request fails, as it does offline
        std::string body;
    };
    // The last case is the smallest height that breaks the limit at a width of 8000: the division
    // rounds down and one row is added, so the total passes the limit by at least 1 and at most
    // 8000 pixels. It catches a check that is slightly too loose, which the far larger case before
    // it would not.
    const std::vector<Case> cases = {
        {"offline", 0, ""},
        {"not an image", 404, "<html>Not found</html>"},
        {"refused", 403, ""},
        {"empty", 200, ""},
        // A few kilobytes on the wire that would unpack to 400 million pixels.
        {"too many pixels", 200, standin::blackPNG(20000, 20000)},
        {"a row past the pixel limit", 200,
         standin::blackPNG(8000, static_cast<int>(reader::kPhotoPixelLimit / 8000) + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the list makes this round's failing request index 0 and its follow-up index 1,
        // whatever earlier rounds sent.
        transport->sent.clear();
        controller->showWindowForImageURL("https://img.example/photo.png", std::nullopt);
        EXPECT_FALSE(view->failureShown);
        ASSERT_EQ(transport->sent.size(), 1u);
        if (c.status == 0) {
            transport->fail(0, "Could not connect");
        } else {
            transport->answer(0, c.status, c.body);
        }
        mainQueue->runUntilIdle();
        EXPECT_FALSE(view->loading);
        // From the second round on, the previous round left a photo in the window, so this also
        // checks that a failed load does not leave the old one in place.
        EXPECT_FALSE(controller->hasImage());
        EXPECT_TRUE(view->failureShown);
        EXPECT_TRUE(controller->isShowingLoadFailure());
        EXPECT_FALSE(view->zoomInEnabled);
        EXPECT_FALSE(view->zoomOutEnabled);
        EXPECT_EQ(view->title, "\u2068img.example\u2069");

        // Loading again takes the message away; a photo that comes shows alone.
        controller->showWindowForImageURL("https://img.example/other.png", std::nullopt);
        EXPECT_FALSE(view->failureShown);
        ASSERT_EQ(transport->sent.size(), 2u);
        answerWithPhoto(1, test::smallImage("png", 24));
        ASSERT_TRUE(controller->hasImage());
        EXPECT_FALSE(view->failureShown);
    }
}

TEST_F(VLPhotoZoomControllerTest, LoadsOnlyWebAddressesAndCancelsWhenItGoes)
{
    // A file address is turned down before the transport is reached. The failure shows at once,
    // without running the queue.
    controller->showWindowForImageURL("file:///etc/passwd", std::nullopt);
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_FALSE(view->loading);
    EXPECT_TRUE(view->failureShown);

    controller->showWindowForImageURL("https://img.example/photo.png",
                                      "https://img.example/photo.png");
    EXPECT_FALSE(controller->isRelatedInfoVisible()) << "a post link to the image itself";
    EXPECT_EQ(view->relatedURL, std::nullopt);
    ASSERT_EQ(transport->sent.size(), 1u);
    // Keeps the pointer to the flag, not its value, so the check below reads the state after the
    // controller has gone.
    auto cancelled = transport->sent[0].cancelled;
    // The closed count has to be read before the reset, because the controller owns the window
    // behind the raw pointer. The cancel flag is read after both steps, so either of them may have
    // set it.
    controller->close();
    EXPECT_EQ(view->closed, 1);
    controller.reset();
    EXPECT_TRUE(*cancelled);
    // A late answer finds no window.
    transport->answer(0, 200, test::smallImage("png"));
    // Runs whatever the late answer queued; a callback that used the controller without checking
    // that it still exists would fail here.
    mainQueue->runUntilIdle();
}

TEST_F(VLPhotoZoomControllerTest, ThePhotosAreaTakesItsAspectAndThePhotoFitsIt)
{
    controller->showWindowForImageURL("https://img.example/wide.png",
                                      "https://blog.example/2026/post");
    EXPECT_EQ(view->window, (reader::PhotoSize{500, 500})) << "the start size, nothing saved";
    EXPECT_TRUE(controller->isRelatedInfoVisible());
    EXPECT_EQ(view->relatedText, "blog.example/2026/post");
    EXPECT_EQ(view->relatedURL, "https://blog.example/2026/post");
    // Lays the window out at its start size first, so the answer meets a window that already has a
    // size and has to change its shape.
    view->allocate();
    transport->answer(0, 200, standin::blackPNG(800, 500));
    mainQueue->runUntilIdle();
    // The window was asked for the photo's 8:5 under the header bar; the photo shows once the
    // window is laid out at the new size, fitted to it.
    ASSERT_FALSE(view->askedSizes.empty());
    EXPECT_FALSE(controller->hasImage());
    view->allocate();
    mainQueue->runUntilIdle();
    ASSERT_TRUE(controller->hasImage());
    const reader::PhotoSize viewport = *view->viewport;
    EXPECT_NEAR(viewport.width / viewport.height, 1.6, 0.02);
    // The expected zoom and layout come from the reader functions, fed with the file's size and
    // the viewport. The test therefore checks which values the controller passes and keeps, not
    // the formulas themselves.
    EXPECT_DOUBLE_EQ(controller->zoomScale(), reader::defaultZoomScale({800, 500}, viewport));
    EXPECT_EQ(view->layout,
              reader::photoLayout(true, {800, 500}, controller->zoomScale(), viewport));
    EXPECT_TRUE(view->image);

    // A window manager that keeps the old size: the photo is shown anyway once the wait ends.
    view->refusesResize = true;
    controller->showWindowForImageURL("https://img.example/tall.png", std::nullopt);
    transport->answer(1, 200, standin::blackPNG(300, 900));
    mainQueue->runUntilIdle();
    // Without a new layout the photo is held back; passing time alone releases it below.
    EXPECT_FALSE(controller->hasImage());
    mainQueue->advance(2);
    mainQueue->runUntilIdle();
    EXPECT_TRUE(controller->hasImage());
    EXPECT_EQ(controller->imageSize(), (reader::PhotoSize{300, 900}));
}

// A busy machine gives the window its size only after the photo showed: the window still takes
// the photo's aspect, and the photo fits the new size unless the user zoomed meanwhile; a window
// manager that never gives it is asked no more after a while.
TEST_F(VLPhotoZoomControllerTest, AWindowThatTakesItsSizeLateStillTakesThePhotosAspect)
{
    struct Case
    {
        const char* name;
        bool zoomsBeforeTheSize;
    };
    for (const Case& each : {Case{"fitted", false}, Case{"zoomed by the user", true}}) {
        SCOPED_TRACE(each.name);
        controller->showWindowForImageURL(std::string("https://img.example/") + each.name,
                                          std::nullopt);
        view->allocate();
        view->refusesResize = true;
        // The controller and its request list are shared by both rounds, so the newest request is
        // the last entry, not index 0.
        transport->answer(transport->sent.size() - 1, 200, standin::blackPNG(300, 900));
        mainQueue->runUntilIdle();
        mainQueue->advance(2);
        mainQueue->runUntilIdle();
        ASSERT_TRUE(controller->hasImage());
        // A copy, since the viewport changes once the window accepts its new size.
        const reader::PhotoSize before = *view->viewport;
        EXPECT_DOUBLE_EQ(controller->zoomScale(), reader::defaultZoomScale({300, 900}, before));
        if (each.zoomsBeforeTheSize) {
            view->events.zoomIn();
        }
        const double zoomBefore = controller->zoomScale();

        view->refusesResize = false;
        // A short step is enough for the controller to ask for the size again, and this time the
        // window takes it.
        mainQueue->advance(0.2);
        mainQueue->runUntilIdle();
        const reader::PhotoSize after = *view->viewport;
        EXPECT_NEAR(after.width / after.height, 1.0 / 3, 0.02);
        // A zoom chosen by the user survives the late resize, while an untouched photo is fitted
        // again to the new viewport. The layout is recomputed for the new viewport in both cases.
        const double expected =
            each.zoomsBeforeTheSize ? zoomBefore : reader::defaultZoomScale({300, 900}, after);
        EXPECT_DOUBLE_EQ(controller->zoomScale(), expected);
        EXPECT_EQ(view->layout, reader::photoLayout(true, {300, 900}, expected, after));
        const size_t asked = view->askedSizes.size();
        mainQueue->advance(1);
        mainQueue->runUntilIdle();
        EXPECT_EQ(view->askedSizes.size(), asked) << "the fit is over";
    }

    // The window refuses for good here. The asking must still go on between 20 and 20.5 on the
    // queue's clock, and must have ended by 50.5, after which a further 5 adds no request.
    view->refusesResize = true;
    controller->showWindowForImageURL("https://img.example/wide.png", std::nullopt);
    transport->answer(transport->sent.size() - 1, 200, standin::blackPNG(900, 300));
    mainQueue->runUntilIdle();
    mainQueue->advance(20);
    mainQueue->runUntilIdle();
    EXPECT_TRUE(controller->hasImage());
    const size_t asked = view->askedSizes.size();
    mainQueue->advance(0.5);
    mainQueue->runUntilIdle();
    EXPECT_GT(view->askedSizes.size(), asked) << "still asking, long after the photo showed";
    mainQueue->advance(30);
    mainQueue->runUntilIdle();
    const size_t last = view->askedSizes.size();
    mainQueue->advance(5);
    mainQueue->runUntilIdle();
    EXPECT_EQ(view->askedSizes.size(), last) << "given up";
}

TEST_F(VLPhotoZoomControllerTest, ZoomStepsPinchesAndKeysFollowTheLimits)
{
    controller->showWindowForImageURL("https://img.example/photo.png", std::nullopt);
    EXPECT_FALSE(view->zoomInEnabled) << "no zoom without a photo";
    // Without a photo the event is ignored and the scale stays at 1.
    view->events.zoomIn();
    EXPECT_DOUBLE_EQ(controller->zoomScale(), 1.0);
    answerWithPhoto(0, standin::blackPNG(800, 500));
    ASSERT_TRUE(controller->hasImage());
    const reader::PhotoSize viewport = controller->viewportSizeForPhotoLayout();
    const double fitted = controller->zoomScale();
    const double least = reader::minimumZoomScale({800, 500}, viewport);

    view->events.zoomIn();
    EXPECT_DOUBLE_EQ(controller->zoomScale(), fitted * 1.25);
    EXPECT_TRUE(view->zoomOutEnabled);
    // The loop ends because the controller disables the button at the limit. The last step has to
    // be cut to the limit, since repeated division by 1.25 would rarely land on it exactly.
    while (view->zoomOutEnabled) {
        view->events.zoomOut();
    }
    EXPECT_DOUBLE_EQ(controller->zoomScale(), least);
    EXPECT_TRUE(view->zoomInEnabled);
    while (view->zoomInEnabled) {
        view->events.zoomIn();
    }
    EXPECT_DOUBLE_EQ(controller->zoomScale(), reader::kPhotoMaximumZoom);

    // A pinch scales from where it began; one that rests changes nothing, and its end keeps
    // the zoom it reached.
    view->events.pinch(reader::PinchState::Began, 0);
    view->events.pinch(reader::PinchState::Changed, -0.5);
    EXPECT_DOUBLE_EQ(controller->zoomScale(),
                     reader::pinchedZoom(reader::kPhotoMaximumZoom, -0.5, least));
    const reader::PhotoLayout pinched = view->layout;
    // The amount is measured from the zoom at Began, here the maximum, so sending -0.5 twice gives
    // the same result as once. Applied to the current zoom, it would shrink the photo again. The 0
    // sent with Ended must not be applied either, or the zoom would return to where the pinch
    // began.
    view->events.pinch(reader::PinchState::Changed, -0.5);
    view->events.pinch(reader::PinchState::Ended, 0);
    EXPECT_EQ(view->layout, pinched);
    EXPECT_DOUBLE_EQ(controller->zoomScale(),
                     reader::pinchedZoom(reader::kPhotoMaximumZoom, -0.5, least));
    // The zoom keeps the middle of the photo in the middle.
    const reader::PhotoPoint center = controller->currentImageRelativeCenterPoint();
    EXPECT_NEAR(center.x, 0.5, 0.01);
    EXPECT_NEAR(center.y, 0.5, 0.01);
}

TEST_F(VLPhotoZoomControllerTest, KeepsTheWindowsSizeAndOpensOnlyWebPostLinks)
{
    // Saved before the first load because the window takes its size when it opens; with nothing
    // saved it would start at 500 by 500.
    platform::saveWindowSize(*settings, VLPhotoZoomController::kFrameName, {640, 480}, {280, 240});
    int closing = 0;
    controller->setWindowWillCloseHandler([&](reader::PhotoZoomUi& window) {
        EXPECT_EQ(&window, controller.get());
        ++closing;
    });
    controller->showWindowForImageURL("https://img.example/photo.png", "https://blog.example/post");
    EXPECT_EQ(view->window, (reader::PhotoSize{640, 480}));

    view->events.openRelatedPost("https://blog.example/post");
    view->events.openRelatedPost("javascript:alert(1)");
    // Comparing the whole list shows both that the web link was opened and that the script link
    // never reached the workspace.
    EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{"https://blog.example/post"});

    view->setWindowSize({700, 520});
    view->events.willClose();
    EXPECT_EQ(closing, 1);
    // The 1 by 1 arguments differ from the expected size, so a missing entry cannot pass for a
    // saved one.
    const auto saved =
        platform::savedWindowSize(*settings, VLPhotoZoomController::kFrameName, {1, 1}, {1, 1});
    EXPECT_EQ(saved.width, 700);
    EXPECT_EQ(saved.height, 520);
}

} // namespace
} // namespace vl
