#pragma once

#include "mainwindow/VLNewFeedChoice.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

namespace vl::mainwindow {

// What the new-feed sheet's controller hears from its widgets. Main thread only.
struct NewFeedSheetEvents
{
    std::function<void()> cancel;         // Cancel, or Escape
    std::function<void()> subscribe;      // Subscribe, or Return
    std::function<void()> urlTextChanged; // the URL field's text changed
    std::function<void()> choiceSelectionChanged;
};

// The new-feed sheet's window and controls as NewFeedSheetController drives them: the GTK
// sheet implements it, tests fake it. It keeps no state of the subscription. Main thread only.
class NewFeedSheetUi
{
public:
    // Content heights of the sheet without and with the choice list, and the list's height.
    static constexpr int kWidth = 460;
    static constexpr int kHeightWithoutChoices = 152;
    static constexpr int kHeightWithChoices = 350;
    static constexpr int kChoicesListHeight = 186;
    static constexpr int kChoiceRowHeight = 46;

    virtual ~NewFeedSheetUi() = default;

    virtual void setEvents(NewFeedSheetEvents events) = 0;

    virtual bool isAttachedAsSheet() const = 0;
    // Shows the sheet modal to the parent; ended runs once with the return code when the sheet
    // ends.
    virtual void beginSheet(Gtk::Window* parent, std::function<void(int returnCode)> ended) = 0;
    // Ends the sheet on its parent with the code, which runs the ended callback.
    virtual void endSheet(int returnCode) = 0;

    virtual std::string urlText() const = 0;
    // Sets the text without reporting it as an edit.
    virtual void setURLText(const std::string& text) = 0;
    // The URL field takes the focus with its whole text selected.
    virtual void focusURLFieldSelectingText() = 0;

    // Replaces the listed choices; reloading clears the list's selection.
    virtual void reloadChoices(const std::vector<VLNewFeedChoice>& choices) = 0;
    virtual std::optional<int> selectedChoiceRow() const = 0;
    // Selects the row and scrolls it into view, without reporting a selection change.
    virtual void selectChoiceRow(std::optional<int> row) = 0;
    virtual void focusChoices() = 0;
    // Shows or hides the list and gives the sheet the matching content height.
    virtual void setChoicesVisible(bool visible, bool animated) = 0;

    // While busy the URL field, the list and Cancel are disabled and the spinner runs.
    virtual void setBusy(bool busy) = 0;
    virtual void setSubscribeEnabled(bool enabled) = 0;

    // The desktop's alert sound.
    virtual void beep() = 0;
    // A warning alert on the sheet with one OK button.
    virtual void presentAlert(const std::string& message, const std::string& informativeText) = 0;
};

using NewFeedSheetUiFactory = std::function<std::unique_ptr<NewFeedSheetUi>()>;

} // namespace vl::mainwindow
