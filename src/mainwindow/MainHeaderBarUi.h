#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Gtk {
class Widget;
} // namespace Gtk

namespace vl::mainwindow {

// What the header bar reports back; each handler is called on the main thread, for the user's
// own changes only (never for a change made through MainHeaderBarUi).
struct MainHeaderBarUiEvents
{
    // The user picked a segment of the Today/Recent/Fading control.
    std::function<void(int segment)> filterSegmentChanged;
    // Every edit of the search field, with its text as typed.
    std::function<void(const std::string& text)> searchTextChanged;
    // Return in the search field.
    std::function<void()> searchActivated;
    // Escape in the search field.
    std::function<void()> searchCancelled;
    // The main menu is opening: its items are checked as it shows.
    std::function<void()> menuOpened;
};

// The items of the small sharing menu, made when the user asks to share the selected entry.
struct ShareMenu
{
    // The trimmed title; empty when the entry has none.
    std::string title;
    // The trimmed link; empty when there is none.
    std::string url;
    // Whether the link is a web address a browser can open.
    bool isWebURL = false;
};

// The main window's header bar as its controller drives it: the widget implements it
// (MainHeaderBar, made by the window's parts), tests fake it. Changes made through it report
// nothing back. Main thread only.
class MainHeaderBarUi
{
public:
    virtual ~MainHeaderBarUi() = default;

    virtual void setEvents(MainHeaderBarUiEvents events) = 0;
    // The bar's widget, which the window takes as its title bar; none for one without.
    virtual Gtk::Widget* widget() { return nullptr; }

    // The date-window control; it keeps its selected segment while disabled.
    virtual void setFilterEnabled(bool enabled) = 0;
    virtual bool isFilterEnabled() const = 0;
    virtual void selectFilterSegment(int segment) = 0;
    virtual int selectedFilterSegment() const = 0;
    virtual int filterSegmentCount() const = 0;

    virtual std::string searchText() const = 0;
    virtual void setSearchText(const std::string& text) = 0;
    // Selects the whole text of the search field, which takes the keyboard focus.
    virtual void selectAllSearchText() = 0;

    // The networking spinner: shown and turning, or hidden.
    virtual void setNetworkingIndicatorActive(bool active) = 0;
    // Lines the items before the separator up with the timeline column of this width.
    virtual void setSidebarWidth(int width) = 0;
    // Pops the sharing menu up below the middle of the window's top edge.
    virtual void showShareMenu(const ShareMenu& menu) = 0;
    // A warning alert on the main window.
    virtual void presentAlert(const std::string& title, const std::string& message) = 0;
    // The title of the main menu's items that send the action ("toggleReadPostsVisibility").
    virtual void setCommandTitle(const std::string& action, const std::string& title) = 0;
    // The Replies button before the search field, with this title; none removes it.
    virtual void setRepliesItem(const std::optional<std::string>& title) = 0;
};

} // namespace vl::mainwindow
