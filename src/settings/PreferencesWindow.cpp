/*
 * Builds the settings window once and keeps its widgets in step with the controller in both
 * directions. User changes leave through the functions in m_events, each tested before its call,
 * so the window works before any are set. Values from the controller come in through the setters,
 * and m_filling is raised while they change a popup or the switch, so that they are not reported
 * back as the user's choice. Closing just hides the window, and present shows the same one again.
 * The feeds list is a borrowed widget, placed in the window here and taken out in the destructor.
 */
#include "settings/PreferencesWindow.h"

#include "platform/Appearance.h"
#include "platform/ApplicationWindows.h"
#include "platform/ImageTexture.h"
#include "settings/SettingsValues.h"
#include "settings/VLPreferencesController.h"
#include "timeline/RoundedRectPath.h"

#include <gtkmm/headerbar.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>

#include <gdk/gdkkeysyms.h>

namespace vl::settings {

namespace {

// These fix where the controls start: 93 leading, 104 of label and a gap of 12 put them 209 from
// the left edge. The lookback and new-post rows reach the same 209 with other parts.
constexpr int kLabelWidth = 104;
constexpr int kLabelLeading = 93;
constexpr int kPopupMinimumWidth = 180;

// Copies the fixed names into the string vector that the popups are built from, in the same order.
template <size_t N> std::vector<Glib::ustring> titles(const std::array<const char*, N>& names)
{
    return {names.begin(), names.end()};
}

// A right-aligned row label of the fixed column, or a plain one when width is 0.
Gtk::Label* rowLabel(const char* text, int width)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(1);
    if (width > 0) {
        label->set_size_request(width, -1);
    }
    label->set_ellipsize(Pango::EllipsizeMode::END);
    return label;
}

// Makes the box of one settings row; the end margin of 18 matches the separators, and the 12
// between children is the gap after a label.
Gtk::Box* row(int top)
{
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    box->set_margin_top(top);
    box->set_margin_end(18);
    return box;
}

// Aligned to the start, a popup keeps its own width instead of stretching over the row; the
// minimum makes popups with short names equally wide.
void preparePopup(Gtk::DropDown& popup)
{
    popup.set_size_request(kPopupMinimumWidth, -1);
    popup.set_halign(Gtk::Align::START);
    popup.set_valign(Gtk::Align::CENTER);
}

} // namespace

