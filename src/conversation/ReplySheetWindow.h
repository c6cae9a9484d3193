#pragma once

#include "conversation/ReplySheetUi.h"
#include "conversation/VLReplyBackgroundView.h"
#include "platform/glib/Timers.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>
#include <string>

namespace vl::conversation {

// What a key pressed in the reply sheet asks for.
enum class ReplySheetKey
{
    None,
    Cancel, // Escape without modifiers
    Post,   // Ctrl+Return or Ctrl+Enter
};
ReplySheetKey replySheetKey(guint keyval, Gdk::ModifierType state);

// Of a key event's state, the modifier keys a sheet's keys look at (Shift, Control, Alt, Super,
// Meta).
Gdk::ModifierType sheetKeyModifiers(Gdk::ModifierType state);
// What every sheet window does with keys and the desktop's close request: keys reach the
// handler before any control sees them, and a close request only tells the cancel handler, so
// that the sheet is hidden by its controller alone.
void installSheetWindowHandlers(
    Gtk::Window& window, std::function<bool(guint keyval, Gdk::ModifierType state)> keyPressed,
    std::function<void()> closeRequested);

// The reply sheet as the desktop shows it: a 500 by 200 window without title or window
// controls, transient to its parent and modal to it alone (the nearest the desktop has to a
// sheet: the two share a window group, so every other window takes input as usual), with the
// text area, a spinner, Cancel (Escape) and Post (Ctrl+Return, the default button).
// Main thread only.
class ReplySheetWindow : public ReplySheetUi
{
public:
    // Without an appearance the sheet keeps its own.
    explicit ReplySheetWindow(std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~ReplySheetWindow() override;

    // The question Quit and Sign Out ask about a reply not sent yet.
    inline static const char* const kDiscardReplyMessage = "Discard the reply you are writing?";
    inline static const char* const kDiscardReplyInformation =
        "It has not been sent. Cancel keeps it open so you can post it.";

    static constexpr int kWidth = 500;
    static constexpr int kHeight = 200;

    void setEvents(ReplySheetEvents events) override { m_events = std::move(events); }
    bool canBeginSheetOn(Gtk::Window* parent) const override { return parent != nullptr; }
    bool isAttachedAsSheet() const override { return m_parent != nullptr; }
    void beginSheet(Gtk::Window* parent, std::function<void()> ended) override;
    void endSheet() override;
    void endSheetSaying(const std::string& text) override;
    // How long the sheet shows that the reply went before it ends.
    static constexpr double kPostedNoticeSeconds = 1.2;
    void closeWindow() override;
    std::string text() const override;
    void setText(const std::string& text) override;
    void setTextEditable(bool editable) override { m_textView.set_editable(editable); }
    void moveInsertionPointToEnd() override;
    void setPostEnabled(bool enabled) override { m_postButton.set_sensitive(enabled); }
    void setCancelEnabled(bool enabled) override { m_cancelButton.set_sensitive(enabled); }
    void setSpinnerRunning(bool running) override;
    void beep() override { m_window.error_bell(); }
    void setFailureText(const std::string& text) override;
    void askToDiscard(std::function<void(bool discard)> answer) override;
    // The discard question while it is open, none otherwise.
    Gtk::MessageDialog* discardAlert() const { return m_discardAlert; }

    Gtk::Window& window() { return m_window; }
    Gtk::TextView& textView() { return m_textView; }
    Gtk::Button& cancelButton() { return m_cancelButton; }
    Gtk::Button& postButton() { return m_postButton; }
    Gtk::Spinner& progressIndicator() { return m_progressIndicator; }
    Gtk::Label& failureLabel() { return m_failureLabel; }
    Gtk::Label& noticeLabel() { return m_noticeLabel; }

private:
    void setupWindow();
    bool keyPressed(guint keyval, Gdk::ModifierType state);
    void send(const std::function<void()>& event) const
    {
        if (event) {
            event();
        }
    }

    std::shared_ptr<platform::Appearance> m_appearance;
    Gtk::Window m_window;
    VLReplyBackgroundView m_backgroundView;
    Gtk::ScrolledWindow m_scrollView;
    Gtk::TextView m_textView;
    Gtk::Box m_buttonRow{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Spinner m_progressIndicator;
    Gtk::Label m_failureLabel;
    // Says the reply went, while the sheet ends.
    Gtk::Label m_noticeLabel;
    platform::TimerHandle m_endTimer;
    Gtk::Button m_cancelButton{"Cancel"};
    Gtk::Button m_postButton{"Post"};
    ReplySheetEvents m_events;
    Gtk::Window* m_parent = nullptr;
    std::function<void()> m_ended;
    sigc::connection m_bufferConnection;
    Gtk::MessageDialog* m_discardAlert = nullptr;
};

} // namespace vl::conversation
