/*
 * Holds a text behind a StoredTexts source, whether the text is in memory or in a file, along with
 * its size and a 64-bit hash. Both ways of making one fill the same fields, so str() simply asks
 * the source for its span, and an empty text made directly needs no source at all. The hash is
 * computed or supplied at creation, which lets a comparison reject most unequal texts without
 * fetching them.
 */
#include "service/ContentText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vl::service {

namespace {

class HeldText final : public StoredTexts
{
public:
    explicit HeldText(std::string text) : m_text(std::move(text)) {}

    // Ignores the span, as the source holds just this one text; the offset it is given is the
    // kHeld marker.
    std::string textAt(size_t, size_t) const override { return m_text; }

private:
    std::string m_text;
};

// The hash is held only in memory, never in a file, so it may be any good 64-bit hash: this is
// wyhash's, which takes 48 bytes a step with three multiplications, several times the speed of
// the standard library's for the megabytes of content HTML a start-up reads.
constexpr uint64_t kSecret[4] = {0x2d358dccaa6c78a5ULL, 0x8bb84b93962eacc9ULL,
                                 0x4b33a62ed433d4a3ULL, 0x4d5a2da51de1aa47ULL};

void multiply(uint64_t& a, uint64_t& b)
{
    __extension__ const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    a = static_cast<uint64_t>(product);
    b = static_cast<uint64_t>(product >> 64);
}

uint64_t mix(uint64_t a, uint64_t b)
{
    multiply(a, b);
    return a ^ b;
}

uint64_t read8(const unsigned char* p)
{
    // Copying the bytes allows any alignment, which a cast pointer would not.
    uint64_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

uint64_t read4(const unsigned char* p)
{
    uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

uint64_t wideHash(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    uint64_t seed = mix(kSecret[0], kSecret[1]);
    uint64_t a = 0;
    uint64_t b = 0;
    if (length <= 16) {
        if (length >= 4) {
            // The four reads cover every byte, overlapping where needed. For length 10 the step is
            // 4, so they start at 0, 4, 6 and 2; for lengths 4 to 7 it is 0.
            const size_t step = (length >> 3) << 2;
            a = (read4(p) << 32) | read4(p + step);
            b = (read4(p + length - 4) << 32) | read4(p + length - 4 - step);
        } else if (length > 0) {
            // First, middle and last byte: length 2 reads the last one twice, and the length mixed
            // in at the end still separates it from length 3.
            a = (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[length >> 1]) << 8) |
                p[length - 1];
        }
    } else {
        size_t left = length;
        if (left > 48) {
            uint64_t seed1 = seed;
            uint64_t seed2 = seed;
            do {
                seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
                seed1 = mix(read8(p + 16) ^ kSecret[2], read8(p + 24) ^ seed1);
                seed2 = mix(read8(p + 32) ^ kSecret[3], read8(p + 40) ^ seed2);
                p += 48;
                // Stops with 1 to 48 bytes left, never 0. Length 100 takes two steps and leaves 4.
                left -= 48;
            } while (left > 48);
            seed ^= seed1 ^ seed2;
        }
        while (left > 16) {
            seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
            p += 16;
            left -= 16;
        }
        // Always the text's last 16 bytes. With 4 left this starts 12 bytes back, among bytes
        // already hashed, which is within bounds because the text is longer than 16.
        a = read8(p + left - 16);
        b = read8(p + left - 8);
    }
    a ^= kSecret[1];
    b ^= seed;
    multiply(a, b);
    return mix(a ^ kSecret[0] ^ length, b ^ kSecret[1]);
}

uint32_t sizeField(size_t size)
{
    // Caps the size instead of wrapping, so a text of exactly 4 GiB does not get size 0 and pass
    // for empty.
    return static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
}

} // namespace

ContentText::ContentText(std::string text)
{
    if (text.empty()) {
        return;
    }
    m_size = sizeField(text.size());
    // Must be taken before the text is moved into its source below.
    m_hash = hashOf(text);
    m_offset = kHeld;
    m_source = std::make_shared<HeldText>(std::move(text));
}

ContentText ContentText::stored(std::shared_ptr<const StoredTexts> source, size_t offset,
                                size_t length, std::string_view text)
{
    return stored(std::move(source), offset, length, text.size(), hashOf(text));
}

ContentText ContentText::stored(std::shared_ptr<const StoredTexts> source, size_t offset,
                                size_t length, size_t size, uint64_t hash)
{
    ContentText stored;
    stored.m_source = std::move(source);
    stored.m_offset = offset;
    stored.m_length = sizeField(length);
    stored.m_size = sizeField(size);
    // Taken as given: comparison checks size and hash before the text, so a wrong one makes equal
    // texts differ.
    stored.m_hash = hash;
    return stored;
}

uint64_t ContentText::hashOf(std::string_view text)
{
    return wideHash(text);
}

std::string ContentText::str() const
{
    return m_source ? m_source->textAt(m_offset, m_length) : std::string();
}

uint64_t ContentText::hash() const
{
    // A text without a source never had its hash set, so this matches it with an empty one that is
    // stored.
    return m_source ? m_hash : hashOf(std::string_view());
}

} // namespace vl::service
