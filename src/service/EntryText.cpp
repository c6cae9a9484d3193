/*
 * Manages the block behind a text: four bytes of size, the characters and a terminator, reached
 * through one tagged word. A word of 0 is the empty text. Copies allocate a block, while moves and
 * sharing a view only hand the word on.
 */
#include "service/EntryText.h"

#include <algorithm>
#include <limits>

namespace vl::service {

namespace {

std::string_view sizedForBlock(std::string_view text)
{
    // The size field has 32 bits, so a longer text is cut to what it can state.
    return text.substr(0, std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max()));
}

} // namespace

EntryText& EntryText::operator=(const EntryText& other)
{
    if (this != &other) {
        *this = other.view();
    }
    return *this;
}

EntryText& EntryText::operator=(EntryText&& other) noexcept
{
    if (this != &other) {
        release();
        m_bits = other.m_bits;
        // Without this both texts would free the same block.
        other.m_bits = 0;
    }
    return *this;
}

EntryText& EntryText::operator=(std::string_view text)
{
    // The text may be a view of this one's own block.
    EntryText replacement(text);
    release();
    m_bits = replacement.m_bits;
    replacement.m_bits = 0;
    return *this;
}

EntryText EntryText::writeInto(char* place, std::string_view text)
{
    EntryText written;
    text = sizedForBlock(text);
    if (text.empty()) {
        return written;
    }
    const auto size = static_cast<uint32_t>(text.size());
    std::memcpy(place, &size, sizeof size);
    std::memcpy(place + sizeof size, text.data(), text.size());
    place[sizeof size + text.size()] = '\0';
    written.m_bits = reinterpret_cast<uintptr_t>(place);
    return written;
}

EntryText EntryText::sharing(const EntryText& other)
{
    if (!other.isView()) {
        return other;
    }
    EntryText shared;
    shared.m_bits = other.m_bits;
    return shared;
}

// Expects a text that holds no block yet, since the word is overwritten without a release. "abc"
// takes 4 + 3 + 1 = 8 bytes.
void EntryText::assign(std::string_view text)
{
    text = sizedForBlock(text);
    if (text.empty()) {
        return;
    }
    // operator new[] aligns far beyond the size's needs, so the low bit is free.
    char* block = new char[blockBytes(text.size())];
    writeInto(block, text);
    m_bits = reinterpret_cast<uintptr_t>(block) | kOwned;
}

void EntryText::release()
{
    if (m_bits & kOwned) {
        delete[] head();
    }
    m_bits = 0;
}

} // namespace vl::service
