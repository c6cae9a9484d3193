#pragma once

#include "mainwindow/EmptyStates.h"
#include "platform/WindowSize.h"
#include "reader/ReaderTheme.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace vl::mainwindow {

// What the main window's own widgets report; each is called on the main thread, for the user's
// own doing and the window manager's only (never for a change made through MainWindowUi).
struct MainWindowUiEvents
{
    // A window command ("win." in the menus) was activated; tag is the find item's target.
    std::function<void(const std::string& command, std::optional<int> tag)> command;
    // Plain Left while the focus is in the reader, before the page sees the key; answers whether
    // the key was taken (the focus moved), else it goes on to the page.
    std::function<bool()> leftInReader;
    // The divider between the timeline and the reader moved, to this width of the timeline.
    std::function<void(int position)> dividerMoved;
    // The window became the active one.
    std::function<void()> activated;
    // The window was hidden, by its close button or otherwise.
    std::function<void()> hidden;
};

// One of the window's commands as its widgets offer it.
struct WindowCommand
{
    enum class Kind
    {
        Plain,
        // A menu item with a check mark, which shows what setCommandChecked says.
        Check,
        // Activated with a whole number (the find items' tag).
        Tagged,
    };
    std::string name;
    Kind kind = Kind::Plain;
};

// The main window's own widgets as VLMainController drives them: the window, the split view
// between the timeline and the reader, the panes' empty states and error banner, the window's
// commands and its size. MainWindow implements it, tests fake it. It holds no state of the
// timeline or the reader. Main thread only.
class MainWindowUi
{
public:
    virtual ~MainWindowUi() = default;

    virtual void setEvents(MainWindowUiEvents events) = 0;
    // Puts the panes' widgets into the split view, the timeline first; either may be none.
    virtual void setPanes(Gtk::Widget* sidebar, Gtk::Widget* reader) = 0;
    // The header bar's widget as the window's title bar; none keeps the window's own.
    virtual void setTitlebar(Gtk::Widget* bar) = 0;

    // Offers the commands, each activated through MainWindowUiEvents::command; all enabled.
    virtual void addCommands(const std::vector<WindowCommand>& commands) = 0;
    virtual void setCommandEnabled(const std::string& name, bool enabled) = 0;
    virtual void setCommandChecked(const std::string& name, bool checked) = 0;
    // Activates an action of the window or, with the "app." prefix, of the application.
    virtual void activateAction(const std::string& detailedName) = 0;

    // The width of the timeline's column.
    virtual int dividerPosition() const = 0;
    virtual void setDividerPosition(int position) = 0;

    // A pane's empty state, or its error over the rows; none hides it.
    virtual void showTimelinePlaceholder(const std::optional<Placeholder>& placeholder) = 0;
    virtual void showTimelineErrorBanner(const std::optional<Placeholder>& message) = 0;
    virtual void showReaderPlaceholder(const std::optional<Placeholder>& placeholder) = 0;
    // The reader's empty state paints in the reading theme's colours.
    virtual void setReaderPlaceholderColors(const reader::EmptyStateColors& colors) = 0;

    // The size the window opens at and whether it is maximized; the size follows the user's
    // resizing, not a maximized size.
    virtual platform::WindowFrame frame() const = 0;
    virtual void restoreFrame(const platform::WindowFrame& frame) = 0;

    // Joins the application's windows and shows the window in front.
    virtual void present() = 0;
    // Hides the window; showing it again brings back the same one.
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;

    // Asks, modal for the window, whether to sign out although `message` says what would be
    // lost; answered once, later: true for Sign Out, false for Cancel or a closed question.
    virtual void askToSignOut(const std::string& message,
                              std::function<void(bool signOut)> answer) = 0;

    // The window, as the parent of its sheets, panels and print dialog; none for one without.
    virtual Gtk::Window* window() { return nullptr; }
};

using MainWindowUiFactory = std::function<std::unique_ptr<MainWindowUi>()>;

} // namespace vl::mainwindow
