/*
 * Checks the text helpers behind a mention's cell and the function that turns key presses in the
 * timeline table into commands. The mention tests build a VLMention with just the fields they
 * need, pass it through the display helpers and compare the resulting strings or ranges. Ranges
 * are byte offsets into UTF-8 text with an exclusive end, which is why the tests cut them out with
 * substr. The key test needs no widgets: key, modifiers and selection go in as plain values.
 */
#include "timeline/ConversationCellText.h"

#include "timeline/KeyModifiers.h"

#include <gdk/gdkkeysyms.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl::timeline {
namespace {

VLMention mention(const std::string& fullName, const std::string& username,
                  const std::string& text = "")
{
    VLMention made;
    made.fullName = fullName;
    made.username = username;
    made.text = text;
    return made;
}

// The dimmed part of a name line, as text.
std::string dimmedPart(const MentionNameLine& line)
{
    // An empty range, start equal to end, gives an empty string, which is how the tables express
    // that nothing is dimmed.
    return line.text.substr(line.dimmed.start, line.dimmed.end - line.dimmed.start);
}

TEST(ConversationCellTextTest, NameLineShowsTheNameThenTheDimmedUserNameOnce)
{
    struct Case
    {
        const char* fullName;
        const char* username;
        const char* line;
        const char* dimmed;
    };
    // The dimmed part includes the space before the @: in "Ada Lovelace @ada" it covers bytes 12
    // to 17. Names are trimmed first, so a user name of blanks counts as missing. A full name that
    // already reads "@ada" is not followed by the same user name again, and "Unknown" appears when
    // both are missing.
    const std::vector<Case> cases = {
        {"Ada Lovelace", "ada", "Ada Lovelace @ada", " @ada"},
        {"  Ada Lovelace \n", " ada ", "Ada Lovelace @ada", " @ada"},
        // Without a name the user name stands alone, with nothing appended.
        {"", "ada", "@ada", ""},
        {"@ada", "ada", "@ada", ""},
        {"Ada", "", "Ada", ""},
        {"", "   ", "Unknown", ""},
        {"", "", "Unknown", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fullName) + "|" + c.username);
        const VLMention made = mention(c.fullName, c.username);
        // The display helpers clean the raw fields and mentionNameLine joins their results, so
        // each case covers the chain of the three.
        const MentionNameLine line =
            mentionNameLine(mentionDisplayName(made), mentionDisplayUsername(made));
        EXPECT_EQ(line.text, c.line);
        EXPECT_EQ(dimmedPart(line), c.dimmed);
        // The dimmed part, when there is one, runs to the end of the line.
        if (line.dimmed.start != line.dimmed.end) {
            EXPECT_EQ(line.dimmed.end, line.text.size());
        }
    }
}