PreferencesWindow::PreferencesWindow(VLPreferencesController& controller, FeedsListUi& feedsList,
                                     std::shared_ptr<platform::Appearance> appearance)
    : m_controller(controller), m_appearance(platform::appearanceOrOwn(std::move(appearance))),
      m_font(titles(kFontNames)), m_size(titles(kSizeNames)),
      m_lookbackDay(titles(kLookbackDayNames)),
      m_newPost(std::vector<Glib::ustring>{kNewPostVesketTitle, kNewPostOstrelTitle})
{
    m_window.set_title("Settings");
    // The program's windows draw their own title bar.
    m_window.set_titlebar(*Gtk::make_managed<Gtk::HeaderBar>());
    m_window.set_resizable(false);
    m_window.set_default_size(kWidth, kHeight);
    m_window.set_size_request(kWidth, kHeight);
    m_window.set_hide_on_close(true);
    // Hiding is watched rather than closing, so the close button, which hides because of the
    // setting above, and hide() both end in didHide.
    m_window.signal_hide().connect([this] {
        if (m_events.didHide) {
            m_events.didHide();
        }
    });

    // Account line.
    auto* account = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    account->set_margin_top(14);
    account->set_margin_start(18);
    account->set_margin_end(18);
    m_avatar.set_pixel_size(32);
    m_avatar.set_size_request(32, 32);
    m_avatar.set_overflow(Gtk::Overflow::HIDDEN);
    m_avatar.add_css_class("vesket-round-icon");
    m_username.set_xalign(0);
    m_username.set_hexpand(true);
    m_username.set_single_line_mode(true);
    m_username.set_ellipsize(Pango::EllipsizeMode::END);
    // Clicked only: the keyboard never lands on it, so no stray arrow and Return signs out.
    // The application menu's Sign Out stays for the keyboard.
    m_signOut.set_focusable(false);
    m_signOut.set_focus_on_click(false);
    m_signOut.signal_clicked().connect([this] {
        if (m_events.signOut) {
            m_events.signOut();
        }
    });
    account->append(m_avatar);
    account->append(m_username);
    account->append(m_signOut);
    m_content.append(*account);

    auto* separator1 = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
    separator1->set_margin_top(12);
    separator1->set_margin_start(18);
    separator1->set_margin_end(18);
    m_content.append(*separator1);

    // Reading theme rows: labels in one right-aligned column.
    auto addRow = [this](int top, const char* text, Gtk::Widget& control) {
        // The box's own spacing supplies the gap of 12 between label and control, so the label
        // needs no end margin here.
        auto* box = row(top);
        auto* label = rowLabel(text, kLabelWidth);
        label->set_margin_start(kLabelLeading);
        label->add_css_class("heading");
        box->append(*label);
        box->append(control);
        m_content.append(*box);
    };
    buildSwatches();
    addRow(19, "Background:", m_swatchRow);
    preparePopup(m_font);
    preparePopup(m_size);
    addRow(16, "Font:", m_font);
    addRow(16, "Size:", m_size);
    // The property changes for the user's choice and for selectTitle alike; m_filling tells them
    // apart. Without that test, showing a stored font would report it as a new choice.
    m_font.property_selected().signal_changed().connect([this] {
        if (!m_filling && m_events.selectFont) {
            m_events.selectFont(selectedTitle(m_font));
        }
    });
    m_size.property_selected().signal_changed().connect([this] {
        if (!m_filling && m_events.selectSize) {
            m_events.selectSize(selectedTitle(m_size));
        }
    });

    // Lookback and new-post rows: a switch before the label, the popups under the others.
    {
        auto* box = row(16);
        box->set_spacing(0);
        m_lookbackSwitch.set_margin_start(43);
        m_lookbackSwitch.set_size_request(18, -1);
        // The width is what is left of the label column: 93 + 104 - 43 - 18 - 4 = 132. Then 43 +
        // 18 + 4 + 132 + 12 = 209, so the day popup lines up with the ones above if the switch
        // takes just its 18.
        auto* label = rowLabel("Lookback on:", kLabelLeading + kLabelWidth - 43 - 18 - 4);
        label->set_margin_start(4);
        label->set_margin_end(12);
        label->add_css_class("heading");
        preparePopup(m_lookbackDay);
        box->append(m_lookbackSwitch);
        box->append(*label);
        box->append(m_lookbackDay);
        m_content.append(*box);
        // The day goes along with the switch's state, so the receiver can turn lookback on for the
        // day in view without asking the window.
        m_lookbackSwitch.signal_toggled().connect([this] {
            if (!m_filling && m_events.toggleLookback) {
                m_events.toggleLookback(m_lookbackSwitch.get_active(),
                                        selectedTitle(m_lookbackDay));
            }
        });
        m_lookbackDay.property_selected().signal_changed().connect([this] {
            if (!m_filling && m_events.selectLookbackDay) {
                m_events.selectLookbackDay(selectedTitle(m_lookbackDay));
            }
        });
    }
    {
        auto* box = row(16);
        box->set_spacing(0);
        // Starts at 43 and is 93 + 104 - 43 = 154 wide; with the end margin of 12 the popup again
        // begins at 209. The box spacing is zero so that this margin is not added to it.
        auto* label = rowLabel("Start new posts in:", kLabelLeading + kLabelWidth - 43);
        label->set_margin_start(43);
        label->set_margin_end(12);
        label->add_css_class("heading");
        preparePopup(m_newPost);
        box->append(*label);
        box->append(m_newPost);
        m_content.append(*box);
        m_newPost.property_selected().signal_changed().connect([this] {
            if (!m_filling && m_events.selectNewPostDestination) {
                m_events.selectNewPostDestination(selectedTitle(m_newPost));
            }
        });
    }

    auto* separator2 = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
    separator2->set_margin_top(18);
    separator2->set_margin_start(18);
    separator2->set_margin_end(18);
    m_content.append(*separator2);

    // Feeds header with the search field, then the list.
    auto* feedsHeader = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    feedsHeader->set_margin_top(18);
    feedsHeader->set_margin_start(18);
    feedsHeader->set_margin_end(18);
    auto* feedsLabel = rowLabel("Feeds:", 0);
    feedsLabel->set_xalign(0);
    feedsLabel->set_hexpand(true);
    feedsLabel->add_css_class("heading");
    // The entry call of this toolkit version does not reach a search entry; its property does.
    m_search.set_property("placeholder-text", Glib::ustring("Search feeds"));
    m_search.set_size_request(150, -1);
    // This signal comes at each edit, without the delay of the search entry's own search signal.
    // It has no m_filling test because no setter here changes the text.
    m_search.signal_changed().connect([this] {
        if (m_events.searchTextChanged) {
            m_events.searchTextChanged(m_search.get_text());
        }
    });
    m_search.signal_activate().connect([this] {
        if (m_events.searchActivated) {
            m_events.searchActivated();
        }
    });
    feedsHeader->append(*feedsLabel);
    feedsHeader->append(m_search);
    m_content.append(*feedsHeader);

    // May be null, in which case the window is built without a list and the destructor has nothing
    // to remove.
    m_feedsWidget = feedsList.widget();
    if (m_feedsWidget) {
        m_feedsWidget->set_margin_top(14);
        m_feedsWidget->set_margin_start(18);
        m_feedsWidget->set_margin_end(18);
        m_feedsWidget->set_margin_bottom(18);
        // The list takes the height left over by the rows above it.
        m_feedsWidget->set_vexpand(true);
        m_content.append(*m_feedsWidget);
    }
    m_window.set_child(m_content);

    // The Find command of this window.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::KeyvalTrigger::create(GDK_KEY_f, Gdk::ModifierType::CONTROL_MASK),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            // True marks the key as handled, so Control+F goes no further once the controller has
            // been called.
            m_controller.performFindPanelAction();
            return true;
        })));
    m_window.add_controller(shortcuts);
}

