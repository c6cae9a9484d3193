/*
 * Supplies the real panes and windows behind the interfaces the main window works with. Each
 * adapter class holds a controller by shared pointer and passes calls on to it, adding logic only
 * where the two sides differ, as in the reply sheet's closing answer or the composer's close
 * handler. defaultMainWindowParts creates none of them itself: it returns makers that capture what
 * they need by value and build a part when called. The timeline takes two steps, first its
 * controller and then a pane wired to that controller.
 */
#include "mainwindow/MainWindowParts.h"

#include "conversation/MentionReplies.h"
#include "conversation/ReplySheetWindow.h"
#include "conversation/VLConversationController.h"
#include "highlights/VLHighlightsController.h"
#include "mainwindow/MainHeaderBar.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/NewFeedSheetWindow.h"
#include "platform/Appearance.h"
#include "platform/MainQueue.h"
#include "platform/glib/ScopedConnection.h"
#include "reader/VLDetailController.h"
#include "reader/VLPhotoZoomController.h"
#include "settings/VLPreferencesController.h"
#include "timeline/SidebarPaneView.h"
#include "writing/VLNewPostController.h"

#include <gtkmm/window.h>

#include <memory>

namespace vl::mainwindow {

namespace {

// The reader's controller as the main window drives it.
class DetailReaderPane : public ReaderPaneUi
{
public:
    // The controller, the photo windows and the style listener below all use the one appearance
    // object resolved here, so they follow the same source of light or dark style.
    explicit DetailReaderPane(const Services& services)
        : m_appearance(platform::appearanceOrOwn(services.appearance)),
          m_detail(std::make_shared<VLDetailController>(services.workspace, services.mainQueue,
                                                        services.printSetup, m_appearance,
                                                        services.contentFilters))
    {
        // Photos come over a transport of their own with a cache on disk (the shared one when
        // there is none), never with the service's token, and are decoded on a worker of the
        // reader's own.
        m_detail->setPhotoWindowFactory(makePhotoWindowFactory(
            {services.photoTransport ? services.photoTransport : services.transport,
             services.workspace, services.mainQueue, services.settings,
             std::make_shared<platform::SerialQueue>(), m_appearance}));
        // The reading theme follows the settings and, without a stored background, the
        // desktop's light or dark style.
        m_detail->setSettings(services.settings);
        // The listener holds the controller weakly. A strong pointer would let the signal's slot
        // keep the controller alive for as long as the slot itself exists; with the weak one, a
        // change that arrives after the controller is gone does nothing.
        std::weak_ptr<VLDetailController> weak = m_detail;
        m_appearanceConnection = m_appearance->signalChanged().connect([weak] {
            if (auto detail = weak.lock()) {
                detail->applyPreferredTextSettings();
            }
        });
    }

