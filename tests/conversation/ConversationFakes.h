/*
 * Fakes of the reply sheet and the conversation panel that let their controllers run without GTK
 * widgets. Calls from a controller end up as stored values or counters in public fields, and a
 * test plays the user by raising the events that the controller installed. Callbacks handed to the
 * sheet are held back: the end callback runs from endSheet, and the discard answer waits for the
 * test.
 */
#pragma once

#include "conversation/ConversationUi.h"
#include "conversation/ReplySheetUi.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vl::test {

// The sheet's widgets as the controller leaves them.
struct FakeReplySheetUi : conversation::ReplySheetUi
{
    void setEvents(conversation::ReplySheetEvents newEvents) override { events = newEvents; }
    // The window passed in is ignored; a test clears hasParent to act out the case where no sheet
    // can be attached.
    bool canBeginSheetOn(Gtk::Window*) const override { return hasParent; }
    bool isAttachedAsSheet() const override { return attached; }
    void beginSheet(Gtk::Window*, std::function<void()> newEnded) override
    {
        attached = true;
        sheetsBegun += 1;
        // The callback is only stored here. Beginning another sheet before endSheet replaces it
        // without running it.
        ended = std::move(newEnded);
    }
    void endSheet() override
    {
        attached = false;
        // The callback is taken out before it runs, so a second endSheet does not call it again,
        // and a callback that begins a new sheet does not lose the new one. The sheet already
        // counts as detached by then.
        if (auto callback = std::exchange(ended, nullptr)) {
            callback();
        }
    }
    // Only counts the request: it neither detaches the sheet nor runs the end callback.
    void closeWindow() override { windowCloses += 1; }
    std::string text() const override { return shownText; }
    // Text set by the controller raises no event; only type does, as only that stands for the
    // user.
    void setText(const std::string& newText) override { shownText = newText; }
    void setTextEditable(bool value) override { editable = value; }
    // Nothing here sets this back to false, so a test that looks for a second move has to reset it
    // first.
    void moveInsertionPointToEnd() override { insertionAtEnd = true; }
    void setPostEnabled(bool value) override { postEnabled = value; }
    void setCancelEnabled(bool value) override { cancelEnabled = value; }
    void setSpinnerRunning(bool value) override { spinning = value; }
    void beep() override { beeps += 1; }
    void setFailureText(const std::string& text) override { failureText = text; }
    void askToDiscard(std::function<void(bool discard)> answer) override
    {
        // A new question replaces an open one, and answering does not clear it, so a test that
        // expects another question should empty this first.
        discardQuestion = std::move(answer);
    }

    // The user types: the text changes and the view says so.
    void type(const std::string& newText)
    {
        // The text changes before the event, so a handler that calls text() reads the new words.
        // The event is called unchecked, so setEvents must have come first.
        shownText = newText;
        events.textDidChange();
    }

    conversation::ReplySheetEvents events;
    bool hasParent = true;
    bool attached = false;
    int sheetsBegun = 0;
    int windowCloses = 0;
    std::function<void()> ended;
    std::string shownText;
    bool editable = false;
    bool insertionAtEnd = false;
    bool postEnabled = false;
    bool cancelEnabled = false;
    bool spinning = false;
    int beeps = 0;
    std::string failureText;
    // The open discard question, answered by the test.
    std::function<void(bool discard)> discardQuestion;
};

// The conversation panel's widgets as the controller leaves them.
struct FakeConversationUi : conversation::ConversationUi
{
    void setEvents(conversation::ConversationUiEvents newEvents) override { events = newEvents; }
    void present() override { visible = true; }
    void hide() override
    {
        // Visibility drops before the event, so a handler sees the panel as hidden. The event is
        // raised even if the panel was hidden already, and a missing handler is allowed.
        visible = false;
        if (events.didHide) {
            events.didHide();
        }
    }
    bool isVisible() const override { return visible; }
    // There is no real window, so a controller working with this fake has none to use as a parent.
    Gtk::Window* window() override { return nullptr; }
    void setParentWindow(Gtk::Window* parent) override { parentWindow = parent; }
    platform::WindowSize windowSize() const override { return size; }
    void setWindowSize(platform::WindowSize newSize) override { size = newSize; }
    void setHeader(const std::string& newTitle, const platform::Image& newIcon) override
    {
        title = newTitle;
        icon = newIcon;
    }
    void setReplyButtonVisible(bool value) override { replyButtonVisible = value; }
    // The selection is left alone, so a row selected before a reload is still reported after it.
    void reloadRows() override { reloads += 1; }
    void setRowAvatarImage(int64_t row, const platform::Image&) override
    {
        // The image is dropped and only the row is noted, in call order; a row updated twice
        // appears twice.
        avatarRows.push_back(row);
    }
    void setEmptyText(const std::string& newTitle, const std::string& detail) override
    {
        // Both parts are joined with a line break, so a test can compare title and detail as one
        // string.
        emptyText = newTitle + "\n" + detail;
    }
    std::optional<int64_t> selectedRow() const override { return selected; }
    // The row is not checked against any count, and no event is raised.
    void selectRow(std::optional<int64_t> row) override { selected = row; }

    conversation::ConversationUiEvents events;
    bool visible = false;
    Gtk::Window* parentWindow = nullptr;
    platform::WindowSize size;
    std::string title;
    platform::Image icon;
    bool replyButtonVisible = false;
    int reloads = 0;
    std::vector<int64_t> avatarRows;
    std::optional<int64_t> selected;
    std::string emptyText;
};

} // namespace vl::test
