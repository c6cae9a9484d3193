#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace vl::service {

// A file that holds entries' texts, kept for reading them again when asked. Any thread: its
// bytes never change while it is held.
class StoredTexts
{
public:
    virtual ~StoredTexts() = default;
    // The text the file holds at the span, as it was when the entry was read.
    virtual std::string textAt(size_t offset, size_t length) const = 0;
};

// An entry's content HTML: held as a text, or, for an entry read from a cache file, as where
// that file holds it, read again from there when asked for, so that thousands of cached
// entries hold only what their rows show. Never changes once made: any thread may read it.
class ContentText
{
public:
    ContentText() = default;
    ContentText(std::string text);
    ContentText(const char* text) : ContentText(std::string(text)) {}
    // The text `text` that `source` holds at the span; `text` is what textAt answers there.
    static ContentText stored(std::shared_ptr<const StoredTexts> source, size_t offset,
                              size_t length, std::string_view text);
    // The same, with the text's size and hash() taken already.
    static ContentText stored(std::shared_ptr<const StoredTexts> source, size_t offset,
                              size_t length, size_t size, uint64_t hash);
    // What hash() answers for a text.
    static uint64_t hashOf(std::string_view text);

    // The text itself.
    std::string str() const;
    operator std::string() const { return str(); }
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    // The same for equal texts, however held.
    uint64_t hash() const;
    // Whether it is read from a file when asked for.
    bool isStored() const { return m_source && m_offset != kHeld; }

    friend bool operator==(const ContentText& a, const ContentText& b)
    {
        return a.m_size == b.m_size && a.hash() == b.hash() && a.str() == b.str();
    }
    friend bool operator==(const ContentText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const ContentText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const ContentText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const ContentText& text)
    {
        return out << text.str();
    }

private:
    // The offset of a text held in memory, which is a source of its own so that every
    // entry's record stays small.
    static constexpr uint64_t kHeld = UINT64_MAX;

    std::shared_ptr<const StoredTexts> m_source;
    uint64_t m_offset = 0;
    uint64_t m_hash = 0;
    uint32_t m_length = 0;
    uint32_t m_size = 0;
};

} // namespace vl::service
