#include "platform/WindowSize.h"

namespace vl::platform {

namespace {

constexpr long long kLargestSide = 100000;

} // namespace

WindowSize savedWindowSize(const UserSettings& settings, const std::string& key,
                           WindowSize fallback, WindowSize minimum)
{
    WindowSize size = fallback;
    auto saved = settings.objectForKey(key);
    if (!saved || !saved->is_object()) {
        return size;
    }
    auto readSide = [&](const char* name, int least, int& side) {
        auto it = saved->find(name);
        if (it != saved->end() && it->is_number_integer() && it->get<long long>() >= least &&
            it->get<long long>() <= kLargestSide) {
            side = static_cast<int>(it->get<long long>());
        }
    };
    readSide("width", minimum.width, size.width);
    readSide("height", minimum.height, size.height);
    return size;
}

void saveWindowSize(UserSettings& settings, const std::string& key, WindowSize size,
                    WindowSize minimum)
{
    if (size.width < minimum.width || size.height < minimum.height) {
        return;
    }
    settings.setObject(key, {{"width", size.width}, {"height", size.height}});
}

} // namespace vl::platform
