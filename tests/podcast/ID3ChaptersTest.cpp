/*
 * Checks the reading of podcast chapters out of ID3 tags that are built byte by byte in memory.
 * The helpers nest: a text or link frame goes into a CHAP body, that body into a frame, and the
 * frames into a tag, with the version passed down so that the frame sizes agree. The tests enter
 * at different depths, from whole tags down to one text or link body, so a failure points to the
 * layer that broke.
 */
#include "podcast/ID3Chapters.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace vl::podcast::id3 {
namespace {

using namespace std::string_literals;

// Sizes as a tag of the version writes them: plain big-endian below 4, synchsafe from 4 on.
std::string sizeBytes(uint32_t size, int version)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // Version 4 puts seven bits into each byte, so the shifts run 21, 14, 7, 0; version 3 uses
        // 24, 16, 8, 0. A size of 200 becomes 00 00 01 48 in version 4, since 1 * 128 + 72 is 200,
        // and 00 00 00 C8 in version 3.
        const int shift = version >= 4 ? 21 - 7 * i : 24 - 8 * i;
        out[static_cast<size_t>(i)] =
            static_cast<char>(version >= 4 ? (size >> shift) & 0x7F : (size >> shift) & 0xFF);
    }
    return out;
}

std::string frame(const std::string& id, const std::string& body, int version)
{
    // The two zero bytes are the frame flags, which complete a header of ten bytes; the size
    // counts the body alone. The s suffix is needed, as a plain literal would end at its first
    // zero byte.
    return id + sizeBytes(static_cast<uint32_t>(body.size()), version) + "\0\0"s + body;
}

std::string be32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string chap(const std::string& element, uint32_t startMs, const std::string& embedded)
{
    // The numbers are the start, an end one second later, and two byte offsets with all bits set,
    // which in ID3 means that the times count instead. With an identifier of one letter and no
    // embedded frames the body is 1 + 1 + 16 = 18 bytes long.
    return element + "\0"s + be32(startMs) + be32(startMs + 1000) + be32(0xFFFFFFFF) +
           be32(0xFFFFFFFF) + embedded;
}

std::string tag(int version, const std::string& frames, size_t padding = 0)
{
    const std::string body = frames + std::string(padding, '\0');
    // The tag size is synchsafe in version 3 as well, so it is written with version 4 sizing
    // whatever the tag says. It counts the padding but not the ten header bytes.
    return "ID3"s + static_cast<char>(version) + "\0\0"s +
           sizeBytes(static_cast<uint32_t>(body.size()), 4) + body;
}

TEST(ID3ChaptersTest, ReadsChaptersOfVersion3And4Tags)
{
    for (int version : {3, 4}) {
        const std::string frames =
            frame("TIT2", "\x03Show"s, version) +
            frame("CHAP",
                  chap("ch2", 120000,
                       frame("TIT2", "\x03Second\0"s, version) +
                           frame("WXXX", "\x00link\0https://b.example/2"s, version)),
                  version) +
            frame("CHAP",
                  chap("ch1", 0,
                       frame("TIT2",
                             "\x00"
                             "First"s,
                             version)),
                  version) +
            // Without embedded frames: a start and nothing else.
            frame("CHAP", chap("ch3", 200500, ""), version);
        // The chapters lie in the tag as ch2, ch1, ch3 and must come out by start time, with
        // milliseconds turned into seconds. The TIT2 frame beside them must not turn into a
        // chapter.
        const auto chapters = chaptersFromTag(tag(version, frames, 64));
        ASSERT_EQ(chapters.size(), 3u) << version;
        EXPECT_EQ(chapters[0], (VLPodcastChapter{"First", 0, ""}));
        EXPECT_EQ(chapters[1], (VLPodcastChapter{"Second", 120, "https://b.example/2"}));
        EXPECT_EQ(chapters[2], (VLPodcastChapter{"", 200.5, ""}));
    }
}

