#pragma once

#include "platform/ImageDecoding.h"
#include "platform/WindowSize.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Gtk {
class Window;
}

namespace vl::conversation {

// What the panel reports back, on the main thread.
struct ConversationUiEvents
{
    // The header's Reply button.
    std::function<void()> reply;
    // A double click on a row (already the only selected row).
    std::function<void(int64_t row)> rowActivated;
    // The panel was hidden (closed by the user or with the main window).
    std::function<void()> didHide;
};

// The conversation panel's widgets as its controller drives them; the GTK panel implements it,
// tests fake it. Rows are drawn from the controller's mentions when reloaded. Main thread only.
class ConversationUi
{
public:
    virtual ~ConversationUi() = default;

    virtual void setEvents(ConversationUiEvents events) = 0;
    // Shows the panel in front, with the keyboard focus.
    virtual void present() = 0;
    // Hides it; it keeps its rows for the next showing.
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // The window the reply sheet attaches to; none without a display.
    virtual Gtk::Window* window() = 0;
    // The panel stays above this window (none: a window of its own).
    virtual void setParentWindow(Gtk::Window* parent) = 0;
    virtual platform::WindowSize windowSize() const = 0;
    virtual void setWindowSize(platform::WindowSize size) = 0;
    // An empty image shows the drawn default icon.
    virtual void setHeader(const std::string& title, const platform::Image& icon) = 0;
    virtual void setReplyButtonVisible(bool visible) = 0;
    virtual void reloadRows() = 0;
    // Shows the avatar that has arrived for a made row (empty: the default), leaving the rest of
    // the row as it is; a row still to be made takes its avatar when it is made.
    virtual void setRowAvatarImage(int64_t row, const platform::Image& image) = 0;
    // What the list says while it has no rows.
    virtual void setEmptyText(const std::string& title, const std::string& detail) = 0;
    virtual std::optional<int64_t> selectedRow() const = 0;
    virtual void selectRow(std::optional<int64_t> row) = 0;
};

} // namespace vl::conversation