TEST(ConversationCellTextTest, OnlyTheLeadingRunOfMentionsIsDimmed)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> dimmed;
    };
    // In the first case the ranges are 0 to 4 and 5 to 9; the word "thanks" ends the run, so
    // "@cat" stays undimmed. Offsets count bytes, not characters: "@émilie" takes 8 bytes because
    // é takes two. A lone "@" still counts as a mention.
    const std::vector<Case> cases = {
        {"@ann @bob thanks @cat", {"@ann", "@bob"}},
        {"@ann", {"@ann"}},
        {"hello @ann", {}},
        {"@ann\n\t@bob", {"@ann", "@bob"}},
        // A non-breaking space ends a mention as a blank does.
        {"@ann\u00a0@bob ok", {"@ann", "@bob"}},
        {"@émilie @日本 ok", {"@émilie", "@日本"}},
        {"@", {"@"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        std::vector<std::string> dimmed;
        for (const TextRange& range : leadingMentionRanges(text)) {
            // substr would quietly shorten a range that runs past the text, so the bound is
            // checked before cutting.
            ASSERT_LE(range.end, text.size());
            dimmed.push_back(text.substr(range.start, range.end - range.start));
        }
        EXPECT_EQ(dimmed, c.dimmed);
    }
}

TEST(ConversationCellTextTest, BodyIsTheTrimmedTextOrAPlaceholder)
{
    // Trimming touches the ends only; the space between the two words stays.
    EXPECT_EQ(mentionBodyText(mention("", "", "  hi there \n")), "hi there");
    // A text of nothing but line breaks is empty once trimmed and gets the same placeholder as an
    // empty one.
    EXPECT_EQ(mentionBodyText(mention("", "", "\n\n\n")), "(No text)");
    EXPECT_EQ(mentionBodyText(mention("", "", "")), "(No text)");
    // Markup is text like any other; the cell never parses it.
    EXPECT_EQ(mentionBodyText(mention("", "", "<b>bold</b>")), "<b>bold</b>");
    // A direction override cannot turn the name round.
    EXPECT_EQ(mentionDisplayName(mention("\u202Eevil", "")), "evil");
}

TEST(TableKeyCommandTest, KeysOfTheTimelineTable)
{
    using Mod = Gdk::ModifierType;
    struct Case
    {
        const char* name;
        guint keyval;
        Mod state;
        bool hasSelectedRow;
        TableKeyCommand command;
    };
    // Return and keypad Enter open the item whatever modifier these cases hold, even with no
    // selected row. The arrows act only without modifiers: Right needs a selected row, while Up
    // and Down give a command only when no row is selected and otherwise yield None. The context
    // menu needs a selected row, and F10 asks for Shift and nothing else, so Ctrl-Shift-F10 gives
    // None.
    const std::vector<Case> cases = {
        {"Return", GDK_KEY_Return, Mod{}, true, TableKeyCommand::OpenSelectedItem},
        {"Ctrl-Return", GDK_KEY_Return, Mod::CONTROL_MASK, true, TableKeyCommand::OpenSelectedItem},
        {"Alt-Enter", GDK_KEY_KP_Enter, Mod::ALT_MASK, false, TableKeyCommand::OpenSelectedItem},
        {"Right", GDK_KEY_Right, Mod{}, true, TableKeyCommand::FocusDetail},
        {"Shift-Right", GDK_KEY_Right, Mod::SHIFT_MASK, true, TableKeyCommand::None},
        // Lock keys are no modifiers.
        {"Right with Caps Lock", GDK_KEY_Right, Mod::LOCK_MASK, true, TableKeyCommand::FocusDetail},
        {"Up, nothing selected", GDK_KEY_Up, Mod{}, false, TableKeyCommand::MoveFromRememberedUp},
        {"Down, nothing selected", GDK_KEY_KP_Down, Mod{}, false,
         TableKeyCommand::MoveFromRememberedDown},
        {"Down with a selection", GDK_KEY_Down, Mod{}, true, TableKeyCommand::None},
        {"Shift-Down, nothing selected", GDK_KEY_Down, Mod::SHIFT_MASK, false,
         TableKeyCommand::None},
        {"Left", GDK_KEY_Left, Mod{}, true, TableKeyCommand::None},
        {"a letter", GDK_KEY_a, Mod{}, true, TableKeyCommand::None},
        {"Menu", GDK_KEY_Menu, Mod{}, true, TableKeyCommand::ShowContextMenu},
        {"Shift-F10", GDK_KEY_F10, Mod::SHIFT_MASK, true, TableKeyCommand::ShowContextMenu},
        {"Menu, nothing selected", GDK_KEY_Menu, Mod{}, false, TableKeyCommand::None},
        {"F10 alone is the window's", GDK_KEY_F10, Mod{}, true, TableKeyCommand::None},
        {"Ctrl-Shift-F10", GDK_KEY_F10, Mod::SHIFT_MASK | Mod::CONTROL_MASK, true,
         TableKeyCommand::None},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining cases run after a failure, and the name tells which one
        // failed.
        EXPECT_EQ(tableKeyCommand(c.keyval, c.state, c.hasSelectedRow), c.command) << c.name;
    }
}

} // namespace
} // namespace vl::timeline
