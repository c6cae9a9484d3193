#pragma once

#include "mainwindow/MainHeaderBarUi.h"
#include "mainwindow/MainWindowUi.h"
#include "mainwindow/NewFeedSheetUi.h"
#include "reader/ReaderTheme.h"
#include "reader/VLSelectionPayload.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "service/VLEntry.h"
#include "service/VLHighlight.h"
#include "timeline/VLSidebarController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace vl {
class VLConversationController;
class VLNewPostController;
} // namespace vl

namespace vl::mainwindow {

// The reader pane as the main window drives it; the reader's controller implements it, tests
// fake it. Main thread only; every handler is called on the main thread.
class ReaderPaneUi
{
public:
    virtual ~ReaderPaneUi() = default;

    virtual void setClient(VLClientPtr client) = 0;
    virtual void setToken(std::string token) = 0;
    // Called whenever the page's text selection starts or ends.
    virtual void setSelectionChangedHandler(std::function<void(bool hasSelection)> handler) = 0;
    // Asked to move the keyboard focus back to the timeline; answers whether it moved.
    virtual void setFocusSidebarHandler(std::function<bool()> handler) = 0;
    // Asked for the stored highlights of an entry whenever the page needs them.
    virtual void
    setHighlightsProvider(std::function<std::vector<VLHighlight>(int64_t entryID)> provider) = 0;
    // Called after the service confirmed a highlight deleted from the reader.
    virtual void
    setHighlightDeletedHandler(std::function<void(const VLHighlight& highlight)> handler) = 0;

    // Shows the entry; none empties the reader.
    virtual void showSidebarItem(const VLEntryPtr& entry) = 0;
    // The entry shown, below 1 when none.
    virtual int64_t displayedEntryID() const = 0;
    virtual bool isShowingLookback() const = 0;
    // The colours the reader's empty state takes over the reading background.
    virtual reader::EmptyStateColors emptyStateColors() const = 0;
    virtual void showLookbackHTML(const std::string& html) = 0;
    // Redraws the stored highlights of the entry when it is the one shown.
    virtual void updateHighlightViewsForEntryID(int64_t entryID) = 0;
    // Moves the keyboard focus into the page; answers whether it moved.
    virtual bool focusDetailPane() = 0;
    // The page has a text selection.
    virtual bool hasSelection() const = 0;
    // The page's selection; the completion runs later on the main loop, once.
    virtual void
    requestSelectionPayload(std::function<void(std::optional<VLSelectionPayload>)> completion) = 0;
    // Removes the page's selection.
    virtual void clearSelection() = 0;
    // The print dialog for what the reader shows, modal for the window.
    virtual void printCurrentContentForWindow(Gtk::Window* window) = 0;
    // The pane's widget, made on the first call and owned by the pane; none without a display.
    virtual Gtk::Widget* view() = 0;
    // Restyles what it shows after the text settings changed.
    virtual void applyPreferredTextSettings() = 0;
};

// A window the main window opens on demand and closes with itself.
class OwnedWindowUi
{
public:
    virtual ~OwnedWindowUi() = default;
    // Shows the window in front, making it on first use.
    virtual void showWindow() = 0;
    // Closes without asking anything (a composer does not offer to save).
    virtual void close() = 0;
};

// The settings window as the main window opens it.
class SettingsWindowUi : public OwnedWindowUi
{
public:
    // Fills the controls from the stored settings.
    virtual void reloadFromDefaults() = 0;
    // Called after the background, font or size changed.
    virtual void setTextSettingsChangedHandler(std::function<void()> handler) = 0;
    // Called by the Sign Out button.
    virtual void setSignOutHandler(std::function<void()> handler) = 0;
};

// The highlights window as the main window keeps it in step with the timeline.
class HighlightsWindowUi : public OwnedWindowUi
{
public:
    virtual void updateForSelectedEntry(const VLEntryPtr& entry) = 0;
    // Show Highlights: follows the entry (none: no entry), shows the window and its list.
    virtual void showHighlightsForEntry(const VLEntryPtr& entry) = 0;
    virtual void reloadHighlights() = 0;
    // The entry whose highlights it shows; 0 for none.
    virtual int64_t entryID() const = 0;
    // Called after the service confirmed a highlight deleted from the window.
    virtual void
    setHighlightDeletedHandler(std::function<void(const VLHighlight& highlight)> handler) = 0;
    // Called with a highlight's quote for a new post; without it the window hands it off itself.
    virtual void setPostWindowHandler(std::function<void(const std::string& markdown)> handler) = 0;
};

// One composer window as the main window opens and keeps it; the composer implements it, tests
// fake it.
class PostWindowUi : public OwnedWindowUi
{
public:
    using Destinations = std::vector<VLMicropubDestinationDictionary>;

