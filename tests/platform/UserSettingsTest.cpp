/*
 * Tests the JSON settings file through its public calls and through the file itself. Each test
 * gets a temporary home, writes through one UserSettings object, and then reads back through the
 * same object, through a second one opened on the file, or straight from disk. Together they cover
 * type fidelity, lenient conversion, recovery from malformed content, and when a write takes
 * place.
 */
#include "platform/UserSettings.h"

#include "platform/AppInfo.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace vl::platform {
namespace {

using nlohmann::json;

class UserSettingsTest : public ::testing::Test
{
protected:
    // Declared before file, whose initialiser asks it for the root; members are initialised in
    // declaration order.
    test::ScopedXdgHome home;
    std::filesystem::path file = home.root() / "config" / "app" / "settings.json";

    void writeRaw(const std::string& text)
    {
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before a UserSettings opens it.
        std::ofstream(file) << text;
    }
};

TEST_F(UserSettingsTest, ValuesKeepTheirJSONTypesAcrossAReload)
{
    {
        // The inner scope ends this object before the file is opened again, so the values below
        // can come from nowhere but the disk.
        UserSettings settings(file);
        settings.setString("Text", "1");
        settings.setInteger("Count", 1);
        settings.setDouble("Rate", 1.5);
        settings.setBool("Flag", true);
        settings.setObject("List", json::array({1, "two"}));
    }
    UserSettings reread(file);
    EXPECT_EQ(reread.objectForKey("Text"), json("1"));
    EXPECT_EQ(reread.objectForKey("Count"), json(1));
    // The equality above is not enough, because nlohmann::json treats 1 and 1.0 as equal.
    EXPECT_TRUE(reread.objectForKey("Count")->is_number_integer());
    EXPECT_EQ(reread.objectForKey("Rate"), json(1.5));
    EXPECT_EQ(reread.objectForKey("Flag"), json(true));
    EXPECT_EQ(reread.objectForKey("List"), json::array({1, "two"}));
    EXPECT_FALSE(reread.objectForKey("Missing").has_value());
}

TEST_F(UserSettingsTest, TypedReadersConvertLeniently)
{
    struct Case
    {
        json stored;
        std::string text;
        long long integer;
        double real;
        bool flag;
    };
    // Numbers are read from the front of a text up to the first character that does not fit: "
    // -42abc" gives -42. "2.5e3" is 2 as an integer, since that reading stops at the dot, but 2500
    // as a double. Values too large for an integer are clamped to LLONG_MAX. "YES" and "true" set
    // the flag although their number is 0, and containers read as empty, zero and false.
    const Case cases[] = {
        {2.7, "2.7", 2, 2.7, true},
        {-2.7, "-2.7", -2, -2.7, true},
        {"3", "3", 3, 3.0, true},
        {" -42abc", " -42abc", -42, -42.0, true},
        {"2.5e3", "2.5e3", 2, 2500.0, true},
        {"YES", "YES", 0, 0.0, true},
        {"true", "true", 0, 0.0, true},
        {"NO", "NO", 0, 0.0, false},
        {"false", "false", 0, 0.0, false},
        {"0", "0", 0, 0.0, false},
        {"", "", 0, 0.0, false},
        {true, "1", 1, 1.0, true},
        {false, "0", 0, 0.0, false},
        {7, "7", 7, 7.0, true},
        {0, "0", 0, 0.0, false},
        {"99999999999999999999", "99999999999999999999", LLONG_MAX, 1e20, true},
        {1e30, "1e+30", LLONG_MAX, 1e30, true},
        {json::array({1}), "", 0, 0.0, false},
        {json::object({{"a", 1}}), "", 0, 0.0, false},
    };
    UserSettings settings(file);
    for (const auto& c : cases) {
        settings.setObject("Key", c.stored);
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(settings.stringForKey("Key"), c.text);
        EXPECT_EQ(settings.integerForKey("Key"), c.integer);
        EXPECT_DOUBLE_EQ(settings.doubleForKey("Key"), c.real);
        EXPECT_EQ(settings.boolForKey("Key"), c.flag);
    }
    // An absent key gives the same defaults as an unreadable value, so the typed readers alone
    // cannot tell the two apart.
    settings.removeObjectForKey("Key");
    EXPECT_EQ(settings.stringForKey("Key"), "");
    EXPECT_EQ(settings.integerForKey("Key"), 0);
    EXPECT_EQ(settings.doubleForKey("Key"), 0.0);
    EXPECT_FALSE(settings.boolForKey("Key"));
}

TEST_F(UserSettingsTest, MalformedFileCountsAsEmptyAndIsReplacedOnTheNextWrite)
{
    // Covers an object cut off before its brace, valid JSON that is not an object, and an empty
    // file.
    for (const char* text : {"{\"Token\": \"abc\"", "[1, 2]", "\"text\"", ""}) {
        writeRaw(text);
        UserSettings settings(file);
        EXPECT_FALSE(settings.objectForKey("Token").has_value()) << text;
        settings.setBool("Flag", true);
        // The whole file is compared, so no remnant of the malformed text, such as Token, may
        // survive the write.
        EXPECT_EQ(readJSONFile(file), json({{"Flag", true}})) << text;
    }
}

TEST_F(UserSettingsTest, EveryChangeRewritesTheWholeFileInPlace)
{
    UserSettings settings(file); // its folder does not exist yet
    settings.setString("Username", "ada");
    settings.setInteger("SidebarSelectedEntryID", 42);
    EXPECT_EQ(readJSONFile(file), json({{"Username", "ada"}, {"SidebarSelectedEntryID", 42}}));

    settings.removeObjectForKey("Username");
    settings.setObject("SidebarSelectedEntryID", nullptr); // null removes too
    EXPECT_EQ(readJSONFile(file), json::object());
    EXPECT_FALSE(settings.objectForKey("SidebarSelectedEntryID").has_value());

    // Temporaries were renamed into place, not left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST_F(UserSettingsTest, SettingTheStoredValueWritesNothing)
{
    UserSettings settings(file);
    settings.setInteger("SidebarSortOrder", 1);
    settings.setString("TextSizeName", "Medium");
    // Each write puts down a new file by a rename, so its inode tells whether one happened.
    const auto inode = [&] {
        // The empty braces zero the structure. If stat fails the lambda returns 0, so a missing
        // file also compares as a change.
        struct stat info
        {
        };
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    // The rows run in order on one object, each starting from what the row before left. The double
    // 1.0 must be written over the integer 1 even though the two compare equal as JSON, so the
    // check for an unchanged value has to look at the type too.
    const struct
    {
        const char* name;
        std::function<void()> set;
        bool writes;
    } cases[] = {
        {"the same integer", [&] { settings.setInteger("SidebarSortOrder", 1); }, false},
        {"the same text", [&] { settings.setString("TextSizeName", "Medium"); }, false},
        {"the same number as a double", [&] { settings.setDouble("SidebarSortOrder", 1.0); }, true},
        {"another text", [&] { settings.setString("TextSizeName", "Large"); }, true},
        {"a key that is absent removed", [&] { settings.removeObjectForKey("Missing"); }, false},
    };
    for (const auto& c : cases) {
        const auto before = inode();
        c.set();
        EXPECT_EQ(inode() != before, c.writes) << c.name;
    }
    UserSettings reread(file);
    EXPECT_TRUE(reread.objectForKey("SidebarSortOrder")->is_number_float());
    EXPECT_EQ(reread.stringForKey("TextSizeName"), "Large");
}

} // namespace
} // namespace vl::platform