TEST(ID3ChaptersTest, EmbeddedFrameSizesFollowTheTagVersionFromItsHeader)
{
    // A 200-byte title: its size bytes read 200 plainly and 72 as a synchsafe number, so a
    // version 3 tag read as version 4 would lose the title and the link after it.
    const std::string title = "\x03" + std::string(199, 'T');
    const std::string embedded =
        frame("TIT2", title, 3) + frame("WXXX", "\x00\0https://c.example/"s, 3);
    const auto chapters = chaptersFromTag(tag(3, frame("CHAP", chap("c", 5000, embedded), 3)));
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0].title, std::string(199, 'T'));
    EXPECT_EQ(chapters[0].urlString, "https://c.example/");

    // Bytes 00 00 01 00 are 256 in version 3, 128 in version 4; 00 00 02 00 are 256 in 4.
    const std::string body =
        chap("c", 0, "TIT2\x00\x00\x01\x00\0\0"s + "\x03" + std::string(255, 'A'));
    EXPECT_EQ(chapterFromCHAPFrame(body, 3)->title, std::string(255, 'A'));
    // The same bytes give 1 * 128 = 128 here: the encoding byte and 127 letters. The other 128
    // letters stand where a next frame would start and must leave the title as it is.
    EXPECT_EQ(chapterFromCHAPFrame(body, 4)->title, std::string(127, 'A'));
    const std::string four =
        chap("c", 0, "TIT2\x00\x00\x02\x00\0\0"s + "\x03" + std::string(255, 'B'));
    EXPECT_EQ(chapterFromCHAPFrame(four, 4)->title, std::string(255, 'B'));
}

