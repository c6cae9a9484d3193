/*
 * Reads podcast chapters from the ID3v2 tag at the start of a file. The tag's bytes are fetched
 * first, then its frames are walked, each chapter frame is unpacked and its embedded frames supply
 * title and link, all converted to UTF-8. Sizes come from the data, so each is checked against the
 * bytes at hand before it is used; a tag cut short still yields the chapters before the cut.
 * Versions 3 and 4 differ in how they write sizes, extended headers and frame flags, so the
 * version is carried down to the embedded frames.
 */
#include "podcast/ID3Chapters.h"

#include "platform/Url.h"

#include <glib.h>

#include <algorithm>
#include <fstream>

namespace vl::podcast::id3 {

namespace {

uint8_t byteAt(std::string_view bytes, std::size_t offset)
{
    // No bounds check: the caller must know the offset is inside. The cast stops a byte such as
    // 0xFF from becoming -1 where char is signed.
    return static_cast<uint8_t>(bytes[offset]);
}

uint32_t plainSize(std::string_view bytes, std::size_t offset)
{
    // Four bytes, highest first: 00 00 01 02 is 258.
    return (uint32_t{byteAt(bytes, offset)} << 24) | (uint32_t{byteAt(bytes, offset + 1)} << 16) |
           (uint32_t{byteAt(bytes, offset + 2)} << 8) | uint32_t{byteAt(bytes, offset + 3)};
}

// Embedded frames keep the top bits as they stand; the frame's bounds check catches a bad size.
uint32_t synchsafeSize(std::string_view bytes, std::size_t offset)
{
    // Seven bits count in each byte, so 00 00 02 01 is 2 * 128 + 1 = 257, where plainSize would
    // give 513.
    return (uint32_t{byteAt(bytes, offset)} << 21) | (uint32_t{byteAt(bytes, offset + 1)} << 14) |
           (uint32_t{byteAt(bytes, offset + 2)} << 7) | uint32_t{byteAt(bytes, offset + 3)};
}

bool isStrictSynchsafe(std::string_view bytes, std::size_t offset)
{
    // A byte with its top bit set cannot belong to a synchsafe number, so a header holding one is
    // not accepted as a tag.
    for (std::size_t i = 0; i < 4; ++i) {
        if (byteAt(bytes, offset + i) & 0x80) {
            return false;
        }
    }
    return true;
}

// Undoes unsynchronisation: every 0xFF 0x00 pair stands for 0xFF.
std::string resynchronised(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        // Just one zero is dropped after each 0xFF: FF 00 00 becomes FF 00.
        if (byteAt(bytes, i) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') {
            ++i;
        }
    }
    return out;
}

void appendUTF8(std::string& out, uint32_t codePoint)
{
    // Six bytes is the room g_unichar_to_utf8 asks for; it writes no terminator, so the returned
    // length decides what is appended.
    char buffer[6];
    const int length = g_unichar_to_utf8(static_cast<gunichar>(codePoint), buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

std::string latin1ToUTF8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // A Latin-1 byte is its own code point: E9 becomes the two bytes C3 A9. Every byte has a
    // meaning, so this conversion cannot fail.
    for (char c : bytes) {
        appendUTF8(out, static_cast<uint8_t>(c));
    }
    return out;
}

std::optional<std::string> utf16ToUTF8(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto unit = [&](std::size_t at) {
            return bigEndian
                       ? static_cast<uint32_t>(byteAt(bytes, at) << 8 | byteAt(bytes, at + 1))
                       : static_cast<uint32_t>(byteAt(bytes, at + 1) << 8 | byteAt(bytes, at));
        };
        uint32_t code = unit(i);
        // A high surrogate needs a low one right after it. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, and the extra step skips the second unit. A half without its partner
        // rejects the whole text.
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 3 >= bytes.size()) {
                return std::nullopt;
            }
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        appendUTF8(out, code);
    }
    return out;
}

