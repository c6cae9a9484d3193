#pragma once

#include "service/VLHighlight.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl::reader {

// The script world of the reader's page scripts, message handlers and evaluations. The
// page's own scripts run in the page's world and cannot reach anything in this one.
inline constexpr const char* kScriptWorldName = "vesket-reader";

// The messages the page scripts post, in the order the reader registers their handlers.
inline constexpr std::array<const char*, 5> kScriptMessageNames = {
    "selectionChanged", "scrollChanged", "highlightHover", "linkHover", "imageClicked"};

enum class ScriptInjectionTime
{
    DocumentStart,
    DocumentEnd,
};

struct PageScript
{
    const char* name;
    ScriptInjectionTime injectionTime;
};

// The page scripts in the order they are added to the main frame of every page.
inline constexpr std::array<PageScript, 6> kPageScripts = {{
    {"detail_runtime", ScriptInjectionTime::DocumentStart},
    {"detail_selection_observer", ScriptInjectionTime::DocumentEnd},
    {"detail_recap_avatar_fallback", ScriptInjectionTime::DocumentStart},
    {"detail_scroll_observer", ScriptInjectionTime::DocumentEnd},
    {"detail_link_hover_observer", ScriptInjectionTime::DocumentEnd},
    {"detail_image_click_observer", ScriptInjectionTime::DocumentEnd},
}};

// The page templates, read from the bundle once per run; a missing one stays missing.
const std::optional<std::string>& postTemplate();
const std::optional<std::string>& recapTemplate();

// A page script's text by name ("detail_runtime"), from the bundle. A missing or unreadable
// script, or an empty name, is the empty text.
std::string pageScriptNamed(const std::string& name);

// The argument text of a runtime call: the payload as compact JSON with non-ASCII characters
// escaped, so the text is a plain JavaScript expression; "null" for none or when it cannot be
// written.
std::string jsonStringForJavaScriptObject(const std::optional<nlohmann::json>& payload);

// "window.vesketDetail ? window.vesketDetail.<function>(<argument>) : null;". The function
// name is one of the runtime's own; page data only ever travels as the JSON argument.
std::string javaScriptForRuntimeFunction(const std::string& functionName,
                                         const std::optional<nlohmann::json>& payload);

// The records restoreHighlights draws, in the given order, for the highlights of the entry
// (others are left out): "start_offset" raised to 0, "end_offset" raised to one past the
// start, "id" the local identifier and "highlight_id" the service's, only when it has one.
nlohmann::json highlightRecordsForEntry(const std::vector<VLHighlight>& highlights,
                                        int64_t entryID);

// Readers of script-message bodies, lenient as the page scripts are outside the code.

// A flag: a boolean as it is, a number when not zero, a text that reads "true" or "yes"
// (any case, trimmed) or a non-zero number. Anything else is false.
bool flagFromMessageBody(const nlohmann::json& body);

// A text trimmed of white space and line breaks; a number as its decimal text; anything
// else the empty text.
std::string textFromMessageBody(const nlohmann::json& body);

// The member's text as textFromMessageBody reads it; empty when body is not an object or
// lacks the key.
std::string memberTextFromMessageBody(const nlohmann::json& body, const char* key);

// "highlightHover": the event ("mouseover", "mouseout") and the highlight's identifier,
// both as texts; none when the body is not an object.
struct HighlightHoverMessage
{
    std::string event;
    std::string highlightID;
};
std::optional<HighlightHoverMessage> highlightHoverFromMessageBody(const nlohmann::json& body);

// "imageClicked": the image's resolved address, its src as written, and the enclosing
// link's address (empty when none); none when the body is not an object.
struct ImageClickMessage
{
    std::string imageURL;
    std::string imageSource;
    std::string anchorHref;
};
std::optional<ImageClickMessage> imageClickFromMessageBody(const nlohmann::json& body);

} // namespace vl::reader
