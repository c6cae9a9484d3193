#pragma once

#include "mainwindow/NewFeedSheetUi.h"
#include "platform/Appearance.h"
#include "platform/RowListView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl::mainwindow {

// What a key pressed in the new-feed sheet asks for.
enum class NewFeedSheetKey
{
    None,
    Cancel,    // Escape without modifiers, or Ctrl+W
    Subscribe, // Return or Enter without modifiers
};
NewFeedSheetKey newFeedSheetKey(guint keyval, Gdk::ModifierType state);

// The new-feed sheet as the desktop shows it: a 460 points wide window without title bar or
// window controls, modal and transient for the main window (the nearest the desktop has to a
// sheet), holding the label, the URL field, the choice list, a spinner, Cancel (Escape) and
// Subscribe (Return, the default button). Main thread only.
class NewFeedSheetWindow : public NewFeedSheetUi
{
public:
    // Without an appearance the sheet keeps its own.
    explicit NewFeedSheetWindow(std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~NewFeedSheetWindow() override;

    void setEvents(NewFeedSheetEvents events) override { m_events = std::move(events); }
    bool isAttachedAsSheet() const override { return m_isAttached; }
    void beginSheet(Gtk::Window* parent, std::function<void(int)> ended) override;
    void endSheet(int returnCode) override;
    std::string urlText() const override { return m_urlField.get_text(); }
    void setURLText(const std::string& text) override;
    void focusURLFieldSelectingText() override;
    void reloadChoices(const std::vector<VLNewFeedChoice>& choices) override;
    std::optional<int> selectedChoiceRow() const override;
    void selectChoiceRow(std::optional<int> row) override;
    void focusChoices() override;
    void setChoicesVisible(bool visible, bool animated) override;
    void setBusy(bool busy) override;
    void setSubscribeEnabled(bool enabled) override { m_subscribeButton.set_sensitive(enabled); }
    void beep() override { m_window.error_bell(); }
    void presentAlert(const std::string& message, const std::string& informativeText) override;

    Gtk::Window& window() { return m_window; }
    Gtk::Box& content() { return m_content; }
    Gtk::Entry& urlField() { return m_urlField; }
    platform::RowListView& choicesTableView() { return m_choiceRows; }
    // The choice list as placed in the sheet: shown only while there are choices.
    Gtk::Widget& choicesScrollView() { return m_choiceRows.widget(); }
    Gtk::Button& cancelButton() { return m_cancelButton; }
    Gtk::Button& subscribeButton() { return m_subscribeButton; }
    Gtk::Spinner& progressIndicator() { return m_progressIndicator; }
    // The failure alert while it is shown.
    Gtk::Window* alert() const { return m_alert; }

private:
    void setupWindow();
    bool keyPressed(guint keyval, Gdk::ModifierType state);
    void send(const std::function<void()>& event) const
    {
        if (event) {
            event();
        }
    }

    Gtk::Window m_window;
    Gtk::Box m_content{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label m_label{"Subscribe to a new feed:"};
    Gtk::Entry m_urlField;
    // Only the choices shown are made, however many feeds a site offers.
    platform::RowListView m_choiceRows;
    Gtk::Box m_buttonRow{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner m_progressIndicator;
    Gtk::Button m_cancelButton{"Cancel"};
    Gtk::Button m_subscribeButton{"Subscribe"};
    std::shared_ptr<platform::Appearance> m_appearance;
    NewFeedSheetEvents m_events;
    bool m_isAttached = false;
    std::function<void(int)> m_ended;
    Gtk::Window* m_alert = nullptr;
    // Set while the view itself changes the text or the selection, which are no user edits.
    bool m_isUpdating = false;
    bool m_isBusy = false;
    // The control that had the focus when the sheet became busy.
    Gtk::Widget* m_focusBeforeBusy = nullptr;
    sigc::connection m_textConnection;
    sigc::connection m_selectionConnection;
};

} // namespace vl::mainwindow
