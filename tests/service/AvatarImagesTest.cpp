/*
 * Follows an avatar image from a first request that misses, through a scripted download, to a
 * cached answer and a call to the listener. Several AvatarImages share one loader, so the test can
 * also show that a destroyed one stays silent while another still hears of a load.
 */
#include "service/AvatarImages.h"

#include "standin/Media.h"
#include "support/ManualMainQueue.h"
#include "support/ScriptedTransport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

constexpr const char* kFirstURL = "https://icons.test/site/1.png";
constexpr const char* kSecondURL = "https://icons.test/site/2.png";

TEST(AvatarImagesTest, AnswersCachedImagesStartsLoadsAndTellsItsListenerOnlyWhileHeld)
{
    test::ScopedXdgHome xdg;
    auto mainQueue = std::make_shared<test::ManualMainQueue>();
    auto transport = std::make_shared<test::ScriptedTransport>(mainQueue);
    const std::string png = standin::siteIconPNG(7);
    for (const char* url : {kFirstURL, kSecondURL}) {
        transport->on("GET", url, [&](const platform::HttpRequest&) {
            platform::HttpResponse response;
            response.status = 200;
            response.body = png;
            return Result<platform::HttpResponse>(response);
        });
    }
    // One manual queue fills both queue places, so work posted to either waits for runUntilIdle()
    // and the loading state can be checked in between.
    auto loader = std::make_shared<VLAvatarLoader>(transport, mainQueue, mainQueue);

    std::vector<std::string> told;
    service::AvatarImages images(loader, [&](const std::string& url) { told.push_back(url); });
    // An empty address gives no image and must not reach the transport.
    EXPECT_FALSE(images.imageOrLoad(""));
    EXPECT_TRUE(transport->requests().empty());

    // The first call answers empty but starts the load; the image is there only after the queue
    // has run and the listener was told.
    EXPECT_FALSE(images.imageOrLoad(kFirstURL));
    EXPECT_TRUE(loader->isLoadingURLString(kFirstURL));
    mainQueue->runUntilIdle();
    EXPECT_EQ(told, std::vector<std::string>{kFirstURL});
    EXPECT_TRUE(images.imageOrLoad(kFirstURL));
    EXPECT_EQ(transport->requests().size(), 1u) << "a cached image asks no second download";

    // A listener that has gone hears nothing more; one that stays does.
    std::vector<std::string> toldGone;
    auto gone = std::make_unique<service::AvatarImages>(
        loader, [&](const std::string& url) { toldGone.push_back(url); });
    // Destroyed before the second load starts, though the loader they shared lives on.
    gone.reset();
    EXPECT_FALSE(images.imageOrLoad(kSecondURL));
    mainQueue->runUntilIdle();
    EXPECT_EQ(told, (std::vector<std::string>{kFirstURL, kSecondURL}));
    EXPECT_TRUE(toldGone.empty());

    // Without a loader: no image, and nothing to fail.
    service::AvatarImages none(nullptr, [&](const std::string& url) { told.push_back(url); });
    EXPECT_FALSE(none.imageOrLoad(kFirstURL));
}

} // namespace
} // namespace vl
