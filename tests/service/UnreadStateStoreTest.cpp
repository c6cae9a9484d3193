#include "service/UnreadStateStore.h"

#include "platform/Files.h"
#include "service/CacheFileWriter.h"
#include "service/VLPathUtilities.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vl::service {
namespace {

std::filesystem::path unreadFile()
{
    return *VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                              "UnreadEntryIDs.json", true);
}

std::optional<std::string> fileText()
{
    return platform::readFile(unreadFile());
}

class UnreadStateStoreTest : public ::testing::Test
{
protected:
    test::ScopedXdgHome xdg;
    // Without a queue the writer writes inside the call.
    CacheFileWriter writer{nullptr, nullptr};
    UnreadStateStore store{&writer};
};

TEST_F(UnreadStateStoreTest, OlderAnswerNeverReplacesANewerOne)
{
    const int64_t third = store.nextRequestID();
    const int64_t fourth = store.nextRequestID();
    EXPECT_EQ(fourth, third + 1);
    EXPECT_EQ(store.merge(VLEntryIDSet{40, 41}, fourth, true), (VLEntryIDSet{40, 41}));
    EXPECT_EQ(store.merge(VLEntryIDSet{30}, third, true), (VLEntryIDSet{40, 41}));
    EXPECT_EQ(store.entryIDs(), (VLEntryIDSet{40, 41}));
    EXPECT_EQ(fileText(), "[40,41]");
    // Without a list (or without the apply flag) the merge only answers; nothing is stored.
    EXPECT_EQ(store.merge(VLEntryIDSet{1}, 99, false), (VLEntryIDSet{40, 41}));
    EXPECT_EQ(store.merge(std::nullopt, 0, false), (VLEntryIDSet{40, 41}));
    EXPECT_EQ(fileText(), "[40,41]");
}

TEST_F(UnreadStateStoreTest, CacheFileReadsLenientlyAndWritesSortedCompact)
{
    struct Case
    {
        std::string content;
        VLEntryIDSet expected;
    };
    const Case cases[] = {
        {"[3,1,2]", {1, 2, 3}},
        {R"(["7","x",8,0,-2,{"id":9}])", {7, 8}},
        {"", {}},
        {"not json", {}},
        {R"({"ids":[1]})", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::writeFileAtomically(unreadFile(), c.content));
        EXPECT_EQ(UnreadStateStore::load(), c.expected) << c.content;
    }

    UnreadStateStore::writeNow({30, 4, 100});
    EXPECT_EQ(fileText(), "[4,30,100]");
    UnreadStateStore::writeNow({});
    EXPECT_EQ(fileText(), "[]");
}

} // namespace
} // namespace vl::service
