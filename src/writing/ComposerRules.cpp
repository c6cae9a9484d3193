/*
 * Turns loosely typed data from the editor page and the destinations into values the composer can
 * show, builds scripts that go back to the page, and decides about editing, sending and closing.
 * JSON fields are read through the lenient readers, so an odd value becomes a default rather than
 * an error. The functions share no state; closeEachInTurn is the one that works over time, chained
 * through the windows' answers.
 */
#include "writing/ComposerRules.h"

#include "service/JsonReaders.h"

#include <memory>
#include <utility>

namespace vl::writing {

namespace lenient = service::lenient;

namespace {

// Compact JSON with everything beyond ASCII escaped, so the text is a plain script expression
// (no line or paragraph separators); text that is not UTF-8 has its broken bytes replaced.
std::string scriptJSON(const nlohmann::json& value)
{
    // The default error handler would throw on a broken byte; this one writes a replacement
    // character. The -1 keeps the result on one line.
    return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

// A text as it is, a number as its decimal text, anything else (a flag too) empty.
std::string textOrNumber(const nlohmann::json& value)
{
    return value.is_string() || value.is_number() ? lenient::stringValueOrNumber(value)
                                                  : std::string();
}

} // namespace

std::optional<ContentReport> contentReportFromPayload(const nlohmann::json& body)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    ContentReport report;
    report.markdown = textOrNumber(lenient::valueForKey(body, "markdown"));
    const nlohmann::json& count = lenient::valueForKey(body, "count");
    // A flag is no count, though the lenient reader takes true as 1.
    report.count = count.is_boolean() ? 0 : lenient::integerValue(count);
    const nlohmann::json& quotation = lenient::valueForKey(body, "is_blockquote");
    report.limit =
        lenient::boolValue(quotation, false) ? kQuotationCharacterLimit : kCharacterLimit;
    // A count of 312 on plain text is over the limit of 300, counterText becomes "312/300" and
    // countLength 3; a count of exactly 300 is not over.
    report.isOverLimit = report.count > report.limit;
    std::string countText = std::to_string(report.count);
    report.countLength = countText.size();
    report.counterText = countText + "/" + std::to_string(report.limit);
    return report;
}

bool shouldShowTitleField(const std::optional<nlohmann::json>& storedSetting,
                          bool isContentOverLimit, const std::string& titleText)
{
    // A stored null counts as no setting, while a stored false hides the field even for content
    // over the limit.
    if (storedSetting && !storedSetting->is_null()) {
        return lenient::boolValue(*storedSetting, false);
    }
    return isContentOverLimit || !lenient::trimmed(titleText).empty();
}

bool isCharacterCounterHidden(const std::string& titleText)
{
    return !lenient::trimmed(titleText).empty();
}

bool isPostKeyPress(guint keyval, GdkModifierType state)
{
    if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) {
        return false;
    }
    // Other modifier bits are not looked at, so Shift or a lock key does not prevent the match:
    // Ctrl+Shift+Return posts, Ctrl+Alt+Return does not.
    return (state & GDK_CONTROL_MASK) != 0 && (state & (GDK_ALT_MASK | GDK_SUPER_MASK)) == 0;
}

bool isEditingExistingPost(const std::string& editingPostURLString)
{
    return !lenient::trimmed(editingPostURLString).empty();
}

std::string postButtonTitle(bool editingExistingPost)
{
    return editingExistingPost ? "Update" : "Post";
}

DestinationMenuItem destinationFromEntry(const nlohmann::json& entry)
{
    auto read = [&entry](const char* key) {
        return textOrNumber(lenient::valueForKey(entry, key));
    };
    return {read("name"), read("uid"), false};
}

std::vector<DestinationMenuItem>
destinationMenuItems(const std::vector<nlohmann::json>& destinations, const std::string& currentUID)
{
    std::vector<DestinationMenuItem> items;
    for (const auto& entry : destinations) {
        if (!entry.is_object()) {
            continue;
        }
        DestinationMenuItem item = destinationFromEntry(entry);
        if (item.name.empty()) {
            continue;
        }
        // Without the first test, an entry with no uid would be checked whenever the current uid
        // is empty. Skipped entries leave no gap, so a position in the result need not be the same
        // position in destinations.
        item.isChecked = !item.uid.empty() && item.uid == currentUID;
        items.push_back(std::move(item));
    }
    return items;
}

std::string setTextScript(const std::string& markdown)
{
    // The guard makes the script do nothing when the page has no editor object. The text travels
    // as a JSON string, so its quotes and line breaks stay data: a"b becomes {"text":"a\"b"} and
    // is read back through .text.
    return "window.VesketNewPostEditor && window.VesketNewPostEditor.setText(" +
           scriptJSON({{"text", markdown}}) + ".text);";
}

std::string showPreviewScript(const std::string& html)
{
    return "window.VesketNewPostEditor && window.VesketNewPostEditor.togglePreview(" +
           scriptJSON({{"html", html}}) + ".html);";
}

bool isDocumentEdited(const EditedTexts& texts, bool isClosingAfterPost)
{
    if (isClosingAfterPost) {
        return false;
    }
    // A new post of blank lines is still an empty post.
    const std::string current = texts.initialMarkdown.empty()
                                    ? lenient::trimmed(texts.currentMarkdown)
                                    : texts.currentMarkdown;
    return current != texts.initialMarkdown || texts.title != texts.initialTitle;
}

CloseDecision closeDecision(bool isClosingAfterPost, bool isEdited, bool isSending)
{
    if (isClosingAfterPost) {
        return CloseDecision::Close;
    }
    // Unedited text on its way is still lost when the post fails after the window went.
    if (isSending) {
        return CloseDecision::Wait;
    }
    return isEdited ? CloseDecision::AskToSave : CloseDecision::Close;
}

SendDecision sendDecision(const std::string& markdown, bool asDraft, bool isEditingExistingPost,
                          bool hasLoadedSource)
{
    const bool isBlank = lenient::trimmed(markdown).empty();
    if (!asDraft && isBlank) {
        return SendDecision::Ignore;
    }
    // A blank text gets this far only as a draft, so the blank test here concerns the draft save
    // of an existing post.
    if (isEditingExistingPost && (!hasLoadedSource || isBlank)) {
        return SendDecision::Refuse;
    }
    return SendDecision::Send;
}

namespace {

// The list comes in by reference, but the callback below copies the shared_ptr, which keeps the
// windows alive for an answer that comes after closeEachInTurn has returned.
void closeFrom(const std::shared_ptr<std::vector<CloseAsking>>& windows, size_t index,
               std::function<void(bool closed)> answer)
{
    if (index >= windows->size()) {
        if (answer) {
            answer(true);
        }
        return;
    }
    CloseAsking& close = (*windows)[index];
    close([windows, index, answer = std::move(answer)](bool closed) mutable {
        if (closed) {
            closeFrom(windows, index + 1, std::move(answer));
        } else if (answer) {
            answer(false);
        }
    });
}

} // namespace

void closeEachInTurn(std::vector<CloseAsking> windows, std::function<void(bool closed)> answer)
{
    closeFrom(std::make_shared<std::vector<CloseAsking>>(std::move(windows)), 0, std::move(answer));
}

} // namespace vl::writing
