#include "standin/SeedData.h"

#include "platform/Url.h"
#include "standin/Http.h"
#include "standin/Media.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace vl::standin {

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// SplitMix64: small, fast and the same on every platform, unlike the standard distributions.
class Random
{
public:
    // The seed alone decides the whole sequence, so two generators built from the same seed give
    // the same numbers in the same order.
    explicit Random(uint64_t seed) : m_state(seed) {}
    // The state only steps forward by a fixed odd constant, and the shifts and multiplications
    // scramble a copy of it. The additions and multiplications are meant to overflow; on uint64_t
    // they wrap, which the language defines.
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // A number from 0 to bound - 1.
    int below(int bound) { return static_cast<int>(next() % static_cast<uint64_t>(bound)); }
    // below(100) gives 0 to 99, so chance(30) is true for the thirty values 0 to 29, chance(0) is
    // never true and chance(100) always is. It uses up one draw whatever the answer.
    bool chance(int percent) { return below(100) < percent; }
    // Returns a reference into the given array, so the array has to outlive the result. N must be
    // at least 1, because below divides by its bound.
    template <typename T, size_t N> const T& pick(const std::array<T, N>& items)
    {
        return items[static_cast<size_t>(below(static_cast<int>(N)))];
    }

private:
    uint64_t m_state;
};

// Selects the branch of writeEntry that composes an entry. That switch has no default, so a kind
// added here without a case there would give entries with no title, an empty body and a slug taken
// from the time.
enum class Kind
{
    Essay,
    Code,
    Garden,
    Review,
    Micro,
    Photo,
    Podcast,
    News,
    Weather,
    Recipe,
};

// One row per seeded feed. A row's position in kFeeds decides its subscription ID, feed ID and
// icon path, so moving rows renumbers the feeds.
struct FeedSeed
{
    const char* title;
    const char* host;
    // Appended straight to the host, so it has to begin with a slash.
    const char* feedPath;
    Kind kind;
    // Copied into each seeded entry of the feed as it stands; an empty string gives those entries
    // an empty author.
    const char* author;
    int entryCount;
    IconKey iconKey;
    bool siteWithWWW; // the service passes site addresses on as feeds give them
    // Blanks only the subscription's site address. The entries of such a feed still get links
    // built from the host.
    bool noSiteURL;
};

// Twelve feeds whose entry counts add up to kSeedEntryCount.
constexpr std::array<FeedSeed, kSeedFeedCount> kFeeds = {{
    {"Harbor Light", "harborlight.example", "/feed.xml", Kind::Essay, "Nadia Okafor", 22,
     IconKey::Avatar, false, false},
    {"Field Notes from Elm Street", "elmstreet.example", "/feed.json", Kind::Micro,
     "Theo Lindqvist", 40, IconKey::JSONFeedIcon, false, false},
    {"The Quiet Compiler", "quietcompiler.example", "/index.xml", Kind::Code, "Priya Raman", 24,
     IconKey::Favicon, false, false},
    {"Marisol Vega", "marisol.example", "/feed.json", Kind::Micro, "Marisol Vega", 45,
     IconKey::JSONFeedFavicon, false, false},
    {"Lantern & Ledger", "lanternledger.example", "/podcast.xml", Kind::Podcast, "Jun and Alma", 4,
     IconKey::Icon, false, false},
    {"Small Gardens", "smallgardens.example", "/rss", Kind::Garden, "Ruth Abernathy", 20,
     IconKey::Avatar, true, false},
    {"Tidewater Photos", "tidewater.example", "/photos/feed.json", Kind::Photo, "Kai Moreno", 30,
     IconKey::JSONFeedIcon, false, false},
    {"Brick and Byte", "brickandbyte.example", "/feed/", Kind::News, "", 35, IconKey::None, false,
     false},
    {"Odile Park", "odile.example", "/feed.json", Kind::Micro, "Odile Park", 35,
     IconKey::JSONFeedIcon, false, false},
    {"North Ridge Weather Log", "northridge.example", "/log.atom", Kind::Weather, "", 20,
     IconKey::None, false, true},
    {"Paper Cuts Review", "papercuts.example", "/feed.xml", Kind::Review, "Imogen Hart", 12,
     IconKey::Favicon, false, false},
    {"Slow Kitchen", "slowkitchen.example", "/recipes/feed.xml", Kind::Recipe, "Bashir Haddad", 13,
     IconKey::Avatar, false, false},
}};

// The first ID of each sequence. Feeds and subscriptions count up by one from here in kFeeds
// order, while entry IDs count up in steps of one to three.
constexpr int64_t kFirstFeedID = 101;
constexpr int64_t kFirstSubscriptionID = 9001;
constexpr int64_t kFirstEntryID = 7300001;

