#include "service/VLAvatarLoader.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/glib/ScopedConnection.h"
#include "standin/Media.h"
#include "support/ImageFixtures.h"
#include "support/ManualMainQueue.h"
#include "support/ScriptedTransport.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;

constexpr const char* kIconURL = "https://icons.test/site/7.png";

Result<platform::HttpResponse> answerWith(long status, std::string body)
{
    platform::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

class VLAvatarLoaderTest : public ::testing::Test
{
protected:
    std::shared_ptr<VLAvatarLoader> makeLoader()
    {
        auto made = std::make_shared<VLAvatarLoader>(transport, mainQueue, mainQueue,
                                                     [this] { return clock; });
        connections.emplace_back(made->signalImageLoaded().connect(
            [this](const std::string& url) { loaded.push_back(url); }));
        return made;
    }

    std::filesystem::path cacheFile(const std::string& url) const
    {
        return *VLAvatarLoader::cacheFileURLForURLString(url, false);
    }

    test::ScopedXdgHome xdg;
    std::shared_ptr<test::ManualMainQueue> mainQueue = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<test::ScriptedTransport> transport =
        std::make_shared<test::ScriptedTransport>(mainQueue);
    Date clock = platform::now();
    std::vector<glib::ScopedConnection> connections;
    std::vector<std::string> loaded;
    std::shared_ptr<VLAvatarLoader> loader = makeLoader();
    const std::string png = standin::siteIconPNG(101);
};

TEST(VLAvatarLoaderNamesTest, CacheFileNamesAreOnePlainNameInsideTheFolder)
{
    auto sha = [](const std::string& text) { return platform::sha1Hex(text); };
    const std::string longHost(100, 'a');
    struct Case
    {
        std::string url;
        std::string expected; // empty: only the shape is checked
    };
    const std::vector<Case> cases = {
        {"https://Example.COM/a/b.PNG",
         "example.com-" + sha("https://Example.COM/a/b.PNG") + ".png"},
        {" https://x.test/i.png \n", "x.test-" + sha("https://x.test/i.png") + ".png"},
        {"https://x.test/pic.svg", "x.test-" + sha("https://x.test/pic.svg") + ".avatar"},
        {"https://x.test/avatar", "x.test-" + sha("https://x.test/avatar") + ".avatar"},
        {"https://x.test/a.JPEG?s=2#top",
         "x.test-" + sha("https://x.test/a.JPEG?s=2#top") + ".jpeg"},
        {"https://x.test/dir.gif/face", "x.test-" + sha("https://x.test/dir.gif/face") + ".avatar"},
        {"no url at all", sha("no url at all") + ".avatar"},
        {"file:///etc/passwd.png", sha("file:///etc/passwd.png") + ".png"},
        {"http://../../x.png", sha("http://../../x.png") + ".png"},
        {"http://.hidden.test/x.ico", "hidden.test-" + sha("http://.hidden.test/x.ico") + ".ico"},
        {"http://a/b\\c/x.webp", ""},
        {"http://%2e%2e%2f%2e%2e/x.png", ""},
        {"http://" + longHost + ".test/x.gif",
         std::string(64, 'a') + "-" + sha("http://" + longHost + ".test/x.gif") + ".gif"},
        {"http://[::1]:8080/x.png", ""},
        {"https://b\xC3\xBC"
         "cher.example/x.png",
         ""},
        {"https://x.test/%2F..%2F..%2Fetc", ""},
    };
    const std::regex shape("([a-z0-9][a-z0-9.-]{0,63}-)?[0-9a-f]{40}\\."
                           "(jpg|jpeg|gif|png|ico|webp|avatar)");
    const auto folder = *VLAvatarLoader::cacheDirectoryURLCreatingIfNeeded(false);
    for (const Case& c : cases) {
        const std::string name = VLAvatarLoader::cacheFileNameForURLString(c.url);
        if (!c.expected.empty()) {
            EXPECT_EQ(name, c.expected) << c.url;
        }
        EXPECT_TRUE(std::regex_match(name, shape)) << c.url << " -> " << name;
        auto file = VLAvatarLoader::cacheFileURLForURLString(c.url, false);
        ASSERT_TRUE(file) << c.url;
        EXPECT_EQ(file->parent_path(), folder) << c.url;
    }
    EXPECT_FALSE(VLAvatarLoader::cacheFileURLForURLString(" \n", false));
}

TEST(VLAvatarLoaderNamesTest, EntriesExpireOnlyWhenOlderThanFourteenDays)
{
    const Date now = platform::now();
    const auto lifetime = 14 * 24h;
    struct Case
    {
        const char* name;
        Date date;
        bool expired;
    };
    const Case cases[] = {
        {"exactly fourteen days", now - lifetime, false},
        {"a microsecond more", now - lifetime - 1us, true},
        {"a microsecond less", now - lifetime + 1us, false},
        {"just now", now, false},
        {"in the future", now + 24h, false},
        {"a month ago", now - 30 * 24h, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLAvatarLoader::isExpiredDate(c.date, now), c.expired) << c.name;
    }
}

TEST_F(VLAvatarLoaderTest, OneDownloadPerURLStoresTheImageAndAnnouncesItOnce)
{
    transport->on("GET", kIconURL,
                  [&](const platform::HttpRequest&) { return answerWith(200, png); });
    EXPECT_FALSE(loader->cachedImageForURLString(kIconURL));

    loader->loadImageForURLString(kIconURL);
    loader->loadImageForURLString(std::string("  ") + kIconURL + "\n");
    EXPECT_TRUE(loader->isLoadingURLString(kIconURL));
    ASSERT_EQ(transport->requests().size(), 1u);
    const auto& request = transport->requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, kIconURL);
    EXPECT_FALSE(request.header("Authorization"));

    mainQueue->runUntilIdle();
    EXPECT_EQ(loaded, std::vector<std::string>{kIconURL});
    EXPECT_FALSE(loader->isLoadingURLString(kIconURL));
    auto image = loader->cachedImageForURLString(std::string(" ") + kIconURL);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.width(), 64);
    EXPECT_EQ(platform::readFile(cacheFile(kIconURL)), png);

    // Cached now: no further download.
    loader->loadImageForURLString(kIconURL);
    EXPECT_EQ(transport->requests().size(), 1u);

    // A fresh loader (a later run) finds the file without asking the network.
    auto later = makeLoader();
    EXPECT_TRUE(later->cachedImageForURLString(kIconURL));
    later->loadImageForURLString(kIconURL);
    EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(VLAvatarLoaderTest, OnlyAnswersWhoseBodyIsAnImageCount)
{
    struct Case
    {
        const char* name;
        Result<platform::HttpResponse> answer;
        bool loads;
    };
    const Case cases[] = {
        {"200 with an image", answerWith(200, png), true},
        {"500 with an image", answerWith(500, png), true},
        {"404 with a page", answerWith(404, "<html><body>Not found</body></html>"), false},
        {"200 without a body", answerWith(200, ""), false},
        {"200 with a cut-off header", answerWith(200, png.substr(0, 30)), false},
        {"200 with text", answerWith(200, "hello, not an image"), false},
        {"no network", Error{"g-io-error-quark", 0, "Network unreachable"}, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string url = "https://icons.test/" + std::to_string(index++) + ".png";
        transport->on("GET", url, [&c](const platform::HttpRequest&) { return c.answer; });
        loaded.clear();
        loader->loadImageForURLString(url);
        mainQueue->runUntilIdle();
        EXPECT_EQ(!loaded.empty(), c.loads) << c.name;
        EXPECT_EQ(static_cast<bool>(loader->cachedImageForURLString(url)), c.loads) << c.name;
        EXPECT_EQ(std::filesystem::exists(cacheFile(url)), c.loads) << c.name;
        EXPECT_FALSE(loader->isLoadingURLString(url)) << c.name;
    }

    // A failed URL is tried again on the next load.
    transport->clearRequests();
    loader->loadImageForURLString("https://icons.test/2.png");
    EXPECT_EQ(transport->requests().size(), 1u);
    mainQueue->runUntilIdle();
}

TEST_F(VLAvatarLoaderTest, OnlyWebAddressesAreFetched)
{
    for (const char* url : {"", " \n", "file:///etc/hosts", "data:image/png;base64,iVBORw0KGgo=",
                            "ftp://icons.test/a.png", "icons.test/a.png", "http:///nohost.png"}) {
        loader->loadImageForURLString(url);
        EXPECT_FALSE(loader->isLoadingURLString(url)) << url;
    }
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(VLAvatarLoaderTest, ExpiredAndDamagedEntriesAreDeletedOnLookup)
{
    transport->on("GET", kIconURL,
                  [&](const platform::HttpRequest&) { return answerWith(200, png); });
    loader->loadImageForURLString(kIconURL);
    mainQueue->runUntilIdle();
    ASSERT_TRUE(loader->cachedImageForURLString(kIconURL));

    // Fourteen days later the memory entry and the file are still good; a moment after, gone.
    clock += 14 * 24h - 1min;
    EXPECT_TRUE(loader->cachedImageForURLString(kIconURL));
    clock += 2min;
    EXPECT_FALSE(loader->cachedImageForURLString(kIconURL));
    EXPECT_FALSE(std::filesystem::exists(cacheFile(kIconURL)));

    // The next load downloads it again.
    loader->loadImageForURLString(kIconURL);
    EXPECT_EQ(transport->requests().size(), 2u);
    mainQueue->runUntilIdle();
    EXPECT_TRUE(loader->cachedImageForURLString(kIconURL));

    // A file older than fourteen days, found by a fresh loader, is deleted too.
    auto muchLater = makeLoader();
    clock += 15 * 24h;
    EXPECT_FALSE(muchLater->cachedImageForURLString(kIconURL));
    EXPECT_FALSE(std::filesystem::exists(cacheFile(kIconURL)));

    // A damaged file is deleted rather than shown.
    const std::string other = "https://icons.test/damaged.png";
    auto file = VLAvatarLoader::cacheFileURLForURLString(other, true);
    ASSERT_TRUE(platform::writeFileAtomically(*file, "not an image"));
    EXPECT_FALSE(muchLater->cachedImageForURLString(other));
    EXPECT_FALSE(std::filesystem::exists(*file));
}

TEST_F(VLAvatarLoaderTest, ImagesOverTheLimitsAreNeitherKeptNorServedFromTheDisk)
{
    // A few kilobytes that would decode to 56 megapixels, an oversized file and an old format.
    const std::string huge = standin::blackPNG(8000, 7000);
    transport->on("GET", kIconURL,
                  [&](const platform::HttpRequest&) { return answerWith(200, huge); });
    loader->loadImageForURLString(kIconURL);
    mainQueue->runUntilIdle();
    ASSERT_EQ(transport->requests().size(), 1u);
    EXPECT_EQ(transport->requests()[0].maxBodyBytes, platform::kImageBodyLimit);
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(std::filesystem::exists(cacheFile(kIconURL)));

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"too many pixels", huge},
        {"too many bytes", png + std::string(platform::kImageBodyLimit, '\0')},
        {"a format no remote image needs", test::smallImage("bmp")},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string url = "https://icons.test/cached-" + std::to_string(index++) + ".png";
        auto file = VLAvatarLoader::cacheFileURLForURLString(url, true);
        ASSERT_TRUE(platform::writeFileAtomically(*file, c.bytes)) << c.name;
        EXPECT_FALSE(loader->cachedImageForURLString(url)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(*file)) << c.name << ": the file is dropped";
    }
}

} // namespace
} // namespace vl