PreferencesWindow::~PreferencesWindow()
{
    // The list belongs to the feeds controller; take it out before the window goes.
    if (m_feedsWidget && m_feedsWidget->get_parent() == &m_content) {
        m_content.remove(*m_feedsWidget);
    }
}

// Makes one button per background hex, in the array's order, so a button's index is also the index
// reported and drawn. The two vectors only point at the widgets; the row and the buttons own them.
void PreferencesWindow::buildSwatches()
{
    m_swatchRow.set_valign(Gtk::Align::CENTER);
    for (size_t index = 0; index < kBackgroundColorHexes.size(); ++index) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_has_frame(false);
        button->set_size_request(30, 30);
        button->add_css_class("flat");
        button->set_tooltip_text(kBackgroundColorHexes[index]);
        auto* area = Gtk::make_managed<Gtk::DrawingArea>();
        area->set_content_width(30);
        area->set_content_height(30);
        area->set_draw_func([this, index](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            drawSwatch(index, cr, w, h);
        });
        button->set_child(*area);
        // A click reports the index and leaves the mark alone; the ring moves when
        // setSelectedBackgroundColor is called.
        button->signal_clicked().connect([this, index] {
            if (m_events.selectBackgroundColor) {
                m_events.selectBackgroundColor(static_cast<long>(index));
            }
        });
        m_swatchRow.append(*button);
        m_swatchButtons.push_back(button);
        m_swatchAreas.push_back(area);
    }
}

void PreferencesWindow::drawSwatch(size_t index, const Cairo::RefPtr<Cairo::Context>& cr, int width,
                                   int height)
{
    // With no selection the comparison is false for each index, so no swatch gets the ring.
    const bool selected = m_selectedSwatch == index;
    const double border = selected ? 2 : 1;
    const auto fill = colorFromHexString(kBackgroundColorHexes[index]);
    // A stroke lies half on each side of its path, so the path is moved in by half the border. At
    // 30 by 30 a selected swatch runs from 1 to 29 and its 2-wide line just fills 0 to 30; without
    // the inset the outer half would be cut off.
    timeline::addRoundedRectangle(cr, border / 2, border / 2, width - border, height - border, 9);
    cr->set_source_rgb(fill.red, fill.green, fill.blue);
    // Keeps the path, which the stroke below follows; a plain fill would clear it and leave no
    // border.
    cr->fill_preserve();
    if (selected) {
        // The fixed colour stands in when the appearance has no accent colour to give.
        auto accent = m_appearance->color("AccentColor").value_or(Gdk::RGBA("#3584e4"));
        cr->set_source_rgb(accent.get_red(), accent.get_green(), accent.get_blue());
    } else {
        cr->set_source_rgb(0.7, 0.7, 0.7);
    }
    cr->set_line_width(border);
    cr->stroke();
}

