#include "platform/Crypto.h"

#include <array>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace vl::platform {
namespace {

TEST(CryptoTest, Sha1MatchesKnownVectors)
{
    struct Case
    {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string("a\0b", 3),
         "4a3dec2d1f8245280855c42db0ee4239f917fdb8"}, // bytes past a NUL count
        {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha1Hex(c.input), c.digest) << c.input.size() << " bytes";
    }
}

TEST(CryptoTest, UUIDsAreLowerCaseVersionFourAndUnique)
{
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto uuid = makeUUID();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(CryptoTest, RandomBytesHaveTheAskedLengthAndVary)
{
    for (size_t count : {0, 1, 16, 100'000}) {
        EXPECT_EQ(secureRandomBytes(count).size(), count);
        auto hex = secureRandomHex(count);
        EXPECT_EQ(hex.size(), count * 2);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_NE(secureRandomHex(16), secureRandomHex(16));

    // A source stuck on a few values (or a buffer left partly unfilled) shows as byte values
    // that never occur; in 64 KiB of real randomness every one of the 256 appears.
    std::array<int, 256> counts{};
    for (uint8_t byte : secureRandomBytes(64 * 1024)) {
        ++counts[byte];
    }
    for (int value = 0; value < 256; ++value) {
        EXPECT_GT(counts[value], 0) << value;
    }
}

} // namespace
} // namespace vl::platform
