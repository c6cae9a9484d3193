#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace vl::service {

class EntryTextStore;

// One text of an entry. It reads as a const std::string does. An entry's builder makes it a
// view of a block the entry keeps (its own texts, or a value its feed's entries share), so
// thousands of entries hold no heap block per text. A copy, or a text assigned, holds a
// block of its own, so no copy outlives what it views.
class EntryText
{
public:
    EntryText() = default;
    EntryText(std::string_view text) { assign(text); }
    EntryText(const std::string& text) : EntryText(std::string_view(text)) {}
    EntryText(const char* text) : EntryText(std::string_view(text)) {}
    EntryText(const EntryText& other) : EntryText(other.view()) {}
    // A move keeps what the text is: a view stays a view of the same block.
    EntryText(EntryText&& other) noexcept : m_bits(other.m_bits) { other.m_bits = 0; }
    EntryText& operator=(const EntryText& other);
    EntryText& operator=(EntryText&& other) noexcept;
    EntryText& operator=(std::string_view text);
    EntryText& operator=(const std::string& text) { return *this = std::string_view(text); }
    EntryText& operator=(const char* text) { return *this = std::string_view(text); }
    ~EntryText() { release(); }

    std::string_view view() const
    {
        return m_bits == 0 ? std::string_view() : std::string_view(chars(), sizeField());
    }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    operator std::string() const { return str(); }
    const char* c_str() const { return m_bits == 0 ? "" : chars(); }
    const char* data() const { return c_str(); }
    size_t size() const { return m_bits == 0 ? 0 : sizeField(); }
    size_t length() const { return size(); }
    bool empty() const { return m_bits == 0; }
    std::string_view::const_iterator begin() const { return view().begin(); }
    std::string_view::const_iterator end() const { return view().end(); }
    size_t find(std::string_view part, size_t from = 0) const { return view().find(part, from); }
    std::string_view substr(size_t from, size_t count = std::string_view::npos) const
    {
        return view().substr(from, count);
    }
    char operator[](size_t at) const { return view()[at]; }
    char front() const { return view().front(); }
    char back() const { return view().back(); }

    friend bool operator==(const EntryText& a, const EntryText& b) { return a.view() == b.view(); }
    friend bool operator==(const EntryText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const EntryText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const EntryText& a, const char* b) { return a.view() == b; }
    friend auto operator<=>(const EntryText& a, const EntryText& b)
    {
        return a.view() <=> b.view();
    }
    friend std::string operator+(const std::string& a, const EntryText& b)
    {
        return a + std::string(b.view());
    }
    friend std::string operator+(const EntryText& a, std::string_view b)
    {
        return a.str().append(b);
    }
    friend std::ostream& operator<<(std::ostream& out, const EntryText& text)
    {
        return out << text.view();
    }

    // The bytes a text of `size` bytes takes in a block: its size, itself and a terminator,
    // rounded up to keep the next size aligned.
    static size_t blockBytes(size_t size) { return (sizeof(uint32_t) + size + 1 + 3) & ~size_t(3); }
    // Writes `text` at `place` (aligned to 4, blockBytes(text.size()) long) and views it there;
    // the block must outlive every view of it. The empty text takes no bytes.
    static EntryText writeInto(char* place, std::string_view text);
    // The view of what `other` views, sharing its block: for a record that keeps the block
    // alive. A text that owns its block is copied.
    static EntryText sharing(const EntryText& other);
    // Whether the text views a block kept elsewhere.
    bool isView() const { return m_bits != 0 && (m_bits & kOwned) == 0; }

private:
    static constexpr uintptr_t kOwned = 1;

    // A tagged pointer: the low bit says whether the block is owned.
    const char* head() const
    {
        return reinterpret_cast<const char*>(m_bits & ~kOwned); // NOLINT(performance-no-int-to-ptr)
    }
    const char* chars() const { return head() + sizeof(uint32_t); }
    size_t sizeField() const
    {
        uint32_t size = 0;
        std::memcpy(&size, head(), sizeof size);
        return size;
    }
    void assign(std::string_view text);
    void release();

    // Where the text's size, bytes and terminator are; the low bit marks a block of its own.
    uintptr_t m_bits = 0;
};

} // namespace vl::service
