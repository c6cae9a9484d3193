#pragma once

#include "standin/ServiceState.h"

#include <string>
#include <vector>

namespace vl::standin {

// The demo account's content. The same base URL and moment give the same state, so tests
// can rely on counts and order; every date lies before the given moment.
inline constexpr int kSeedFeedCount = 12;
inline constexpr int kSeedEntryCount = 300;
inline constexpr int kSeedDays = 10;
inline constexpr const char* kDemoUsername = "demo";
inline constexpr const char* kDemoFullName = "Demo Reader";
// A site that offers two feeds, so subscribing to it answers a choice.
inline constexpr const char* kSeedChoiceSiteURL = "https://cinderpath.example/";
// A site with one feed the account does not follow yet.
inline constexpr const char* kSeedSingleFeedSiteURL = "https://wanderlog.example/";

// The sign-in state is left empty; the stand-in keeps its own across seeding.
ServiceState makeSeedState(const std::string& baseURL, TimePoint now);

// A handful of recent entries for a feed followed after the start, so it does not look empty.
std::vector<Entry> entriesForNewFeed(ServiceState& state, const Subscription& subscription,
                                     int count);

// Where the stand-in serves its images and sounds, below its base URL.
std::string siteIconPath(int64_t feedID);        // "/images/icons/101.png"
std::string avatarPath(const std::string& name); // "/images/avatars/demo.png"
std::string photoPath(int number);               // "/images/photos/3.png"
std::string episodePath(int episode);            // "/media/episode-3.wav", "episode-2.mp3"

} // namespace vl::standin
