#include "platform/NamedColors.h"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace vl::platform::assets {

namespace {

std::optional<Gdk::RGBA> colorAt(const nlohmann::json& entry, const char* key)
{
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) {
        return std::nullopt;
    }
    return parseHexColor(found->get<std::string>());
}

} // namespace

std::optional<Gdk::RGBA> parseHexColor(const std::string& text)
{
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return std::nullopt;
    }
    unsigned components[4] = {0, 0, 0, 255};
    for (size_t i = 1, component = 0; i < text.size(); i += 2, ++component) {
        int high = g_ascii_xdigit_value(text[i]);
        int low = g_ascii_xdigit_value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        components[component] = static_cast<unsigned>(high * 16 + low);
    }
    return Gdk::RGBA(components[0] / 255.0f, components[1] / 255.0f, components[2] / 255.0f,
                     components[3] / 255.0f);
}

std::map<std::string, NamedColor> parseColorTable(const std::string& json)
{
    std::map<std::string, NamedColor> table;
    auto root = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) {
        return table;
    }
    for (const auto& [name, entry] : root.items()) {
        if (!entry.is_object()) {
            continue;
        }
        auto light = colorAt(entry, "light");
        auto dark = colorAt(entry, "dark");
        if (!light && !dark) {
            continue;
        }
        table.emplace(name, NamedColor{light ? *light : *dark, dark ? *dark : *light});
    }
    return table;
}

} // namespace vl::platform::assets
