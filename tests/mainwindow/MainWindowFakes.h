#pragma once

#include "mainwindow/MainHeaderBarUi.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/MainWindowUi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

// A reader without a page: it records what the main window asked and keeps the handlers the
// main window installed, so a test can call them as the page would.
class FakeReaderPaneUi : public mainwindow::ReaderPaneUi
{
public:
    // Only the latest client is kept, and the same goes for the token and the handlers below: a
    // second call replaces the first and leaves no trace of it.
    void setClient(VLClientPtr newClient) override { client = std::move(newClient); }
    void setToken(std::string newToken) override { token = std::move(newToken); }
    void setSelectionChangedHandler(std::function<void(bool)> handler) override
    {
        selectionChangedHandler = std::move(handler);
    }
    void setFocusSidebarHandler(std::function<bool()> handler) override
    {
        focusSidebarHandler = std::move(handler);
    }
    void setHighlightsProvider(std::function<std::vector<VLHighlight>(int64_t)> provider) override
    {
        highlightsProvider = std::move(provider);
    }
    void setHighlightDeletedHandler(std::function<void(const VLHighlight&)> handler) override
    {
        highlightDeletedHandler = std::move(handler);
    }
    void applyPreferredTextSettings() override { ++textSettingsApplications; }
    void showSidebarItem(const VLEntryPtr& entry) override
    {
        // Only the request is recorded. displayedEntryID() goes on answering from displayed, so a
        // test that needs the reader to have caught up sets that field itself.
        shownEntryIDs.push_back(entry ? entry->entryID : 0);
    }
    int64_t displayedEntryID() const override { return displayed; }
    bool isShowingLookback() const override { return showingLookback; }
    reader::EmptyStateColors emptyStateColors() const override { return placeholderColors; }
    // Keeps the page but leaves showingLookback alone; a test sets the flag when the controller
    // should find the page on show.
    void showLookbackHTML(const std::string& html) override { lookbackPages.push_back(html); }
    void updateHighlightViewsForEntryID(int64_t entryID) override
    {
        highlightRedraws.push_back(entryID);
    }
    bool focusDetailPane() override
    {
        // The request is counted even when acceptsFocus is false, so a test can tell a refused
        // focus from one never asked for.
        focusRequests += 1;
        return acceptsFocus;
    }
    bool hasSelection() const override { return selection; }
    void requestSelectionPayload(
        std::function<void(std::optional<VLSelectionPayload>)> completion) override
    {
        // The completion is held rather than called, which lets a test change the selection or the
        // entry before answering. Several requests can wait at once, in the order they came.
        selectionRequests.push_back(std::move(completion));
    }
    // Counts the call without changing selection, so hasSelection() keeps its answer until the
    // test changes it.
    void clearSelection() override { selectionClears += 1; }
    void printCurrentContentForWindow(Gtk::Window* window) override
    {
        printWindows.push_back(window);
    }
    Gtk::Widget* view() override { return viewWidget; }

    VLClientPtr client;
    // The starting text differs from an empty token, so a test can tell a token set to nothing
    // from one that was never set.
    std::string token = "(unset)";
    std::function<void(bool)> selectionChangedHandler;
    std::function<bool()> focusSidebarHandler;
    std::function<std::vector<VLHighlight>(int64_t)> highlightsProvider;
    std::function<void(const VLHighlight&)> highlightDeletedHandler;

    int textSettingsApplications = 0;
    std::vector<int64_t> shownEntryIDs; // 0 for "nothing"
    std::vector<std::string> lookbackPages;
    std::vector<int64_t> highlightRedraws;
    std::vector<std::function<void(std::optional<VLSelectionPayload>)>> selectionRequests;
    int selectionClears = 0;
    int focusRequests = 0;
    int64_t displayed = 0;
    bool showingLookback = false;
    // Fixed colors that emptyStateColors() returns until a test replaces them, giving a known
    // value to look for where the controller passes them on.
    reader::EmptyStateColors placeholderColors{"#1d1d1f", "#4d4d4f"};
    bool acceptsFocus = true;
    bool selection = false;
    std::vector<Gtk::Window*> printWindows;
    // Null by default, so view() gives no widget unless the test supplies one, which the fake does
    // not own.
    Gtk::Widget* viewWidget = nullptr;
};

