#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl::platform {

// A script's value as JSON; none when the script failed.
using ScriptCompletion = std::function<void(std::optional<nlohmann::json> value)>;

// The value as JSON: null for undefined, null and what JSON cannot hold.
nlohmann::json jsonFromScriptValue(JSCValue* value);

// Runs the script in the named world (null: the page's own) and hands its value to the
// completion later on the main loop, unless the owner's lifetime has ended by then.
void evaluateScript(WebKitWebView* view, const std::string& script, const char* world,
                    GCancellable* cancellable, std::weak_ptr<bool> lifetime,
                    ScriptCompletion completion);

// For as long as the view lives, the page's alert, confirm, prompt and before-unload dialogs are
// answered unseen (leaving the page is allowed) and window.print() does nothing: a page of ours
// never talks to the user on its own.
void answerPageDialogsUnseen(WebKitWebView* view);

} // namespace vl::platform
