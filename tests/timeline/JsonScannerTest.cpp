/*
 * Compares scanJSON with nlohmann::json's own SAX parser, which serves as the reference, so the
 * tests hold no expected events of their own. A SaxRecorder receives the events of either parser
 * and adds to each how far reading had come. byLibrary and byScanner each run one parser with a
 * fresh recorder, and expectSameAsLibrary compares the two outcomes. The inputs are short edge
 * cases, then one larger document, whole, cut short and damaged byte by byte. The last test checks
 * that a refusing handler stops the scanner.
 */
#include "timeline/JsonScanner.h"

#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace vl::timeline {
namespace {

using Json = nlohmann::json;

// Writes down each event with where the reader stood, and refuses the one numbered `refuseAt`.
class SaxRecorder final : public nlohmann::json_sax<Json>
{
public:
    // lastRead is held by reference: the parser moves the caller's variable and the recorder looks
    // at it when an event arrives. The variable must therefore outlive the recorder. The default
    // refuseAt of -1 refuses nothing.
    SaxRecorder(const char* start, const char*& lastRead, int refuseAt = -1)
        : m_start(start), m_lastRead(lastRead), m_refuseAt(refuseAt)
    {}

    bool null() override { return note("null"); }
    bool boolean(bool flag) override { return note(flag ? "true" : "false"); }
    bool number_integer(number_integer_t number) override
    {
        return note("int " + std::to_string(number));
    }
    bool number_unsigned(number_unsigned_t number) override
    {
        return note("unsigned " + std::to_string(number));
    }
    bool number_float(number_float_t number, const string_t& text) override
    {
        // Both the parsed value and its source text are recorded, so "1.5e3" gives "float 1500.0
        // 1.5e3" and a difference in either one shows.
        return note("float " + Json(number).dump() + " " + text);
    }
    // dump quotes and escapes the text, which keeps empty strings and control characters visible
    // in a failure message.
    bool string(string_t& text) override { return note("string " + Json(text).dump()); }
    bool binary(binary_t& /*bytes*/) override { return note("binary"); }
    bool start_object(std::size_t size) override { return note("{" + std::to_string(size)); }
    bool end_object() override { return note("}"); }
    bool start_array(std::size_t size) override { return note("[" + std::to_string(size)); }
    bool end_array() override { return note("]"); }
    bool key(string_t& key) override { return note("key " + Json(key).dump()); }
    // The error leaves no event behind; a malformed text is compared by acceptance alone.
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override
    {
        return false;
    }

    std::vector<std::string> events;

private:
    bool note(const std::string& event)
    {
        // The number after the @ is the offset of the last character read, which need not be where
        // the value itself starts.
        events.push_back(event + " @" + std::to_string(m_lastRead - m_start));
        // The event is stored before the check, so a refused event is still in the list. With
        // refuseAt 0 the first event makes the size 1, which equals 0 + 1, and note returns false.
        // With -1 the comparison is against 0, which the size can no longer be.
        return static_cast<int>(events.size()) != m_refuseAt + 1;
    }

    const char* m_start;
    const char*& m_lastRead;
    int m_refuseAt;
};

// A character pointer that notes the last character the library's parser read.
struct LibraryReadIterator
{
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    const char** lastRead = nullptr;

    // The position is noted on reading rather than on stepping, so moving on to the end of the
    // text does not count as having read there.
    reference operator*() const
    {
        *lastRead = at;
        return *at;
    }
    LibraryReadIterator& operator++()
    {
        ++at;
        return *this;
    }
    LibraryReadIterator operator++(int)
    {
        LibraryReadIterator before = *this;
        ++at;
        return before;
    }
    bool operator==(const LibraryReadIterator& other) const { return at == other.at; }
    bool operator!=(const LibraryReadIterator& other) const { return at != other.at; }
};

struct ScanOutcome
{
    bool accepted = false;
    std::vector<std::string> events;
};

ScanOutcome byLibrary(const std::string& text, int refuseAt = -1)
{
    // Starting at the text's first byte gives a defined position even when nothing is read, as
    // with an empty text.
    const char* lastRead = text.data();
    SaxRecorder recorder(text.data(), lastRead, refuseAt);
    // The iterator writes to the same variable that the recorder refers to, which is what ties the
    // library's progress to the events.
    const LibraryReadIterator from{text.data(), &lastRead};
    const LibraryReadIterator to{text.data() + text.size(), &lastRead};
    const bool accepted = Json::sax_parse(from, to, &recorder);
    return {accepted, recorder.events};
}

ScanOutcome byScanner(const std::string& text, int refuseAt = -1)
{
    const char* lastRead = text.data();
    SaxRecorder recorder(text.data(), lastRead, refuseAt);
    const bool accepted = scanJSON(text.data(), text.data() + text.size(), recorder, lastRead);
    return {accepted, recorder.events};
}

// Both accept or refuse alike, and an accepted text gives the same events at the same places.
void expectSameAsLibrary(const std::string& text, int refuseAt = -1)
{
    const ScanOutcome expected = byLibrary(text, refuseAt);
    const ScanOutcome scanned = byScanner(text, refuseAt);
    ASSERT_EQ(scanned.accepted, expected.accepted) << text;
    // When both refuse a text, the events before the refusal are left out of the comparison, so
    // the scanner may notice an error sooner or later than the library.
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
    // The numbers sit on both sides of the limits: the smallest signed 64-bit value and one below
    // it, the largest unsigned one, and exponents beyond a double's range. The byte sequences
    // include overlong UTF-8 (C0 80, E0 9F 80), an encoded surrogate (ED A0 80) and a code point
    // above U+10FFFF (F4 90 80 80).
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
    // The full length is left out because the test above already reads the whole document.
    for (size_t length = 0; length < kEntries.size(); ++length) {
        expectSameAsLibrary(kEntries.substr(0, length));
    }
    for (size_t at = 0; at < kEntries.size(); ++at) {
        // A quote or backslash shifts where strings end, \x01 is a control character that strings
        // may not hold unescaped, and \x80 is a UTF-8 continuation byte with nothing to continue.
        // Where the byte already has the new value, the undamaged text is simply compared again.
        for (const char damage : {'"', '\\', ',', '}', '1', ' ', '\x01', '\x80'}) {
            std::string damaged = kEntries;
            damaged[at] = damage;
            expectSameAsLibrary(damaged);
        }
    }
}

TEST(JsonScannerTest, StopsWhereTheHandlerRefuses)
{
    // The library's event count sets the range, so each event is refused once, the closing one
    // included. A list of refuseAt + 1 events shows that the scanner sent nothing after the
    // refusal.
    const size_t events = byLibrary(kEntries).events.size();
    for (size_t refuseAt = 0; refuseAt < events; ++refuseAt) {
        const ScanOutcome scanned = byScanner(kEntries, static_cast<int>(refuseAt));
        EXPECT_FALSE(scanned.accepted);
        EXPECT_EQ(scanned.events.size(), refuseAt + 1);
    }
}

} // namespace
} // namespace vl::timeline