TEST(ID3ChaptersTest, DecodesTextFrames)
{
    const struct
    {
        const char* name;
        std::string data;
        // Without a value when the data does not decode or holds nothing but blanks. The surrogate
        // pair case shows the decoding: D83D DE00 is U+1F600, four bytes in UTF-8.
        std::optional<std::string> text;
    } cases[] = {
        {"UTF-8 with a trailing zero",
         "\x03"
         "Caf\xC3\xA9\0"s,
         "Café"},
        {"ISO-8859-1",
         "\x00"
         "Caf\xE9"s,
         "Café"},
        {"UTF-16 little-endian with BOM",
         "\x01\xFF\xFE"
         "C\0a\0f\0\xE9\0\0\0"s,
         "Café"},
        {"UTF-16 big-endian with BOM", "\x01\xFE\xFF\0C\0a\0f\0\xE9"s, "Café"},
        {"UTF-16BE", "\x02\0H\0i"s, "Hi"},
        {"surrogate pair", "\x01\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"only a BOM", "\x01\xFF\xFE"s, std::nullopt},
        {"blanks only", "\x03 \t\r\n\0"s, std::nullopt},
        {"trimmed", "\x03  Title \n"s, "Title"},
        {"bad UTF-8", "\x03\xC3"s, std::nullopt},
        {"lone surrogate", "\x01\xFF\xFE\x00\xDC"s, std::nullopt},
        {"odd UTF-16 length", "\x02\0A\0"s, std::nullopt},
        {"unknown encoding reads as ISO-8859-1", "\x07\xE9"s, "é"},
        {"empty", ""s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringFromID3TextFrameData(c.data), c.text) << c.name;
    }
}

TEST(ID3ChaptersTest, ReadsLinksAfterTheirDescription)
{
    const struct
    {
        const char* name;
        std::string data;
        // In the odd offset case the pairs after the encoding byte are FF FE, d 0, 0 h, tt and so
        // on. No pair is all zero, so the two zero bytes side by side end nothing.
        std::optional<std::string> link;
    } cases[] = {
        {"ISO-8859-1 description",
         "\x00"
         "desc\0https://a.example/x"s,
         "https://a.example/x"},
        {"no terminator: all after the encoding byte", "\x00https://a.example/y"s,
         "https://a.example/y"},
        {"UTF-16LE description with BOM",
         "\x01\xFF\xFE"
         "d\0\0\0https://a.example/z"s,
         "https://a.example/z"},
        {"terminator on an odd offset is no terminator",
         "\x01\xFF\xFE"
         "d\0\0https://a.example/"s,
         std::nullopt},
        {"nothing after the terminator",
         "\x00"
         "desc\0"s,
         std::nullopt},
        {"not a URL", "\x00\0not a link"s, std::nullopt},
        {"empty", ""s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlFromID3URLFrameData(c.data), c.link) << c.name;
    }
    // The second argument is the encoding, the third the offset to search from. With encoding 1
    // zeros count in pairs from that offset: a and b at 1 and 2, the terminator at 3. With
    // encoding 0 one zero byte is enough.
    EXPECT_EQ(offsetOfID3TerminatorInData("\x01"
                                          "ab\0\0"s,
                                          1, 1),
              3u);
    EXPECT_EQ(offsetOfID3TerminatorInData("\x00"
                                          "ab\0"s,
                                          0, 1),
              3u);
    EXPECT_EQ(offsetOfID3TerminatorInData("\x00"
                                          "ab"s,
                                          0, 1),
              std::nullopt);
}

TEST(ID3ChaptersTest, BrokenFramesAndTagsGiveWhatLiesWithinTheirBounds)
{
    const std::string good = frame("CHAP", chap("a", 1000, frame("TIT2", "\x03One"s, 4)), 4);
    // The 21-byte body of a chapter at two minutes, without any embedded frame.
    EXPECT_EQ(chapterFromCHAPFrame(chap("abcd", 120000, ""), 4), (VLPodcastChapter{"", 120, ""}));
    const struct
    {
        const char* name;
        std::string bytes;
        // A faulty frame body costs its own chapter, so the short CHAP is skipped and the good one
        // after it still counts. The cut tag keeps its first frame whole and 15 bytes of the
        // second, a header and five body bytes, which gives 1.
        size_t chapters;
    } cases[] = {
        {"a good tag", tag(4, good), 1},
        {"CHAP shorter than 18 bytes", tag(4, frame("CHAP", "ab\0"s + be32(1), 4) + good), 1},
        {"CHAP without identifier terminator", tag(4, frame("CHAP", std::string(30, 'x'), 4)), 0},
        {"tag cut inside a frame", tag(4, good + good).substr(0, 10 + good.size() + 15), 1},
        {"frame size past the tag", tag(4, good + "CHAP\x7F\x7F\x7F\x7F\0\0"s + "xx"), 1},
        {"padding ends the frames", tag(4, good, 40) + good, 1},
        {"version 2.2 has no chapters", tag(2, good), 0},
        {"no tag", "RIFF" + good, 0},
        {"size with its top bits set", "ID3\x04\0\0\x80\0\0\x10"s + good, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chaptersFromTag(c.bytes).size(), c.chapters) << c.name;
    }

    // An embedded frame past its CHAP keeps what was read before it.
    const std::string truncated =
        chap("a", 0, frame("TIT2", "\x03Kept"s, 4) + "WXXX\x00\x00\x7F\x7F\0\0"s + "short");
    EXPECT_EQ(chapterFromCHAPFrame(truncated, 4), (VLPodcastChapter{"Kept", 0, ""}));
    // A later TIT2 replaces the title, with nothing when it does not decode.
    const std::string replaced =
        chap("a", 0, frame("TIT2", "\x03One"s, 4) + frame("TIT2", "\x03\xFF"s, 4));
    EXPECT_EQ(chapterFromCHAPFrame(replaced, 4)->title, "");
    // A bad identifier byte stops the embedded frames.
    const std::string badID =
        chap("a", 0, "\xC0IT2\0\0\0\x02\0\0\x03X"s + frame("TIT2", "\x03Y"s, 4));
    EXPECT_EQ(chapterFromCHAPFrame(badID, 4)->title, "");
}

TEST(ID3ChaptersTest, TagSizeCountsHeaderBodyAndFooter)
{
    // 02 01 is synchsafe for 2 * 128 + 1 = 257. In the next line the flag 0x10 announces a footer,
    // which adds ten bytes that the size field leaves out.
    EXPECT_EQ(tagSizeFromHeader("ID3\x04\0\0\0\0\x02\x01"s), 10u + 257u);
    EXPECT_EQ(tagSizeFromHeader("ID3\x04\0\x10\0\0\0\x05"s), 10u + 5u + 10u);
    EXPECT_EQ(tagSizeFromHeader("ID3\x03\0\0\0\0\0"s), std::nullopt);
    EXPECT_EQ(tagSizeFromHeader("ID2\x03\0\0\0\0\0\0"s), std::nullopt);
}

TEST(ID3ChaptersTest, Version3UnsynchronisedTagIsReadBack)
{
    // A start time of 0xFF00FF00 ms would be written FF 00 00 FF 00 00 with unsynchronisation.
    std::string body = chap("a", 0, "");
    body.replace(2, 4, "\xFF\x00\x00\xFF\x00\x00"s);
    // The frame size counts the bytes once the two inserted zeros are taken out, hence the 2 less,
    // while the tag size below counts them as written. A frame size of 20 instead of 18 would run
    // past the restored tag.
    std::string frames =
        "CHAP" + sizeBytes(static_cast<uint32_t>(body.size() - 2), 3) + "\0\0"s + body;
    std::string bytes =
        "ID3\x03\0\x80"s + sizeBytes(static_cast<uint32_t>(frames.size()), 4) + frames;
    const auto chapters = chaptersFromTag(bytes);
    ASSERT_EQ(chapters.size(), 1u);
    // This start lies above the signed 32-bit range, so the check also fails if it is read as a
    // signed number.
    EXPECT_DOUBLE_EQ(chapters[0].startSeconds, 0xFF00FF00u / 1000.0);
}

} // namespace
} // namespace vl::podcast::id3
