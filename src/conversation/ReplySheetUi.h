#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Window;
}

namespace vl::conversation {

// What the reply sheet's controller hears from its widgets. Main thread only.
struct ReplySheetEvents
{
    std::function<void()> textDidChange;
    std::function<void()> cancel; // Cancel, or Escape
    std::function<void()> post;   // Post, or Ctrl+Return
};

// The reply sheet's window and controls as VLReplyController drives them: the widget
// implements it, tests fake it. Made once per controller, the first time it is shown; it keeps
// no state of the reply. Main thread only.
class ReplySheetUi
{
public:
    virtual ~ReplySheetUi() = default;

    virtual void setEvents(ReplySheetEvents events) = 0;

    // Whether a sheet can be shown on this parent (none cannot take one).
    virtual bool canBeginSheetOn(Gtk::Window* parent) const = 0;
    virtual bool isAttachedAsSheet() const = 0;
    // Shows the sheet modal to the parent with the text focused; ended runs once, when the
    // sheet ends.
    virtual void beginSheet(Gtk::Window* parent, std::function<void()> ended) = 0;
    // Ends the sheet on its parent, which runs the ended callback.
    virtual void endSheet() = 0;
    // Shows the text in place of the controls for a moment, then ends the sheet as endSheet
    // does; an endSheet meanwhile ends it at once. A view that cannot wait ends it now.
    virtual void endSheetSaying(const std::string& text)
    {
        (void)text;
        endSheet();
    }
    // Hides the window when it is no sheet.
    virtual void closeWindow() = 0;

    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setTextEditable(bool editable) = 0;
    // An empty selection at the end of the text, scrolled into view.
    virtual void moveInsertionPointToEnd() = 0;
    virtual void setPostEnabled(bool enabled) = 0;
    virtual void setCancelEnabled(bool enabled) = 0;
    // Shown and spinning, or stopped and hidden.
    virtual void setSpinnerRunning(bool running) = 0;
    // The desktop's alert sound.
    virtual void beep() = 0;
    // What went wrong with the last try, shown beside the buttons; empty shows nothing.
    virtual void setFailureText(const std::string& text) = 0;
    // Asks, modal to the sheet, whether its unsent text may go; answered once, later, true
    // for Discard. A view that cannot ask keeps the text.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides keep the callback.
    virtual void askToDiscard(std::function<void(bool discard)> answer) { answer(false); }
};

using ReplySheetUiFactory = std::function<std::unique_ptr<ReplySheetUi>()>;

} // namespace vl::conversation
