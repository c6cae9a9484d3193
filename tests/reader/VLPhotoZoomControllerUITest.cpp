#include "platform/AppInfo.h"
#include "platform/MainQueue.h"
#include "platform/Url.h"
#include "reader/VLPhotoCanvasView.h"
#include "reader/VLPhotoZoomController.h"
#include "standin/Media.h"
#include "standin/StandIn.h"
#include "support/FakeWorkspace.h"
#include "support/ImageFixtures.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

// A transport whose answers the test hands out one by one, in any order; a cancelled request
// stays unanswered, so a late answer can still arrive as it may from the network.
class HandOutTransport : public platform::HttpTransport
{
public:
    struct Sent
    {
        platform::HttpRequest request;
        platform::HttpCompletion completion;
        std::shared_ptr<bool> cancelled;
    };

    std::shared_ptr<platform::HttpTask> send(platform::HttpRequest request,
                                             platform::HttpCompletion completion) override
    {
        auto cancelled = std::make_shared<bool>(false);
        sent.push_back({std::move(request), std::move(completion), cancelled});
        struct Task : platform::HttpTask
        {
            std::shared_ptr<bool> flag;
            void cancel() override { *flag = true; }
        };
        auto task = std::make_shared<Task>();
        task->flag = cancelled;
        return task;
    }

    void answer(size_t index, long status, std::string body)
    {
        platform::HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        response.url = sent.at(index).request.url;
        auto completion = sent.at(index).completion;
        completion(std::move(response));
    }

    void fail(size_t index, std::string message)
    {
        auto completion = sent.at(index).completion;
        completion(Error{"test", 1, std::move(message)});
    }

    std::vector<Sent> sent;
};

class VLPhotoZoomControllerUITest : public ::testing::Test
{
protected:
    void SetUp() override { Gtk::init_gtkmm_internals(); }
    void TearDown() override
    {
        controller.reset();
        MainLoopRunner::runUntilSettled();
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
    const std::string proxy =
        standIn.url("/photos/640/" + *platform::Url::encodeQueryComponent(image));
    controller->showWindowForImageURL(proxy, "https://blog.example/2026/post");

    ASSERT_NE(controller->window(), nullptr);
    EXPECT_EQ(controller->imageURL(), image);
    EXPECT_EQ(controller->window()->get_title(), "127.0.0.1");
    EXPECT_TRUE(controller->isLoading());
    EXPECT_FALSE(controller->canZoomIn()) << "no zoom without a photo";
    ASSERT_TRUE(waitForPhoto());

    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->imageSize(), (reader::PhotoSize{800, 500}));
    EXPECT_TRUE(controller->isRelatedInfoVisible());
    EXPECT_EQ(controller->relatedLinkText(), "blog.example/2026/post");
    // The download went to the image itself, without the service's token.
    auto requests = standIn.requests("GET", "/images/photos/3.png");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_TRUE(standIn.requests("GET", "/photos/640/" + image).empty());

    // The area under the header bar took the photo's 8:5 aspect, and the photo fits it.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] {
        auto viewport = controller->viewportSizeForPhotoLayout();
        return std::abs(viewport.width / viewport.height - 1.6) < 0.02;
    }));
    const reader::PhotoSize viewport = controller->viewportSizeForPhotoLayout();
    EXPECT_DOUBLE_EQ(controller->zoomScale(), reader::defaultZoomScale({800, 500}, viewport));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] { return controller->canvasView()->get_width() >= viewport.width - 1; }));

    const double fitted = controller->zoomScale();
    controller->zoomIn();
    EXPECT_DOUBLE_EQ(controller->zoomScale(), fitted * 1.25);
    EXPECT_TRUE(controller->canZoomOut());
    while (controller->canZoomOut()) {
        controller->zoomOut();
    }
    EXPECT_DOUBLE_EQ(controller->zoomScale(), reader::minimumZoomScale({800, 500}, viewport));
    EXPECT_TRUE(controller->canZoomIn());
}