// The highlights window: writes its name into a shared log when it closes, and can run something
// then.
class FakeHighlightsWindowUi : public mainwindow::HighlightsWindowUi
{
public:
    FakeHighlightsWindowUi(std::string windowName,
                           std::shared_ptr<std::vector<std::string>> sharedLog)
        : name(std::move(windowName)), log(std::move(sharedLog))
    {}

    void showWindow() override { shows += 1; }
    void close() override
    {
        // The name is logged before onClose runs, so anything onClose adds to the log comes after
        // this window's own entry.
        log->push_back(name);
        if (onClose) {
            onClose();
        }
    }
    void updateForSelectedEntry(const VLEntryPtr& entry) override
    {
        followedEntryIDs.push_back(entry ? entry->entryID : 0);
    }
    void showHighlightsForEntry(const VLEntryPtr& entry) override
    {
        // Goes through both methods, so one call adds an entry to followedEntryIDs and one to
        // shows. A test counting either must include these calls.
        updateForSelectedEntry(entry);
        showWindow();
    }
    void reloadHighlights() override { reloads += 1; }
    int64_t entryID() const override
    {
        // The last entry followed is the current one: after entries 5 and 7 this returns 7, and
        // after a null entry 0, the same as before any call.
        return followedEntryIDs.empty() ? 0 : followedEntryIDs.back();
    }
    void setHighlightDeletedHandler(std::function<void(const VLHighlight&)> handler) override
    {
        highlightDeleted = std::move(handler);
    }
    void setPostWindowHandler(std::function<void(const std::string&)> handler) override
    {
        postWindow = std::move(handler);
    }

    std::string name;
    std::function<void(const VLHighlight&)> highlightDeleted;
    std::function<void(const std::string&)> postWindow;
    std::shared_ptr<std::vector<std::string>> log;
    std::function<void()> onClose;
    int shows = 0;
    int reloads = 0;
    std::vector<int64_t> followedEntryIDs;
};

// A composer without a window: it records how it was shown; close() reports back to the main
// window as a real composer's closing window does.
class FakePostWindowUi : public mainwindow::PostWindowUi
{
public:
    FakePostWindowUi(std::string windowName, std::shared_ptr<std::vector<std::string>> sharedLog)
        : name(std::move(windowName)), log(std::move(sharedLog))
    {}

    void showWindow() override { shows += 1; }
    void close() override
    {
        log->push_back(name);
        // The handler is moved out and the member emptied before the call, so closing again from
        // inside the handler, or later, logs the name but reports nothing a second time. The local
        // copy also keeps the handler alive while it runs, even if it installs another.
        if (auto handler = std::exchange(didCloseHandler, nullptr)) {
            handler();
        }
    }
    void setDestinationsProvider(std::function<std::optional<Destinations>()> provider) override
    {
        destinationsProvider = std::move(provider);
    }
    void setDidCloseHandler(std::function<void()> handler) override
    {
        didCloseHandler = std::move(handler);
    }
    void showWithMarkdownText(const std::string& markdownText, const std::string& destinationName,
                              const std::string& destinationUID, const Destinations& destinations,
                              const std::string& token) override
    {
        // The values fill Shown by position, so their order must follow its fields. The empty
        // first value marks a new post; showEditingPostURL() fills it and leaves the text empty
        // instead. Neither method adds to shows, which counts showWindow() alone.
        shown.push_back({"", markdownText, destinationName, destinationUID, destinations, token});
    }
    void showEditingPostURL(const std::string& postURL, const std::string& destinationName,
                            const std::string& destinationUID, const Destinations& destinations,
                            const std::string& token) override
    {
        shown.push_back({postURL, "", destinationName, destinationUID, destinations, token});
    }
    // Asked as Quit asks: the answer waits for the test (the prompt), then a yes closes.
    void closeAsking(std::function<void(bool closed)> answer) override
    {
        log->push_back("ask " + name);
        // The lambda holds a plain pointer to this fake, which must still exist when the test
        // answers. Answering true logs the name through close() and runs the close handler before
        // the caller hears the answer, so the log reads "ask name", then "name". Answering false
        // only passes the refusal on.
        pendingAnswer = [this, answer = std::move(answer)](bool closed) {
            if (closed) {
                close();
            }
            answer(closed);
        };
    }

