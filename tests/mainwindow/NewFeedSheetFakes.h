/*
 * Replaces the sheet's widgets with plain fields: the controller's calls are recorded there, and
 * its questions are answered from the same fields. A test plays the user through type() and
 * choose(), or calls a member of events directly, and the controller's handler runs before that
 * call returns. The setters raise no events of their own, and setEvents() must have been called
 * before the user's side is used.
 */
#pragma once

#include "mainwindow/NewFeedSheetUi.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

// The new-feed sheet's widgets as the controller leaves them.
struct FakeNewFeedSheetUi : mainwindow::NewFeedSheetUi
{
    void setEvents(mainwindow::NewFeedSheetEvents newEvents) override { events = newEvents; }
    bool isAttachedAsSheet() const override { return attached; }
    void beginSheet(Gtk::Window*, std::function<void(int)> newEnded) override
    {
        attached = true;
        sheetsBegun += 1;
        ended = std::move(newEnded);
    }
    void endSheet(int returnCode) override
    {
        attached = false;
        returnCodes.push_back(returnCode);
        // The callback is taken out before it is called, so it runs once per beginSheet() and may
        // begin a new sheet without its own callback being wiped. By then attached is already
        // false and the code recorded.
        if (auto callback = std::exchange(ended, nullptr)) {
            callback(returnCode);
        }
    }
    std::string urlText() const override { return shownURL; }
    void setURLText(const std::string& text) override { shownURL = text; }
    void focusURLFieldSelectingText() override { urlSelections += 1; }
    void reloadChoices(const std::vector<VLNewFeedChoice>& choices) override
    {
        rows = choices;
        // New rows start with none selected, so a later selection shows that the controller made
        // it.
        selectedRow.reset();
    }
    std::optional<int> selectedChoiceRow() const override { return selectedRow; }
    void selectChoiceRow(std::optional<int> row) override { selectedRow = row; }
    void focusChoices() override { choicesFocused = true; }
    void setChoicesVisible(bool visible, bool) override
    {
        choicesVisible = visible;
        // The height is derived from visibility alone; the second argument is ignored.
        contentHeight = visible ? kHeightWithChoices : kHeightWithoutChoices;
    }
    void setBusy(bool value) override { busy = value; }
    void setSubscribeEnabled(bool value) override { subscribeEnabled = value; }
    void beep() override { beeps += 1; }
    void presentAlert(const std::string& message, const std::string& informativeText) override
    {
        alerts.emplace_back(message, informativeText);
    }

    // The user types into the URL field.
    void type(const std::string& text)
    {
        // The text is stored before the event, since the handler may read it back through
        // urlText().
        shownURL = text;
        events.urlTextChanged();
    }
    // The user clicks a row, or clears the selection.
    void choose(std::optional<int> row)
    {
        selectedRow = row;
        events.choiceSelectionChanged();
    }

    mainwindow::NewFeedSheetEvents events;
    bool attached = false;
    int sheetsBegun = 0;
    std::vector<int> returnCodes;
    std::function<void(int)> ended;
    std::string shownURL;
    int urlSelections = 0;
    std::vector<VLNewFeedChoice> rows;
    std::optional<int> selectedRow;
    bool choicesFocused = false;
    bool choicesVisible = false;
    int contentHeight = 0;
    bool busy = false;
    bool subscribeEnabled = false;
    int beeps = 0;
    std::vector<std::pair<std::string, std::string>> alerts;
};

} // namespace vl::test
