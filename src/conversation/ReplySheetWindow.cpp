/*
 * Shows the reply text, its buttons and its messages in a GTK window that acts as a sheet on its
 * parent. Buttons, keys and the desktop's close request only send events; the owner answers by
 * calling endSheet, endSheetSaying or closeWindow. The parent pointer marks the sheet as attached:
 * beginSheet sets it, endSheet clears it and then runs the ended callback. A discard question may
 * be open on top and is tracked apart from that.
 */
#include "conversation/ReplySheetWindow.h"

#include "platform/ApplicationWindows.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>
#include <gtkmm/windowgroup.h>

#include <utility>

namespace vl::conversation {

// The background view takes a reference to the appearance, so m_appearance must stay declared
// before it in the class: members are initialised in the order of declaration.
ReplySheetWindow::ReplySheetWindow(std::shared_ptr<platform::Appearance> appearance)
    : m_appearance(platform::appearanceOrOwn(std::move(appearance))),
      m_backgroundView(*m_appearance)
{
    setupWindow();
}

ReplySheetWindow::~ReplySheetWindow()
{
    // The question's response handler uses this object, so the dialog must not stay behind. The
    // pointer is cleared before the dialog is destroyed.
    if (auto* alert = std::exchange(m_discardAlert, nullptr)) {
        alert->destroy();
    }
    // The handler captures this object, while the buffer is reference counted and could live
    // longer than the view.
    m_bufferConnection.disconnect();
    m_window.unset_transient_for();
}

void ReplySheetWindow::setupWindow()
{
    m_appearance->installStylesheet();
    m_window.set_title("Reply");
    // An empty title bar: the title stays for the desktop's window list but is not drawn,
    // and there is no close, minimise or resize control.
    m_window.set_titlebar(*Gtk::make_managed<Gtk::Box>());
    m_window.set_deletable(false);
    m_window.set_resizable(false);
    m_window.set_default_size(kWidth, kHeight);
    m_window.set_hide_on_close(true);
    m_window.set_child(m_backgroundView);

    m_scrollView.set_has_frame(false);
    m_scrollView.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_scrollView.set_vexpand(true);
    m_scrollView.set_child(m_textView);
    m_textView.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    m_textView.set_left_margin(16);
    m_textView.set_right_margin(16);
    m_textView.set_top_margin(5);
    m_textView.set_bottom_margin(5);
    // Tab moves the focus on to the buttons instead of typing a tab.
    m_textView.set_accepts_tab(false);
    m_textView.add_css_class("vesket-reply-text");
    // Plain text only: GTK's text view takes no rich text or images from the clipboard.
    m_bufferConnection =
        m_textView.get_buffer()->signal_changed().connect([this] { send(m_events.textDidChange); });
    m_backgroundView.append(m_scrollView);

    m_progressIndicator.set_size_request(16, 16);
    m_progressIndicator.set_visible(false);
    m_progressIndicator.set_valign(Gtk::Align::CENTER);
    m_progressIndicator.set_margin_start(20);
    m_buttonRow.append(m_progressIndicator);
    // What failed, as plain text, in the room left of the buttons.
    m_failureLabel.set_hexpand(true);
    m_failureLabel.set_xalign(0);
    m_failureLabel.set_wrap(true);
    m_failureLabel.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    m_failureLabel.set_lines(2);
    m_failureLabel.set_ellipsize(Pango::EllipsizeMode::END);
    m_failureLabel.set_margin_start(8);
    m_failureLabel.add_css_class("error");
    m_failureLabel.set_visible(false);
    m_buttonRow.append(m_failureLabel);
    m_noticeLabel.set_hexpand(true);
    m_noticeLabel.set_xalign(0);
    m_noticeLabel.set_margin_start(8);
    m_noticeLabel.add_css_class("success");
    m_noticeLabel.set_visible(false);
    m_buttonRow.append(m_noticeLabel);
    // Takes up the free width while both labels are hidden, which keeps the buttons at the right
    // edge.
    auto* spacer = Gtk::make_managed<Gtk::Label>();
    spacer->set_hexpand(true);
    m_buttonRow.append(*spacer);
    m_buttonRow.set_homogeneous(false);
    m_cancelButton.signal_clicked().connect([this] { send(m_events.cancel); });
    m_postButton.signal_clicked().connect([this] { send(m_events.post); });
    m_postButton.add_css_class("suggested-action");
    // Starts disabled; the owner enables it through setPostEnabled.
    m_postButton.set_sensitive(false);
    // Cancel as wide as Post.
    m_cancelButton.set_size_request(80, -1);
    m_postButton.set_size_request(80, -1);
    m_buttonRow.append(m_cancelButton);
    m_buttonRow.append(m_postButton);
    m_buttonRow.set_margin_top(16);
    m_buttonRow.set_margin_bottom(20);
    m_buttonRow.set_margin_end(20);
    m_backgroundView.append(m_buttonRow);
    m_window.set_default_widget(m_postButton);

    installSheetWindowHandlers(
        m_window,
        [this](guint keyval, Gdk::ModifierType state) { return keyPressed(keyval, state); },
        [this] { send(m_events.cancel); });
}

// Drops lock keys and pointer buttons from the state, so that exact comparisons still hold with
// Caps Lock on.
Gdk::ModifierType sheetKeyModifiers(Gdk::ModifierType state)
{
    return state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                    Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                    Gdk::ModifierType::META_MASK);
}