std::string trimmedFrameText(const std::string& text)
{
    // Zero bytes count as blank because frame texts often end in a terminator. Those inside the
    // text stay.
    const auto isTrimmed = [](char c) {
        return c == '\0' || c == '\r' || c == '\n' || c == '\t' || c == ' ';
    };
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isTrimmed(text[start])) {
        ++start;
    }
    while (end > start && isTrimmed(text[end - 1])) {
        --end;
    }
    return text.substr(start, end - start);
}

std::optional<std::string> decodeText(std::string_view bytes, uint8_t encoding)
{
    switch (encoding) {
    case 1: {
        // The byte-order mark decides; without one the text is read big-endian.
        if (bytes.size() >= 2 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xFE) {
            return utf16ToUTF8(bytes.substr(2), false);
        }
        if (bytes.size() >= 2 && byteAt(bytes, 0) == 0xFE && byteAt(bytes, 1) == 0xFF) {
            return utf16ToUTF8(bytes.substr(2), true);
        }
        return utf16ToUTF8(bytes, true);
    }
    case 2:
        return utf16ToUTF8(bytes, true);
    case 3: {
        // Zero bytes end or separate texts; what lies between them must be UTF-8.
        std::size_t start = 0;
        // Each piece is checked by itself, since the validator refuses zero bytes within a given
        // length. The loop admits start == size, so text ending in a zero has an empty last piece,
        // which is valid; the next start is past the end and stops it.
        while (start <= bytes.size()) {
            std::size_t end = bytes.find('\0', start);
            if (end == std::string_view::npos) {
                end = bytes.size();
            }
            if (!g_utf8_validate_len(bytes.data() + start, end - start, nullptr)) {
                return std::nullopt;
            }
            start = end + 1;
        }
        return std::string(bytes);
    }
    default:
        // Encoding 0, and any value not known here, is read as Latin-1.
        return latin1ToUTF8(bytes);
    }
}

} // namespace

std::optional<std::size_t> tagSizeFromHeader(std::string_view bytes)
{
    if (bytes.size() < 10 || bytes.substr(0, 3) != "ID3" || !isStrictSynchsafe(bytes, 6)) {
        return std::nullopt;
    }
    // The size field leaves out the ten-byte header: a field of 257 means 267 bytes in all, or 277
    // with a footer.
    std::size_t size = 10 + synchsafeSize(bytes, 6);
    // A version 4 tag may end in a copy of its header.
    if (byteAt(bytes, 3) >= 4 && (byteAt(bytes, 5) & 0x10)) {
        size += 10;
    }
    return size;
}

std::string tagBytesOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string header(10, '\0');
    if (!in.read(header.data(), 10)) {
        return {};
    }
    const auto size = tagSizeFromHeader(header);
    if (!size) {
        return {};
    }
    // Never more than the cap, whatever size the header claims.
    std::string bytes = header;
    bytes.resize(std::min(*size, kTagReadCap));
    // A file shorter than its tag claims ends this read early; gcount() tells how much arrived,
    // and the resize below drops the unfilled rest.
    in.read(bytes.data() + 10, static_cast<std::streamsize>(bytes.size() - 10));
    bytes.resize(10 + static_cast<size_t>(in.gcount()));
    return bytes;
}

