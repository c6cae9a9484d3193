/*
 * Replaces an account's entries with generated ones, drawing text, links, feeds and flags from a
 * single seeded generator. That generator is passed by reference through the helpers, and each
 * draw advances its state, so adding, removing or moving a draw changes everything generated after
 * it. The entries are collected in a local list and handed to the state in one call at the end.
 */
#include "standin/LargeAccount.h"

#include <array>
#include <cstdint>
#include <string>

namespace vl::standin {

namespace {

// Unsigned arithmetic wraps on overflow, so the sequence depends on the seed alone.
class Random
{
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. The bound must be above zero, or the remainder divides by zero.
    int below(int bound) { return static_cast<int>(next() % static_cast<uint64_t>(bound)); }

private:
    uint64_t m_state;
};

constexpr std::array<const char*, 24> kWords = {
    "harbour", "lantern", "quietly", "morning", "river",   "notebook", "garden",  "signal",
    "weather", "kitchen", "letters", "distant", "window",  "station",  "autumn",  "library",
    "compile", "journey", "measure", "balance", "orchard", "thread",   "circuit", "meadow",
};

std::string sentence(Random& random)
{
    std::string text;
    // Gives 8 to 21 words.
    const int words = 8 + random.below(14);
    for (int i = 0; i < words; ++i) {
        std::string word =
            kWords[static_cast<size_t>(random.below(static_cast<int>(kWords.size())))];
        if (i == 0) {
            // Works only while each word in the table starts with a lower-case ASCII letter.
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        } else {
            text.push_back(' ');
        }
        text += word;
    }
    return text + ".";
}

// Two to nine paragraphs, now and then a link or a quote: 1 to 6 KB.
std::string articleHTML(Random& random, const std::string& siteURL)
{
    std::string html;
    const int paragraphs = 2 + random.below(8);
    for (int p = 0; p < paragraphs; ++p) {
        const bool quoted = random.below(6) == 0;
        html += quoted ? "<blockquote><p>" : "<p>";
        const int sentences = 2 + random.below(5);
        for (int s = 0; s < sentences; ++s) {
            if (s > 0) {
                html.push_back(' ');
            }
            html += sentence(random);
        }
        if (random.below(4) == 0) {
            // The path is appended directly, so siteURL has to end in a slash.
            html += " <a href=\"" + siteURL + "notes/" + std::to_string(random.below(9000)) +
                    ".html\">More here</a>.";
        }
        html += quoted ? "</p></blockquote>\n" : "</p>\n";
    }
    return html;
}

} // namespace

void seedLargeAccount(ServiceState& state, TimePoint now, int entryCount, std::chrono::seconds span)
{
    // The count is part of the seed, so a smaller account is not simply the start of a larger one.
    Random random(0xb16acc0u + static_cast<uint64_t>(entryCount));
    state.entries.clear();
    state.unreadEntryIDs.clear();
    state.starredEntryIDs.clear();
    // Comes after the clearing, so these cases leave the account empty. It also protects the
    // division by entryCount and the draw among the subscriptions below.
    if (state.subscriptions.empty() || entryCount <= 0) {
        return;
    }
    // Whole seconds, rounded down: 30 days over 1,000 entries gives 2,592. A span with fewer
    // seconds than entries gives 0, and all entries then share one date.
    const auto step = span / entryCount;
    int64_t id = state.nextEntryID;
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(entryCount));
    for (int i = 0; i < entryCount; ++i) {
        const Subscription& feed = state.subscriptions[static_cast<size_t>(
            random.below(static_cast<int>(state.subscriptions.size())))];
        const std::string site = feed.siteURL.empty() ? "https://feed.example/" : feed.siteURL;
        Entry entry;
        entry.id = id;
        // Ids rise by 1 to 3 while dates fall, so the newest entry has the lowest id and the
        // numbering has gaps.
        id += 1 + random.below(3);
        entry.feedID = feed.feedID;
        if (random.below(5) != 0) {
            entry.title = sentence(random);
        }
        entry.url = site + "posts/" + std::to_string(entry.id) + ".html";
        entry.author = feed.title;
        entry.contentHTML = articleHTML(random, site);
        entry.summary = sentence(random) + " " + sentence(random);
        // The newest entry is 90 seconds old, and with a step of 2,592 the next is 2,682 seconds
        // old. The 45 seconds added for createdAt therefore still leave it in the past.
        entry.published = std::chrono::time_point_cast<std::chrono::seconds>(
            now - std::chrono::seconds(90) - step * i);
        entry.createdAt = entry.published + std::chrono::seconds(45);
        if (random.below(20) == 0) {
            entry.enclosure = Enclosure{site + "media/" + std::to_string(entry.id) + ".mp3",
                                        "audio/mpeg", 20'000'000 + random.below(40'000'000),
                                        std::to_string(20 + random.below(60)) + ":00"};
        }
        // Unread and starred are separate draws, so an entry can be both.
        if (random.below(3) == 0) {
            state.unreadEntryIDs.insert(entry.id);
        }
        if (random.below(40) == 0) {
            state.starredEntryIDs.insert(entry.id);
        }
        entries.push_back(std::move(entry));
    }
    // The next id lands 1,001 to 1,003 above the last one used here.
    state.nextEntryID = id + 1000;
    state.addEntries(std::move(entries));
}

} // namespace vl::standin