TEST_F(VLPhotoZoomControllerUITest, ANewerLoadMakesTheEarlierAnswerStale)
{
    auto transport = std::make_shared<HandOutTransport>();
    makeController(transport);
    controller->showWindowForImageURL("https://img.example/first.png", std::nullopt);
    controller->showWindowForImageURL("https://img.example/second.png", std::nullopt);

    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_TRUE(*transport->sent[0].cancelled) << "the earlier download is cancelled";
    for (const auto& sent : transport->sent) {
        EXPECT_TRUE(sent.request.headers.empty()) << "no token, no cookies: " << sent.request.url;
        EXPECT_EQ(sent.request.maxBodyBytes, reader::kPhotoDownloadLimit);
        EXPECT_TRUE(sent.request.cachedAnswerOfAnyAge) << "a photo is shown from the cache";
    }
    EXPECT_EQ(controller->imageLoadRequestID(), 2);

    // The first answer arrives anyway, with a good photo: it changes nothing.
    transport->answer(0, 200, standin::blackPNG(300, 100));
    EXPECT_TRUE(MainLoopRunner::holdsFor([&] { return !controller->hasImage(); }, 0.5));
    EXPECT_TRUE(controller->isLoading());

    transport->answer(1, 200, test::smallImage("png", 24));
    ASSERT_TRUE(waitForPhoto());
    EXPECT_EQ(controller->imageURL(), "https://img.example/second.png");
    EXPECT_EQ(controller->imageSize(), (reader::PhotoSize{24, 24}));
    EXPECT_EQ(controller->window()->get_title(), "img.example");
}

TEST_F(VLPhotoZoomControllerUITest, ALargePhotoIsShownAtItsOwnSizeFromFewerPixels)
{
    auto transport = std::make_shared<HandOutTransport>();
    makeController(transport);
    controller->showWindowForImageURL("https://img.example/large.png", std::nullopt);
    ASSERT_EQ(transport->sent.size(), 1u);
    // Twice the pixels a photo is decoded to: fitted, zoomed and laid out at its own size.
    transport->answer(0, 200, standin::blackPNG(6000, 4000));
    ASSERT_TRUE(waitForPhoto());
    EXPECT_EQ(controller->imageSize(), (reader::PhotoSize{6000, 4000}));
    const platform::Image& image = controller->image();
    EXPECT_LE(static_cast<std::size_t>(image.width()) * image.height(),
              reader::kPhotoDecodedPixelLimit);
    EXPECT_NEAR(static_cast<double>(image.width()) / image.height(), 1.5, 0.01);
    EXPECT_TRUE(controller->canZoomIn());
}

TEST_F(VLPhotoZoomControllerUITest, AFailedLoadSaysSoInTheWindowWithoutZoom)
{
    struct Case
    {
        const char* name;
        long status; // 0: the request fails, as it does offline
        std::string body;
    };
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
        auto transport = std::make_shared<HandOutTransport>();
        makeController(transport);
        controller->showWindowForImageURL("https://img.example/photo.png", std::nullopt);
        EXPECT_FALSE(controller->isShowingLoadFailure()) << c.name;
        ASSERT_EQ(transport->sent.size(), 1u);
        if (c.status == 0)
            transport->fail(0, "Could not connect");
        else
            transport->answer(0, c.status, c.body);
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !controller->isLoading(); })) << c.name;
        EXPECT_FALSE(controller->hasImage()) << c.name;
        EXPECT_TRUE(controller->isShowingLoadFailure()) << c.name;
        EXPECT_FALSE(controller->canZoomIn()) << c.name;
        EXPECT_FALSE(controller->canZoomOut()) << c.name;
        EXPECT_EQ(controller->window()->get_title(), "img.example") << c.name;

        // Loading again takes the message away; a photo that comes shows alone.
        controller->showWindowForImageURL("https://img.example/other.png", std::nullopt);
        EXPECT_FALSE(controller->isShowingLoadFailure()) << c.name;
        ASSERT_EQ(transport->sent.size(), 2u);
        transport->answer(1, 200, test::smallImage("png", 24));
        ASSERT_TRUE(waitForPhoto()) << c.name;
        EXPECT_FALSE(controller->isShowingLoadFailure()) << c.name;
    }
}

TEST_F(VLPhotoZoomControllerUITest, LoadsOnlyWebAddressesAndCancelsWhenItGoes)
{
    auto transport = std::make_shared<HandOutTransport>();
    makeController(transport);
    controller->showWindowForImageURL("file:///etc/passwd", std::nullopt);
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->isShowingLoadFailure());

    controller->showWindowForImageURL("https://img.example/photo.png",
                                      "https://img.example/photo.png");
    EXPECT_FALSE(controller->isRelatedInfoVisible()) << "a post link to the image itself";
    ASSERT_EQ(transport->sent.size(), 1u);
    auto cancelled = transport->sent[0].cancelled;
    controller->close();
    controller.reset();
    EXPECT_TRUE(*cancelled);
    // A late answer finds no window.
    transport->answer(0, 200, test::smallImage("png"));
    MainLoopRunner::runUntilSettled();
}

} // namespace
} // namespace vl
