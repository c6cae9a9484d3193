#include "standin/HostileCases.h"

#include "standin/Media.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <vector>

namespace vl::standin {

namespace {

constexpr int kHostileHighlightCount = 50'000;
constexpr int kHostileBookmarkCount = 250'000;
constexpr int kHostileReplyCount = 100'000;
constexpr int kHostileFeedChoiceCount = 50'000;
constexpr int kHostileSubscriptionCount = 50'000;
// 3,000 frames of one pixel on a canvas of 3,400 x 3,400: some twenty kilobytes.
constexpr int kAnimationSide = 3'400;
constexpr int kAnimationFrames = 3'000;
constexpr int kHugeImageSide = 20'000;
// 40 megapixels with an alpha channel: the most a photo window takes.
constexpr int kLargePhotoWidth = 8'000;
constexpr int kLargePhotoHeight = 5'000;

// Starts every prepared body as a 200 answer; a caller that needs another status changes it
// afterwards, as addFeedChoices does. The arguments are taken by value so that a large temporary
// body is moved, not copied.
Override canned(std::string contentType, std::string body)
{
    Override answer;
    answer.status = 200;
    answer.contentType = std::move(contentType);
    answer.body = std::move(body);
    return answer;
}

// The account's entries in turn, so every record points at an entry the program knows.
std::vector<const Entry*> entriesToPointAt(const StandIn& standIn)
{
    std::vector<const Entry*> entries = standIn.state().visibleEntries();
    // The null placeholder keeps the list from being empty, because addHighlights takes an index
    // modulo its size and would otherwise divide by zero. The caller must therefore test each
    // pointer.
    if (entries.empty()) {
        entries.push_back(nullptr);
    }
    return entries;
}

void addHighlights(StandIn& standIn)
{
    const auto entries = entriesToPointAt(standIn);
    const TimePoint newest = standIn.state().seededAt;
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < kHostileHighlightCount; ++i) {
        // Wraps round when there are more highlights than entries: with 120 entries, highlight 125
        // points at entry 5.
        const Entry* entry = entries[static_cast<std::size_t>(i) % entries.size()];
        // Ids run from 500,000 to 549,999 while dates step back one second each, so the list is
        // newest first and spans just under 14 hours. Without an entry the title and address are
        // blank and the entry id is 1.
        items.push_back({{"id", std::to_string(500'000 + i)},
                         {"content_text", "highlighted text number " + std::to_string(i)},
                         {"date_published", isoDate(newest - std::chrono::seconds(i))},
                         {"title", entry ? entry->title.value_or("") : ""},
                         {"url", entry ? entry->url : ""},
                         {"_ostrel",
                          {{"entry_id", entry ? entry->id : 1},
                           {"selection_start", 0},
                           {"selection_end", 10}}}});
    }
    standIn.setOverride(
        "GET", "/feeds/highlights",
        canned("application/json", nlohmann::json{{"version", "https://jsonfeed.org/version/1.1"},
                                                  {"title", "Highlights"},
                                                  {"items", std::move(items)}}
                                       .dump()));
}

void addBookmarks(StandIn& standIn)
{
    const TimePoint newest = standIn.state().seededAt;
    const std::string base = standIn.state().baseURL;
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < kHostileBookmarkCount; ++i) {
        // The index makes each address different, so no two bookmarks share one. The 250,000
        // records, a second apart, reach back nearly three days.
        const std::string url = base + "/bookmarked/" + std::to_string(i);
        items.push_back({{"id", std::to_string(900'000'000 + i)},
                         {"url", url},
                         {"content_html", "<p>Bookmark " + std::to_string(i) + "</p>"},
                         {"date_published", isoDate(newest - std::chrono::seconds(i))},
                         {"author", {{"name", "Someone"}, {"url", base}}},
                         {"_ostrel", {{"is_bookmark", true}}}});
    }
    standIn.setOverride(
        "GET", "/posts/bookmarks",
        canned("application/json", nlohmann::json{{"version", "https://jsonfeed.org/version/1.1"},
                                                  {"title", "Bookmarks"},
                                                  {"items", std::move(items)}}
                                       .dump()));
}

// Every post's conversation holds the same 100,000 replies, each mentioning the account, and
// the mentions list holds them all.
void addLongConversation(StandIn& standIn)
{
    const TimePoint newest = standIn.state().seededAt;
    const std::string base = standIn.state().baseURL;
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < kHostileReplyCount; ++i) {
        // The replies cycle through 500 authors with 200 replies each: reply 1,234 comes from
        // replier234. The name, site and avatar all follow from that number, so one author looks
        // the same throughout.
        const std::string username = "replier" + std::to_string(i % 500);
        std::string site = base;
        site.append("/").append(username);
        // The text itself names the account, in agreement with the is_mention flag set below.
        std::string text = "@";
        text.append(kDemoUsername).append(" reply number ").append(std::to_string(i));
        items.push_back({{"id", std::to_string(700'000'000 + i)},
                         {"url", site + "/" + std::to_string(700'000'000 + i)},
                         {"content_html", "<p>" + text + "</p>"},
                         {"content_text", text},
                         {"date_published", isoDate(newest - std::chrono::seconds(i))},
                         {"author",
                          {{"name", "Replier " + std::to_string(i % 500)},
                           {"url", site},
                           {"avatar", base + avatarPath(username)},
                           {"_ostrel", {{"username", username}}}}},
                         {"_ostrel", {{"is_mention", true}}}});
    }
    // Copies the items on each call, because both feeds need them; moving them would leave the
    // second feed without any.
    const auto feed = [&](const char* title) {
        return nlohmann::json{{"version", "https://jsonfeed.org/version/1.1"},
                              {"title", title},
                              {"home_page_url", base + "/" + kDemoUsername + "/1"},
                              {"items", items}}
            .dump();
    };
    standIn.setOverride("GET", "/conversation.js",
                        canned("application/json", feed("Conversation")));
    standIn.setOverride("GET", "/posts/mentions",
                        canned("application/feed+json", feed("Mentions")));
}

// Any new feed's address is a site that offers 50,000 feeds to choose from.
void addFeedChoices(StandIn& standIn)
{
    const std::string base = standIn.state().baseURL;
    nlohmann::json choices = nlohmann::json::array();
    for (int i = 0; i < kHostileFeedChoiceCount; ++i) {
        choices.push_back({{"feed_url", base + "/choices/" + std::to_string(i) + "/feed.xml"},
                           {"title", "Choice " + std::to_string(i)},
                           {"site_url", base + "/choices/" + std::to_string(i)},
                           {"type", "application/rss+xml"}});
    }
    Override answer = canned("application/json", choices.dump());
    // Replaces the 200 from canned with 300, Multiple Choices, which marks the body as a list to
    // pick from and not as a new subscription.
    answer.status = 300;
    standIn.setOverride("POST", "/feeds/v2/subscriptions.json", std::move(answer));
}

// The account follows 50,000 feeds more, each with an avatar of its own.
void addSubscriptions(StandIn& standIn)
{
    const ServiceState& state = standIn.state();
    const std::string base = state.baseURL;
    nlohmann::json records = nlohmann::json::array();
    // The override replaces the route's whole answer, so the real subscriptions have to be written
    // out first or they would vanish from the list.
    for (const auto& subscription : state.subscriptions) {
        records.push_back(state.subscriptionJSON(subscription));
    }
    for (int i = 0; i < kHostileSubscriptionCount; ++i) {
        const std::string site = base + "/followed/" + std::to_string(i);
        // The record id and feed id share one number, from 800,000 to 849,999. Both must stay
        // clear of the ids the seeded subscriptions use.
        records.push_back({{"id", 800'000 + i},
                           {"created_at", isoDate(state.seededAt, true)},
                           {"feed_id", 800'000 + i},
                           {"title", "Followed feed " + std::to_string(i)},
                           {"feed_url", site + "/feed.xml"},
                           {"site_url", site},
                           {"avatar", base + avatarPath("followed" + std::to_string(i))}});
    }
    standIn.setOverride("GET", "/feeds/v2/subscriptions.json",
                        canned("application/json", records.dump()));
}

// Looks at the start of the route pattern, not at a request's path. Photo routes under
// /images/photos/ match as well.
bool isImageRoute(const std::string& pattern)
{
    return pattern.starts_with("/images/") || pattern.starts_with("/photos/");
}

void makeImagesHuge(StandIn& standIn)
{
    // Encoded once, before the loop, and then copied into each route's answer. At four bytes a
    // pixel the 400 million pixels take 1.6 GB when decoded.
    const std::string png = blackPNG(kHugeImageSide, kHugeImageSide);
    for (const std::string& pattern : standIn.routePatterns("GET")) {
        if (isImageRoute(pattern)) {
            standIn.setOverride("GET", pattern, canned("image/png", png));
        }
    }
}

void makeImagesAnimated(StandIn& standIn)
{
    // One full canvas at four bytes a pixel is about 46 MB, so a reader that kept all 3,000
    // composed frames would need some 139 GB, however small the file is.
    const std::string webp = animatedWebP(kAnimationSide, kAnimationSide, kAnimationFrames);
    for (const std::string& pattern : standIn.routePatterns("GET")) {
        if (isImageRoute(pattern)) {
            standIn.setOverride("GET", pattern, canned("image/webp", webp));
        }
    }
}

void makePhotosLarge(StandIn& standIn)
{
    // A soft gradient, so the picture is a real one and still compresses well.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(kLargePhotoWidth) * kLargePhotoHeight * 4);
    for (int y = 0; y < kLargePhotoHeight; ++y) {
        for (int x = 0; x < kLargePhotoWidth; ++x) {
            // Rows lie one after another with four bytes a pixel: x = 1, y = 2 starts at byte (2 *
            // 8,000 + 1) * 4 = 64,004. The whole buffer is 160 MB.
            uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * kLargePhotoWidth + x) * 4];
            // Dividing by 32 keeps both ramps within a byte, up to 249 across and 156 down. Larger
            // dimensions could wrap and break the gradient.
            pixel[0] = static_cast<uint8_t>(x / 32);
            pixel[1] = static_cast<uint8_t>(y / 32);
            pixel[2] = 128;
            // Fully opaque everywhere, yet the alpha channel is still present in the PNG.
            pixel[3] = 255;
        }
    }
    const std::string png = encodePNG(kLargePhotoWidth, kLargePhotoHeight, 4, pixels);
    for (const std::string& pattern : standIn.routePatterns("GET")) {
        // Narrower than isImageRoute: other pictures under /images/ keep their usual answers.
        if (pattern.starts_with("/images/photos/") || pattern.starts_with("/photos/")) {
            standIn.setOverride("GET", pattern, canned("image/png", png));
        }
    }
}

void makeAnswersEndless(StandIn& standIn)
{
    for (const std::string& pattern : standIn.routePatterns("GET")) {
        // The sign-in pages stay, so the program can still be signed in by hand.
        if (pattern.starts_with("/indieauth/")) {
            continue;
        }
        // No body is prepared here; the flag alone marks the answer and the other fields keep
        // their defaults. Routes for other methods are left as they are.
        Override answer;
        answer.endless = true;
        standIn.setOverride("GET", pattern, answer);
    }
}

} // namespace