    // One showing of the composer. Entries are appended in call order, so a test can check both
    // what was passed and how often.
    struct Shown
    {
        std::string editingURL; // empty for a new post
        std::string markdown;
        std::string destinationName;
        std::string destinationUID;
        Destinations destinations;
        std::string token;
    };
    std::string name;
    std::shared_ptr<std::vector<std::string>> log;
    std::function<std::optional<Destinations>()> destinationsProvider;
    std::function<void()> didCloseHandler;
    // The answer of the last closeAsking, none until asked.
    std::function<void(bool closed)> pendingAnswer;
    std::vector<Shown> shown;
    int shows = 0;
};

// The settings window: closes into the shared log and keeps the handlers the main window gives.
class FakeSettingsWindowUi : public mainwindow::SettingsWindowUi
{
public:
    FakeSettingsWindowUi(std::string windowName,
                         std::shared_ptr<std::vector<std::string>> sharedLog)
        : name(std::move(windowName)), log(std::move(sharedLog))
    {}

    void showWindow() override { shows += 1; }
    void close() override
    {
        // As in the highlights fake, the name goes into the log first, then onClose can act in the
        // middle of a chain of closing windows.
        log->push_back(name);
        if (onClose) {
            onClose();
        }
    }
    void reloadFromDefaults() override { reloads += 1; }
    void setTextSettingsChangedHandler(std::function<void()> handler) override
    {
        textSettingsChanged = std::move(handler);
    }
    void setSignOutHandler(std::function<void()> handler) override { signOut = std::move(handler); }

    std::string name;
    std::shared_ptr<std::vector<std::string>> log;
    std::function<void()> onClose;
    std::function<void()> textSettingsChanged;
    // Kept for the test to call in place of the user's sign-out; the fake never calls it itself.
    std::function<void()> signOut;
    int shows = 0;
    int reloads = 0;
};

// The conversation window's side of the main window, recorded in order.
class FakeConversationWindowUi : public mainwindow::ConversationWindowUi
{
public:
    FakeConversationWindowUi(std::string windowName,
                             std::shared_ptr<std::vector<std::string>> sharedLog)
        : name(std::move(windowName)), log(std::move(sharedLog))
    {}

    void showWindow() override
    {
        shows += 1;
        visible = true;
        calls.push_back("show");
    }
    void close() override
    {
        // Closing goes to the shared log and not to calls, which holds only this window's showings
        // and updates. A test of the closing order reads log, one of the updates reads calls.
        log->push_back(name);
        visible = false;
    }
    void updateWithConversationPayload(VLSharedConversationPayload payload) override
    {
        // The payload is flattened to text so that it can be compared within the same ordered list
        // as "show" and "entry 12". A null payload becomes "payload none" and is never
        // dereferenced.
        calls.push_back(payload ? "payload " + payload->dump() : "payload none");
    }
    void updateForSelectedEntry(const VLEntryPtr& entry) override
    {
        calls.push_back("entry " + std::to_string(entry ? entry->entryID : 0));
    }
    void reply() override { replies += 1; }
    bool canReplyToConversation() const override { return canReply; }
    bool isVisible() const override { return visible; }
    void closeReplySheetAsking(std::function<void(bool closed)> answer) override
    {
        log->push_back("ask " + name);
        // Answers before returning, unlike the composer fake, which waits for the test. The result
        // must therefore be chosen in replySheetCloses beforehand, and an answer of true does not
        // close the window or log its name.
        answer(replySheetCloses);
    }
    void setReplyPostedHandler(std::function<void()> handler) override
    {
        replyPosted = std::move(handler);
    }