std::optional<std::string> chapterTitleFromUTF8(std::string_view text)
{
    // Text from a source that has no encoding byte takes the same path as encoding 3, so titles
    // are checked and trimmed alike.
    auto decoded = decodeText(text, 3);
    if (!decoded) {
        return std::nullopt;
    }
    std::string result = trimmedFrameText(*decoded);
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> stringFromID3TextFrameData(std::string_view data)
{
    if (data.empty()) {
        return std::nullopt;
    }
    // The first byte names the encoding and the text follows it. A frame with that byte alone
    // gives empty text and so no value.
    auto text = decodeText(data.substr(1), byteAt(data, 0));
    if (!text) {
        return std::nullopt;
    }
    std::string result = trimmedFrameText(*text);
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::size_t> offsetOfID3TerminatorInData(std::string_view data, uint8_t encoding,
                                                       std::size_t start)
{
    if (encoding == 1 || encoding == 2) {
        // Two-byte encodings are searched a unit at a time, so start must lie on a unit boundary.
        // In 01 00 00 02 the middle zeros belong to two different characters and are not a
        // terminator.
        for (std::size_t at = start; at + 1 < data.size(); at += 2) {
            if (data[at] == '\0' && data[at + 1] == '\0') {
                return at;
            }
        }
        return std::nullopt;
    }
    for (std::size_t at = start; at < data.size(); ++at) {
        if (data[at] == '\0') {
            return at;
        }
    }
    return std::nullopt;
}

std::optional<std::string> urlFromID3URLFrameData(std::string_view data)
{
    if (data.empty()) {
        return std::nullopt;
    }
    const uint8_t encoding = byteAt(data, 0);
    std::size_t linkStart = 1;
    // A description in the frame's encoding comes before the link and ends in a terminator of one
    // or two bytes. With encoding 1, a byte-order mark at 1 and one character at 3, the terminator
    // is at 5 and the link starts at 7. Without a terminator, all after the encoding byte is tried
    // as the link.
    if (const auto terminator = offsetOfID3TerminatorInData(data, encoding, 1)) {
        linkStart = *terminator + (encoding == 1 || encoding == 2 ? 2 : 1);
    }
    if (linkStart >= data.size()) {
        return std::nullopt;
    }
    // The link itself is Latin-1 whatever encoding the description uses.
    const std::string link = trimmedFrameText(latin1ToUTF8(data.substr(linkStart)));
    if (link.empty() || !platform::Url::parse(link)) {
        return std::nullopt;
    }
    return link;
}

std::optional<VLPodcastChapter> chapterFromCHAPFrame(std::string_view body, int tagMajorVersion)
{
    const std::size_t length = body.size();
    // The least a frame can hold: one identifier byte, its zero and sixteen bytes of times and
    // offsets.
    if (length < 18) {
        return std::nullopt;
    }
    const std::size_t identifierEnd = body.find('\0');
    if (identifierEnd == std::string_view::npos || length < identifierEnd + 17) {
        return std::nullopt;
    }
    VLPodcastChapter chapter;
    // Milliseconds: 00 01 5F 90 is 90000, so 90 seconds. The end time and two byte offsets that
    // follow are not read. With a three-byte identifier the zero is at 3, the start time at 4 and
    // the embedded frames begin at 20.
    chapter.startSeconds = plainSize(body, identifierEnd + 1) / 1000.0;
    std::size_t at = identifierEnd + 17;
    while (at + 10 <= length) {
        const std::string_view identifier = body.substr(at, 4);
        if (identifier == std::string_view("\0\0\0\0", 4)) {
            break;
        }
        if (std::any_of(identifier.begin(), identifier.end(),
                        [](char c) { return static_cast<uint8_t>(c) > 0x7F; })) {
            break;
        }
        // Held in 64 bits so that the sum in the check below cannot wrap, however large the stated
        // size.
        const uint64_t size =
            tagMajorVersion < 4 ? plainSize(body, at + 4) : synchsafeSize(body, at + 4);
        // A bad size leaves no way to find the next frame. The walk ends, but the chapter keeps
        // what was read so far.
        if (size == 0 || at + 10 + size > length) {
            break;
        }
        const std::string_view payload = body.substr(at + 10, static_cast<std::size_t>(size));
        // An embedded frame that is repeated replaces the earlier value, even with an empty one
        // when it cannot be read.
        if (identifier == "TIT2") {
            chapter.title = stringFromID3TextFrameData(payload).value_or("");
        } else if (identifier == "WXXX") {
            chapter.urlString = urlFromID3URLFrameData(payload).value_or("");
        }
        at += 10 + static_cast<std::size_t>(size);
    }
    return chapter;
}

std::vector<VLPodcastChapter> chaptersFromTag(std::string_view bytes)
{
    std::vector<VLPodcastChapter> chapters;
    const auto tagSize = tagSizeFromHeader(bytes);
    if (!tagSize) {
        return chapters;
    }
    const int version = byteAt(bytes, 3);
    const uint8_t flags = byteAt(bytes, 5);
    // Version 2.2 has three-letter frames and no chapters.
    if (version < 3 || version > 4) {
        return chapters;
    }
    // The tag's frames, without the header and footer, and within the bytes at hand.
    std::string_view frames = bytes.substr(
        10, std::min(*tagSize, bytes.size()) - 10 -
                ((version >= 4 && (flags & 0x10) && *tagSize <= bytes.size()) ? 10 : 0));
    // Declared outside the block because frames becomes a view into it and is used until the end
    // of the walk.
    std::string resynced;
    // Version 3 applies unsynchronisation to the whole tag, so it is undone before any size is
    // read. Version 4 is handled frame by frame below.
    if (version == 3 && (flags & 0x80)) {
        resynced = resynchronised(frames);
        frames = resynced;
    }
    std::size_t at = 0;
    if (flags & 0x40) {
        if (frames.size() < 4) {
            return chapters;
        }
        // Version 3 counts the extended header without its size field, version 4 with it.
        const uint64_t extended =
            version == 3 ? uint64_t{plainSize(frames, 0)} + 4 : synchsafeSize(frames, 0);
        if (extended > frames.size()) {
            return chapters;
        }
        at = static_cast<std::size_t>(extended);
    }
    while (at + 10 <= frames.size()) {
        const std::string_view identifier = frames.substr(at, 4);
        if (!std::all_of(identifier.begin(), identifier.end(),
                         [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
            break; // padding, or no frame at all
        }
        const uint64_t size =
            version == 3 ? uint64_t{plainSize(frames, at + 4)} : synchsafeSize(frames, at + 4);
        // The frame runs past the bytes at hand, as when the read was capped; the chapters found
        // before it are still returned.
        if (at + 10 + size > frames.size()) {
            break;
        }
        const uint8_t formatFlags = byteAt(frames, at + 9);
        std::string_view body = frames.substr(at + 10, static_cast<std::size_t>(size));
        // Moved on before any of the checks below, so that a skipped frame cannot hold the loop in
        // place.
        at += 10 + static_cast<std::size_t>(size);
        if (identifier != "CHAP") {
            continue;
        }
        // Compressed or encrypted frames cannot be read here and are passed over.
        if (version == 3 && (formatFlags & 0xC0)) {
            continue;
        }
        std::string frameBytes;
        if (version == 4) {
            if (formatFlags & 0x0C) {
                continue;
            }
            // This flag puts a four-byte data length ahead of the content; left in, it would be
            // taken for the start of the chapter's identifier.
            if (formatFlags & 0x01) {
                if (body.size() < 4) {
                    continue;
                }
                body.remove_prefix(4);
            }
            // The body now points into frameBytes, which lives until the end of this round; the
            // chapter's strings are its own copies.
            if (formatFlags & 0x02) {
                frameBytes = resynchronised(body);
                body = frameBytes;
            }
        } else if (formatFlags & 0x20) {
            if (body.empty()) {
                continue;
            }
            // Version 3 puts a group byte before the content of a grouped frame.
            body.remove_prefix(1);
        }
        if (auto chapter = chapterFromCHAPFrame(body, version)) {
            chapters.push_back(std::move(*chapter));
        }
    }
    // Frames may come in any order. A stable sort leaves chapters with the same start in the order
    // of the tag.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });
    return chapters;
}

} // namespace vl::podcast::id3