// Gives the text of the chosen item, or an empty string when the popup has no selection. The cast
// is there because the getter wants a popup that can be changed.
std::string PreferencesWindow::selectedTitle(const Gtk::DropDown& popup)
{
    auto item = std::dynamic_pointer_cast<Gtk::StringObject>(
        const_cast<Gtk::DropDown&>(popup).get_selected_item());
    return item ? std::string(item->get_string()) : std::string();
}

// Selects the first entry whose text equals the title exactly. A title that is not in the list
// leaves the popup as it was.
void PreferencesWindow::selectTitle(Gtk::DropDown& popup, const std::string& title)
{
    auto model = std::dynamic_pointer_cast<Gtk::StringList>(popup.get_model());
    if (!model) {
        return;
    }
    for (guint i = 0; i < model->get_n_items(); ++i) {
        if (std::string(model->get_string(i)) == title) {
            // The change signal runs inside set_selected, so raising the flag around that one call
            // is enough to silence the handlers.
            m_filling = true;
            popup.set_selected(i);
            m_filling = false;
            return;
        }
    }
}

void PreferencesWindow::present()
{
    // A size left by an earlier run does not survive.
    m_window.set_default_size(kWidth, kHeight);
    // Done at each showing and before the window appears, so it already belongs to the application
    // when it comes up.
    platform::addToApplication(m_window);
    m_window.present();
    // The keyboard starts at the first setting, the background swatches.
    if (!m_swatchButtons.empty()) {
        m_swatchButtons.front()->grab_focus();
    } else {
        // Without swatches no widget is given the focus.
        m_window.unset_focus();
    }
}

void PreferencesWindow::hide()
{
    // Leads to the hide signal, so didHide is called for this as it is for the close button.
    m_window.set_visible(false);
}

bool PreferencesWindow::isVisible() const
{
    return m_window.get_visible();
}

bool PreferencesWindow::isActive() const
{
    return m_window.is_active();
}

bool PreferencesWindow::prefersDarkAppearance() const
{
    return m_appearance->isDark();
}

void PreferencesWindow::setUsername(const std::string& text)
{
    m_username.set_text(text);
}

void PreferencesWindow::setAvatar(const platform::Image& image)
{
    // An empty image and one without a texture both fall back to the icon theme's default avatar.
    if (auto texture = image ? platform::textureForImage(image) : nullptr) {
        m_avatar.set(texture);
    } else {
        m_avatar.set_from_icon_name("avatar-default-symbolic");
    }
}

void PreferencesWindow::setSelectedBackgroundColor(std::optional<size_t> index)
{
    m_selectedSwatch = index;
    // All swatches are redrawn because two may change: the old one loses its ring and the new one
    // gains it. Each reads m_selectedSwatch when it draws, so the value is stored first.
    for (auto* area : m_swatchAreas) {
        area->queue_draw();
    }
}

void PreferencesWindow::setSelectedFont(const std::string& title)
{
    selectTitle(m_font, title);
}

void PreferencesWindow::setSelectedSize(const std::string& title)
{
    selectTitle(m_size, title);
}

void PreferencesWindow::setLookback(bool on, const std::string& day)
{
    // The flag covers the switch alone, since selectTitle raises and lowers it by itself. One
    // raised over both calls would already be down when selectTitle returned.
    m_filling = true;
    m_lookbackSwitch.set_active(on);
    m_filling = false;
    selectTitle(m_lookbackDay, day);
    // The switch's own handler does not touch the popup, so after a user's toggle the popup
    // follows once this method is called with the new state.
    m_lookbackDay.set_sensitive(on);
}

void PreferencesWindow::setNewPostDestination(const std::string& title)
{
    selectTitle(m_newPost, title);
}

void PreferencesWindow::focusSearchField()
{
    m_search.grab_focus();
    // Selecting to the end, given as -1, lets a new search replace the old text at the first key.
    m_search.select_region(0, -1);
}

void PreferencesWindow::beep()
{
    m_window.error_bell();
}

} // namespace vl::settings