    std::string name;
    std::shared_ptr<std::vector<std::string>> log;
    std::vector<std::string> calls;
    int shows = 0;
    int replies = 0;
    bool canReply = false;
    bool visible = false;
    // What its reply sheet answers when asked to close.
    bool replySheetCloses = true;
    // What the main window set to hear of a reply the service took.
    std::function<void()> replyPosted;
};

// A header bar without widgets. The user's edits go through type() and pickSegment(), which
// report to the controller as the real bar does; changes the controller makes report nothing.
class FakeMainHeaderBarUi : public mainwindow::MainHeaderBarUi
{
public:
    void setEvents(mainwindow::MainHeaderBarUiEvents newEvents) override
    {
        events = std::move(newEvents);
    }
    void setFilterEnabled(bool enabled) override { filterEnabled = enabled; }
    bool isFilterEnabled() const override { return filterEnabled; }
    // Sets the segment without raising filterSegmentChanged, so a controller that selects a
    // segment from within its own handler is not called again.
    void selectFilterSegment(int newSegment) override { segment = newSegment; }
    int selectedFilterSegment() const override { return segment; }
    // The three segments match the indexes 0 to 2; pickSegment() does not check its argument
    // against this count.
    int filterSegmentCount() const override { return 3; }
    std::string searchText() const override { return text; }
    void setSearchText(const std::string& newText) override { text = newText; }
    void selectAllSearchText() override { selectAllRequests += 1; }
    void setNetworkingIndicatorActive(bool active) override { spinning = active; }
    void setSidebarWidth(int width) override { sidebarWidth = width; }
    void showShareMenu(const mainwindow::ShareMenu& menu) override { sharedMenus.push_back(menu); }
    void presentAlert(const std::string& title, const std::string& message) override
    {
        alerts.push_back(title + ": " + message);
    }
    void setRepliesItem(const std::optional<std::string>& title) override { repliesTitle = title; }
    void setCommandTitle(const std::string& action, const std::string& title) override
    {
        // Keeps the latest title for each action, so a repeated call overwrites and an action
        // never titled has no entry.
        titles[action] = title;
    }

    // The user types the whole text into the field, one change at a time.
    void type(const std::string& newText)
    {
        // The field changes before the event is sent, so a handler that reads searchText() sees
        // the new text. The whole string is one event: typing "abc" reports once, not three times.
        text = newText;
        if (events.searchTextChanged) {
            events.searchTextChanged(text);
        }
    }
    void pickSegment(int newSegment)
    {
        // A disabled filter ignores the click: segment keeps its value and no event goes out.
        // selectFilterSegment() has no such check and works while the filter is disabled.
        if (!filterEnabled) {
            return;
        }
        segment = newSegment;
        if (events.filterSegmentChanged) {
            events.filterSegmentChanged(newSegment);
        }
    }

    mainwindow::MainHeaderBarUiEvents events;
    bool filterEnabled = true;
    int segment = 0;
    std::string text;
    int selectAllRequests = 0;
    bool spinning = false;
    std::optional<std::string> repliesTitle;
    int sidebarWidth = 0;
    std::vector<mainwindow::ShareMenu> sharedMenus;
    std::vector<std::string> alerts;
    std::map<std::string, std::string> titles;
};

