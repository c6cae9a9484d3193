/*
 * Checks how the client turns the answer to the Micropub config request into a normalised
 * destination list and keeps it in Destinations.json. A test sets a canned transport answer,
 * starts a fetch, runs the main queue until it is idle, and compares the recorded result, the file
 * and the cached list. The file is the state they share: successful fetches write it, cached reads
 * come from it, and failed or cancelled fetches must leave it alone. Completions are delivered
 * through the main queue, so results can be examined only after it has run.
 */
#include "platform/Files.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"
#include "support/ClientFixture.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using nlohmann::json;

constexpr const char* kConfigTarget = "/micropub?q=config";
constexpr const char* kDestinationsToken = "tok-1";

using Destinations = std::optional<std::vector<VLMicropubDestinationDictionary>>;

// The lookup is dereferenced unchecked, so the application support directory must be resolvable
// whenever a test asks for the path.
std::filesystem::path destinationsFile()
{
    return *VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::ApplicationSupport, "Destinations.json", true);
}

class VLClientDestinationsTest : public ::testing::Test, protected test::ClientFixture
{
};

// Normalising is a static function that needs neither client nor transport, hence a plain TEST
// without the fixture.
TEST(VLClientDestinationsNormalisingTest, DestinationsKeepUsableEntriesInTheServicesOrder)
{
    // One entry per rule. A numeric uid becomes text (42 gives "42"), while a blank or absent uid,
    // or an entry that is no object, is dropped. Texts are trimmed and a name that is not text
    // becomes empty. The default flag accepts 1 and "  YES " but not "maybe", and one true
    // spelling of the key is enough: "false" with the hyphen and "true" with the underscore give
    // true. A repeated uid is kept as a second entry, and unknown keys such as "extra" disappear.
    const json input = json::parse(R"([
        {"uid": 42, "name": "Numbered"},
        {"uid": "   ", "name": "Blank uid"},
        {"name": "No uid"},
        {"uid": " https://a.example/ \n", "name": " Blog A \n", "ostrel-default": 1},
        {"uid": "https://b.example/", "name": 5, "ostrel_default": "  YES "},
        {"uid": "https://c.example/", "ostrel-default": "false", "ostrel_default": "true"},
        {"uid": "https://d.example/", "ostrel-default": "maybe"},
        "not a dictionary",
        {"uid": "https://a.example/", "name": "Again", "extra": [1]}
    ])");
    const json expected = json::parse(R"([
        {"uid": "42", "name": "Numbered", "ostrel-default": false},
        {"uid": "https://a.example/", "name": "Blog A", "ostrel-default": true},
        {"uid": "https://b.example/", "name": "", "ostrel-default": true},
        {"uid": "https://c.example/", "name": "", "ostrel-default": true},
        {"uid": "https://d.example/", "name": "", "ostrel-default": false},
        {"uid": "https://a.example/", "name": "Again", "ostrel-default": false}
    ])");
    EXPECT_EQ(json(VLClient::normalizedMicropubDestinationsFromDestinations(input)), expected);
    // Input that is no array, here an object and then null, gives an empty list instead of an
    // error.
    EXPECT_TRUE(VLClient::normalizedMicropubDestinationsFromDestinations(json::object()).empty());
    EXPECT_TRUE(VLClient::normalizedMicropubDestinationsFromDestinations(json()).empty());
}

TEST_F(VLClientDestinationsTest, FetchStoresTheNormalisedListInTheFile)
{
    transport->onJSON("GET", kConfigTarget, 200,
                      R"({"destination":[{"uid":" https://me.example/ ","name":"Me",
                          "ostrel-default":true},{"uid":7}],"media-endpoint":"x"})");
    test::ResultRecorder outcome;
    client->fetchMicropubDestinationsWithToken(requestOwner, kDestinationsToken,
                                               outcome.completion());
    // The request leaves during the call itself, so it can be examined before the queue runs; only
    // the completion waits.
    ASSERT_EQ(transport->requests().size(), 1u);
    const auto& request = transport->requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, std::string(test::kServiceBase) + "/micropub?q=config");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    // Has to be read before the queue runs, while the fetch still counts as active.
    EXPECT_EQ(client->activeRequestCount(), 1);
    mainQueue->runUntilIdle();

    const json expected = json::parse(R"([{"uid":"https://me.example/","name":"Me",
        "ostrel-default":true},{"uid":"7","name":"","ostrel-default":false}])");
    ASSERT_TRUE(outcome.ran());
    EXPECT_FALSE(outcome.error());
    EXPECT_EQ(json(*outcome.get<Destinations>()), expected);
    // The file holds the normalised list alone: the uid is trimmed, 7 has become "7", and the rest
    // of the answer, such as media-endpoint, is not stored.
    EXPECT_EQ(platform::readJSONFile(destinationsFile()), expected);
    ASSERT_TRUE(client->cachedMicropubDestinations());
    EXPECT_EQ(json(*client->cachedMicropubDestinations()), expected);
    EXPECT_TRUE(client->hasCachedMicropubDestinations());
}

