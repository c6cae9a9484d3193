#include "platform/Files.h"
#include "platform/Url.h"
#include "standin/LoopbackClient.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace vl::standin {
namespace {

using std::chrono::hours;
using test::LoopbackClient;
using test::Reply;

// Two runs of the stand-in over one state file, the second two days later.
class StateFileTest : public ::testing::Test
{
protected:
    // Both runs get the same path and differ in the seed time alone, so any difference between
    // them comes from the clock or from the file.
    StandIn::Options optionsAt(TimePoint seedTime) const
    {
        StandIn::Options options;
        options.seedTime = seedTime;
        options.stateFile = (dir.path() / "account.json").string();
        return options;
    }

    // Drops the order and the dates, which differ between runs, and keeps what must not.
    std::set<int64_t> entryIDs(const ServiceState& state) const
    {
        std::set<int64_t> ids;
        for (const Entry& entry : state.entries) {
            ids.insert(entry.id);
        }
        return ids;
    }

    test::TempDir dir;
    LoopbackClient client;
    // Cut to whole seconds. It must stay above secondRun, because members are initialised in the
    // order of their declaration and secondRun is computed from it.
    const TimePoint firstRun = std::chrono::time_point_cast<std::chrono::seconds>(Clock::now());
    const TimePoint secondRun = firstRun + hours(48);
};

TEST_F(StateFileTest, WhatTheUserChangedOutlivesTheStandInAndTheSeedFollowsTheClock)
{
    StandIn first(optionsAt(firstRun));
    ASSERT_TRUE(first.start().ok());
    const std::string token = first.demoToken();
    // A reference to the live state, which the requests below change; whatever is needed later is
    // therefore copied out first.
    const ServiceState& seeded = first.state();
    const int64_t readID = *seeded.unreadEntryIDs.begin();
    // An entry without a star, so that the POST below makes a real change for the file to keep.
    int64_t unstarredID = 0;
    for (const Entry& entry : seeded.entries) {
        if (!seeded.starredEntryIDs.count(entry.id)) {
            unstarredID = entry.id;
            break;
        }
    }
    // Two different subscriptions, so that the renaming and the removal can be checked
    // independently.
    const Subscription renamed = seeded.subscriptions[1];
    const Subscription dropped = seeded.subscriptions[2];
    const std::set<int64_t> seedIDs = entryIDs(seeded);

    // Integer division accepts the whole 2xx class: 200 and 204 give 2, 302 gives 3.
    auto ok = [](const Reply& reply) { return reply.status / 100 == 2; };
    ASSERT_TRUE(ok(client.sendJSON("DELETE", first.url("/feeds/v2/unread_entries.json"), token,
                                   {{"unread_entries", {readID}}})));
    ASSERT_TRUE(ok(client.sendJSON("POST", first.url("/feeds/v2/starred_entries.json"), token,
                                   {{"starred_entries", {unstarredID}}})));
    ASSERT_TRUE(ok(client.sendJSON(
        "PATCH", first.url("/feeds/v2/subscriptions/" + std::to_string(renamed.id) + ".json"),
        token, {{"title", "Morning Reading"}})));
    ASSERT_TRUE(ok(client.send(
        "DELETE", first.url("/feeds/v2/subscriptions/" + std::to_string(dropped.id) + ".json"),
        {{"Authorization", "Bearer " + token}})));
    Reply followed = client.sendJSON("POST", first.url("/feeds/v2/subscriptions.json"), token,
                                     {{"feed_url", kSeedSingleFeedSiteURL}});
    ASSERT_EQ(followed.status, 201);
    const int64_t newFeedID = followed.json().at("feed_id").get<int64_t>();
    // The highlight goes on the entry that was marked as read. The escaped space is decoded, so
    // the text is ten characters long, which fits the range from 3 to 13.
    ASSERT_TRUE(
        ok(client.send("POST", first.url("/feeds/" + std::to_string(readID) + "/highlights"),
                       {{"Authorization", "Bearer " + token}}, "text=kept%20words&start=3&end=13",
                       "application/x-www-form-urlencoded")));
    Reply posted =
        client.send("POST", first.url("/micropub"), {{"Authorization", "Bearer " + token}},
                    "h=entry&content=Still%20here", "application/x-www-form-urlencoded");
    ASSERT_EQ(posted.status, 201) << posted.body;
    // The first of the demo account's own posts that start a conversation.
    const std::string rootPostID = "5100001";
    ASSERT_EQ(client
                  .send("POST", first.url("/posts/reply"), {{"Authorization", "Bearer " + token}},
                        "id=" + rootPostID + "&content=Back%20again",
                        "application/x-www-form-urlencoded")
                  .status,
              201);
    // A full copy, made after the last change and before the stop; it is what the second run is
    // measured against.
    const ServiceState before = first.state();
    first.stop();

    StandIn second(optionsAt(secondRun));
    ASSERT_TRUE(second.start().ok());
    const ServiceState& after = second.state();

    // The seed is made again from the new moment, with the same entries.
    std::set<int64_t> afterIDs = entryIDs(after);
    // Checks for inclusion and not equality, since the feed followed in the first run adds entries
    // of its own.
    for (int64_t id : seedIDs) {
        EXPECT_TRUE(afterIDs.count(id)) << id;
    }
    // The first entry in the list that does not belong to the added feed, whose dates are not
    // under test here.
    const Entry* newestSeed = nullptr;
    for (const Entry& entry : after.entries) {
        if (entry.feedID != newFeedID) {
            newestSeed = &entry;
            break;
        }
    }
    ASSERT_NE(newestSeed, nullptr);
    // Seed entries dated from the first run would be at least 48 hours old by now, so a date
    // within the last 12 hours shows that the seed was made anew.
    EXPECT_GT(newestSeed->published, secondRun - hours(12));
    EXPECT_LE(newestSeed->published, secondRun);

    // And everything the user did is back.
    EXPECT_FALSE(after.unreadEntryIDs.count(readID));
    EXPECT_TRUE(after.starredEntryIDs.count(unstarredID));
    // Whole sets are compared, which also catches ids that the restart added or lost beyond the
    // two changed by hand.
    EXPECT_EQ(after.unreadEntryIDs, before.unreadEntryIDs);
    EXPECT_EQ(after.starredEntryIDs, before.starredEntryIDs);
    // Fatal, because the loop indexes both lists by the same position; the order of the
    // subscriptions must survive too.
    ASSERT_EQ(after.subscriptions.size(), before.subscriptions.size());
    for (size_t i = 0; i < after.subscriptions.size(); ++i) {
        EXPECT_EQ(after.subscriptions[i].id, before.subscriptions[i].id);
        EXPECT_EQ(after.subscriptions[i].title, before.subscriptions[i].title);
        EXPECT_EQ(after.subscriptions[i].feedURL, before.subscriptions[i].feedURL);
    }
    // Entries of the dropped feed are still in the state and merely hidden, so the check asks for
    // visibility and not for absence.
    EXPECT_FALSE(after.isVisible(
        std::find_if(after.entries.begin(), after.entries.end(), [&](const Entry& e) {
            return e.feedID == dropped.feedID;
        })->id));
    LoopbackClient reader;
    // The token was read from the first run and is presented to the second, as a client that
    // stayed signed in would do.
    Reply newFeedEntries =
        reader.get(second.url("/v2/feeds/" + std::to_string(newFeedID) + "/entries.json"), token);
    EXPECT_FALSE(newFeedEntries.json().empty()) << newFeedEntries.body;
    Reply highlights =
        reader.get(second.url("/feeds/" + std::to_string(readID) + "/highlights"), token);
    ASSERT_EQ(highlights.status, 200);
    ASSERT_EQ(highlights.json().at("items").size(), 1u);
    EXPECT_EQ(highlights.json()["items"][0].value("content_text", ""), "kept words");
    ASSERT_EQ(after.micropubPosts.at(kDemoUsername).size(), 1u);
    EXPECT_EQ(after.micropubPosts.at(kDemoUsername)[0].content, "Still here");
    // The post keeps the exact address that was handed out when it was made, so links stored by a
    // client still match.
    EXPECT_EQ(after.micropubPosts.at(kDemoUsername)[0].url, posted.header("location"));

    // Built on the second run's own base URL, because that is where the conversation is now looked
    // up.
    const std::string rootURL = second.baseURL() + "/demo/" + rootPostID;
    Reply conversation = reader.get(second.url(
        "/conversation.js?url=" + platform::Url::encodeQueryComponent(rootURL).value_or("") +
        "&format=jsonfeed"));
    ASSERT_EQ(conversation.status, 200) << conversation.body;
    ASSERT_FALSE(conversation.json().at("items").empty());
    // The reply is expected last, after whatever the seed already has in this conversation.
    EXPECT_EQ(conversation.json()["items"].back().value("content_text", ""), "Back again");

    // Identifiers made later do not collide with those of the first run.
    Reply again =
        reader.send("POST", second.url("/micropub"), {{"Authorization", "Bearer " + token}},
                    "h=entry&content=Again", "application/x-www-form-urlencoded");
    EXPECT_NE(again.header("location"), posted.header("location"));
}

TEST_F(StateFileTest, AnUnreadableStateFileStopsTheStartAndIsLeftAsItWas)
{
    const std::filesystem::path path = optionsAt(firstRun).stateFile;
    for (const std::string bytes :
         {"{not json", "[]", R"({"format": 1, "unread": "x"})", R"({"format": 99})"}) {
        ASSERT_TRUE(platform::writeFileAtomically(path, bytes));
        StandIn standIn(optionsAt(firstRun));
        auto started = standIn.start();
        EXPECT_FALSE(started.ok()) << bytes;
        if (!started.ok()) {
            EXPECT_NE(started.error().message.find(path.string()), std::string::npos)
                << started.error().message;
        }
        EXPECT_FALSE(standIn.isRunning()) << bytes;
        // Compared byte for byte: starting with an empty account and writing it out would destroy
        // what the file still holds.
        EXPECT_EQ(platform::readFile(path).value_or(""), bytes);
    }
}

} // namespace
} // namespace vl::standin
