/*
 * Checks the memo that saves reading the subscriptions file again while the file is unchanged.
 * remember stores a list together with the path and stat details of the file it came from, and
 * find and findShared answer when all of these still match. find hands out copies that callers may
 * change, while findShared gives the stored list itself. The last test shows that the memo belongs
 * to the services, so what a client reads is visible through them.
 */
#include "service/SubscriptionsFileMemo.h"

#include "platform/Files.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl::service {
namespace {

// Makes a new object on every call, with a fixed id, so that lists in these tests differ by title.
VLSubscriptionPtr subscriptionTitled(const std::string& title)
{
    auto subscription = std::make_shared<VLSubscription>();
    subscription->subscriptionID = 1;
    subscription->title = title;
    return subscription;
}

// Any change of what identifies the file is another file, to be read again.
TEST(SubscriptionsFileMemoTest, AnswersOnlyForTheFileItRead)
{
    // Zeroed first, so that fields not set here have a known value as well.
    struct stat read = {};
    read.st_dev = 1;
    read.st_ino = 2;
    read.st_size = 30;
    read.st_mtim = {40, 50};
    SubscriptionsFileMemo memo;
    EXPECT_FALSE(memo.find("/cache/Subscriptions.json", read)) << "nothing read yet";
    // ownCopies separates the stored list from the caller's objects before the memo keeps it.
    memo.remember("/cache/Subscriptions.json", read,
                  SubscriptionsFileMemo::ownCopies({subscriptionTitled("A")}));

    struct Case
    {
        const char* what;
        std::filesystem::path path;
        // Lambdas without captures convert to this plain function pointer.
        void (*change)(struct stat&);
        bool found;
    };
    const Case cases[] = {
        {"the same file", "/cache/Subscriptions.json", [](struct stat&) {}, true},
        {"another path", "/other/Subscriptions.json", [](struct stat&) {}, false},
        {"another device", "/cache/Subscriptions.json", [](struct stat& s) { s.st_dev = 9; },
         false},
        {"a replaced file", "/cache/Subscriptions.json", [](struct stat& s) { s.st_ino = 9; },
         false},
        {"another size", "/cache/Subscriptions.json", [](struct stat& s) { s.st_size = 31; },
         false},
        {"a later second", "/cache/Subscriptions.json",
         [](struct stat& s) { s.st_mtim.tv_sec = 41; }, false},
        {"a later nanosecond", "/cache/Subscriptions.json",
         [](struct stat& s) { s.st_mtim.tv_nsec = 51; }, false},
    };
    for (const Case& c : cases) {
        // Starts from the original details in every row, so a row changes one thing and a miss can
        // be traced to it.
        struct stat info = read;
        c.change(info);
        EXPECT_EQ(memo.find(c.path, info).has_value(), c.found) << c.what;
    }

    // Callers may change what they get without changing what the memo hands out next.
    auto first = memo.find("/cache/Subscriptions.json", read);
    ASSERT_TRUE(first && first->size() == 1);
    first->at(0)->title = "changed by a caller";
    // Asks again after the change above; if the memo handed out its own objects, the new title
    // would show up here.
    EXPECT_EQ(memo.find("/cache/Subscriptions.json", read)->at(0)->title, "A");

    // A list of the memo's own is kept as it is and read shared, without copies.
    const auto own = SubscriptionsFileMemo::ownCopies({subscriptionTitled("B")});
    // Same path and details as before, so this list takes the place of the one titled "A".
    memo.remember("/cache/Subscriptions.json", read, own);
    EXPECT_EQ(memo.findShared("/cache/Subscriptions.json", read), own);
    EXPECT_FALSE(memo.findShared("/other/Subscriptions.json", read));
    EXPECT_EQ(memo.find("/cache/Subscriptions.json", read)->at(0)->title, "B");
}

// The clients made from one set of services share what one of them read.
TEST(SubscriptionsFileMemoTest, ClientsOfTheServicesShareTheirMemo)
{
    // Comes before the services and the client, so that the cache file is written under a
    // temporary home and not the user's.
    test::ScopedXdgHome home;
    test::TestServices fakes;
    Services services = fakes;
    // The pointer is followed further down, so the test stops here if it is null.
    ASSERT_TRUE(services.subscriptionsFile);
    auto reading = std::make_shared<VLClient>(services);
    // A static call, made without the client; it puts the file in place for the read on the next
    // line, which fills the memo.
    VLClient::cacheFeedSubscriptionsData(R"([{"id":1,"feed_id":7,"title":"A"}])");
    ASSERT_TRUE(reading->cachedFeedSubscriptions());

    auto path = *VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                                   "Subscriptions.json", false);
    // Taken after the client's read. The memo answers only if path and details equal those the
    // client saw, so nothing may rewrite the file in between.
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    auto remembered = services.subscriptionsFile->find(path, info);
    ASSERT_TRUE(remembered && remembered->size() == 1);
    EXPECT_EQ(remembered->at(0)->title, "A");
}

} // namespace
} // namespace vl::service