    void setClient(VLClientPtr client) override { m_detail->setClient(std::move(client)); }
    void setToken(std::string token) override { m_detail->setToken(std::move(token)); }
    void setSelectionChangedHandler(std::function<void(bool)> handler) override
    {
        m_detail->setSelectionChangedHandler(std::move(handler));
    }
    void setFocusSidebarHandler(std::function<bool()> handler) override
    {
        m_detail->setFocusSidebarHandler(std::move(handler));
    }
    void setHighlightsProvider(std::function<std::vector<VLHighlight>(int64_t)> provider) override
    {
        m_detail->setHighlightsProvider(std::move(provider));
    }
    void setHighlightDeletedHandler(std::function<void(const VLHighlight&)> handler) override
    {
        m_detail->setHighlightDeletedHandler(std::move(handler));
    }
    void showSidebarItem(const VLEntryPtr& entry) override { m_detail->showSidebarItem(entry); }
    int64_t displayedEntryID() const override { return m_detail->displayedEntryID(); }
    bool isShowingLookback() const override { return m_detail->isShowingLookback(); }
    // Worked out from the reading theme on each call and not stored, so a caller has to ask again
    // after the theme changes.
    reader::EmptyStateColors emptyStateColors() const override
    {
        return reader::emptyStateColors(m_detail->readingTheme());
    }
    void showLookbackHTML(const std::string& html) override { m_detail->showLookbackHTML(html); }
    // The test for a positive ID matters when the reader is empty: the displayed ID is then below
    // 1, and a request for entry 0 could otherwise equal it and redraw highlights with no entry
    // shown.
    void updateHighlightViewsForEntryID(int64_t entryID) override
    {
        // Only the page on screen has highlights to redraw.
        if (entryID > 0 && entryID == m_detail->displayedEntryID()) {
            m_detail->refreshHighlights();
        }
    }
    bool focusDetailPane() override { return m_detail->focusDetailPane(); }
    bool hasSelection() const override { return m_detail->hasSelection(); }
    void requestSelectionPayload(
        std::function<void(std::optional<VLSelectionPayload>)> completion) override
    {
        m_detail->requestSelectionHighlightPayloadWithCompletion(std::move(completion));
    }
    void clearSelection() override { m_detail->clearSelection(); }
    void printCurrentContentForWindow(Gtk::Window* window) override
    {
        m_detail->printCurrentContentForWindow(window);
    }
    // The interface allows a null answer, but this one takes the address of a reference the
    // controller returns.
    Gtk::Widget* view() override { return &m_detail->view(); }
    void applyPreferredTextSettings() override { m_detail->applyPreferredTextSettings(); }

private:
    // Declared before the controller because the constructor's initialiser passes it on. Members
    // are destroyed in reverse order, so the signal connection goes first, then this pane's hold
    // on the controller, then the appearance.
    std::shared_ptr<platform::Appearance> m_appearance;
    VLDetailControllerPtr m_detail;
    glib::ScopedConnection m_appearanceConnection;
};

// The timeline's pane, wired to its timeline the one way the tests wire it too; the
// timeline keeps the pane as its chrome, so the widget lives as long as the timeline.
Gtk::Widget* makeTimelinePaneView(const VLSidebarControllerPtr& sidebar,
                                  const std::shared_ptr<platform::Appearance>& appearance)
{
    // The timeline and the mention replies are both wired to this same pane, and both need it to
    // exist first.
    auto pane = std::make_shared<timeline::SidebarPaneView>(appearance);
    timeline::connectPaneToController(pane, sidebar);
    // The lambda keeps its own copy of the appearance pointer, since it can run long after this
    // function has returned, and makes a new sheet on each call.
    conversation::connectMentionReplies(pane, sidebar, [appearance] {
        return std::make_unique<conversation::ReplySheetWindow>(appearance);
    });
    // The local shared pointer ends with this return. The bare pointer stays valid because the
    // timeline holds the pane, so callers must not delete it or use it after the timeline is gone.
    return pane.get();
}

// The conversation panel's controller as the main window feeds it.
class ConversationPanelWindow : public ConversationWindowUi
{
public:
    // The controller must not be null: the methods below use it without a check. Being shared, it
    // may also be held by whoever passed it in.
    explicit ConversationPanelWindow(std::shared_ptr<VLConversationController> controller)
        : m_controller(std::move(controller))
    {}

