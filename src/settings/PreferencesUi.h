#pragma once

#include "platform/ImageDecoding.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vl::settings {

// What the settings window's controls report, on the main thread.
struct PreferencesUiEvents
{
    std::function<void()> signOut;
    // A swatch's index among the background hexes.
    std::function<void(long index)> selectBackgroundColor;
    std::function<void(const std::string& title)> selectFont;
    std::function<void(const std::string& title)> selectSize;
    // The switch's new state and the day the popup shows.
    std::function<void(bool on, const std::string& popupDay)> toggleLookback;
    std::function<void(const std::string& title)> selectLookbackDay;
    std::function<void(const std::string& title)> selectNewPostDestination;
    std::function<void(const std::string& text)> searchTextChanged;
    // Return in the search field; answers whether the focus moved to the feeds list.
    std::function<bool()> searchActivated;
    // The window went out of sight: its close button, Escape, or hide().
    std::function<void()> didHide;
};

// The settings window's widgets as its controller drives them; the GTK window implements it,
// tests fake it. Main thread only.
class PreferencesUi
{
public:
    virtual ~PreferencesUi() = default;

    virtual void setEvents(PreferencesUiEvents events) = 0;
    // Puts the window back to its size, shows it in front with the focus on its first
    // setting.
    virtual void present() = 0;
    // Hides it; it is shown again as it was.
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Whether it is the window with the keyboard focus.
    virtual bool isActive() const = 0;
    // Whether the window (else the desktop) prefers a dark appearance.
    virtual bool prefersDarkAppearance() const = 0;

    virtual void setUsername(const std::string& text) = 0;
    // An empty image shows the default avatar.
    virtual void setAvatar(const platform::Image& image) = 0;
    // The swatch marked as selected; none marks no swatch.
    virtual void setSelectedBackgroundColor(std::optional<size_t> index) = 0;
    virtual void setSelectedFont(const std::string& title) = 0;
    virtual void setSelectedSize(const std::string& title) = 0;
    // The switch, and the day the popup shows; the popup is enabled only while the switch is on.
    virtual void setLookback(bool on, const std::string& day) = 0;
    virtual void setNewPostDestination(const std::string& title) = 0;
    // Focuses the search field with its text selected.
    virtual void focusSearchField() = 0;
    virtual void beep() = 0;
};

} // namespace vl::settings
