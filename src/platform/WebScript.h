#pragma once

#include "platform/glib/SignalConnection.h"

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace vl::platform {

// A script's value as JSON; none when the script failed.
using ScriptCompletion = std::function<void(std::optional<nlohmann::json> value)>;

// The value as JSON: null for undefined, null and what JSON cannot hold.
nlohmann::json jsonFromScriptValue(JSCValue* value);
// Only the named fields of an object, each read as above, so a long text in one is read
// once; a value that is no plain object is read whole.
nlohmann::json jsonFromScriptObjectFields(JSCValue* value,
                                          std::initializer_list<const char*> names);

// Runs the script in the named world (null: the page's own) and hands its value to the
// completion later on the main loop, unless the owner's lifetime has ended by then.
void evaluateScript(WebKitWebView* view, const std::string& script, const char* world,
                    GCancellable* cancellable, std::weak_ptr<bool> lifetime,
                    ScriptCompletion completion);

// Told of each dialog or print a page asked for and was refused, during the page's call.
using DialogRefusedHandler = std::function<void()>;

// For as long as the view lives, the page's alert, confirm, prompt and before-unload dialogs are
// answered unseen (leaving the page is allowed) and window.print() does nothing: a page of ours
// never talks to the user on its own. Each refusal but the before-unload answer is told to the
// handler, when given.
void answerPageDialogsUnseen(WebKitWebView* view, DialogRefusedHandler refused = nullptr);

// Tells a view's own main-frame loads from the rest: a load counts as the owner's when the owner
// expected it and it started at an address the owner calls its own; it finished when it ended
// without failing. A failed load never shows the web view's error page. Listens to the view
// until stop(); the view outlives it. Main thread only.
class OwnLoadTracker
{
public:
    using OwnAddressTest = std::function<bool(const char* uri)>;
    using FinishedHandler = std::function<void()>;

    // The handler runs after each own load that finished; the owner may start another in it.
    OwnLoadTracker(WebKitWebView* view, OwnAddressTest isOwnAddress, FinishedHandler finished);
    OwnLoadTracker(const OwnLoadTracker&) = delete;
    OwnLoadTracker& operator=(const OwnLoadTracker&) = delete;

    // Call just before starting an own load: the next load at an own address is the owner's.
    void expectOwnLoad();
    bool isExpectingOwnLoad() const { return m_expectingOwnLoad; }
    // Whether the view shows the page of the owner's latest own load (it committed, and no
    // other load or a lost process has replaced it since).
    bool showsOwnPage() const { return m_showsOwnPage; }
    // The web process went, with the load under way and the page it showed. Answers whether
    // that page was the owner's.
    bool processEnded();
    // Stops listening and calls the handler no more. Idempotent.
    void stop();

private:
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept;
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, char* uri,
                                 GError* error, gpointer data) noexcept;

    OwnAddressTest m_isOwnAddress;
    FinishedHandler m_finished;
    bool m_expectingOwnLoad = false;
    bool m_loadIsOwn = false;  // the main-frame load under way is the owner's
    bool m_loadFailed = false; // and it failed, or was stopped
    bool m_showsOwnPage = false;
    glib::SignalConnection m_loadChangedConnection;
    glib::SignalConnection m_loadFailedConnection;
};

} // namespace vl::platform
