/*
 * Feeds plain values to the functions that read a conversation payload and compares what comes
 * back, with no window, service or main loop. The first test finds the post to answer from
 * home_page_url, the second builds mentions from the items array, and the third covers the helpers
 * for text, hosts, prefills and links. Malformed input gives empty results, not exceptions.
 */
#include "conversation/ConversationPayload.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl::conversation {
namespace {

constexpr const char* kBase = "https://ostrel.example";

TEST(ConversationPayloadTest, ReadsTheRootPostFromTheHomePage)
{
    struct Case
    {
        std::string homePage;
        std::string postID;
        std::string prefill;
    };
    const std::vector<Case> cases = {
        {"https://ostrel.example/alice/12345", "12345", "@alice "},
        {"  https://ostrel.example/alice/12345///  ", "12345", "@alice "},
        {"https://ostrel.example/a/b/alice/777", "777", "@alice "},
        // An empty name piece still names the post.
        {"https://ostrel.example//12345", "12345", ""},
        {"https://ostrel.example/alice", "", ""},
        {"https://ostrel.example/", "", ""},
        {"https://ostrel.example", "", ""},
        {"https://OSTREL.example/alice/12345", "", ""},
        {"https://other.example/alice/12345", "", ""},
        {"https://ostrel.example.evil/alice/12345", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto target =
            replyTargetFromConversationPayload({{"home_page_url", c.homePage}}, kBase);
        EXPECT_EQ(target.postID, c.postID) << c.homePage;
        EXPECT_EQ(target.prefillText, c.prefill) << c.homePage;
    }
    EXPECT_EQ(replyTargetFromConversationPayload({{"home_page_url", 5}}, kBase).postID, "");
    EXPECT_EQ(replyTargetFromConversationPayload(nlohmann::json::array(), kBase).postID, "");
}

TEST(ConversationPayloadTest, BuildsMentionsFromItemsInOrderSkippingNonDictionaries)
{
    const auto payload = nlohmann::json::parse(R"({
      "home_page_url": "https://ostrel.example/alice/1",
      "items": [
        {"id": 42, "url": "https://ostrel.example/bob/42",
         "content_html": "<p>Hello <b>there</b></p><script>alert(1)</script>",
         "content_text": "ignored",
         "date_published": "2026-12-15T06:08:25Z",
         "author": {"name": "Bob B", "avatar": "https://a.example/bob.png",
                    "_ostrel": {"username": "bob"}}},
        "not an item",
        {"id": [1], "_ostrel": {"username": "outside"},
         "content_html": "<p>  </p>", "content_text": "\r\n\r\none\r\n\r\n\r\n\r\ntwo\r\r\n",
         "date_published": "yesterday", "author": "nobody"}
      ]})");
    const auto mentions = mentionsFromConversationPayload(payload);
    // Three items give two mentions, because the string between them is dropped. An index into the
    // mentions is therefore not an index into the items: the third item sits at 1.
    ASSERT_EQ(mentions.size(), 2u);

    const VLMention& first = *mentions[0];
    EXPECT_EQ(first.postID, "42");
    EXPECT_EQ(first.username, "bob");
    EXPECT_EQ(first.fullName, "Bob B");
    EXPECT_EQ(first.avatarURL, "https://a.example/bob.png");
    EXPECT_EQ(first.url, "https://ostrel.example/bob/42");
    // Markup that yields text wins over content_text, and what stands inside the script element is
    // left out.
    EXPECT_EQ(first.text, "Hello there");
    EXPECT_TRUE(first.contentHTML.empty());
    ASSERT_TRUE(first.date.has_value());
    EXPECT_EQ(platform::formatInternetDate(*first.date, false), "2026-12-15T06:08:25Z");
    EXPECT_TRUE(canReplyToMention(&first));

    // A list id gives no identifier; a user name outside "author" is not read.
    const VLMention& second = *mentions[1];
    EXPECT_EQ(second.postID, "");
    EXPECT_EQ(second.username, "");
    // The markup here is blank, so content_text is used. CRLF and lone CR become line feeds, the
    // four between the words shrink to two, and those at both ends go.
    EXPECT_EQ(second.text, "one\n\ntwo");
    EXPECT_FALSE(second.date.has_value());
    EXPECT_FALSE(canReplyToMention(&second));
    EXPECT_FALSE(canReplyToMention(nullptr));

    EXPECT_TRUE(mentionsFromConversationPayload({{"items", "x"}}).empty());
    EXPECT_TRUE(mentionsFromConversationPayload(nullptr).empty());
}

TEST(ConversationPayloadTest, NormalisesTextHostsPrefillsAndBrowserLinks)
{
    EXPECT_EQ(normalizedTextString("a\r\n\r\n\r\n\r\nb"), "a\n\nb");
    EXPECT_EQ(normalizedTextString("\n\na\n\n\n\n\n\nb\r\rc\n"), "a\n\nb\n\nc");
    EXPECT_EQ(plainTextFromHTMLString("   "), "");
    // The converter never fetches: an external entity stays unread.
    EXPECT_EQ(plainTextFromHTMLString("<p>a<img src=\"http://127.0.0.1:1/x.png\">b</p>"), "ab");

    EXPECT_EQ(normalizedHostString(" WWW.Example.COM. "), "example.com");
    EXPECT_EQ(normalizedHostString("www.www.example.com"), "www.example.com");
    EXPECT_EQ(normalizedHostString(""), "");

    EXPECT_EQ(prefillTextForUsername("  alice "), "@alice ");
    EXPECT_EQ(prefillTextForUsername(" "), "");

    for (const char* url : {"http://a.example/x", " HTTPS://a.example/ "}) {
        EXPECT_TRUE(isBrowserURL(url)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://a.example/",
                            "httpx://a", "", "/relative"}) {
        EXPECT_FALSE(isBrowserURL(url)) << url;
    }
}

} // namespace
} // namespace vl::conversation
