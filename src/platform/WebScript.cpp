/*
 * Runs scripts in a web view and reads their values as JSON, keeps page dialogs and printing from
 * the user, and follows which loads are the owner's. A script's completion travels through WebKit
 * in a heap record that the finish callback takes back. OwnLoadTracker is a small state machine:
 * expectOwnLoad arms it, the start of a load uses up the expectation, the commit decides whose
 * page is shown, and the finish runs the handler.
 */
#include "platform/WebScript.h"

#include "platform/JsonText.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <utility>

namespace vl::platform {

namespace {

// Allocated in evaluateScript and owned by the call under way; onEvaluated takes it into a
// unique_ptr, so each of its early returns frees it.
struct PendingEvaluation
{
    std::weak_ptr<bool> lifetime;
    ScriptCompletion completion;
};

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<PendingEvaluation> pending(static_cast<PendingEvaluation*>(data));
    glib::ErrorPtr error;
    // Finishing comes before the lifetime check, so the value and the error are collected and
    // released even when the owner has gone.
    auto value = glib::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                        result, glib::out(error)));
    if (pending->lifetime.expired() || !pending->completion) {
        return;
    }
    // No value means the script failed or was cancelled. A script that returned null or undefined
    // still yields a value, which reaches the completion as JSON null.
    if (!value) {
        pending->completion(std::nullopt);
        return;
    }
    pending->completion(jsonFromScriptValue(value.get()));
}

// The handler is optional, hence the test for an empty function. Both callers are noexcept, so an
// exception thrown by the handler would end the program.
void tellRefused(gpointer data)
{
    auto* refused = static_cast<DialogRefusedHandler*>(data);
    if (refused && *refused) {
        (*refused)();
    }
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) noexcept
{
    // Confirming lets the page be left. That is an answer and no refusal, so the handler is not
    // told.
    if (webkit_script_dialog_get_dialog_type(dialog) ==
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    tellRefused(data);
    // TRUE marks the dialog as handled, which keeps WebKit from showing its own.
    return TRUE;
}

gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data) noexcept
{
    tellRefused(data);
    return TRUE;
}

// GLib calls this when the connection's closure goes, which is at the latest when the view does.
void freeRefusedHandler(gpointer data, GClosure*) noexcept
{
    delete static_cast<DialogRefusedHandler*>(data);
}

} // namespace

void answerPageDialogsUnseen(WebKitWebView* view, DialogRefusedHandler refused)
{
    // Each connection gets a handler of its own, because each one deletes its data when it goes;
    // one shared between them would be freed twice. The copy is made first, so the second
    // connection can take the original.
    g_signal_connect_data(view, "script-dialog", G_CALLBACK(&onScriptDialog),
                          new DialogRefusedHandler(refused), &freeRefusedHandler, GConnectFlags{});
    g_signal_connect_data(view, "print", G_CALLBACK(&onPrint),
                          new DialogRefusedHandler(std::move(refused)), &freeRefusedHandler,
                          GConnectFlags{});
}

OwnLoadTracker::OwnLoadTracker(WebKitWebView* view, OwnAddressTest isOwnAddress,
                               FinishedHandler finished)
    : m_isOwnAddress(std::move(isOwnAddress)), m_finished(std::move(finished))
{
    // Both connections carry a bare pointer to this tracker, so it has to stay at one address
    // while they last.
    m_loadChangedConnection = glib::SignalConnection::connect(
        view, "load-changed", G_CALLBACK(&OwnLoadTracker::onLoadChanged), this);
    m_loadFailedConnection = glib::SignalConnection::connect(
        view, "load-failed", G_CALLBACK(&OwnLoadTracker::onLoadFailed), this);
}

// The page shown stops counting as the owner's at once, not when the new load commits, so the old
// page is not mistaken for the new one in between.
void OwnLoadTracker::expectOwnLoad()
{
    m_expectingOwnLoad = true;
    m_showsOwnPage = false;
}

// An expectation not yet met by a load is kept. The exchange clears the answer as it gives it, so
// a second call in a row returns false.
bool OwnLoadTracker::processEnded()
{
    m_loadIsOwn = false;
    m_loadFailed = false;
    return std::exchange(m_showsOwnPage, false);
}

void OwnLoadTracker::stop()
{
    m_finished = nullptr;
    m_loadChangedConnection.disconnect();
    m_loadFailedConnection.disconnect();
}

void OwnLoadTracker::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event,
                                   gpointer data) noexcept
{
    auto* self = static_cast<OwnLoadTracker*>(data);
    switch (event) {
    case WEBKIT_LOAD_STARTED: {
        // A navigation the page started and a content filter stopped starts and ends too, so
        // only a load at an own address meets the expectation.
        const char* uri = webkit_web_view_get_uri(view);
        // When a load at another address starts first, this is false and the expectation stays for
        // the next start. When the address is the owner's, the expectation is used up, so a later
        // reload by the page does not count.
        self->m_loadIsOwn = self->m_expectingOwnLoad && uri && self->m_isOwnAddress(uri);
        if (self->m_loadIsOwn) {
            self->m_expectingOwnLoad = false;
        }
        self->m_loadFailed = false;
        break;
    }
    case WEBKIT_LOAD_COMMITTED:
        // Only a commit replaces the page. A load that fails before it leaves this value alone,
        // while another's commit sets it to false.
        self->m_showsOwnPage = self->m_loadIsOwn;
        break;
    case WEBKIT_LOAD_FINISHED: {
        // WebKit reports a finish after a failure too, so the flag set in onLoadFailed tells the
        // two apart. Both flags are read and cleared before the handler runs, since it may start a
        // new load or destroy this object.
        const bool finishedOwnLoad = self->m_loadIsOwn && !self->m_loadFailed;
        self->m_loadIsOwn = false;
        self->m_loadFailed = false;
        if (finishedOwnLoad && self->m_finished) {
            // A copy: the handler may replace it, or end the owner and this tracker with it.
            auto handler = self->m_finished;
            handler();
        }
        break;
    }
    default:
        break;
    }
}