// The pools hold plain text that is escaped where it goes into HTML, unless noted otherwise. pick
// and sentences reduce a draw by the pool's size, so adding or removing an item changes which
// items the same seed selects.
constexpr std::array<const char*, 16> kEssayTitles = {
    "On keeping a notebook by the door",
    "The long way round the harbour",
    "What the ferry schedule taught me",
    "Notes on a slow winter",
    "Letters I never sent",
    "A map of small habits",
    "Why I still print photographs",
    "The lighthouse keeper's daughter",
    "Learning to listen to rain",
    "Everything I know about fog",
    "A year of walking before work",
    "Against the tyranny of the inbox",
    "The quiet pleasure of repair",
    "Tide tables and other calendars",
    "Borrowed words",
    "Late trains, good books",
};

constexpr std::array<const char*, 16> kEssaySentences = {
    "The morning started the way most of them do here: grey light, gulls, and the smell of "
    "coffee from the bakery on the corner.",
    "I have been thinking about how much of a day is spent waiting, and how little of that "
    "waiting is wasted.",
    "There is a particular kind of attention that only shows up when you stop trying to be "
    "productive.",
    "My grandmother kept a ledger of the weather for forty years, and I understand her better "
    "every time I open it.",
    "Nobody tells you that the hardest part of a habit is the second week, not the first.",
    "The harbour was full of small boats, each one tied up with a knot somebody was proud of.",
    "I walked home the long way, past the closed cinema and the allotments, and felt lighter "
    "for it.",
    "Some ideas need a whole season before they are ready to be written down.",
    "It turns out that the best conversations happen in kitchens, standing up, just before "
    "everyone leaves.",
    "I keep a list of things that made me curious this week; it is rarely the list I expect.",
    "The library smelled of radiators and old paper, which is to say it smelled like home.",
    "We underestimate how much a place shapes the sentences we write in it.",
    "By the afternoon the fog had lifted, and the far shore looked close enough to touch.",
    "I am trying to write less about what I plan to do and more about what I noticed.",
    "A friend once said that a good walk has no destination, only a turning point.",
    "The notebook is half full now, mostly with questions, which feels like the right ratio.",
};

// Shared by the essay, garden, code and review entries, so a change here shows up in all four
// kinds.
constexpr std::array<const char*, 10> kQuotes = {
    "We do not remember days, we remember moments.",
    "The world is full of obvious things which nobody by any chance ever observes.",
    "Attention is the rarest and purest form of generosity.",
    "A book must be the axe for the frozen sea within us.",
    "Not all those who wander are lost.",
    "Simplicity is prerequisite for reliability.",
    "The garden suggests there might be a place where we can meet nature halfway.",
    "What we observe is not nature itself, but nature exposed to our method of questioning.",
    "Write it down. Write it all down.",
    "Slow is smooth, and smooth is fast.",
};

constexpr std::array<const char*, 14> kCodeTitles = {
    "Notes on error values in C++",
    "A small parser, slowly",
    "Why my build got three times faster",
    "Reading other people's tests",
    "Designing for the unhappy path",
    "The case for boring dependencies",
    "Profiling a hot loop with nothing but patience",
    "Naming things, again",
    "Structured concurrency in practice",
    "What I learned from a flaky test",
    "Small commits, big relief",
    "Caches are promises you have to keep",
    "Undo is a feature, not an afterthought",
    "A tour of my terminal",
};

constexpr std::array<const char*, 12> kCodeSentences = {
    "The bug only showed up when two requests finished in the same millisecond, which is to "
    "say it showed up in production and nowhere else.",
    "I replaced the exception with a returned value and the call sites suddenly told the truth.",
    "Most of the speed-up came from not doing work, rather than from doing work faster.",
    "Tests that read like a story are the ones I still understand a year later.",
    "A cache without an expiry rule is just a slower way to be wrong.",
    "I spent an afternoon deleting code, and the program got better at everything.",
    "The profiler pointed at a function I had never suspected, as it usually does.",
    "Writing the failure case first forces you to decide what failure even means.",
    "Every flag in a function signature is a small confession that it does two things.",
    "The fix was four lines; finding them took two days and a lot of tea.",
    "If the main thread waits on the network, the user waits on you.",
    "A good log line answers the question you will ask at three in the morning.",
};

// These go into the page without escaping, so an ampersand or a less-than sign in a snippet has to
// be written as an entity here, as the first loop does with &amp;.
constexpr std::array<const char*, 6> kCodeSnippets = {
    "auto result = parse(input);\nif (!result) {\n    return result.error();\n}",
    "for (const auto&amp; item : items) {\n    total += item.size();\n}",
    "std::sort(entries.begin(), entries.end(), newestFirst);",
    "if (cache.isFresh(now)) {\n    return cache.value();\n}",
    "const auto started = Clock::now();\nrun();\nreport(Clock::now() - started);",
    "queue.dispatch([weak = weak_from_this()] {\n    if (auto self = weak.lock()) "
    "self->tick();\n});",
};

constexpr std::array<const char*, 12> kGardenTitles = {
    "The tomatoes finally ripened", "Saving seeds from the runner beans",
    "A balcony full of herbs",      "Compost, honestly",
    "First frost, last dahlias",    "Planting garlic in the dark",
    "What the slugs left behind",   "Rain barrels and small victories",
    "The lavender experiment",      "Pruning the old apple tree",
    "Seedlings on the windowsill",  "A bed for the bees",
};