TEST_F(VLClientDestinationsTest, BackgroundFetchIsNotCountedAndWorksWithoutACompletion)
{
    transport->onJSON("GET", kConfigTarget, 200, R"({"destination":[{"uid":"u"}]})");
    client->fetchMicropubDestinationsInBackgroundWithToken(requestOwner, kDestinationsToken,
                                                           nullptr);
    EXPECT_EQ(transport->requests().size(), 1u);
    // The request is already out at this point, yet the count stays at 0, unlike in the foreground
    // fetch above.
    EXPECT_EQ(client->activeRequestCount(), 0);
    mainQueue->runUntilIdle();
    // With no completion to report to, the stored list is the only sign that the answer was
    // handled.
    ASSERT_TRUE(client->cachedMicropubDestinations());
    EXPECT_EQ(client->cachedMicropubDestinations()->size(), 1u);
}

TEST_F(VLClientDestinationsTest, AnEmptyListIsStoredAndReadBackAsEmpty)
{
    // No file yet means no list at all, which callers can tell apart from a stored list with
    // nothing in it.
    EXPECT_FALSE(client->cachedMicropubDestinations());
    EXPECT_FALSE(client->hasCachedMicropubDestinations());
    transport->onJSON("GET", kConfigTarget, 200, R"({"destination":[]})");
    test::ResultRecorder outcome;
    client->fetchMicropubDestinationsWithToken(requestOwner, kDestinationsToken,
                                               outcome.completion());
    mainQueue->runUntilIdle();
    ASSERT_TRUE(outcome.get<Destinations>());
    EXPECT_TRUE(outcome.get<Destinations>()->empty());
    // The exact text matters: an empty list is written as an empty array, so the next read finds a
    // list and not a missing one.
    EXPECT_EQ(platform::readFile(destinationsFile()), "[]");
    ASSERT_TRUE(client->cachedMicropubDestinations());
    EXPECT_TRUE(client->cachedMicropubDestinations()->empty());
}

TEST_F(VLClientDestinationsTest, FailedFetchesLeaveTheFileAsItWas)
{
    // Written straight to disk, so each failing case can be compared byte for byte with text the
    // client did not produce.
    const std::string stored = R"([{"uid":"kept","name":"Kept","ostrel-default":true}])";
    ASSERT_TRUE(platform::writeFileAtomically(destinationsFile(), stored));
    struct Case
    {
        const char* name;
        long status;
        std::string body;
        long code;
        std::string message;
    };
    // Three kinds of failure. An object without a destination array gives 1058, and a body that is
    // no JSON object gives 1057. An HTTP error status becomes the code itself, with the service's
    // error_description as message, or a fixed text when the body offers none.
    const Case cases[] = {
        {"no destination", 200, R"({"media-endpoint":"x"})", 1058,
         "Micropub config response did not include destination."},
        {"destination not an array", 200, R"({"destination":{}})", 1058,
         "Micropub config response did not include destination."},
        {"an array", 200, "[]", 1057, "Micropub config response was invalid."},
        {"no JSON", 200, "<html>", 1057, "Micropub config response was invalid."},
        {"status", 401, R"({"error":"invalid_token","error_description":"Token expired."})", 401,
         "Token expired."},
        {"status without a body", 500, "", 500, "Micropub config request failed."},
    };
    for (const Case& c : cases) {
        transport->onJSON("GET", kConfigTarget, c.status, c.body, true);
        test::ResultRecorder outcome;
        client->fetchMicropubDestinationsWithToken(requestOwner, kDestinationsToken,
                                                   outcome.completion());
        mainQueue->runUntilIdle();
        ASSERT_TRUE(outcome.error()) << c.name;
        EXPECT_EQ(outcome.error()->code, c.code) << c.name;
        EXPECT_EQ(outcome.error()->message, c.message) << c.name;
        EXPECT_FALSE(outcome.get<Destinations>()) << c.name;
        EXPECT_EQ(platform::readFile(destinationsFile()), stored) << c.name;
    }
}