gboolean OwnLoadTracker::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*,
                                      gpointer data) noexcept
{
    // A navigation that failed (or that a policy stopped) leaves the page as it was; the web
    // view's own error page would take its place.
    static_cast<OwnLoadTracker*>(data)->m_loadFailed = true;
    return TRUE;
}

namespace {

constexpr const char* kLengthFunctionKey = "vesket-string-length";

// The string's length in UTF-16 units, as the page counts it; -1 when it cannot be read.
double scriptStringLength(JSCValue* value)
{
    JSCContext* context = jsc_value_get_context(value);
    if (!context) {
        return -1;
    }
    // The counting function is evaluated on first use and kept on the context, so later strings in
    // the same context cost only the call.
    auto* length = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kLengthFunctionKey));
    if (!length) {
        length = jsc_context_evaluate(context, "(function (text) { return text.length; })", -1);
        if (!length || !jsc_value_is_function(length)) {
            jsc_context_clear_exception(context);
            g_clear_object(&length);
            return -1;
        }
        g_object_set_data_full(G_OBJECT(context), kLengthFunctionKey, length, g_object_unref);
    }
    // Arguments go in as pairs of type and value, and G_TYPE_NONE ends the list.
    auto answer = glib::adopt(jsc_value_function_call(length, JSC_TYPE_VALUE, value, G_TYPE_NONE));
    jsc_context_clear_exception(context);
    return answer && jsc_value_is_number(answer.get()) ? jsc_value_to_double(answer.get()) : -1;
}

// A string's text in one pass: the trip through JSON text and its parser costs a long text
// three. None when the text has a lone surrogate, where the conversion stops short.
std::optional<std::string> stringFromScriptValue(JSCValue* value)
{
    glib::BytesPtr bytes(jsc_value_to_string_as_bytes(value));
    if (!bytes) {
        return std::nullopt;
    }
    gsize size = 0;
    const auto* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes.get(), &size));
    double units = 0;
    for (gsize index = 0; index < size; ++index) {
        // Each character's first byte: four-byte characters take two UTF-16 units.
        if ((data[index] & 0xC0) != 0x80) {
            // For example, "é" is C3 A9: C3 adds 1 and A9 is skipped as a continuation byte.
            // U+1F600 is F0 9F 98 80: F0 adds 2 and the other three bytes nothing.
            units += (data[index] & 0xF8) == 0xF0 ? 2 : 1;
        }
    }
    // A length of -1 never equals a count, so a string whose length cannot be read is also left to
    // the slower path.
    if (units != scriptStringLength(value)) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace

nlohmann::json jsonFromScriptValue(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
        return nullptr;
    }
    if (jsc_value_is_string(value)) {
        // Without a direct reading the string goes on through JSON text below, like any other
        // value.
        if (auto text = stringFromScriptValue(value)) {
            return std::move(*text);
        }
    }
    glib::CharPtr text(jsc_value_to_json(value, 0));
    // A value JSON cannot hold leaves an exception behind in its context.
    if (JSCContext* context = jsc_value_get_context(value)) {
        jsc_context_clear_exception(context);
    }
    if (!text) {
        return nullptr;
    }
    return parseJSON(text.get()).value_or(nlohmann::json());
}

nlohmann::json jsonFromScriptObjectFields(JSCValue* value, std::initializer_list<const char*> names)
{
    // Arrays and functions are objects to JavaScriptCore as well, so they are ruled out by name
    // and read whole.
    if (!value || !jsc_value_is_object(value) || jsc_value_is_array(value) ||
        jsc_value_is_function(value)) {
        return jsonFromScriptValue(value);
    }
    nlohmann::json object = nlohmann::json::object();
    for (const char* name : names) {
        // A field that is absent or undefined gets no key, while a null one is kept: {a: 1, b:
        // undefined, c: null} read for a, b and c gives {"a": 1, "c": null}.
        if (!jsc_value_object_has_property(value, name)) {
            continue;
        }
        auto field = glib::adopt(jsc_value_object_get_property(value, name));
        // As JSON leaves it out.
        if (field && !jsc_value_is_undefined(field.get())) {
            object[name] = jsonFromScriptValue(field.get());
        }
    }
    return object;
}

void evaluateScript(WebKitWebView* view, const std::string& script, const char* world,
                    GCancellable* cancellable, std::weak_ptr<bool> lifetime,
                    ScriptCompletion completion)
{
    auto* pending = new PendingEvaluation{std::move(lifetime), std::move(completion)};
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        world, nullptr, cancellable, &onEvaluated, pending);
}

} // namespace vl::platform
