/*
 * Checks a JSON scanner against a JSON library by running both on the same text and comparing the
 * outcomes. One helper does the comparing; the tests feed it hand-picked edge cases, then a sample
 * document whole, cut short and with single bytes replaced. The last test takes only the event
 * count from the library and checks how the scanner alone stops on a refusal.
 */
#include "storage/JsonScanner.h"

#include "support/JsonScanComparison.h"

#include <gtest/gtest.h>
#include <string>

namespace vl::storage {
namespace {

using namespace test::json_scan;

// Both accept or refuse alike, and an accepted text gives the same events at the same places.
void expectSameAsLibrary(const std::string& text, int refuseAt = -1)
{
    const ScanOutcome expected = byLibrary(text, refuseAt);
    const ScanOutcome scanned = byScanner(text, refuseAt);
    // A failed ASSERT returns from this helper only, so the calling loop goes on to its next text.
    ASSERT_EQ(scanned.accepted, expected.accepted) << text;
    // For a text both refuse, the events reported before the refusal may differ.
    if (expected.accepted) {
        EXPECT_EQ(scanned.events, expected.events) << text;
    }
}

const std::string kEntries =
    "\xEF\xBB\xBF{\"generation\":\"g1\",\"icons_by_host\":{\"a.example\":\"https://a/i.png\"},"
    "\"items\":[\n{\"entry_id\":12,\"title\":\"Caf\xC3\xA9 \\u00e9\\ud83d\\ude00\",\"text\":"
    "\"<p>x\\\"y\\\\z\\/\\b\\f\\n\\r\\t</p>\",\"is_read\":true,\"date\":null,\"n\":-0,"
    "\"f\":1.5e3,\"summary\":\"A plain summary long enough to be read eight bytes at a "
    "time\"},\n{\"entry_id\":18446744073709551616,\"e\":[ 1 , -2 ,3E-2 ]}\n]}";

TEST(JsonScannerTest, ReadsTextsAsTheLibraryDoes)
{
    // The UTF-8 cases sit at the edges of the valid ranges: E0 9F 80 would encode U+07C0, which
    // fits in two bytes, ED A0 80 a surrogate, and F4 90 80 80 U+110000, one past the last code
    // point.
    const char* cases[] = {
        "",
        " ",
        "{}",
        "[]",
        "[ ]",
        "{ }",
        "0",
        "-0",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "1e+",
        "1E-7",
        "123456789012345678901234567890",
        "-9223372036854775808",
        "-9223372036854775809",
        "18446744073709551615",
        "1e999",
        "-1e999",
        "1e-999",
        "true",
        "tru",
        "truex",
        "nul",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1:2}",
        "[1 2]",
        "[1}",
        "{\"a\":1]",
        "[[[]]]",
        "\"a\" \"b\"",
        "\"\\u12\"",
        "\"\\uD800\"",
        "\"\\uDC00\"",
        "\"\\uD800\\u0041\"",
        "\"\\uD83D\\uDE00\"",
        "\"\\u0000\"",
        "\"\\x\"",
        "\"tab\there\"",
        "\"\x7F\"",
        "\"\xC0\x80\"",
        "\"\xC2\x80\"",
        "\"\xE0\x9F\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF0\x9F\x98\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xE2\x82\"",
        "\xEF\xBB",
        "\xEF\xBB\xBF[1]",
        "[1]\n\r\t ",
        "[1] x",
        "{\"a\":{\"b\":[true,false,null]}}",
    };
    for (const char* text : cases) {
        expectSameAsLibrary(text);
    }
    expectSameAsLibrary(kEntries);
}

TEST(JsonScannerTest, CutOrDamagedAtEveryByteReadsAsTheLibraryDoes)
{
    // Stops short of the full length, since the uncut text is compared in the test above.
    for (size_t length = 0; length < kEntries.size(); ++length) {
        expectSameAsLibrary(kEntries.substr(0, length));
    }
    for (size_t at = 0; at < kEntries.size(); ++at) {
        for (const char damage : {'"', '\\', ',', '}', '1', ' ', '\x01', '\x80'}) {
            std::string damaged = kEntries;
            damaged[at] = damage;
            expectSameAsLibrary(damaged);
        }
    }
}

TEST(JsonScannerTest, StopsWhereTheHandlerRefuses)
{
    const size_t events = byLibrary(kEntries).events.size();
    for (size_t refuseAt = 0; refuseAt < events; ++refuseAt) {
        const ScanOutcome scanned = byScanner(kEntries, static_cast<int>(refuseAt));
        EXPECT_FALSE(scanned.accepted);
        // The refused event is itself recorded: refusing at 0 leaves one event, not none.
        EXPECT_EQ(scanned.events.size(), refuseAt + 1);
    }
}

} // namespace
} // namespace vl::storage
