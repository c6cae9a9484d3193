/*
 * Checks how an entry becomes the HTML and base URL of a reader page. The early tests pin the
 * parts one by one: escaping, the author line, the choice of content and the base URL. The later
 * ones pass whole entries through postPageForEntry, where those parts meet in one template.
 * Expected pages are compared as complete strings, so a stray space or a second escaping fails
 * too. Tests share only the template constant and the entry helper, and can run in any order.
 */
#include "reader/DetailPage.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl::reader {
namespace {

// Holds each of the four placeholders once, so an expected page is this string with its slots
// filled, and an empty value shows as an empty element.
constexpr const char* kTemplate =
    "<style>[INITIAL_THEME_STYLE]</style><h1>[TITLE]</h1><p>[AUTHOR]</p><div>[CONTENT]</div>";

// The parameters follow the order in which content is chosen: text, then summary, then source.
// Fields not named here keep their defaults until a test sets them.
VLEntry entryWith(std::string text, std::string summary = "", std::string source = "")
{
    VLEntry entry;
    entry.text = std::move(text);
    entry.summary = std::move(summary);
    entry.source = std::move(source);
    return entry;
}

TEST(DetailPageTest, EscapesTheFiveCharactersWithoutEscapingItsOwnEntities)
{
    EXPECT_EQ(escapedHTMLString(""), "");
    // Holds all five characters at once. Replacing the ampersand after the others would turn the
    // "&lt;" made from "<" into "&amp;lt;" and fail here.
    EXPECT_EQ(escapedHTMLString("Fish & <Chips> \"x\" 'y'"),
              "Fish &amp; &lt;Chips&gt; &quot;x&quot; &#39;y&#39;");
    // An entity already in the text is text too: its ampersand is escaped once, never twice.
    EXPECT_EQ(escapedHTMLString("&lt;"), "&amp;lt;");
    EXPECT_EQ(escapedHTMLString("<script>alert(1)</script>"),
              "&lt;script&gt;alert(1)&lt;/script&gt;");
    EXPECT_EQ(escapedHTMLString("Zoë – 東京"), "Zoë – 東京");
}

TEST(DetailPageTest, AuthorLineIsLeftOutForThePostsOfTheSiteItself)
{
    struct Case
    {
        const char* author;
        const char* siteTitle;
        const char* line;
    };
    // Author and site title are compared trimmed and case-folded. Equal names give an empty line;
    // otherwise the trimmed author is escaped and shown.
    const std::vector<Case> cases = {
        {"Ana Lima", "Ana's Notes", "Ana Lima"},
        {"  Ana Lima \n", "", "Ana Lima"},          // trimmed; any author shows without a site
        {"daring fireball", "Daring Fireball", ""}, // the site itself, but for case
        {" ÉCOLE ", "école", ""},                   // case folding beyond ASCII
        {"Ana", "  ", "Ana"},                       // a blank site title is no site title
        {" \t", "Site", ""},
        {"<b>Bo</b> & co", "Site", "&lt;b&gt;Bo&lt;/b&gt; &amp; co"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(authorLine(c.author, c.siteTitle), c.line)
            << "author '" << c.author << "', site '" << c.siteTitle << "'";
    }
}

TEST(DetailPageTest, ContentIsTheEntryHTMLElseEscapedSummaryOrSourceElseNoContent)
{
    EXPECT_EQ(contentHTMLForEntry(entryWith("<b>bold</b>", "<i>s</i>")), "<b>bold</b>");
    // With both fallbacks filled the summary wins over the source, and its markup is escaped,
    // whereas the same markup as entry text above passes through as HTML.
    EXPECT_EQ(contentHTMLForEntry(entryWith("", "<b>bold</b>", "src")), "&lt;b&gt;bold&lt;/b&gt;");
    EXPECT_EQ(contentHTMLForEntry(entryWith("", "", "a < b")), "a &lt; b");
    EXPECT_EQ(contentHTMLForEntry(entryWith("", "", "")), "No content.");
    // Lengths decide, not trimmed text: blank content HTML is still the content.
    EXPECT_EQ(contentHTMLForEntry(entryWith(" ", "summary")), " ");
}

TEST(DetailPageTest, BaseURLIsTheRootOfTheEntrysSite)
{
    struct Case
    {
        const char* feedHost;
        const char* url;
        const char* baseURL;
    };
    const std::vector<Case> cases = {
        {"site.example", "https://other.example/post/1", "https://site.example/"},
        {"  site.example\n", "", "https://site.example/"},
        {"", "http://Blog.Example.com:8080/2024/post.html?x=1", "https://blog.example.com/"},
        {" \t ", "https://from-url.example/a", "https://from-url.example/"}, // blank host
        {"Bücher.example", "", "https://xn--bcher-kva.example/"}, // as the web view writes it
        {"", "", kPlaceholderBaseURL},
        {"", "not a url", kPlaceholderBaseURL},
        {"", "mailto:ana@site.example", kPlaceholderBaseURL},
        {"evil.example/path", "", kPlaceholderBaseURL}, // no valid host: no URL of it
        {"user@evil.example", "", kPlaceholderBaseURL},
        {"host.example:81", "", kPlaceholderBaseURL},
    };
    for (const auto& c : cases) {
        VLEntry entry;
        entry.feedHost = c.feedHost;
        entry.url = c.url;
        EXPECT_EQ(baseURLForEntry(&entry), c.baseURL)
            << "feedHost '" << c.feedHost << "', url '" << c.url << "'";
    }
    EXPECT_EQ(baseURLForEntry(nullptr), kPlaceholderBaseURL);
}

TEST(DetailPageTest, EveryBaseIsShownFromThePlaceholderHostKeepingPlainHttpPlain)
{
    EXPECT_EQ(documentURLForBase("https://site.example/"), kPlaceholderBaseURL);
    EXPECT_EQ(documentURLForBase("https://other.example/"), kPlaceholderBaseURL);
    EXPECT_EQ(documentURLForBase(kPlaceholderBaseURL), kPlaceholderBaseURL);
    // The scheme is matched without regard to case, and only the scheme survives: host and port
    // give way to the placeholder host. Names under .invalid are reserved and never resolve.
    EXPECT_EQ(documentURLForBase("HTTP://127.0.0.1:8080/"), "http://reader.vesket.invalid/");
}

TEST(DetailPageTest, TemplateIsFilledInOnePassSoInsertedTextIsNeverReplaced)
{
    // The title and the content carry placeholder names themselves. Filling the slots one after
    // another over the whole page could put the author or the content into the heading.
    std::string page = htmlForPostTitle(kTemplate, "a[href] { }", "[CONTENT] and [AUTHOR]", "Ana",
                                        "Site", "<p>[TITLE]</p>");
    EXPECT_EQ(page, "<style>a[href] { }</style><h1>[CONTENT] and [AUTHOR]</h1><p>Ana</p>"
                    "<div><p>[TITLE]</p></div>");

    // Every occurrence is filled; brackets that name no placeholder stay.
    EXPECT_EQ(fillTemplate("[A][A] [B [] [A", {{"A", "x"}}), "xx [B [] [A");
    EXPECT_EQ(fillTemplate("", {{"A", "x"}}), "");
    EXPECT_EQ(fillTemplate("[A]", {}), "[A]");
}

TEST(DetailPageTest, EntryPageEscapesTitleAndAuthorButKeepsContentHTML)
{
    VLEntry entry = entryWith("<p>Body &amp; soul</p>");
    entry.title = "Tom & Jerry <script>x()</script>";
    entry.author = "Jerry";
    entry.subscriptionTitle = "Cartoons";
    entry.feedHost = "cartoons.example";

    // The empty second argument is the theme style. The author shows because "Jerry" differs from
    // the subscription title "Cartoons".
    PageLoad page = postPageForEntry(kTemplate, "", &entry);
    EXPECT_EQ(page.html, "<style></style><h1>Tom &amp; Jerry &lt;script&gt;x()&lt;/script&gt;</h1>"
                         "<p>Jerry</p><div><p>Body &amp; soul</p></div>");
    EXPECT_EQ(page.baseURL, "https://cartoons.example/");

    // A null entry leaves the content slot empty; "No content." is for an entry that exists but
    // has no text, summary or source.
    PageLoad empty = postPageForEntry(kTemplate, "", nullptr);
    EXPECT_EQ(empty.html, "<style></style><h1></h1><p></p><div></div>");
    EXPECT_EQ(empty.baseURL, kPlaceholderBaseURL);
}

TEST(DetailPageTest, NamesFromTheServiceCannotReorderThemselves)
{
    // "\u202E" reverses what follows: "moc.elpmaxe" would read as "example.com".
    VLEntry entry = entryWith("<p dir=\"rtl\">\u202Ekept in content</p>");
    entry.title = "\u202Emoc.elpmaxe \u2066isolated\u2069 \u202Aembedded\u202C \u200Fmark";
    // The controls must go before the trimming: they stand outside the spaces, so trimming first
    // would leave " anA ".
    entry.author = "\u202E anA \u202C";
    entry.subscriptionTitle = "Site";
    PageLoad page = postPageForEntry(kTemplate, "", &entry);
    // Overrides, embeddings and isolates are removed from the title, but the right-to-left mark
    // U+200F stays, and the content HTML keeps even its override.
    EXPECT_EQ(page.html, "<style></style><h1>moc.elpmaxe isolated embedded \u200Fmark</h1>"
                         "<p>anA</p><div><p dir=\"rtl\">\u202Ekept in content</p></div>");

    // An author that only an override sets apart from the site is the site.
    EXPECT_EQ(authorLine("\u202ESite", "Site\u2069"), "");
    // Broken UTF-8 around the controls stays as it is.
    EXPECT_EQ(withoutDirectionalFormatting("\xE2\x80\xE2\x80\xAE\xE2"), "\xE2\x80\xE2");
}

TEST(DetailPageTest, LookbackPageTakesTheServicesHTMLUnchanged)
{
    // The "[TITLE]" inside the content survives because inserted text is not scanned again, and
    // its markup is not escaped.
    EXPECT_EQ(htmlForLookbackContent("<style>[INITIAL_THEME_STYLE]</style>[CONTENT]", "b{}",
                                     "<div class=\"lookback\">[TITLE]</div>"),
              "<style>b{}</style><div class=\"lookback\">[TITLE]</div>");
}

} // namespace
} // namespace vl::reader
