/*
 * Turns data into text for the page scripts and reads their messages back. Outgoing payloads
 * become JSON arguments of a guarded runtime call. Incoming bodies pass through a few lenient
 * readers that give false or empty text for an unexpected type instead of throwing, and the
 * message structs are built from those.
 */
#include "reader/PageBridge.h"

#include "platform/Assets.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vl::reader {

namespace {

std::optional<std::string> readTemplate(const char* name)
{
    return platform::Assets::text(std::string("reader/") + name + ".html");
}

std::string numberText(const nlohmann::json& number)
{
    if (number.is_number_integer()) {
        return number.dump();
    }
    double value = number.get<double>();
    // Below this bound, which lies just under 2^53, a double holds every whole number exactly and
    // fits a long long. So 12.0 gives "12", while 12.5 goes to dump and gives "12.5".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
        return std::to_string(static_cast<long long>(value));
    }
    return number.dump();
}

bool isNonZeroNumberText(const std::string& text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be the number: "2px" stops early and fails, the empty text is an
    // error, "0.0" parses but is zero, and "1e3" passes.
    return error == std::errc() && end == text.data() + text.size() && value != 0;
}

} // namespace

const std::optional<std::string>& postTemplate()
{
    static const std::optional<std::string> text = readTemplate("PostTemplate");
    return text;
}

const std::optional<std::string>& recapTemplate()
{
    static const std::optional<std::string> text = readTemplate("RecapTemplate");
    return text;
}

std::string pageScriptNamed(const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    // Read from the bundle each time: it is compiled in, and a web view takes its scripts once.
    return platform::Assets::text("reader/" + name + ".js").value_or("");
}

std::string jsonStringForJavaScriptObject(const std::optional<nlohmann::json>& payload)
{
    if (!payload) {
        return "null";
    }
    std::string text =
        payload->dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
    return text.empty() ? "null" : text;
}

std::string javaScriptForRuntimeFunction(const std::string& functionName,
                                         const std::optional<nlohmann::json>& payload)
{
    // The test makes the script yield null on a page without the runtime, where a bare call would
    // throw. The function name is inserted as it is, unescaped.
    return "window.vesketDetail ? window.vesketDetail." + functionName + "(" +
           jsonStringForJavaScriptObject(payload) + ") : null;";
}

nlohmann::json highlightRecordsForEntry(const std::vector<VLHighlight>& highlights, int64_t entryID)
{
    nlohmann::json records = nlohmann::json::array();
    for (const VLHighlight& highlight : highlights) {
        if (highlight.entryID != entryID) {
            continue;
        }
        // Keeps each range at least one long: -5 to -2 becomes 0 to 1, 10 to 10 becomes 10 to 11,
        // and 10 to 25 stays. A start of INT64_MAX is its own end, as adding one would overflow.
        int64_t start = std::max<int64_t>(highlight.selectionStart, 0);
        int64_t end = highlight.selectionEnd > start ? highlight.selectionEnd
                      : start < INT64_MAX            ? start + 1
                                                     : start;
        nlohmann::json record = {
            {"start_offset", start}, {"end_offset", end}, {"id", highlight.localID}};
        if (!highlight.highlightID.empty()) {
            record["highlight_id"] = highlight.highlightID;
        }
        records.push_back(std::move(record));
    }
    return records;
}

bool flagFromMessageBody(const nlohmann::json& body)
{
    if (body.is_boolean()) {
        return body.get<bool>();
    }
    if (body.is_number()) {
        return body.get<double>() != 0;
    }
    if (body.is_string()) {
        // Trimmed and lowercased before the comparison, so " YES\n" is true; "no" and "0" are
        // false.
        std::string text = platform::lowercase(
            platform::trimWhitespaceAndNewlines(body.get_ref<const std::string&>()));
        return text == "true" || text == "yes" || isNonZeroNumberText(text);
    }
    return false;
}

std::string textFromMessageBody(const nlohmann::json& body)
{
    if (body.is_string()) {
        return platform::trimWhitespaceAndNewlines(body.get_ref<const std::string&>());
    }
    if (body.is_number()) {
        return numberText(body);
    }
    // Booleans, null, arrays and objects all end here, so a member that is null reads the same as
    // one that is absent.
    return {};
}

std::string memberTextFromMessageBody(const nlohmann::json& body, const char* key)
{
    if (!body.is_object()) {
        return {};
    }
    auto found = body.find(key);
    return found == body.end() ? std::string() : textFromMessageBody(*found);
}

std::optional<HighlightHoverMessage> highlightHoverFromMessageBody(const nlohmann::json& body)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    // Only the body's type is checked. An object without these keys still gives a message, with
    // empty texts, so callers have to test the fields.
    return HighlightHoverMessage{memberTextFromMessageBody(body, "event"),
                                 memberTextFromMessageBody(body, "highlight_id")};
}

std::optional<ImageClickMessage> imageClickFromMessageBody(const nlohmann::json& body)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    // As with the hover message, a missing member becomes an empty text and does not reject the
    // click.
    return ImageClickMessage{memberTextFromMessageBody(body, "image_url"),
                             memberTextFromMessageBody(body, "image_src"),
                             memberTextFromMessageBody(body, "anchor_href")};
}

} // namespace vl::reader
