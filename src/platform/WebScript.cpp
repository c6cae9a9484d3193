#include "platform/WebScript.h"

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

namespace vl::platform {

namespace {

struct PendingEvaluation
{
    std::weak_ptr<bool> lifetime;
    ScriptCompletion completion;
};

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<PendingEvaluation> pending(static_cast<PendingEvaluation*>(data));
    glib::ErrorPtr error;
    auto value = glib::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                        result, glib::out(error)));
    if (pending->lifetime.expired() || !pending->completion) {
        return;
    }
    if (!value) {
        pending->completion(std::nullopt);
        return;
    }
    pending->completion(jsonFromScriptValue(value.get()));
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) noexcept
{
    if (webkit_script_dialog_get_dialog_type(dialog) ==
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    }
    return TRUE;
}

gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) noexcept
{
    return TRUE;
}

} // namespace

void answerPageDialogsUnseen(WebKitWebView* view)
{
    g_signal_connect(view, "script-dialog", G_CALLBACK(&onScriptDialog), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(&onPrint), nullptr);
}

nlohmann::json jsonFromScriptValue(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
        return nullptr;
    }
    glib::CharPtr text(jsc_value_to_json(value, 0));
    // A value JSON cannot hold leaves an exception behind in its context.
    if (JSCContext* context = jsc_value_get_context(value)) {
        jsc_context_clear_exception(context);
    }
    if (!text) {
        return nullptr;
    }
    auto parsed = nlohmann::json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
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
