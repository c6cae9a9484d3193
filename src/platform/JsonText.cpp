#include "platform/JsonText.h"

namespace vl::platform {

bool jsonNestingWithin(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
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
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit) {
                return false;
            }
            break;
        case ']':
        case '}':
            // A closing bracket too many is the parser's to refuse.
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return true;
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

std::vector<nlohmann::json> recoverJSONObjects(std::string_view text, std::size_t depth)
{
    std::vector<nlohmann::json> objects;
    std::size_t level = 0;
    bool inString = false;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (c == '{' && level == depth) {
                start = i;
            }
            ++level;
            break;
        case '}':
        case ']':
            if (level == 0) {
                break;
            }
            --level;
            if (c == '}' && level == depth && start != std::string_view::npos) {
                if (auto object = parseJSON(text.substr(start, i + 1 - start))) {
                    objects.push_back(std::move(*object));
                }
                start = std::string_view::npos;
            }
            break;
        default:
            break;
        }
    }
    return objects;
}

} // namespace vl::platform
