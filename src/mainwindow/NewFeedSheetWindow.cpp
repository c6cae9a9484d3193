#include "mainwindow/NewFeedSheetWindow.h"

#include "conversation/ReplySheetWindow.h"
#include "mainwindow/VLNewFeedChoiceCellView.h"
#include "platform/ApplicationWindows.h"
#include "platform/MessageAlert.h"

#include <gtkmm/application.h>

#include <initializer_list>
#include <utility>

namespace vl::mainwindow {

NewFeedSheetKey newFeedSheetKey(guint keyval, Gdk::ModifierType state)
{
    // The sheet has no close control, so Close Window cannot reach it; its key cancels.
    if (conversation::sheetKeyModifiers(state) == Gdk::ModifierType::CONTROL_MASK &&
        (keyval == GDK_KEY_w || keyval == GDK_KEY_W)) {
        return NewFeedSheetKey::Cancel;
    }
    if (conversation::sheetKeyModifiers(state) != Gdk::ModifierType{}) {
        return NewFeedSheetKey::None;
    }
    if (keyval == GDK_KEY_Escape) {
        return NewFeedSheetKey::Cancel;
    }
    if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) {
        return NewFeedSheetKey::Subscribe;
    }
    return NewFeedSheetKey::None;
}

NewFeedSheetWindow::NewFeedSheetWindow(std::shared_ptr<platform::Appearance> appearance)
    : m_appearance(platform::appearanceOrOwn(std::move(appearance)))
{
    setupWindow();
}

NewFeedSheetWindow::~NewFeedSheetWindow()
{
    m_textConnection.disconnect();
    m_selectionConnection.disconnect();
    if (m_alert) {
        m_alert->destroy();
    }
    m_window.unset_transient_for();
}

void NewFeedSheetWindow::setupWindow()
{
    m_appearance->installStylesheet();
    m_window.set_title("New Feed");
    // The title stays for the desktop's window list but no title bar is drawn; there is no
    // close, minimise or resize control.
    m_window.set_titlebar(*Gtk::make_managed<Gtk::Box>());
    m_window.set_deletable(false);
    m_window.set_resizable(false);
    m_window.set_hide_on_close(true);
    m_window.add_css_class("vesket-new-feed-sheet");
    // A window that cannot be resized takes the size of its content, so the content's height
    // request is the sheet's height.
    m_content.set_size_request(kWidth, kHeightWithoutChoices);
    m_window.set_child(m_content);

    m_label.set_xalign(0);
    m_label.add_css_class("vesket-new-feed-label");
    m_label.set_margin_top(20);
    m_label.set_margin_start(20);
    m_label.set_margin_end(20);
    m_content.append(m_label);

    m_urlField.set_placeholder_text("URL");
    m_urlField.set_size_request(-1, 24);
    m_urlField.set_margin_top(17);
    m_urlField.set_margin_start(20);
    m_urlField.set_margin_end(20);
    m_textConnection = m_urlField.signal_changed().connect([this] {
        if (!m_isUpdating) {
            send(m_events.urlTextChanged);
        }
    });
    m_content.append(m_urlField);

    m_choiceRows.view().add_css_class("vesket-new-feed-choices");
    m_selectionConnection = m_choiceRows.signalSelectionChanged().connect([this] {
        if (!m_isUpdating) {
            send(m_events.choiceSelectionChanged);
        }
    });
    // A click only chooses; Return (caught by the window) subscribes.
    Gtk::Widget& choices = m_choiceRows.widget();
    m_choiceRows.scroller().set_has_frame(true);
    choices.set_margin_top(12);
    choices.set_margin_start(20);
    choices.set_margin_end(20);
    choices.set_size_request(-1, 0);
    choices.set_vexpand(false);
    m_choiceRows.scroller().set_vexpand(false);
    choices.set_visible(false);
    m_content.append(choices);

    m_progressIndicator.set_size_request(16, 16);
    m_progressIndicator.set_visible(false);
    m_progressIndicator.set_valign(Gtk::Align::CENTER);
    m_progressIndicator.set_hexpand(true);
    m_progressIndicator.set_halign(Gtk::Align::START);
    m_buttonRow.append(m_progressIndicator);
    m_cancelButton.signal_clicked().connect([this] { send(m_events.cancel); });
    m_subscribeButton.signal_clicked().connect([this] { send(m_events.subscribe); });
    m_subscribeButton.add_css_class("suggested-action");
    m_buttonRow.append(m_cancelButton);
    m_buttonRow.append(m_subscribeButton);
    m_buttonRow.set_margin_top(16);
    m_buttonRow.set_margin_bottom(16);
    m_buttonRow.set_margin_start(20);
    m_buttonRow.set_margin_end(20);
    // The buttons keep to the bottom whatever height the sheet has.
    m_buttonRow.set_vexpand(true);
    m_buttonRow.set_valign(Gtk::Align::END);
    m_content.append(m_buttonRow);
    m_window.set_default_widget(m_subscribeButton);

    // A close request from the desktop counts as Cancel.
    conversation::installSheetWindowHandlers(
        m_window,
        [this](guint keyval, Gdk::ModifierType state) { return keyPressed(keyval, state); },
        [this] { send(m_events.cancel); });
}