constexpr std::array<const char*, 10> kGardenSentences = {
    "The soil is still warm enough in the afternoons to plant out the last of the seedlings.",
    "I moved the pots closer to the wall, where the bricks hold the day's heat into the night.",
    "Half of gardening is patience and the other half is forgetting you were being patient.",
    "The bees ignored the flowers I planted for them and went straight for the weeds.",
    "A neighbour left a bag of cuttings on the gate with a note that just said good luck.",
    "This year I kept a notebook of what went in where, and I already regret my handwriting.",
    "The rain came at exactly the right time, which almost never happens.",
    "I have learned to let the marigolds do what they like.",
    "Next spring I want to try growing peas up the old ladder.",
    "Mulch, it turns out, solves most of my problems and some of my neighbours' too.",
};

// A chosen title ends up in three places: the entry title, the body text and, through slugFor, the
// bookshop link.
constexpr std::array<const char*, 10> kBooks = {
    "The Salt Road",
    "A Field Guide to Quiet",
    "Northern Lights, Southern Stars",
    "The Cartographer's Apprentice",
    "Small Hours",
    "Letters from the Estuary",
    "The Glass Orchard",
    "Ten Thousand Mornings",
    "An Atlas of Lost Rivers",
    "The Weight of Paper",
};

constexpr std::array<const char*, 8> kReviewSentences = {
    "It is a book that rewards slow reading, preferably with the radio off.",
    "The middle third drags a little, but the ending more than earns the wait.",
    "I finished it on a train and missed my stop, which is the highest praise I can give.",
    "The prose is plain in the best way: nothing gets between you and the story.",
    "Some chapters read like essays and some like letters, and somehow it all holds together.",
    "I underlined more sentences than I have in years.",
    "It made me want to call my sister, which is not something most novels manage.",
    "If you liked last year's quieter literary fiction, this belongs on your list.",
};

constexpr std::array<const char*, 24> kMicroPosts = {
    "Coffee, rain on the window, and a whole free morning. Bliss.",
    "Just finished the crossword without cheating. Tell no one how long it took.",
    "The cat has discovered the new bookshelf and I have lost the bookshelf.",
    "Reminder to self: the bus is not late if you are early.",
    "Today's walk: two herons, one very confident pigeon, zero regrets.",
    "Is there anything better than a library book that still smells new?",
    "Trying out a new notebook. The first page is always the hardest.",
    "Made soup. Made too much soup. Now accepting soup guests.",
    "Fog so thick this morning the harbour just disappeared.",
    "Spent the evening fixing a lamp. It works. I feel unstoppable.",
    "The neighbours' kid is learning the trumpet. We are all learning patience.",
    "Finally cleared my inbox. Going to go stare at a wall for a bit.",
    "Sunset tonight was ridiculous. No photo does it justice, so I did not try.",
    "New favourite word: petrichor.",
    "Reading on the balcony until it got too dark to see the page.",
    "First day of using a paper calendar again. Feels like a small rebellion.",
    "Baked bread. It is flat. It is delicious. Both can be true.",
    "The market had the first strawberries of the season today.",
    "Learning to say no to things I would only half do. Going well so far.",
    "Heard a blackbird singing at midnight. City birds keep odd hours.",
    "Wrote three pages this morning before checking my phone. Small win.",
    "The tram driver waved at every child we passed. Good tram driver.",
    "Rearranged the furniture and now the room feels twice as big.",
    "Found an old letter in a second-hand book. Not mine to read, but I did.",
};

constexpr std::array<const char*, 10> kPhotoCaptions = {
    "Low tide at the north beach this morning.",
    "The old pier, just before the rain came in.",
    "Light through the pines on the ridge path.",
    "Boats waiting for the weather to turn.",
    "Morning mist over the estuary.",
    "The last ferry of the day.",
    "Dunes and long shadows.",
    "A quiet corner of the harbour wall.",
    "Clouds stacking up over the bay.",
    "First light on the salt marsh.",
};

// Taken by position rather than by a draw, so the first episode always has the first title.
constexpr std::array<const char*, 4> kEpisodeTitles = {
    "The Price of a Good Notebook",
    "Ledgers, Lists and the Art of Keeping Track",
    "Lanterns in the Fog",
    "Counting What Counts",
};

constexpr std::array<const char*, 12> kNewsTitles = {
    "A new release of the Lumen editor brings split panes",
    "Open hardware keyboards keep getting better",
    "City council approves fibre for the old town",
    "Three small tools that changed how I back up",
    "The return of the pocket computer",
    "Why the browser is the new operating system, again",
    "A closer look at the repairable laptop",
    "E-ink tablets grow up",
    "The quiet success of community mesh networks",
    "Batteries, explained without the hype",
    "What happened to the personal web page?",
    "The week in small software",
};

constexpr std::array<const char*, 8> kNewsSentences = {
    "The update is available now and installs over the previous version without fuss.",
    "Early reviews praise the battery life and grumble, as always, about the price.",
    "Several readers wrote in to say they have been running it for a week without trouble.",
    "The project's maintainers say the next release will focus on accessibility.",
    "It is a small change on paper, but it removes one of the most common complaints.",
    "Prices start lower than expected, which may be the real story here.",
    "The documentation has been rewritten from scratch and it shows.",
    "Whether it catches on will depend on the people who build things with it.",
};

