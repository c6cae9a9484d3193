#pragma once

#include "platform/ImageDecoding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

namespace vl::settings {

// What one row of the feeds list shows; an empty image shows the drawn placeholder.
struct FeedRowModel
{
    std::string title;
    std::string siteText;
    std::string feedText;
    platform::Image avatar;
};

// The feeds list's widgets as its controller drives them; the GTK list implements it, tests
// fake it. Rows are drawn from the controller when
// shown. Main thread only.
class FeedsListUi
{
public:
    virtual ~FeedsListUi() = default;

    // The list's widget, owned by the view; none without a display.
    virtual Gtk::Widget* widget() = 0;
    virtual void reloadRows() = 0;
    // Draws these rows again where they are shown.
    virtual void reloadRows(const std::vector<int64_t>& rows) = 0;
    // The rows the list shows now: only they have drawn anything to redraw.
    virtual std::vector<int64_t> shownRows() const = 0;
    virtual std::optional<int64_t> selectedRow() const = 0;
    // Selects that row alone (none clears), scrolled into view when asked.
    virtual void selectRow(std::optional<int64_t> row, bool scrollIntoView) = 0;
    // An empty text hides the message.
    virtual void setEmptyStateMessage(const std::string& text) = 0;
    virtual bool isInWindow() const = 0;
    // Answers whether the table took the keyboard focus.
    virtual bool focusTable() = 0;
    // The removal confirmation as a sheet on the settings window; the answer comes later.
    virtual void presentRemovalConfirmation(const std::string& message,
                                            std::function<void(bool unsubscribe)> answer) = 0;
    // The rename sheet with the text selected; its Rename and Cancel reach the controller.
    virtual void presentRenameSheet(const std::string& text) = 0;
    virtual void closeRenameSheet() = 0;
    virtual void presentErrorAlert(const std::string& title, const std::string& message) = 0;
    virtual void beep() = 0;
};

} // namespace vl::settings
