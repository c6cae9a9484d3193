/*
 * Keeps window sizes in the user settings as small JSON objects and checks them in both
 * directions. Reading judges each side by itself and fills in the fallback; saving takes the size
 * whole or not at all. The frame functions share these checks and add the maximized flag.
 */
#include "platform/WindowSize.h"

#include <optional>

namespace vl::platform {

namespace {

constexpr long long kLargestSide = 100000;

WindowSize sizeIn(const std::optional<nlohmann::json>& saved, WindowSize fallback,
                  WindowSize minimum)
{
    // With a fallback of 800x600 and a minimum of 400x300, a saved width of 1200 and height of 100
    // give 1200x600.
    WindowSize size = fallback;
    if (!saved || !saved->is_object()) {
        return size;
    }
    auto readSide = [&](const char* name, int least, int& side) {
        auto it = saved->find(name);
        // The type is tested first because get throws on a string or an object. The range is
        // tested as long long, before the cast, so 5000000000 is dropped and not cut down to some
        // other int.
        if (it != saved->end() && it->is_number_integer() && it->get<long long>() >= least &&
            it->get<long long>() <= kLargestSide) {
            side = static_cast<int>(it->get<long long>());
        }
    };
    readSide("width", minimum.width, size.width);
    readSide("height", minimum.height, size.height);
    return size;
}

bool isBelow(WindowSize size, WindowSize minimum)
{
    return size.width < minimum.width || size.height < minimum.height;
}

} // namespace

WindowSize savedWindowSize(const UserSettings& settings, const std::string& key,
                           WindowSize fallback, WindowSize minimum)
{
    return sizeIn(settings.objectForKey(key), fallback, minimum);
}

void saveWindowSize(UserSettings& settings, const std::string& key, WindowSize size,
                    WindowSize minimum)
{
    if (!isBelow(size, minimum)) {
        settings.setObject(key, {{"width", size.width}, {"height", size.height}});
    }
}

WindowFrame savedWindowFrame(const UserSettings& settings, const std::string& key,
                             WindowSize fallback, WindowSize minimum)
{
    const auto saved = settings.objectForKey(key);
    WindowFrame frame{sizeIn(saved, fallback, minimum)};
    if (saved && saved->is_object()) {
        // Read apart from the sides, so it holds even when both of them fell back. A number or a
        // string counts as false.
        auto it = saved->find("maximized");
        frame.maximized = it != saved->end() && it->is_boolean() && it->get<bool>();
    }
    return frame;
}

void saveWindowFrame(UserSettings& settings, const std::string& key, WindowFrame frame,
                     WindowSize minimum)
{
    // A size below the minimum skips the whole write, the maximized flag included, and the value
    // stored earlier stays.
    if (!isBelow(frame.size, minimum)) {
        settings.setObject(key, {{"width", frame.size.width},
                                 {"height", frame.size.height},
                                 {"maximized", frame.maximized}});
    }
}

} // namespace vl::platform