constexpr std::array<const char*, 8> kWeatherConditions = {
    "Clear and cold",       "Overcast, light drizzle", "Fog lifting by noon",
    "Bright with gusts",    "Rain, heavy at times",    "Sunny spells",
    "Hard frost overnight", "Warm and still",
};

constexpr std::array<const char*, 10> kRecipes = {
    "Slow-roasted tomato soup",   "Barley and mushroom stew", "Lemon and thyme roast chicken",
    "A very simple dal",          "Overnight oat bread",      "Braised leeks with mustard",
    "Pear and ginger crumble",    "Chickpeas with spinach",   "Baked rice with saffron",
    "Winter vegetable tray bake",
};

constexpr std::array<const char*, 10> kIngredients = {
    "2 onions, finely sliced",    "4 cloves of garlic",        "1 tin of chopped tomatoes",
    "A handful of fresh thyme",   "500 g of potatoes",         "1 litre of vegetable stock",
    "2 tablespoons of olive oil", "1 teaspoon of cumin seeds", "A pinch of chilli flakes",
    "Salt and black pepper",
};

// Used in full and in this order for each recipe, and inserted without escaping, so the text must
// not contain raw markup characters.
constexpr std::array<const char*, 6> kSteps = {
    "Warm the oil in a heavy pan and soften the onions slowly, about fifteen minutes.",
    "Add the garlic and spices and stir until everything smells wonderful.",
    "Pour in the liquid, bring to a gentle simmer and leave it alone for a while.",
    "Taste, season, and taste again; this is the most important step.",
    "Let it rest for ten minutes before serving, if you can wait that long.",
    "Serve with good bread and a glass of something you like.",
};

// Wraps the text without escaping it, because callers pass in links and other markup. Plain text
// has to go through escapeHTML first.
std::string paragraph(const std::string& text)
{
    return "<p>" + text + "</p>";
}

// Joins count sentences from the pool with single spaces, escaping each one. A single draw picks
// the start and the rest follow at a stride of three, wrapping at the end.
template <size_t N>
std::string sentences(Random& random, const std::array<const char*, N>& pool, int count)
{
    std::string text;
    int start = random.below(static_cast<int>(N));
    for (int i = 0; i < count; ++i) {
        if (!text.empty()) {
            text += ' ';
        }
        // With 16 sentences and a start of 15, three sentences come from positions 15, 2 and 5.
        // Where the pool size is a multiple of three, the stride comes back to its start early: a
        // pool of 12 has only four different sentences to give per call.
        text += escapeHTML(pool[static_cast<size_t>((start + i * 3) % static_cast<int>(N))]);
    }
    return text;
}

// Keeps ASCII letters and digits, lowers the case, and turns each run of other bytes into one
// hyphen. "Compost, honestly" becomes "compost-honestly": the comma adds the hyphen and the space
// after it adds nothing. A title without letters or digits gives an empty slug.
std::string slugFor(const std::string& title)
{
    std::string slug;
    for (char c : title) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug += c;
        } else if (c >= 'A' && c <= 'Z') {
            // Plain arithmetic instead of tolower, so the result doesn't depend on the locale.
            slug += static_cast<char>(c - 'A' + 'a');
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    // Drops the hyphen left by closing punctuation, as in "What happened to the personal web
    // page?". A leading hyphen can't occur, since none is added while the slug is empty.
    while (!slug.empty() && slug.back() == '-') {
        slug.pop_back();
    }
    return slug;
}

// The day in UTC, so the path of an entry's address doesn't shift with the time zone of the
// machine.
std::string datePath(TimePoint time)
{
    std::time_t stamp = Clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&stamp, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y/%m/%d", &parts);
    return buffer;
}

// Six digits for the UTC time of day, such as 090507 for seven seconds past 09:05. It stands in
// for a title in the address, and together with datePath it pins an entry down to the second.
std::string timeSlug(TimePoint time)
{
    std::time_t stamp = Clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&stamp, &parts);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H%M%S", &parts);
    return buffer;
}

// Turns the generated HTML into plain text for summaries. It is a simple scan for angle brackets,
// not a parser, and relies on attribute values having theirs escaped.
std::string stripTags(const std::string& html)
{
    std::string text;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') {
            inTag = true;
        } else if (c == '>') {
            // The end of a tag counts as a word break, so "<p>a</p><p>b</p>" gives "a b" and not
            // "ab". Nothing is added at the very start or after an existing space.
            inTag = false;
            if (!text.empty() && text.back() != ' ') {
                text += ' ';
            }
        } else if (!inTag) {
            text += c;
        }
    }
    // Entities in the seed text are only &amp; and &#39;, so two replacements cover them.
    for (const auto& [entity, plain] :
         {std::pair<std::string, std::string>{"&amp;", "&"}, {"&#39;", "'"}, {"&quot;", "\""}}) {
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at)) {
            text.replace(at, entity.size(), plain);
            // Continuing after the inserted text keeps a fresh ampersand from being read as the
            // start of another entity in the same pass: "&amp;amp;" becomes "&amp;" and stays that
            // way.
            at += plain.size();
        }
    }
    // The last closing tag has usually left a space behind.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Text of up to 240 bytes is returned whole. Longer text is cut at a word boundary and gets three