void installSheetWindowHandlers(Gtk::Window& window,
                                std::function<bool(guint, Gdk::ModifierType)> keyPressed,
                                std::function<void()> closeRequested)
{
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the window sees a key before the focused text view, which would
    // otherwise handle Return itself. A handler that returns false lets the key travel on to the
    // text.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [keyPressed = std::move(keyPressed)](guint keyval, guint, Gdk::ModifierType state) {
            return keyPressed(keyval, state);
        },
        false);
    window.add_controller(keys);
    // A window without a close control can still get the desktop's close request.
    window.signal_close_request().connect(
        [closeRequested = std::move(closeRequested)] {
            closeRequested();
            // True stops GTK's own close handling, which would hide or destroy the window without
            // the owner knowing.
            return true;
        },
        false);
}

// Modifiers must match exactly: Ctrl+Return posts, while Ctrl+Shift+Return and Shift+Escape give
// None and go on to the controls.
ReplySheetKey replySheetKey(guint keyval, Gdk::ModifierType state)
{
    const auto modifiers = sheetKeyModifiers(state);
    if (keyval == GDK_KEY_Escape && modifiers == Gdk::ModifierType{}) {
        return ReplySheetKey::Cancel;
    }
    const bool isReturn =
        keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
    if (isReturn && modifiers == Gdk::ModifierType::CONTROL_MASK) {
        return ReplySheetKey::Post;
    }
    return ReplySheetKey::None;
}

// Returns true for the keys it uses, so they do not reach the text. The post event goes out
// whatever the state of the Post button, so its receiver decides whether a post may start.
bool ReplySheetWindow::keyPressed(guint keyval, Gdk::ModifierType state)
{
    switch (replySheetKey(keyval, state)) {
    case ReplySheetKey::Cancel:
        send(m_events.cancel);
        return true;
    case ReplySheetKey::Post:
        send(m_events.post);
        return true;
    case ReplySheetKey::None:
        break;
    }
    return false;
}

void ReplySheetWindow::beginSheet(Gtk::Window* parent, std::function<void()> ended)
{
    // The parent must not be null, as canBeginSheetOn tells beforehand. From here on
    // isAttachedAsSheet is true.
    m_parent = parent;
    m_ended = std::move(ended);
    // A modal window takes the input of every window in its group: the parent gets a group of
    // its own, kept for its later sheets, which a transient window joins (and leaves with it).
    if (!gtk_window_has_group(parent->gobj())) {
        Gtk::WindowGroup::create()->add_window(*parent);
    }
    m_window.set_transient_for(*parent);
    m_window.set_modal(true);
    platform::addToApplication(m_window);
    m_window.present();
    m_textView.grab_focus();
}

