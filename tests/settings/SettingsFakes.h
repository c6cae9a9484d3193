/*
 * Stands in for the feeds list and the settings window's controls, so a controller can be driven
 * without GTK widgets. Calls from the controller land in public fields, and a test reads those
 * fields or sets them to play the user: the chosen row, whether the list is in a window, whether
 * the window shows. A removal question is kept together with its callback and stays open until
 * answerConfirmation() is called. The row checks go through rowCount, which has to be pointed at
 * the controller before the fake knows how many rows exist.
 */
#pragma once

#include "settings/FeedsListUi.h"
#include "settings/PreferencesUi.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

// The feeds list's widgets, recorded; it answers as a list inside a window unless told.
class FakeFeedsListUi : public settings::FeedsListUi
{
public:
    Gtk::Widget* widget() override { return nullptr; }
    // A reload may leave fewer rows than before. With two rows left, a selection of 2 is cleared,
    // while 1 stays and then means whichever feed now stands in that row.
    void reloadRows() override
    {
        reloads += 1;
        // The table keeps a row number that still exists across a reload.
        if (selected && *selected >= rowCount()) {
            selected.reset();
        }
    }
    // Recorded apart from full reloads: it neither counts in reloads nor touches the selection.
    void reloadRows(const std::vector<int64_t>& rows) override { reloadedRows.push_back(rows); }
    // Every row, unless told.
    std::vector<int64_t> shownRows() const override
    {
        if (shown) {
            return *shown;
        }
        std::vector<int64_t> rows;
        for (int64_t row = 0; row < rowCount(); ++row) {
            rows.push_back(row);
        }
        return rows;
    }
    std::optional<int64_t> selectedRow() const override { return selected; }
    // The flag is ignored and the row is not checked against rowCount.
    void selectRow(std::optional<int64_t> row, bool) override { selected = row; }
    void setEmptyStateMessage(const std::string& text) override { message = text; }
    bool isInWindow() const override { return inWindow; }
    bool focusTable() override { return inWindow; }
    void presentRemovalConfirmation(const std::string& text,
                                    std::function<void(bool)> answer) override
    {
        confirmations.push_back(text);
        confirmationAnswer = std::move(answer);
    }
    void presentRenameSheet(const std::string& text) override
    {
        renameSheetText = text;
        renameSheetOpen = true;
    }
    void closeRenameSheet() override { renameSheetOpen = false; }
    void presentErrorAlert(const std::string& title, const std::string& text) override
    {
        alerts.push_back(title + ": " + text);
    }
    void beep() override { beeps += 1; }

    // Answers the open confirmation as the user would.
    void answerConfirmation(bool unsubscribe)
    {
        // The callback is moved out and the member cleared before the call, so a callback that
        // asks a new question does not have that question's callback wiped afterwards. With no
        // question open nothing happens.
        auto answer = std::move(confirmationAnswer);
        confirmationAnswer = nullptr;
        if (answer) {
            answer(unsubscribe);
        }
    }

    // Asked anew at each use, so the count follows the controller's current list. With the default
    // of zero a reload clears even a selected row 0.
    std::function<int64_t()> rowCount = [] { return int64_t(0); };
    std::optional<int64_t> selected;
    std::optional<std::vector<int64_t>> shown;
    std::string message;
    bool inWindow = true;
    int reloads = 0;
    std::vector<std::vector<int64_t>> reloadedRows;
    std::vector<std::string> confirmations;
    std::function<void(bool)> confirmationAnswer;
    std::string renameSheetText;
    bool renameSheetOpen = false;
    std::vector<std::string> alerts;
    int beeps = 0;
};

// The settings window's controls, as last set by the controller.
class FakePreferencesUi : public settings::PreferencesUi
{
public:
    void setEvents(settings::PreferencesUiEvents newEvents) override
    {
        events = std::move(newEvents);
    }
    void present() override { presents += 1; }
    // As the window's own hiding does, it reports that it went out of sight.
    void hide() override
    {
        // visible turns false before didHide runs, so a handler that asks isVisible() gets the new
        // state, and a second hide() in a row reports nothing.
        const bool wasVisible = std::exchange(visible, false);
        if (wasVisible && events.didHide) {
            events.didHide();
        }
    }
    bool isVisible() const override { return visible; }
    bool isActive() const override { return active; }
    bool prefersDarkAppearance() const override { return dark; }
    void setUsername(const std::string& text) override { username = text; }
    void setAvatar(const platform::Image& image) override { avatar = image; }
    void setSelectedBackgroundColor(std::optional<size_t> index) override { swatch = index; }
    void setSelectedFont(const std::string& title) override { font = title; }
    void setSelectedSize(const std::string& title) override { size = title; }
    void setLookback(bool on, const std::string& day) override
    {
        lookbackOn = on;
        lookbackDay = day;
    }
    void setNewPostDestination(const std::string& title) override { newPost = title; }
    void focusSearchField() override { searchFocused += 1; }
    void beep() override { beeps += 1; }

    settings::PreferencesUiEvents events;
    int presents = 0;
    bool visible = true;
    bool active = true;
    bool dark = false;
    std::string username;
    platform::Image avatar;
    std::optional<size_t> swatch;
    std::string font;
    std::string size;
    bool lookbackOn = false;
    std::string lookbackDay;
    std::string newPost;
    int searchFocused = 0;
    int beeps = 0;
};

} // namespace vl::test