    void showWindow() override { m_controller->showWindow(); }
    void close() override { m_controller->close(); }
    void updateWithConversationPayload(VLSharedConversationPayload payload) override
    {
        m_controller->updateWithConversationPayload(std::move(payload));
    }
    void updateForSelectedEntry(const VLEntryPtr& entry) override
    {
        m_controller->updateForSelectedEntry(entry);
    }
    void reply() override { m_controller->reply(); }
    bool canReplyToConversation() const override { return m_controller->canReplyToConversation(); }
    bool isVisible() const override { return m_controller->isWindowVisible(); }
    void setParentWindow(Gtk::Window* parent) override { m_controller->setParentWindow(parent); }
    void closeReplySheetAsking(std::function<void(bool closed)> answer) override
    {
        // Either branch hands over the answer once. With no reply controller there is nothing to
        // close, so true is reported at once, before this method returns; callers must be ready
        // for that.
        if (const auto& sheet = m_controller->replyController()) {
            sheet->closeAsking(std::move(answer));
        } else {
            answer(true);
        }
    }
    void setReplyPostedHandler(std::function<void()> handler) override
    {
        m_controller->setReplyPostedHandler(std::move(handler));
    }
    bool hasOpenReplySheet() const override
    {
        const auto& sheet = m_controller->replyController();
        // Checked from left to right, so a missing controller or missing widgets give false before
        // anything is called on them. A sheet that exists but is not attached does not count as
        // open.
        return sheet && sheet->ui() && sheet->ui()->isAttachedAsSheet();
    }

private:
    std::shared_ptr<VLConversationController> m_controller;
};

// The composer as the main window keeps it.
class NewPostWindow : public PostWindowUi
{
public:
    // Unlike the other window adapters, this one makes its own controller, so each post window has
    // a separate composer. No token is taken here; it comes with the calls that show text or a
    // post.
    NewPostWindow(const Services& services, const VLClientPtr& client)
        : m_controller(std::make_shared<VLNewPostController>(services, client))
    {}

    // Only raises a window the composer already has. When there is none the call does nothing,
    // which is why the pointer is tested first.
    void showWindow() override
    {
        if (auto* window = m_controller->window()) {
            window->present();
        }
    }
    void close() override { m_controller->close(); }
    void setDestinationsProvider(std::function<std::optional<Destinations>()> provider) override
    {
        m_controller->setDestinationsProvider(std::move(provider));
    }
    void setDidCloseHandler(std::function<void()> handler) override
    {
        // The controller's handler receives the composer, the main window's takes no argument, so
        // this wrapper drops it. The wrapper itself is never empty: an empty handler passed in
        // would throw std::bad_function_call when the composer closes.
        m_controller->setDidCloseHandler(
            [handler = std::move(handler)](VLNewPostController&) { handler(); });
    }
    void showWithMarkdownText(const std::string& markdownText, const std::string& destinationName,
                              const std::string& destinationUID, const Destinations& destinations,
                              const std::string& token) override
    {
        // The name comes before the UID here and in showEditingPostURL. Both are plain strings, so
        // swapping them would still compile.
        m_controller->showWithMarkdownText(markdownText, destinationName, destinationUID,
                                           destinations, token);
    }
    void showEditingPostURL(const std::string& postURL, const std::string& destinationName,
                            const std::string& destinationUID, const Destinations& destinations,
                            const std::string& token) override
    {
        m_controller->showEditingPostURL(postURL, destinationName, destinationUID, destinations,
                                         token);
    }
    void closeAsking(std::function<void(bool closed)> answer) override
    {
        m_controller->closeAsking(std::move(answer));
    }
    // Shares the composer instead of lending a bare pointer, so a caller that keeps the result
    // also keeps the composer alive after this adapter is gone.
    std::shared_ptr<VLNewPostController> composer() const override { return m_controller; }

private:
    std::shared_ptr<VLNewPostController> m_controller;
};

// The settings window's controller as the main window opens it.
class PreferencesSettingsWindow : public SettingsWindowUi
{
public:
    // The controller arrives ready made, with its client and token already given to it, so this
    // adapter has no setter for either. It must not be null.
    explicit PreferencesSettingsWindow(std::shared_ptr<VLPreferencesController> controller)
        : m_controller(std::move(controller))
    {}

    void showWindow() override { m_controller->showWindow(); }
    void close() override { m_controller->close(); }
    void reloadFromDefaults() override { m_controller->reloadFromDefaults(); }
    void setTextSettingsChangedHandler(std::function<void()> handler) override
    {
        m_controller->setTextSettingsChangedHandler(std::move(handler));
    }
    void setSignOutHandler(std::function<void()> handler) override
    {
        m_controller->setSignOutHandler(std::move(handler));
    }

private:
    std::shared_ptr<VLPreferencesController> m_controller;
};

// The highlights panel's controller as the main window keeps it in step.
class HighlightsPanelWindow : public HighlightsWindowUi
{
public:
    // Takes a controller that must not be null. The entry shown is not remembered here: entryID
    // asks the controller each time, so the two cannot drift apart.
    explicit HighlightsPanelWindow(std::shared_ptr<VLHighlightsController> controller)
        : m_controller(std::move(controller))
    {}

