#include "platform/JsonText.h"

namespace vl::platform {

namespace {

// Calls `onBracket(c, i)` for each bracket of `text` outside strings, in order, until it returns
// false. Whether the scan ran to the end.
template <typename OnBracket> bool forEachBracket(std::string_view text, OnBracket onBracket)
{
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i; // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if ((c == '[' || c == '{' || c == ']' || c == '}') && !onBracket(c, i)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool jsonNestingWithin(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    return forEachBracket(text, [&](char c, std::size_t) {
        if (c == '[' || c == '{') {
            return ++depth <= limit;
        }
        // A closing bracket too many is the parser's to refuse.
        if (depth > 0) {
            --depth;
        }
        return true;
    });
}

std::optional<nlohmann::json> parseJSON(std::string_view text)
{
    // Checked before parsing: the parser itself keeps its levels on the heap, but the value it
    // builds is copied and compared recursively afterwards.
    if (!jsonNestingWithin(text)) {
        return std::nullopt;
    }
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<nlohmann::json> parseJSONKeepingFirstItems(std::string_view text,
                                                         std::string_view key, std::size_t limit)
{
    if (!jsonNestingWithin(text)) {
        return std::nullopt;
    }
    using Event = nlohmann::json::parse_event_t;
    // The parser reports the depth of the enclosing values: the top-level object's members at
    // 1, the elements of the array under one of them at 2.
    bool nextIsItems = false;
    bool inItems = false;
    std::size_t kept = 0;
    auto keep = [&](int depth, Event event, nlohmann::json& parsed) {
        if (depth == 1) {
            if (event == Event::key) {
                nextIsItems = parsed.is_string() && parsed.get_ref<const std::string&>() == key;
            } else if (event == Event::array_start) {
                inItems = nextIsItems;
                nextIsItems = false;
            } else if (event == Event::array_end) {
                inItems = false;
            } else if (event == Event::object_start || event == Event::value) {
                nextIsItems = false;
            }
            return true;
        }
        if (depth == 2 && inItems &&
            (event == Event::object_start || event == Event::array_start ||
             event == Event::value)) {
            // A skipped container is never built, nor is anything inside it.
            return kept++ < limit;
        }
        return true;
    };
    auto value = nlohmann::json::parse(text, keep, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<nlohmann::json>
parseJSONArrayKeepingFirst(std::string_view text, std::size_t limit,
                           const std::function<bool(const nlohmann::json&)>& counts)
{
    if (!jsonNestingWithin(text)) {
        return std::nullopt;
    }
    using Event = nlohmann::json::parse_event_t;
    // The parser reports the depth of the enclosing values: the top-level array's elements at 1.
    bool isArray = false;
    std::size_t kept = 0;
    auto keep = [&](int depth, Event event, nlohmann::json& parsed) {
        if (depth == 0 && event == Event::array_start) {
            isArray = true;
        }
        if (depth != 1 || !isArray) {
            return true;
        }
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            // A skipped container is never built, nor is anything inside it.
            return kept < limit;
        case Event::object_end:
        case Event::array_end:
        case Event::value:
            if (kept < limit && counts(parsed)) {
                ++kept;
                return true;
            }
            return false;
        default:
            return true;
        }
    };
    auto value = nlohmann::json::parse(text, keep, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::vector<nlohmann::json> recoverJSONObjects(std::string_view text, std::size_t depth)
{
    std::vector<nlohmann::json> objects;
    std::size_t level = 0;
    std::size_t start = std::string_view::npos;
    forEachBracket(text, [&](char c, std::size_t i) {
        if (c == '{' || c == '[') {
            if (c == '{' && level == depth) {
                start = i;
            }
            ++level;
            return true;
        }
        if (level == 0) {
            return true;
        }
        --level;
        if (c == '}' && level == depth && start != std::string_view::npos) {
            if (auto object = parseJSON(text.substr(start, i + 1 - start))) {
                objects.push_back(std::move(*object));
            }
            start = std::string_view::npos;
        }
        return true;
    });
    return objects;
}

} // namespace vl::platform