// Keep this list in step with the chain in applyHostileCase: a name missing there is refused, and
// one missing here is not listed. The vector is built on the first call and the reference stays
// valid afterwards.
const std::vector<std::string>& hostileCaseNames()
{
    static const std::vector<std::string> names = {"highlights",   "bookmarks",      "conversation",
                                                   "feed-choices", "subscriptions",  "huge-image",
                                                   "large-photo",  "animated-image", "endless"};
    return names;
}

// Names must match exactly, including case. An unknown name returns false before any override has
// been set.
bool applyHostileCase(StandIn& standIn, const std::string& name)
{
    if (name == "highlights") {
        addHighlights(standIn);
    } else if (name == "bookmarks") {
        addBookmarks(standIn);
    } else if (name == "conversation") {
        addLongConversation(standIn);
    } else if (name == "feed-choices") {
        addFeedChoices(standIn);
    } else if (name == "subscriptions") {
        addSubscriptions(standIn);
    } else if (name == "animated-image") {
        makeImagesAnimated(standIn);
    } else if (name == "huge-image") {
        makeImagesHuge(standIn);
    } else if (name == "large-photo") {
        makePhotosLarge(standIn);
    } else if (name == "endless") {
        makeAnswersEndless(standIn);
    } else {
        return false;
    }
    return true;
}

} // namespace vl::standin
