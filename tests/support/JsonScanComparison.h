/*
 * Runs one text through either reader with the same recorder, giving outcomes that can be compared
 * string by string. The recorder shares a pointer with the reader: the library moves it through a
 * wrapping iterator, the scanner directly. Each event therefore ends with the offset reached when
 * it was handed over. Refusing a chosen event also shows how each reader behaves when its handler
 * stops it.
 */
#pragma once

// The JSON scanner beside the JSON library's own reader: each writes down the events it hands
// its handler with where it stood, so a test or a fuzz target can tell the two apart.

#include "storage/JsonScanner.h"

#include <iterator>
#include <string>
#include <vector>

namespace vl::test::json_scan {

using Json = nlohmann::json;

// Writes down each event with where the reader stood, and refuses the one numbered `refuseAt`.
class SaxRecorder final : public nlohmann::json_sax<Json>
{
public:
    // Keeps a reference to lastRead, not a copy, so the caller's pointer must outlive the
    // recorder.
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
        // The number's spelling is kept beside its value: 1.0 and 1.00 have equal values but give
        // different events.
        return note("float " + Json(number).dump() + " " + text);
    }
    bool string(string_t& text) override { return note("string " + Json(text).dump()); }
    bool binary(binary_t& /*bytes*/) override { return note("binary"); }
    // JSON text does not tell a size ahead, so the library passes the largest size_t; the scanner
    // has to pass the same for the events to match.
    bool start_object(std::size_t size) override { return note("{" + std::to_string(size)); }
    bool end_object() override { return note("}"); }
    bool start_array(std::size_t size) override { return note("[" + std::to_string(size)); }
    bool end_array() override { return note("]"); }
    bool key(string_t& key) override { return note("key " + Json(key).dump()); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override
    {
        // A parse error adds no event, so its position and message are not part of the comparison.
        return false;
    }

    std::vector<std::string> events;

private:
    bool note(const std::string& event)
    {
        // For the text [1] the library's number event ends in @2: it has to read the closing
        // bracket to know that the number is over.
        events.push_back(event + " @" + std::to_string(m_lastRead - m_start));
        // Numbers count from 0, and the refused event is itself recorded. With refuseAt 0 the
        // first event makes the size 1 and is refused; with -1 the size would have to be 0, so
        // none is.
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
    // Points to the caller's pointer, so the copies the parser makes of the iterator all report to
    // one place.
    const char** lastRead = nullptr;

    // Reading a character notes it, moving on does not. At the end of the text lastRead thus stays
    // on the last character read, not one past it.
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

inline ScanOutcome byLibrary(const std::string& text, int refuseAt = -1)
{
    const char* lastRead = text.data();
    SaxRecorder recorder(text.data(), lastRead, refuseAt);
    const LibraryReadIterator from{text.data(), &lastRead};
    const LibraryReadIterator to{text.data() + text.size(), &lastRead};
    // Strict by default: anything but whitespace after the first value makes this false.
    const bool accepted = Json::sax_parse(from, to, &recorder);
    return {accepted, recorder.events};
}

inline ScanOutcome byScanner(const std::string& text, int refuseAt = -1)
{
    const char* lastRead = text.data();
    SaxRecorder recorder(text.data(), lastRead, refuseAt);
    // The recorder watches this same lastRead, so the offsets agree only if the scanner updates it
    // before it calls the handler.
    const bool accepted =
        storage::scanJSON(text.data(), text.data() + text.size(), recorder, lastRead);
    return {accepted, recorder.events};
}

} // namespace vl::test::json_scan