// dots, so a summary is never longer than 243 bytes.
std::string summaryFrom(const std::string& html)
{
    std::string text = stripTags(html);
    if (text.size() <= 240) {
        return text;
    }
    // Looks backwards from position 240 for a space, and the cut leaves that space out. Only if
    // there is none does the text break in the middle of a word, at exactly 240 bytes.
    size_t cut = text.rfind(' ', 240);
    return text.substr(0, cut == std::string::npos ? 240 : cut) + "...";
}

// With throughProxy the complete photo address, scheme and host included, is encoded into a single
// path segment below /photos/1200x/, so its own slashes don't split the path. Without it the image
// points straight at photoPath. Both forms stay on baseURL.
std::string imageTag(const std::string& baseURL, int number, const std::string& alt,
                     bool throughProxy)
{
    std::string source = baseURL + photoPath(number);
    if (throughProxy) {
        source = baseURL + "/photos/1200x/" + *platform::Url::encodePathSegment(source);
    }
    return "<p><img src=\"" + escapeHTML(source) + "\" width=\"800\" height=\"500\" alt=\"" +
           escapeHTML(alt) + "\"></p>";
}

// What writeEntry hands back. The callers add the ID, the dates and the full address, because
// those depend on where the entry goes.
struct Written
{
    // Unset means the entry has no title at all, while an empty string is a title that is present
    // but blank. Both lead to a slug made from the time.
    std::optional<std::string> title;
    std::string html;
    // Only the last part of the address. The callers put the site address and datePath before it
    // and .html after it.
    std::string slug;
    // Set for podcast entries only.
    std::optional<Enclosure> enclosure;
};