    void showWindow() override { m_controller->showWindow(); }
    void close() override { m_controller->close(); }
    void updateForSelectedEntry(const VLEntryPtr& entry) override
    {
        m_controller->updateForSelectedEntry(entry);
    }
    void showHighlightsForEntry(const VLEntryPtr& entry) override
    {
        m_controller->showHighlightsForEntry(entry);
    }
    void reloadHighlights() override { m_controller->reloadHighlights(); }
    int64_t entryID() const override { return m_controller->entryID(); }
    void setHighlightDeletedHandler(std::function<void(const VLHighlight&)> handler) override
    {
        m_controller->setHighlightDeletedHandler(std::move(handler));
    }
    void setPostWindowHandler(std::function<void(const std::string&)> handler) override
    {
        m_controller->setPostWindowHandler(std::move(handler));
    }

private:
    std::shared_ptr<VLHighlightsController> m_controller;
};

} // namespace

// Wraps a controller that already exists, so the caller can keep using it directly beside the
// interface. The adapter class is private to this source, which makes this function the way to get
// one from elsewhere.
std::shared_ptr<ConversationWindowUi>
conversationWindowFor(std::shared_ptr<VLConversationController> controller)
{
    return std::make_shared<ConversationPanelWindow>(std::move(controller));
}

// Fills in every maker and leaves autoRefreshInterval unset. The makers may run long after this
// call, so they copy the services, or the one member they need, instead of holding the reference.
MainWindowParts defaultMainWindowParts(const Services& services)
{
    MainWindowParts parts;
    parts.makeWindowUi = [] { return std::make_unique<MainWindow>(); };
    // Each call builds a new controller with a player factory of its own, tied to the main queue.
    parts.makeSidebarController = [services] {
        return std::make_shared<VLSidebarController>(
            services, podcast::gstreamerPlayerFactory(services.mainQueue));
    };
    // Must be given the controller whose pane is wanted, since the pane is wired to it and lives
    // with it. Only the appearance is captured, as nothing else from the services is used.
    parts.makeSidebarView = [appearance =
                                 services.appearance](const VLSidebarControllerPtr& sidebar) {
        return makeTimelinePaneView(sidebar, appearance);
    };
    // The client and token are accepted to fit the maker's signature but not used; the reader
    // takes them through setClient and setToken.
    parts.makeReader = [services](const VLClientPtr&, const std::string&) {
        return std::make_shared<DetailReaderPane>(services);
    };
    parts.makePreferencesWindow = [services](const VLClientPtr& client, const std::string& token) {
        return std::make_shared<PreferencesSettingsWindow>(
            std::make_shared<VLPreferencesController>(services, client, token));
    };
    // Goes through conversationWindowFor, so a window made here behaves the same as one wrapped
    // around a controller from elsewhere.
    parts.makeConversationWindow = [services](const VLClientPtr& client, const std::string& token) {
        return conversationWindowFor(
            std::make_shared<VLConversationController>(services, client, token));
    };
    parts.makePostWindow = [services](const VLClientPtr& client) {
        return std::make_shared<NewPostWindow>(services, client);
    };
    // A managed widget is owned by the container it is added to, so the bare pointer returned here
    // is not for the caller to delete.
    parts.makeHeaderBar = []() -> MainHeaderBarUi* { return Gtk::make_managed<MainHeaderBar>(); };
    parts.makeNewFeedSheetUi = [appearance = services.appearance] {
        return std::make_unique<NewFeedSheetWindow>(appearance);
    };
    // The client and token are fixed when the controller is built. The adapter has no way to
    // replace them, so a change of account needs a new window from this maker.
    parts.makeHighlightsWindow = [services](const VLClientPtr& client, const std::string& token) {
        return std::make_shared<HighlightsPanelWindow>(
            std::make_shared<VLHighlightsController>(services, client, token));
    };
    return parts;
}

} // namespace vl::mainwindow
