#include "platform/Crypto.h"
#include "platform/HttpTransport.h"
#include "platform/ImageDecoding.h"
#include "platform/glib/ScopedConnection.h"
#include "service/VLAvatarLoader.h"
#include "service/VLClient.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"
#include "support/LoopbackClient.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

// The loader's own HTTP path against the stand-in's images on loopback.
class VLAvatarLoaderIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto started = standIn.start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        connection = loader->signalImageLoaded().connect(
            [this](const std::string& url) { loaded.insert(url); });
    }

    test::ScopedXdgHome xdg;
    standin::StandIn standIn;
    std::shared_ptr<platform::MainQueue> mainQueue = platform::makeGLibMainQueue();
    std::shared_ptr<VLAvatarLoader> loader =
        std::make_shared<VLAvatarLoader>(platform::makeSoupTransport(mainQueue),
                                         std::make_shared<platform::SerialQueue>(), mainQueue);
    glib::ScopedConnection connection;
    std::multiset<std::string> loaded;
};

TEST_F(VLAvatarLoaderIntegrationTest, AvatarIsDownloadedWithoutTheTokenAndKeptOnDisk)
{
    const std::string url = standIn.url(standin::avatarPath("demo"));
    loader->loadImageForURLString(url);
    loader->loadImageForURLString(url + " ");
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !loader->isLoadingURLString(url); }));
    EXPECT_EQ(loaded.count(url), 1u);

    auto image = loader->cachedImageForURLString(url);
    ASSERT_TRUE(image);
    // The stand-in's icon of 128 pixels, decoded at the side the views draw thumbnails at.
    EXPECT_EQ(image.width(), platform::kThumbnailSide);
    EXPECT_EQ(image.sourceWidth(), 128);
    const auto file = *VLAvatarLoader::cacheDirectoryURLCreatingIfNeeded(false) /
                      ("127.0.0.1-" + platform::sha1Hex(url) + ".png");
    EXPECT_TRUE(std::filesystem::exists(file));

    auto requests = standIn.requests("GET", standin::avatarPath("demo"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(VLAvatarLoaderIntegrationTest, AMissingImageLeavesNothingAndIsTriedAgain)
{
    const std::string url = standIn.url("/images/icons/0.png");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        loader->loadImageForURLString(url);
        ASSERT_TRUE(MainLoopRunner::runUntil([&] { return !loader->isLoadingURLString(url); }));
        EXPECT_EQ(standIn.requests("GET", "/images/icons/0.png").size(),
                  static_cast<size_t>(attempt));
    }
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(loader->cachedImageForURLString(url));
    EXPECT_FALSE(std::filesystem::exists(*VLAvatarLoader::cacheFileURLForURLString(url, false)));
}

TEST_F(VLAvatarLoaderIntegrationTest, EveryImageTheListsNameLoads)
{
    auto client = test::makeLoopbackClient(standIn.baseURL());
    std::set<std::string> urls;
    service::RequestOwner requestOwner;
    int answers = 0;
    client->fetchFeedIconsWithToken(
        requestOwner, standIn.demoToken(), [&](auto map, OptionalError) {
            for (const auto& [host, url] : map.value_or(VLFeedIconsByHostMap{})) {
                urls.insert(url);
            }
            ++answers;
        });
    auto collectAvatars = [&](auto items, OptionalError) {
        for (const auto& item : items.value_or(std::vector<VLPostItemDictionary>{})) {
            urls.insert(item["author"]["avatar"].template get<std::string>());
        }
        ++answers;
    };
    client->fetchRecentMentionsWithToken(requestOwner, standIn.demoToken(), collectAvatars);
    client->fetchRecentBookmarksWithToken(requestOwner, standIn.demoToken(), collectAvatars);
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return answers == 3; }));
    ASSERT_GT(urls.size(), 5u);

    for (const std::string& url : urls) {
        loader->loadImageForURLString(url);
    }
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return loaded.size() == urls.size(); }));
    for (const std::string& url : urls) {
        EXPECT_TRUE(loader->cachedImageForURLString(url)) << url;
    }
}

} // namespace
} // namespace vl