    // Asked for the current destinations whenever the composer needs them.
    virtual void setDestinationsProvider(std::function<std::optional<Destinations>()> provider) = 0;
    // Called once when the window has closed, however it closed.
    virtual void setDidCloseHandler(std::function<void()> handler) = 0;
    virtual void showWithMarkdownText(const std::string& markdownText,
                                      const std::string& destinationName,
                                      const std::string& destinationUID,
                                      const Destinations& destinations,
                                      const std::string& token) = 0;
    virtual void showEditingPostURL(const std::string& postURL, const std::string& destinationName,
                                    const std::string& destinationUID,
                                    const Destinations& destinations, const std::string& token) = 0;
    // Closes as Quit and Sign Out ask: an edited composer asks to save, one that is sending
    // waits for the answer. Answered once, later or at once, with whether the window closed.
    virtual void closeAsking(std::function<void(bool closed)> answer) = 0;
    // The composer inside, which the application's menu drives while its window is key; none
    // for a window that is not the program's composer.
    virtual std::shared_ptr<VLNewPostController> composer() const { return nullptr; }
};

// The floating conversation window as the main window feeds it.
class ConversationWindowUi : public OwnedWindowUi
{
public:
    // The lookup's answer; none (null) empties the list and clears the reply target.
    virtual void updateWithConversationPayload(VLSharedConversationPayload payload) = 0;
    virtual void updateForSelectedEntry(const VLEntryPtr& entry) = 0;
    // Replies to the selected mention, else to the conversation's root post.
    virtual void reply() = 0;
    virtual bool canReplyToConversation() const = 0;
    virtual bool isVisible() const = 0;
    // The window stays above the main window; one without a parent ignores it.
    virtual void setParentWindow(Gtk::Window* parent) { (void)parent; }
    // Ends its reply sheet as Quit and Sign Out ask (one with unsent text asks, one that is
    // sending waits); answered once with whether no sheet is left open.
    virtual void closeReplySheetAsking(std::function<void(bool closed)> answer) = 0;
    // A reply sheet is open on it.
    virtual bool hasOpenReplySheet() const { return false; }
    // Called when the service took a reply from its sheet.
    virtual void setReplyPostedHandler(std::function<void()> handler) = 0;
};

// What the main window makes for itself. The program gets the real panes and windows
// (defaultMainWindowParts); tests give fakes. A missing maker means that part does not exist:
// its command does nothing.
struct MainWindowParts
{
    // The window itself with its split view, made on the first showing.
    MainWindowUiFactory makeWindowUi;
    std::function<VLSidebarControllerPtr()> makeSidebarController;
    // Builds the timeline's widgets around its controller (its table and chrome set on it) and
    // answers the pane's widget, which lives as long as the controller; none without a display.
    // Plain Right in the table asks the controller's focus-detail handler.
    std::function<Gtk::Widget*(const VLSidebarControllerPtr& sidebar)> makeSidebarView;
    std::function<std::shared_ptr<ReaderPaneUi>(const VLClientPtr& client,
                                                const std::string& token)>
        makeReader;
    std::function<std::shared_ptr<SettingsWindowUi>(const VLClientPtr& client,
                                                    const std::string& token)>
        makePreferencesWindow;
    std::function<std::shared_ptr<HighlightsWindowUi>(const VLClientPtr& client,
                                                      const std::string& token)>
        makeHighlightsWindow;
    std::function<std::shared_ptr<ConversationWindowUi>(const VLClientPtr& client,
                                                        const std::string& token)>
        makeConversationWindow;
    std::function<std::shared_ptr<PostWindowUi>(const VLClientPtr& client)> makePostWindow;
    // The header bar, made on the first showing; its widget belongs to the window from then on.
    std::function<MainHeaderBarUi*()> makeHeaderBar;
    // The new-feed sheet's widgets, made on the first New Feed.
    NewFeedSheetUiFactory makeNewFeedSheetUi;
    // Seconds between the timeline's refreshes; a test waits less than the program's five
    // minutes.
    std::optional<double> autoRefreshInterval;
};

// The conversation window as the program drives it, around the given controller.
std::shared_ptr<ConversationWindowUi>
conversationWindowFor(std::shared_ptr<VLConversationController> controller);

// The panes and windows of the running program, over its services.
MainWindowParts defaultMainWindowParts(const Services& services);

} // namespace vl::mainwindow
