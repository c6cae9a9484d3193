#include "platform/AppInfo.h"
#include "platform/MainQueue.h"
#include "platform/Url.h"
#include "reader/PhotoZoomWindow.h"
#include "reader/VLPhotoCanvasView.h"
#include "reader/VLPhotoZoomController.h"
#include "standin/StandIn.h"
#include "support/FakeWorkspace.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace vl {
namespace {

using test::MainLoopRunner;

class VLPhotoZoomControllerUITest : public ::testing::Test
{
protected:
    // No Gtk::Application is made here, so gtkmm's type and wrapper tables are set up by hand.
    // Repeated calls do nothing.
    void SetUp() override { Gtk::init_gtkmm_internals(); }
    void TearDown() override
    {
        // The controller goes first, while the queue and workspace still live. The loop then runs
        // off whatever its end left pending, before the next test starts.
        controller.reset();
        MainLoopRunner::runUntilSettled();
        // The override is set through a free function and outlives the fixture, so it is cleared
        // for tests that follow.
        platform::setServiceBaseURLOverride(std::nullopt);
    }

    void makeController(std::shared_ptr<platform::HttpTransport> transport)
    {
        controller = std::make_shared<VLPhotoZoomController>(PhotoWindowServices{
            std::move(transport), workspace, mainQueue,
            std::make_shared<platform::UserSettings>(home.root() / "settings.json"), nullptr,
            nullptr});
    }

    bool waitForPhoto()
    {
        return MainLoopRunner::runUntil([&] { return controller->hasImage(); });
    }

    // Valid only once a photo has been shown: ui() is dereferenced unchecked, hence the null
    // assertions before its first use. The cast throws if the interface is of another type.
    reader::PhotoZoomWindow& window()
    {
        return dynamic_cast<reader::PhotoZoomWindow&>(*controller->ui());
    }

    // Declared first, so it is destroyed last, after the members that may use its directories.
    test::ScopedXdgHome home;
    std::shared_ptr<platform::MainQueue> mainQueue = platform::makeGLibMainQueue();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<VLPhotoZoomController> controller;
};

TEST_F(VLPhotoZoomControllerUITest, OpensAProxiedPhotoOfTheStandInFittedToItsAspect)
{
    standin::StandIn standIn;
    ASSERT_TRUE(standIn.start());
    platform::setServiceBaseURLOverride(standIn.baseURL());
    makeController(platform::makeSoupTransport(mainQueue));

    const std::string image = standIn.url("/images/photos/3.png");
    // The image's whole address is escaped into the tail of the proxy address. The controller is
    // expected to hand it back unescaped as imageURL().
    const std::string proxy =
        standIn.url("/photos/640/" + *platform::Url::encodeQueryComponent(image));
    controller->showWindowForImageURL(proxy, "https://blog.example/2026/post");

    ASSERT_NE(controller->ui(), nullptr);
    EXPECT_EQ(controller->imageURL(), image);
    // The title is the image's host, not the related page's, wrapped in Unicode isolate marks so
    // that its text direction cannot disturb the text around it.
    EXPECT_EQ(window().window().get_title(), "\u2068127.0.0.1\u2069");
    // These checks must precede waitForPhoto(), which runs the loop and lets the photo arrive.
    EXPECT_TRUE(window().isLoading());
    EXPECT_FALSE(controller->canZoomIn()) << "no zoom without a photo";
    ASSERT_TRUE(waitForPhoto());

    EXPECT_FALSE(window().isLoading());
    EXPECT_FALSE(window().isShowingLoadFailure());
    EXPECT_EQ(controller->imageSize(), (reader::PhotoSize{800, 500}));
    EXPECT_TRUE(window().isRelatedInfoVisible());
    EXPECT_EQ(window().relatedLinkText(), "blog.example/2026/post");
    // The download went to the image itself, without the service's token.
    auto requests = standIn.requests("GET", "/images/photos/3.png");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_TRUE(standIn.requests("GET", "/photos/640/" + image).empty());

    // The area under the header bar took the photo's 8:5 aspect, and the photo fits it: on a
    // busy machine the size may come after the photo showed, and the photo follows it.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] {
        // Both conditions must hold in the same turn. A viewport of 640 by 396 gives 1.616 and
        // passes; 640 by 390 gives 1.641 and keeps waiting.
        auto viewport = controller->viewportSizeForPhotoLayout();
        return std::abs(viewport.width / viewport.height - 1.6) < 0.02 &&
               controller->zoomScale() == reader::defaultZoomScale({800, 500}, viewport);
    }));
    const reader::PhotoSize viewport = controller->viewportSizeForPhotoLayout();
    EXPECT_DOUBLE_EQ(controller->zoomScale(), reader::defaultZoomScale({800, 500}, viewport));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return window().canvasView().get_width() >= viewport.width - 1; }));

    const double fitted = controller->zoomScale();
    // One step multiplies the scale by 1.25, so a fitted scale of 0.8 would become 1.0.
    controller->zoomIn();
    EXPECT_DOUBLE_EQ(controller->zoomScale(), fitted * 1.25);
    EXPECT_TRUE(controller->canZoomOut());
    // Steps of a fixed factor need not land on the minimum, so the last one has to stop there for
    // the equality below to hold.
    while (controller->canZoomOut()) {
        controller->zoomOut();
    }
    EXPECT_DOUBLE_EQ(controller->zoomScale(), reader::minimumZoomScale({800, 500}, viewport));
    EXPECT_TRUE(controller->canZoomIn());
}

TEST_F(VLPhotoZoomControllerUITest, APhotoThatCannotBeHadSaysSoInTheWindow)
{
    makeController(platform::makeSoupTransport(mainQueue));
    // The loop is not run after this call, so the refusal must already show when it returns. With
    // no related page given, the related info stays hidden.
    controller->showWindowForImageURL("file:///etc/passwd", std::nullopt);
    ASSERT_NE(controller->ui(), nullptr);
    EXPECT_TRUE(window().window().get_visible());
    EXPECT_TRUE(window().isShowingLoadFailure());
    EXPECT_FALSE(window().isLoading());
    EXPECT_FALSE(window().isRelatedInfoVisible());
    controller->close();
    EXPECT_FALSE(window().window().get_visible()) << "closed, and kept for the next showing";
}

} // namespace
} // namespace vl
