#pragma once

#include <gdk/gdk.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The composer's rules that need no window: what the editor page reports, when the title field
// shows, which keys post, the blogs menu, and the page calls. Pure; main thread or any.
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

} // namespace vl::writing
