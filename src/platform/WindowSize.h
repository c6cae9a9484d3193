#pragma once

#include "platform/UserSettings.h"

#include <string>

namespace vl::platform {

// A window's size as the settings keep it; where the window goes is the window manager's
// choice on this desktop, so only the size is remembered.
struct WindowSize
{
    int width = 0;
    int height = 0;

    bool operator==(const WindowSize&) const = default;
};

// The size stored under the key ({"width": w, "height": h}); each side that is missing, not a
// whole number, below the minimum or absurdly large takes the fallback's.
WindowSize savedWindowSize(const UserSettings& settings, const std::string& key,
                           WindowSize fallback, WindowSize minimum);
// Stores the size under the key unless a side is below the minimum (a window not shown yet).
void saveWindowSize(UserSettings& settings, const std::string& key, WindowSize size,
                    WindowSize minimum);

// The size and whether the window was maximized, for a window that keeps both under one key
// ({"width": w, "height": h, "maximized": m}).
struct WindowFrame
{
    WindowSize size;
    bool maximized = false;

    bool operator==(const WindowFrame&) const = default;
};

// As savedWindowSize; maximized only when stored as true.
WindowFrame savedWindowFrame(const UserSettings& settings, const std::string& key,
                             WindowSize fallback, WindowSize minimum);
// As saveWindowSize, with whether the window is maximized beside the size.
void saveWindowFrame(UserSettings& settings, const std::string& key, WindowFrame frame,
                     WindowSize minimum);

} // namespace vl::platform
