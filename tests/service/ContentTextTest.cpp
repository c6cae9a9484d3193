#include "service/ContentText.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace vl::service {
namespace {

// A step that took a word twice or missed one would leave texts of some length with the same
// hash; every length from none to past three of the hash's 48-byte steps is tried.
TEST(ContentTextTest, HashTellsApartTextsThatDifferInOneByteOrInLength)
{
    std::set<uint64_t> byLength;
    for (size_t length = 0; length <= 160; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            text += static_cast<char>('a' + i % 23);
        }
        const uint64_t hash = ContentText::hashOf(text);
        EXPECT_TRUE(byLength.insert(hash).second) << length;
        EXPECT_EQ(ContentText(text).hash(), hash);
        std::set<uint64_t> changed = {hash};
        for (size_t at = 0; at < length; ++at) {
            std::string other = text;
            other[at] = static_cast<char>(other[at] ^ 0x01);
            EXPECT_TRUE(changed.insert(ContentText::hashOf(other)).second)
                << "length " << length << ", byte " << at;
        }
    }
}

} // namespace
} // namespace vl::service