bool NewFeedSheetWindow::keyPressed(guint keyval, Gdk::ModifierType state)
{
    switch (newFeedSheetKey(keyval, state)) {
    case NewFeedSheetKey::Cancel:
        send(m_events.cancel);
        return true;
    case NewFeedSheetKey::Subscribe:
        send(m_events.subscribe);
        return true;
    case NewFeedSheetKey::None:
        break;
    }
    return false;
}

void NewFeedSheetWindow::beginSheet(Gtk::Window* parent, std::function<void(int)> ended)
{
    m_isAttached = true;
    m_ended = std::move(ended);
    // Modal for the main window alone: the composers and the other windows go on taking input,
    // also while a subscribe request holds the sheet.
    if (parent) {
        platform::attachModal(m_window, *parent);
    } else {
        m_window.set_modal(true);
    }
    platform::addToApplication(m_window);
    m_window.present();
}

void NewFeedSheetWindow::endSheet(int returnCode)
{
    if (!m_isAttached) {
        return;
    }
    m_isAttached = false;
    if (m_alert) {
        m_alert->destroy();
        m_alert = nullptr;
    }
    m_window.set_visible(false);
    m_window.unset_transient_for();
    auto ended = std::move(m_ended);
    m_ended = nullptr;
    if (ended) {
        ended(returnCode);
    }
}

void NewFeedSheetWindow::setURLText(const std::string& text)
{
    m_isUpdating = true;
    m_urlField.set_text(text);
    m_isUpdating = false;
}

void NewFeedSheetWindow::focusURLFieldSelectingText()
{
    m_urlField.grab_focus();
    m_urlField.select_region(0, -1);
}

void NewFeedSheetWindow::reloadChoices(const std::vector<VLNewFeedChoice>& choices)
{
    m_isUpdating = true;
    m_choiceRows.select(std::nullopt);
    m_choiceRows.replace(choices.size(), [choices](size_t index) -> Gtk::Widget* {
        if (index >= choices.size()) {
            return nullptr;
        }
        auto* cell = Gtk::make_managed<VLNewFeedChoiceCellView>();
        cell->configureWithChoice(choices[index]);
        return cell;
    });
    m_isUpdating = false;
}

std::optional<int> NewFeedSheetWindow::selectedChoiceRow() const
{
    const auto row = m_choiceRows.selected();
    if (!row) {
        return std::nullopt;
    }
    return static_cast<int>(*row);
}

void NewFeedSheetWindow::selectChoiceRow(std::optional<int> row)
{
    m_isUpdating = true;
    m_choiceRows.select(row);
    if (row && m_choiceRows.selected()) {
        // Into view, with the list's focus on it.
        m_choiceRows.focusSelection();
    }
    m_isUpdating = false;
}

void NewFeedSheetWindow::focusChoices()
{
    m_choiceRows.focusSelection();
}

void NewFeedSheetWindow::setChoicesVisible(bool visible, bool animated)
{
    // The desktop resizes the window itself and keeps its place; there is no frame to animate.
    (void)animated;
    m_choiceRows.widget().set_visible(visible);
    m_choiceRows.widget().set_size_request(-1, visible ? kChoicesListHeight : 0);
    m_content.set_size_request(kWidth, visible ? kHeightWithChoices : kHeightWithoutChoices);
}

void NewFeedSheetWindow::setBusy(bool busy)
{
    if (busy && !m_isBusy) {
        // GTK sends no focus-out to a field made insensitive, whose cursor then blinks on
        // without the focus: the focus leaves the controls first and comes back once they
        // are free again.
        Gtk::Widget* focus = m_window.get_focus();
        for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{
                 &m_urlField, &m_choiceRows.view(), &m_cancelButton}) {
            if (focus && (focus == control || focus->is_ancestor(*control))) {
                m_focusBeforeBusy = control;
                m_window.unset_focus();
            }
        }
    }
    m_isBusy = busy;
    m_urlField.set_sensitive(!busy);
    m_choiceRows.view().set_sensitive(!busy);
    m_cancelButton.set_sensitive(!busy);
    m_progressIndicator.set_visible(busy);
    if (busy) {
        m_progressIndicator.start();
    } else {
        m_progressIndicator.stop();
    }
    if (!busy && m_focusBeforeBusy) {
        Gtk::Widget* previous = std::exchange(m_focusBeforeBusy, nullptr);
        // Unless the answer moved the focus meanwhile.
        if (!m_window.get_focus()) {
            previous->grab_focus();
        }
    }
}

void NewFeedSheetWindow::presentAlert(const std::string& message,
                                      const std::string& informativeText)
{
    if (m_alert) {
        m_alert->destroy();
    }
    m_alert = platform::presentMessageAlert(&m_window,
                                            {message, informativeText, {{"ok", "OK"}}, "ok", "ok"},
                                            [this](const std::string&) { m_alert = nullptr; });
}

} // namespace vl::mainwindow