// Composes one entry in the style of the feed's kind. Title, body and enclosure come from the
// switch, and the slug is worked out afterwards because it depends on the final title. siteURL has
// to end in a slash, since paths are appended to it directly. The number of draws differs from
// kind to kind and often from entry to entry.
Written writeEntry(Random& random, const FeedSeed& feed, const std::string& siteURL,
                   const std::string& baseURL, int indexInFeed, TimePoint published)
{
    Written w;
    std::string link = siteURL + "archive/";
    switch (feed.kind) {
    case Kind::Essay:
    // Both kinds share one layout and differ in their pools, in sentence counts and in how often a
    // photo appears.
    case Kind::Garden: {
        bool garden = feed.kind == Kind::Garden;
        w.title = garden ? random.pick(kGardenTitles) : random.pick(kEssayTitles);
        // Two to four paragraphs. There is always a second one, so each of these entries contains
        // the two links added there.
        int paragraphs = 2 + random.below(3);
        for (int i = 0; i < paragraphs; ++i) {
            std::string text = garden ? sentences(random, kGardenSentences, 2 + random.below(2))
                                      : sentences(random, kEssaySentences, 2 + random.below(3));
            if (i == 1) {
                text += " I wrote about this <a href=\"" + escapeHTML(link) +
                        "\">in an earlier post</a>, and a reader sent me <a "
                        "href=\"https://letters.example/notes\">a lovely reply</a>.";
            }
            w.html += paragraph(text);
            // A photo can only follow the first paragraph, at 60 percent for gardens and 30 for
            // essays.
            if (i == 0 && random.chance(garden ? 60 : 30)) {
                w.html += imageTag(baseURL, random.below(24), "A photo from the post", false);
            }
            if (i == 1 && random.chance(45)) {
                w.html +=
                    "<blockquote><p>" + escapeHTML(random.pick(kQuotes)) + "</p></blockquote>";
            }
        }
        break;
    }
    case Kind::Code: {
        w.title = random.pick(kCodeTitles);
        w.html += paragraph(sentences(random, kCodeSentences, 2));
        w.html += "<pre><code>" + std::string(random.pick(kCodeSnippets)) + "</code></pre>";
        w.html += paragraph(sentences(random, kCodeSentences, 2) +
                            " The full example is <a href=\"https://code.example/" +
                            slugFor(*w.title) + "\">in the repository</a>.");
        if (random.chance(40)) {
            w.html += "<blockquote><p>" + escapeHTML(random.pick(kQuotes)) + "</p></blockquote>";
        }
        break;
    }
    case Kind::Review: {
        // Kept as plain text in its own variable, since the title needs it unescaped, the body
        // escaped and the link as a slug.
        std::string book = random.pick(kBooks);
        w.title = "Review: " + book;
        w.html += paragraph("I picked up <em>" + escapeHTML(book) + "</em> on a friend's advice. " +
                            sentences(random, kReviewSentences, 2));
        w.html += "<blockquote><p>" + escapeHTML(random.pick(kQuotes)) + "</p></blockquote>";
        w.html += paragraph(sentences(random, kReviewSentences, 2) +
                            " You can find it at <a href=\"https://bookshop.example/" +
                            slugFor(book) + "\">your local bookshop</a>.");
        break;
    }
    case Kind::Micro: {
        w.html = paragraph(escapeHTML(random.pick(kMicroPosts)));
        // Replaces the post just written with a newly drawn one that mentions two accounts,
        // instead of adding to it. The photo check comes afterwards so that it can follow either
        // form.
        if (random.chance(15)) {
            w.html = paragraph(escapeHTML(random.pick(kMicroPosts)) + " Via <a href=\"" +
                               escapeHTML(siteURL) + "\">@" + feed.host +
                               "</a> and <a href=\"https://odile.example/\">@odile</a>.");
        }
        if (random.chance(12)) {
            w.html += imageTag(baseURL, random.below(24), "Photo", true);
        }
        // Some microblog feeds give a title that repeats the text; most give none.
        if (random.chance(10)) {
            // A blank title rather than an unset one, so that both cases occur among the microblog
            // entries.
            w.title = "";
        }
        break;
    }
    case Kind::Photo: {
        // Has no title, so its slug comes from the time. The caption serves as both the alt text
        // and the visible line below the photo.
        std::string caption = random.pick(kPhotoCaptions);
        // Every third photo is a large one, to zoom into.
        const int number =
            indexInFeed % 3 == 0 ? kFirstLargePhoto + indexInFeed / 3 % 8 : indexInFeed % 24;
        // Entries 0, 3 and 6 take the first three large photos, and after eight the large ones
        // start over, so entry 24 has the same one as entry 0. The others use their own position
        // modulo 24: entry 25 shows photo 1.
        w.html = imageTag(baseURL, number, caption, true) + paragraph(escapeHTML(caption));
        break;
    }
    case Kind::Podcast: {
        // Episodes are numbered from 1 while the index starts at 0. The address, type, size and
        // duration below all have to use this same number to describe the same audio.
        int episode = indexInFeed + 1;
        w.title = "Episode " + std::to_string(episode) + ": " +
                  kEpisodeTitles[static_cast<size_t>(indexInFeed) % kEpisodeTitles.size()];
        w.html = paragraph("In this episode Jun and Alma talk about " +
                           slugFor(*w.title).substr(slugFor(*w.title).find('-') + 1) +
                           ", listener letters and one very stubborn fountain pen.") +
                 "<p>Show notes:</p><ul><li>00:00 Hello again</li><li>00:02 Letters from "
                 "listeners</li><li>00:04 This week's topic</li></ul>" +
                 paragraph("Find every episode <a href=\"" + escapeHTML(siteURL) +
                           "episodes/\">on our site</a>.");
        Enclosure enclosure;
        enclosure.url = baseURL + episodePath(episode);
        enclosure.type = episodeMIMEType(episode);
        // Measured from the audio itself, so the stated size in bytes follows any change to what
        // episodeAudio produces.
        enclosure.length = static_cast<int64_t>(episodeAudio(episode).size());
        int length = toneSeconds(episode);
        // Minutes and two-digit seconds: 65 seconds gives 1:05. The zero is added by hand because
        // to_string doesn't pad.
        enclosure.duration = std::to_string(length / 60) + ":" + (length % 60 < 10 ? "0" : "") +
                             std::to_string(length % 60);
        w.enclosure = enclosure;
        break;
    }
    case Kind::News: {
        // The title is stored before the body is written, as the announcement link is made from
        // its slug.
        w.title = random.pick(kNewsTitles);
        w.html = paragraph(sentences(random, kNewsSentences, 2) + " <a href=\"https://news." +
                           "example/" + slugFor(*w.title) + "\">Read the announcement</a>.") +
                 paragraph(sentences(random, kNewsSentences, 1));
        break;
    }
    case Kind::Weather: {
        std::string condition = random.pick(kWeatherConditions);
        // The low lies between -2 and 6, and the high is 3 to 10 degrees above it, so the high is
        // always the larger one. Draws of 0 and 7 give -2 and 8.
        int low = random.below(9) - 2;
        int high = low + 3 + random.below(8);
        w.title = condition;
        w.html = paragraph(escapeHTML(condition) + ". Low " + std::to_string(low) +
                           " \u00b0C, high " + std::to_string(high) + " \u00b0C. Wind from the " +
                           (random.chance(50) ? "south-west" : "north") + ".");
        break;
    }
    case Kind::Recipe: {
        w.title = random.pick(kRecipes);
        w.html = paragraph("This is the dish I make when the week has been long and the evening "
                           "should be longer.") +
                 imageTag(baseURL, random.below(24), *w.title, false) + "<h3>Ingredients</h3><ul>";
        // Four to six ingredients, each drawn separately from the pool.
        int count = 4 + random.below(3);
        for (int i = 0; i < count; ++i) {
            w.html += "<li>" + escapeHTML(random.pick(kIngredients)) + "</li>";
        }
        w.html += "</ul><h3>Method</h3><ol>";
        for (const char* step : kSteps) {
            w.html += std::string("<li>") + step + "</li>";
        }
        w.html += "</ol>";
        break;
    }
    }
    // Titles come from small pools and recur within a feed, so the entry's position is added to
    // keep addresses apart: "Review: Small Hours" at index 4 becomes review-small-hours-5. Slugs
    // made from the time get no such number.
    w.slug = (w.title && !w.title->empty()) ? slugFor(*w.title) : timeSlug(published);
    if (w.title && !w.title->empty()) {
        w.slug += "-" + std::to_string(indexInFeed + 1);
    }
    return w;
}