TEST_F(VLClientDestinationsTest, InputChecksFailWithoutARequest)
{
    test::ResultRecorder noToken, noURL;
    client->fetchMicropubDestinationsInBackgroundWithToken(requestOwner, "", noToken.completion());
    // The token is good here, so the base address alone makes this fetch fail.
    auto unusable = makeClient("http://service.test");
    unusable->fetchMicropubDestinationsWithToken(requestOwner, kDestinationsToken,
                                                 noURL.completion());
    // Even a check that fails at once reports through the main queue, so a caller's completion
    // does not run inside its own call.
    EXPECT_FALSE(noToken.ran());
    mainQueue->runUntilIdle();
    EXPECT_EQ(noToken.error()->code, 1055);
    EXPECT_EQ(noToken.error()->message, "Missing token for Micropub config request.");
    EXPECT_EQ(noURL.error()->code, 1056);
    EXPECT_EQ(noURL.error()->message, "Micropub config endpoint URL was invalid.");
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(VLClientDestinationsTest, UnreadableFilesReadAsNoList)
{
    const std::pair<const char*, const char*> files[] = {
        {"an object", R"({"uid":"a"})"},
        {"broken JSON", "[{"},
        {"empty", ""},
    };
    for (const auto& [name, content] : files) {
        // Each content replaces the previous one under the same client, so these reads also depend
        // on the change being noticed.
        ASSERT_TRUE(platform::writeFileAtomically(destinationsFile(), content));
        EXPECT_FALSE(client->cachedMicropubDestinations()) << name;
    }
    // An array without usable entries is an empty list, not none.
    ASSERT_TRUE(platform::writeFileAtomically(destinationsFile(), R"([{"uid":" "},3])"));
    ASSERT_TRUE(client->cachedMicropubDestinations());
    EXPECT_TRUE(client->cachedMicropubDestinations()->empty());
}

// The window's commands ask at every check: the file is read again once it changed, and only
// then. An edit in place of the same size that keeps the file's time shows a read that was
// spared.
TEST_F(VLClientDestinationsTest, TheFileIsReadAgainOnlyOnceItChanged)
{
    // Gives "none" both for a missing list and for an empty one; the steps below only need to tell
    // the uids apart.
    const auto firstUID = [this] {
        const Destinations list = client->cachedMicropubDestinations();
        return list && !list->empty() ? list->front().value("uid", "") : std::string("none");
    };
    VLClient::cacheMicropubDestinations({{{"uid", "https://a.example/"}}});
    EXPECT_EQ(firstUID(), "https://a.example/");

    const std::filesystem::path path = destinationsFile();
    // Taken before the edit, so that it can be put back afterwards.
    const auto written = std::filesystem::last_write_time(path);
    std::string text = *platform::readFile(path);
    // Both names are 9 characters long, so the file keeps its size and neither size nor time gives
    // the edit away.
    text.replace(text.find("a.example"), 9, "b.example");
    // The temporary stream is closed at the end of this statement. The time must be restored after
    // that, or the write would change it again.
    std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
    std::filesystem::last_write_time(path, written);
    EXPECT_EQ(firstUID(), "https://a.example/") << "an unchanged file was read again";

    // The new text has the same length as the old one, so a check of the size alone would miss
    // this change.
    VLClient::cacheMicropubDestinations({{{"uid", "https://c.example/"}}});
    EXPECT_EQ(firstUID(), "https://c.example/");
    // Removing the file must also drop the list held in memory, and a list stored later must be
    // picked up again.
    std::filesystem::remove(path);
    EXPECT_EQ(firstUID(), "none");
    VLClient::cacheMicropubDestinations({{{"uid", "https://d.example/"}}});
    EXPECT_EQ(firstUID(), "https://d.example/");
}

TEST_F(VLClientDestinationsTest, AnAnswerAfterSignOutIsNotWrittenForTheNextAccount)
{
    transport->onJSON("GET", kConfigTarget, 200, R"({"destination":[{"uid":"old-account"}]})");
    // Keeps the answer back, so that the sign-out falls between the request and its answer.
    transport->setHold(true);
    test::ResultRecorder outcome;
    client->fetchMicropubDestinationsWithToken(requestOwner, kDestinationsToken,
                                               outcome.completion());
    client->resetAccountState();
    transport->release();
    mainQueue->runUntilIdle();
    // Sign-out cancelled the request; its caller still hears so.
    EXPECT_EQ(outcome.calls(), 1);
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->code, G_IO_ERROR_CANCELLED);
    // The held answer was a valid list with status 200; had it been handled, this file would exist
    // and show the old account's destination.
    EXPECT_FALSE(std::filesystem::exists(destinationsFile()));
}

} // namespace
} // namespace vl
