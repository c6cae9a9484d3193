#pragma once

#include <gdk/gdk.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The composer's rules that need no window: what the editor page reports, when the title field
// shows, which keys post, the blogs menu, the page calls, and what it decides about its edited
// mark, sending, closing and previews. Pure; main thread or any.
namespace vl::writing {

inline constexpr int kCharacterLimit = 300;
inline constexpr int kQuotationCharacterLimit = 600;

// One "newPostContentChanged" report as the counter shows it.
struct ContentReport
{
    std::string markdown;
    long long count = 0;
    int limit = kCharacterLimit;
    bool isOverLimit = false;
    std::string counterText; // "42/300"
    size_t countLength = 0;  // the characters of counterText before "/"
};

// None for a body that is no object. "markdown" is a text as it is or a number's decimal text;
// "count" a number or a text of digits (else 0); the limit is 600 when "is_blockquote" reads
// as true, else 300; over the limit is strictly greater.
std::optional<ContentReport> contentReportFromPayload(const nlohmann::json& body);

// The stored "ShowTitleField" decides when there is one; otherwise the field shows while the
// content is over the limit or the title, trimmed, is not empty.
bool shouldShowTitleField(const std::optional<nlohmann::json>& storedSetting,
                          bool isContentOverLimit, const std::string& titleText);

// The counter gives way to a title that is not blank.
bool isCharacterCounterHidden(const std::string& titleText);

// Ctrl+Return or Ctrl+keypad Enter, Shift allowed, neither Alt nor Super held: the composer's
// post key. Any other key press passes on.
bool isPostKeyPress(guint keyval, GdkModifierType state);

// The shortcuts of the composer's commands, as its menu and the application's show them.
inline constexpr const char* kPreviewAccel = "<Shift><Control>p";
inline constexpr const char* kToggleTitleFieldAccel = "<Shift><Control>t";
inline constexpr const char* kPostAccel = "<Control>Return";

bool isEditingExistingPost(const std::string& editingPostURLString);
// "Update" while editing an existing post, else "Post".
std::string postButtonTitle(bool isEditingExistingPost);

// One item of the "Blogs" menu.
struct DestinationMenuItem
{
    std::string name;
    std::string uid;
    bool isChecked = false;
};

// "name" and "uid" of a destination: texts as they are, numbers as their decimal text,
// anything else empty.
DestinationMenuItem destinationFromEntry(const nlohmann::json& entry);

// The items for the entries that are objects with a non-empty name, in order; the one whose
// non-empty uid is the current one carries the check mark.
std::vector<DestinationMenuItem>
destinationMenuItems(const std::vector<nlohmann::json>& destinations,
                     const std::string& currentUID);

// The page calls, with page data only ever as JSON text.
std::string setTextScript(const std::string& markdown);
std::string showPreviewScript(const std::string& html);
inline constexpr const char* kMarkdownScript =
    "window.VesketNewPostEditor ? window.VesketNewPostEditor.markdown() : ''";
inline constexpr const char* kLeavePreviewScript =
    "window.VesketNewPostEditor && window.VesketNewPostEditor.togglePreview('');";
inline constexpr const char* kEditorBackgroundScript =
    "window.VesketNewPostEditor && window.VesketNewPostEditor.setPreviewBackground(false);";

// The four texts the edited mark compares.
struct EditedTexts
{
    std::string initialMarkdown;
    std::string currentMarkdown;
    std::string initialTitle;
    std::string title;
};

// Off while closing after a post. Otherwise edited when the text or the title differs from its
// baseline, exactly; only against an empty baseline is the current text trimmed first.
bool isDocumentEdited(const EditedTexts& texts, bool isClosingAfterPost);

enum class CloseDecision
{
    Close,     // nothing to lose
    Wait,      // a post or draft is on its way: its answer decides, edited or not
    AskToSave, // the "Save", "Don't Save", "Cancel" prompt
};
// isSending: a post or draft has been sent (or its text is being read for it) and has no answer.
CloseDecision closeDecision(bool isClosingAfterPost, bool isEdited, bool isSending);

// The prompt's answers, in the order of its buttons.
enum class CloseChoice
{
    Save,
    DontSave,
    Cancel,
};

enum class SendDecision
{
    Send,
    Ignore, // nothing happens, no beep
    Refuse, // a beep, the window stays as it is
};
// Post ignores a blank text. An existing post is neither updated nor saved as a draft before
// its source has loaded, so a fragment typed after a failed load cannot replace it, and its
// draft save refuses a blank text, so Save cannot empty the post. A new post's draft may be
// empty.
SendDecision sendDecision(const std::string& markdown, bool asDraft, bool isEditingExistingPost,
                          bool hasLoadedSource);

// Numbers the preview requests; only the latest, while the preview is still on, may show.
class PreviewGenerations
{
public:
    // A new request; every earlier one is stale from now on.
    uint64_t begin() { return ++m_current; }
    // The preview went off or was reset: every running request is stale.
    void invalidate() { ++m_current; }
    bool accepts(uint64_t generation, bool isPreviewing) const
    {
        return isPreviewing && generation == m_current;
    }

private:
    uint64_t m_current = 0;
};

// One window's close as Quit or Sign Out asks it: answers true once it has closed, false when it
// stays.
using CloseAsking = std::function<void(std::function<void(bool closed)> answer)>;
// Asks each window in turn, each after the one before has closed; the first that stays ends the
// round. answer runs once: true when every window has closed, false when one stayed.
void closeEachInTurn(std::vector<CloseAsking> windows, std::function<void(bool closed)> answer);

} // namespace vl::writing
