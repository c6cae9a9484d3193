/*
 * Declares the GTK side of the settings: values come in through the PreferencesUi overrides, and
 * what the user does goes back out through the callbacks handed to setEvents. Both directions meet
 * at the same controls, which is why filling them is marked by a flag. The window borrows its
 * controller, while it shares ownership of the appearance object. GTK widgets belong to the main
 * thread, so the calls must come from there.
 */
#pragma once

#include "platform/Appearance.h"
#include "settings/FeedsListUi.h"
#include "settings/PreferencesUi.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/window.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vl {
class VLPreferencesController;
}

namespace vl::settings {

// The settings window in GTK: a fixed 520 × 600 window titled "Settings" with the account
// line, the swatches and popups, the Lookback and new-post rows and the embedded feeds list.
class PreferencesWindow : public PreferencesUi
{
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 600;

    PreferencesWindow(VLPreferencesController& controller, FeedsListUi& feedsList,
                      std::shared_ptr<platform::Appearance> appearance);
    ~PreferencesWindow() override;

    // The new set replaces the former one whole; callbacks are not added to those already held.
    void setEvents(PreferencesUiEvents events) override { m_events = std::move(events); }
    void present() override;
    void hide() override;
    bool isVisible() const override;
    bool isActive() const override;
    bool prefersDarkAppearance() const override;
    void setUsername(const std::string& text) override;
    void setAvatar(const platform::Image& image) override;
    // The index is of the kind backgroundColorIndex gives: "#1C2435" is 3, counted from 0, and a
    // colour outside the list has none.
    void setSelectedBackgroundColor(std::optional<size_t> index) override;
    void setSelectedFont(const std::string& title) override;
    void setSelectedSize(const std::string& title) override;
    void setLookback(bool on, const std::string& day) override;
    void setNewPostDestination(const std::string& title) override;
    void focusSearchField() override;
    void beep() override;

    // For the tests: the controls a user reaches.
    Gtk::Window& window() { return m_window; }
    Gtk::Label& usernameLabel() { return m_username; }
    std::vector<Gtk::Button*>& swatches() { return m_swatchButtons; }
    Gtk::Button& signOutButton() { return m_signOut; }
    std::optional<size_t> selectedSwatch() const { return m_selectedSwatch; }
    Gtk::DropDown& fontPopup() { return m_font; }
    Gtk::DropDown& sizePopup() { return m_size; }
    Gtk::DropDown& newPostPopup() { return m_newPost; }
    Gtk::SearchEntry& searchField() { return m_search; }
    static std::string selectedTitle(const Gtk::DropDown& popup);

private:
    void buildSwatches();
    void selectTitle(Gtk::DropDown& popup, const std::string& title);
    void drawSwatch(size_t index, const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    // Held by reference, so the controller must outlive this window.
    VLPreferencesController& m_controller;
    std::shared_ptr<platform::Appearance> m_appearance;
    PreferencesUiEvents m_events;
    // Set while the controller fills the controls, so their signals report no user change.
    bool m_filling = false;
    // Members are destroyed in reverse order of declaration, so the controls declared below go
    // before the window does. Keep the window ahead of them.
    Gtk::Window m_window;
    Gtk::Box m_content{Gtk::Orientation::VERTICAL};
    Gtk::Image m_avatar;
    Gtk::Label m_username;
    Gtk::Button m_signOut{"Sign Out"};
    Gtk::Box m_swatchRow{Gtk::Orientation::HORIZONTAL, 8};
    // Plain pointers own nothing: clearing this vector or the next one deletes no widget.
    std::vector<Gtk::Button*> m_swatchButtons;
    std::vector<Gtk::DrawingArea*> m_swatchAreas;
    std::optional<size_t> m_selectedSwatch;
    Gtk::DropDown m_font;
    Gtk::DropDown m_size;
    Gtk::CheckButton m_lookbackSwitch;
    Gtk::DropDown m_lookbackDay;
    Gtk::DropDown m_newPost;
    Gtk::SearchEntry m_search;
    // Null until a feeds widget has been set, so test it before use.
    Gtk::Widget* m_feedsWidget = nullptr;
};

} // namespace vl::settings