std::string siteURLFor(const FeedSeed& feed)
{
    return std::string("https://") + (feed.siteWithWWW ? "www." : "") + feed.host + "/";
}

} // namespace

std::string siteIconPath(int64_t feedID)
{
    return "/images/icons/" + std::to_string(feedID) + ".png";
}

// The name goes into the path unencoded, so it has to consist of characters that are valid there.
std::string avatarPath(const std::string& name)
{
    return "/images/avatars/" + name + ".png";
}

std::string photoPath(int number)
{
    return "/images/photos/" + std::to_string(number) + ".png";
}

// The extension is looked up per episode, so the path can differ in more than its number.
std::string episodePath(int episode)
{
    return "/media/episode-" + std::to_string(episode) + "." + episodeExtension(episode);
}

// Builds the complete starting state. Times are counted back from now and nothing here reads the
// clock, so the same baseURL and now give the same state again.
ServiceState makeSeedState(const std::string& baseURL, TimePoint now)
{
    ServiceState state;
    state.baseURL = baseURL;
    state.seededAt = now;
    state.account = Account{kDemoUsername, kDemoFullName, baseURL + avatarPath(kDemoUsername),
                            "https://demo.ostrel.example/"};

    // A constant seed, so the choices repeat from run to run. Changing it, or adding a draw below,
    // reshuffles the texts, times and marks.
    Random random(0x5eedf00dull);
    // Holds just enough to sort entries of all feeds by time before anything is written, because
    // IDs are given out in that order.
    struct Draft
    {
        size_t feedIndex;
        int indexInFeed;
        TimePoint published;
    };
    std::vector<Draft> drafts;
    for (size_t f = 0; f < kFeeds.size(); ++f) {
        const FeedSeed& feed = kFeeds[f];
        Subscription subscription;
        subscription.id = kFirstSubscriptionID + static_cast<int64_t>(f);
        subscription.feedID = kFirstFeedID + static_cast<int64_t>(f);
        subscription.title = feed.title;
        subscription.feedTitle = feed.title;
        // Left empty for a feed without a site address, while the entries further down still call
        // siteURLFor for their links.
        subscription.siteURL = feed.noSiteURL ? "" : siteURLFor(feed);
        subscription.feedURL = std::string("https://") + feed.host + feed.feedPath;
        // The first feed was subscribed to 420 to 421 days ago and each next one 31 days later,
        // which puts the twelfth at about 79 days. The formula holds for 14 feeds; a fifteenth
        // would give 420 - 434 = -14 days, a time after now.
        subscription.createdAt =
            now - hours(24 * (420 - 31 * static_cast<int>(f))) - seconds(random.below(86400));
        subscription.iconKey = feed.iconKey;
        subscription.iconURL = baseURL + siteIconPath(subscription.feedID);
        state.subscriptions.push_back(subscription);

        // The index runs from old to new only for podcasts: with four episodes, index 0 is 6 days,
        // 3 hours and 15 minutes old and index 3 is 3 hours and 15 minutes old. Other entries draw
        // an age of at least 240 seconds, and their index says nothing about their order.
        for (int i = 0; i < feed.entryCount; ++i) {
            // Podcast episodes come every few days; everything else is spread at random over
            // the whole period, so each day has some entries.
            int ageSeconds = feed.kind == Kind::Podcast
                                 ? (feed.entryCount - 1 - i) * 2 * 86400 + 3 * 3600 + 900
                                 : 240 + random.below(kSeedDays * 86400 - 480);
            drafts.push_back({f, i, now - seconds(ageSeconds)});
        }
    }
    // Oldest first, so that a higher ID never belongs to an older entry. The stable sort keeps
    // entries with equal times in feed order, which makes the numbering repeatable.
    std::stable_sort(drafts.begin(), drafts.end(),
                     [](const Draft& a, const Draft& b) { return a.published < b.published; });

    std::vector<Entry> entries;
    int64_t nextID = kFirstEntryID;
    for (const auto& draft : drafts) {
        const FeedSeed& feed = kFeeds[draft.feedIndex];
        std::string siteURL = siteURLFor(feed);
        // Whole seconds, as the service stores them.
        TimePoint published = std::chrono::time_point_cast<seconds>(draft.published);
        // Called in time order across all feeds, not feed by feed, so the texts also depend on the
        // sorted order.
        Written written = writeEntry(random, feed, siteURL, baseURL, draft.indexInFeed, published);
        Entry entry;
        entry.id = nextID;
        // Leaves gaps of up to two unused numbers, so entry IDs increase but aren't consecutive.
        nextID += 1 + random.below(3);
        entry.feedID = kFirstFeedID + static_cast<int64_t>(draft.feedIndex);
        entry.title = written.title;
        entry.url = siteURL + datePath(published) + "/" + written.slug + ".html";
        entry.author = feed.author;
        entry.contentHTML = written.html;
        entry.summary = summaryFrom(written.html);
        entry.published = published;
        // Entries arrive 30 to 629 seconds after they were published. As one can be only 240
        // seconds old, the sum may lie ahead of now, and the check below pulls it back.
        entry.createdAt = published + seconds(30 + random.below(600));
        if (entry.createdAt > now) {
            entry.createdAt = now;
        }
        entry.enclosure = written.enclosure;
        entries.push_back(std::move(entry));

        // Recent entries are mostly unread, older ones mostly read.
        double ageDays = std::chrono::duration<double>(now - published).count() / 86400.0;
        // The chance in percent: 70 below two days, 25 from two days up to seven, and 5 from then
        // on.
        int unreadChance = ageDays < 2 ? 70 : ageDays < 7 ? 25 : 5;
        if (random.chance(unreadChance)) {
            // The entry has been moved into the vector by now, so its ID is read from there.
            state.unreadEntryIDs.insert(entries.back().id);
        }
        // The second podcast episode is always starred, so there is at least one starred entry
        // with an enclosure. The draw stands first in the condition so that each entry uses one
        // up, whichever way the test goes.
        if (random.chance(6) || (feed.kind == Kind::Podcast && draft.indexInFeed == 1)) {
            state.starredEntryIDs.insert(entries.back().id);
        }
    }
    state.addEntries(std::move(entries));

    // Maps a site address to the feeds found there. It covers both cases: one site with two feeds
    // to choose from and one with a single feed.
    state.directory = {
        {kSeedChoiceSiteURL,
         {{"https://cinderpath.example/feed.xml", "Cinder Path", kSeedChoiceSiteURL, false},
          {"https://cinderpath.example/feed.json", "Cinder Path (JSON Feed)", kSeedChoiceSiteURL,
           true}}},
        {kSeedSingleFeedSiteURL,
         {{"https://wanderlog.example/feed.json", "Wanderlog", kSeedSingleFeedSiteURL, true}}},
    };
    // New IDs start well past the seeded ones: subscriptions run from 9001 to 9012 and the next is
    // 9101. The gap has room for 100 feeds before seeded and new IDs would meet.
    state.nextSubscriptionID = kFirstSubscriptionID + 100;
    state.nextFeedID = kFirstFeedID + 100;
    state.nextEntryID = nextID + 1000;
    // Marks the border between seeded entries and those added later. It equals the next free ID,
    // so an entry belongs to the later ones exactly when its ID isn't below this value.
    state.firstAddedEntryID = state.nextEntryID;
    return state;
}