void ReplySheetWindow::endSheetSaying(const std::string& text)
{
    if (!m_parent) {
        return;
    }
    // The user sees the reply went before the sheet goes, so it is not posted twice.
    m_failureLabel.set_visible(false);
    m_noticeLabel.set_text(text);
    m_noticeLabel.set_visible(true);
    m_textView.set_editable(false);
    m_cancelButton.set_sensitive(false);
    m_postButton.set_sensitive(false);
    // 1.2 seconds become 1200 milliseconds. Returning false keeps the timer from repeating.
    m_endTimer = glib::timeout(static_cast<guint>(kPostedNoticeSeconds * 1000), [this] {
        endSheet();
        return false;
    });
}

void ReplySheetWindow::endSheet()
{
    // Comes before the check of the parent, so that a sheet ended early leaves no timer behind
    // that could end a later one.
    m_endTimer.cancel();
    if (!m_parent) {
        return;
    }
    m_noticeLabel.set_visible(false);
    // Cleared before the callback runs, so the callback finds the sheet detached and a second
    // endSheet returns early.
    m_parent = nullptr;
    m_window.set_visible(false);
    m_window.unset_transient_for();
    // Its surface goes now, with the window: GTK 4.8 can still lay out the surface of a
    // hidden window after the window itself is gone, and its owner lets go of it soon.
    gtk_widget_unrealize(GTK_WIDGET(m_window.gobj()));
    // Moved into a local first, because the callback may begin a new sheet and store its own. The
    // member is then set to null, since a moved-from function has no specified content.
    auto ended = std::move(m_ended);
    m_ended = nullptr;
    if (ended) {
        ended();
    }
}

void ReplySheetWindow::closeWindow()
{
    m_window.set_visible(false);
}

void ReplySheetWindow::askToDiscard(std::function<void(bool discard)> answer)
{
    // One question at a time; a second asker keeps the text.
    if (m_discardAlert || !m_window.get_visible()) {
        answer(false);
        return;
    }
    m_window.present();
    // The texts are plain, not markup, and the dialog is modal to the sheet. It brings no buttons
    // of its own; the two are added below, with Cancel as the default.
    auto* alert = Gtk::make_managed<Gtk::MessageDialog>(m_window, kDiscardReplyMessage, false,
                                                        Gtk::MessageType::WARNING,
                                                        Gtk::ButtonsType::NONE, true);
    alert->set_secondary_text(kDiscardReplyInformation, false);
    alert->add_button("Cancel", Gtk::ResponseType::CANCEL);
    alert->add_button("Discard", Gtk::ResponseType::REJECT);
    alert->set_default_response(Gtk::ResponseType::CANCEL);
    alert->set_hide_on_close(false);
    m_discardAlert = alert;
    alert->signal_response().connect([this, alert, answer = std::move(answer)](int response) {
        // Forgotten before the answer goes out, so the receiver may ask again and the destructor
        // does not destroy the dialog twice.
        m_discardAlert = nullptr;
        alert->destroy();
        // Only Discard gives true; Cancel or closing the dialog keeps the text.
        answer(response == static_cast<int>(Gtk::ResponseType::REJECT));
    });
    alert->present();
}

std::string ReplySheetWindow::text() const
{
    auto buffer = m_textView.get_buffer();
    return buffer->get_text(buffer->begin(), buffer->end(), true);
}

// The buffer reports this change as it reports typing, so textDidChange is sent for text set by
// the program too.
void ReplySheetWindow::setText(const std::string& text)
{
    m_textView.get_buffer()->set_text(text);
}

void ReplySheetWindow::moveInsertionPointToEnd()
{
    auto buffer = m_textView.get_buffer();
    buffer->place_cursor(buffer->end());
    // Scrolls to the cursor's mark and not to a position, because GTK can put off scrolling to a
    // mark until the new text has been laid out.
    m_textView.scroll_to(buffer->get_insert());
}

void ReplySheetWindow::setFailureText(const std::string& text)
{
    m_failureLabel.set_text(text);
    // The label shows at most two lines and cuts off the rest, so the tooltip carries the whole
    // message.
    m_failureLabel.set_tooltip_text(text);
    m_failureLabel.set_visible(!text.empty());
}

void ReplySheetWindow::setSpinnerRunning(bool running)
{
    m_progressIndicator.set_visible(running);
    if (running) {
        m_progressIndicator.start();
    } else {
        m_progressIndicator.stop();
    }
}

} // namespace vl::conversation
