/*
 * Checks how text for a new post is encoded, put into an address and opened through the workspace.
 * The address is that of the companion app if its scheme has a handler, else that of the web page.
 */
#include "service/PostHandoff.h"

#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vl::service {
namespace {

TEST(PostHandoffTest, EncodesAllButTheUnreservedCharacters)
{
    struct Case
    {
        std::string text;
        std::optional<std::string> expected;
    };
    // Anything outside letters, digits and "-._~" is encoded byte by byte, so the two UTF-8 bytes
    // of é give %C3%A9. Invalid UTF-8 gives no value, which differs from the empty result for an
    // empty text.
    const Case cases[] = {
        {"a b#c", "a%20b%23c"},
        {"Az09-._~", "Az09-._~"},
        {"x&y=z+w", "x%26y%3Dz%2Bw"},
        {"line\nnext", "line%0Anext"},
        {"\xC3\xA9", "%C3%A9"},
        {":#[]@!$&'()*+,;=/?", "%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%2F%3F"},
        {"", ""},
        {"bad\xFF", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeNewPostText(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

TEST(PostHandoffTest, GoesToTheCompanionWhenItIsInstalledElseToTheWebPage)
{
    // The text arrives already encoded and is inserted as it is; encoding again would turn %20
    // into %2520.
    EXPECT_EQ(newPostHandoffURL("a%20b", true, "https://ostrel.example"),
              "ostrel://post?text=a%20b");
    EXPECT_EQ(newPostHandoffURL("a%20b", false, "https://ostrel.example"),
              "https://ostrel.example/post?text=a%20b");

    test::FakeWorkspace web;
    EXPECT_TRUE(openNewPostHandoff(web, "", "http://127.0.0.1:8765"));
    test::FakeWorkspace companion;
    companion.schemeHandlers["ostrel"] = "Ostrel";
    EXPECT_TRUE(openNewPostHandoff(companion, "hi%0A", "http://127.0.0.1:8765"));
    EXPECT_EQ(web.openedURLs, std::vector<std::string>{"http://127.0.0.1:8765/post?text="});
    EXPECT_EQ(companion.openedURLs, std::vector<std::string>{"ostrel://post?text=hi%0A"});

    test::FakeWorkspace refusing;
    refusing.acceptOpen = false;
    EXPECT_FALSE(openNewPostHandoff(refusing, "x", "https://ostrel.example"));
    test::FakeWorkspace broken;
    // An unusable base fails before the workspace is asked to open anything.
    EXPECT_FALSE(openNewPostHandoff(broken, "x", "not a url"));
    EXPECT_TRUE(broken.openedURLs.empty());
}

} // namespace
} // namespace vl::service