// The main window without widgets. What the user and the window manager do goes through
// command(), dragDivider(), activate() and closeByUser(), which report to the controller as the
// real window does; changes the controller makes report nothing.
class FakeMainWindowUi : public mainwindow::MainWindowUi
{
public:
    void setEvents(mainwindow::MainWindowUiEvents newEvents) override
    {
        events = std::move(newEvents);
    }
    void setPanes(Gtk::Widget* sidebar, Gtk::Widget* reader) override
    {
        // Pairs are appended, so a test can see whether the panes were installed more than once.
        // The widgets are only pointed to, not owned.
        panes.emplace_back(sidebar, reader);
    }
    void setTitlebar(Gtk::Widget* bar) override { titlebars.push_back(bar); }
    void addCommands(const std::vector<mainwindow::WindowCommand>& added) override
    {
        for (const auto& command : added) {
            commands[command.name] = command.kind;
            // A command is enabled as soon as it is added, and adding the same name again enables
            // it once more. Nothing is put into checked until setCommandChecked() is called.
            enabled[command.name] = true;
        }
    }
    void setCommandEnabled(const std::string& name, bool isEnabled) override
    {
        // A name that was never added is ignored, so a state set before addCommands() is lost and
        // the command starts out enabled.
        if (commands.count(name)) {
            enabled[name] = isEnabled;
        }
    }
    void setCommandChecked(const std::string& name, bool isChecked) override
    {
        if (commands.count(name)) {
            checked[name] = isChecked;
        }
    }
    void activateAction(const std::string& detailedName) override
    {
        activatedActions.push_back(detailedName);
    }
    int dividerPosition() const override { return divider; }
    // Moves the divider without raising dividerMoved; only dragDivider() reports, as a move by the
    // user.
    void setDividerPosition(int position) override { divider = position; }
    void showTimelinePlaceholder(const std::optional<mainwindow::Placeholder>& shown) override
    {
        timelinePlaceholder = shown;
    }
    void showTimelineErrorBanner(const std::optional<mainwindow::Placeholder>& shown) override
    {
        timelineErrorBanner = shown;
    }
    void showReaderPlaceholder(const std::optional<mainwindow::Placeholder>& shown) override
    {
        readerPlaceholder = shown;
    }
    void setReaderPlaceholderColors(const reader::EmptyStateColors& colors) override
    {
        readerPlaceholderColors = colors;
    }
    platform::WindowFrame frame() const override { return windowFrame; }
    void restoreFrame(const platform::WindowFrame& restored) override
    {
        // The restored frame is what frame() returns from then on. A test can also assign
        // windowFrame directly to play a resize, which leaves restores unchanged.
        windowFrame = restored;
        restores += 1;
    }
    void present() override
    {
        visible = true;
        presents += 1;
    }
    void hide() override { visible = false; }
    bool isVisible() const override { return visible; }
    void askToSignOut(const std::string& message, std::function<void(bool)> answer) override
    {
        signOutQuestions.push_back(message);
        // The question stays open until the test calls signOutAnswer, so the state between asking
        // and answering can be checked.
        signOutAnswer = std::move(answer);
    }
    std::vector<std::string> signOutQuestions;
    std::function<void(bool)> signOutAnswer;

    // A menu item, shortcut or button of the window: only an enabled command answers.
    bool command(const std::string& name, std::optional<int> tag = std::nullopt)
    {
        // Looking up an unknown name in the map adds it as false, so a command that was never
        // added is refused like a disabled one. The result tells whether the event was sent, not
        // whether the controller did anything with it.
        if (!enabled[name] || !events.command) {
            return false;
        }
        events.command(name, tag);
        return true;
    }
    void dragDivider(int position)
    {
        // The position is stored first, so a handler that asks dividerPosition() gets the same
        // value it was passed.
        divider = position;
        if (events.dividerMoved) {
            events.dividerMoved(position);
        }
    }
    void activate()
    {
        if (events.activated) {
            events.activated();
        }
    }
    // The close button: the window hides.
    void closeByUser()
    {
        // The window is already hidden when the handler runs, so isVisible() is false inside it.
        // hide() changes the same flag but raises no event.
        visible = false;
        if (events.hidden) {
            events.hidden();
        }
    }

    mainwindow::MainWindowUiEvents events;
    std::vector<std::pair<Gtk::Widget*, Gtk::Widget*>> panes;
    std::vector<Gtk::Widget*> titlebars;
    std::map<std::string, mainwindow::WindowCommand::Kind> commands;
    std::map<std::string, bool> enabled;
    std::map<std::string, bool> checked;
    std::vector<std::string> activatedActions;
    int divider = 0;
    std::optional<mainwindow::Placeholder> timelinePlaceholder;
    std::optional<mainwindow::Placeholder> timelineErrorBanner;
    std::optional<reader::EmptyStateColors> readerPlaceholderColors;
    std::optional<mainwindow::Placeholder> readerPlaceholder;
    platform::WindowFrame windowFrame;
    int restores = 0;
    int presents = 0;
    bool visible = false;
};

} // namespace vl::test