// Makes count entries for a subscription, oldest first. It advances the state's ID counter and
// marks the entries unread, but only returns them, so adding them to the state is left to the
// caller. A count of zero gives an empty list and leaves the state as it was.
std::vector<Entry> entriesForNewFeed(ServiceState& state, const Subscription& subscription,
                                     int count)
{
    // Seeded from the feed ID, so a feed with the same ID and count gets the same texts again, and
    // different feeds usually differ.
    Random random(static_cast<uint64_t>(subscription.feedID) * 7919u);
    // A copy that only serves to satisfy writeEntry. The essay branch reads nothing from it but
    // the kind, and the author of that first feed isn't passed on to the entries.
    FeedSeed feed = kFeeds[0];
    feed.kind = Kind::Essay;
    TimePoint now = Clock::now();
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        // Nine hours apart plus up to an hour of variation, so neighbours never swap places and
        // the IDs rise with time. For three entries the ages are 27 to 28, 18 to 19 and 9 to 10
        // hours.
        TimePoint published = std::chrono::time_point_cast<seconds>(
            now - seconds((count - i) * 9 * 3600 + random.below(3600)));
        // Falls back to the feed address for a subscription without a site address. One of the two
        // must not be empty, as back() needs a character to look at.
        std::string siteURL =
            subscription.siteURL.empty() ? subscription.feedURL : subscription.siteURL;
        // writeEntry and the entry address append their paths directly, so the slash has to be
        // there.
        if (siteURL.back() != '/') {
            siteURL += '/';
        }
        Written written = writeEntry(random, feed, siteURL, state.baseURL, i, published);
        Entry entry;
        // Taken from the shared counter, so entries of feeds added one after another never get the
        // same ID.
        entry.id = state.nextEntryID++;
        entry.feedID = subscription.feedID;
        entry.title = written.title;
        entry.url = siteURL + datePath(published) + "/" + written.slug + ".html";
        entry.contentHTML = written.html;
        entry.summary = summaryFrom(written.html);
        entry.published = published;
        entry.createdAt = published;
        entries.push_back(std::move(entry));
        state.unreadEntryIDs.insert(entries.back().id);
    }
    return entries;
}

} // namespace vl::standin
