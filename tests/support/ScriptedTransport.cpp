/*
 * Plays the server for client code: send() records the request, picks an answer from the rules and
 * wraps it with the completion in a closure that runs later from the main queue. The completion
 * sits in a record shared by that closure and the returned task, so an answer and a cancellation
 * compete for it and whichever runs first uses it up. While hold is on, the closures gather in a
 * list until release() queues them. The free functions at the end take URLs apart for the rule
 * matching and for tests.
 */
#include "support/ScriptedTransport.h"

#include "platform/MainQueue.h"
#include "platform/glib/UniquePtr.h"

#include <gio/gio.h>
#include <glib.h>

#include <gtest/gtest.h>

namespace vl::test {

namespace {

// Shared by the task and the queued answer, so whichever comes first completes.
struct PendingAnswer
{
    // Empty once it has been run; cancel() reads this to tell whether anything is still pending.
    platform::HttpCompletion completion;

    void complete(Result<platform::HttpResponse> result)
    {
        if (!completion) {
            return;
        }
        // Emptied before the call, so a completion that cancels its own task finds nothing pending
        // and cannot run twice. The explicit null is needed because a moved-from std::function may
        // still hold something.
        auto run = std::move(completion);
        completion = nullptr;
        run(std::move(result));
    }
};

class ScriptedTask : public platform::HttpTask
{
public:
    ScriptedTask(std::shared_ptr<PendingAnswer> pending,
                 std::shared_ptr<platform::MainQueue> mainQueue, std::shared_ptr<size_t> cancelled)
        : m_pending(std::move(pending)), m_mainQueue(std::move(mainQueue)),
          m_cancelled(std::move(cancelled))
    {}

    void cancel() override
    {
        if (!m_pending->completion || m_wasCancelled) {
            return;
        }
        // The completion stays in place until the queue turns, so this flag is what keeps a second
        // cancel() from counting again.
        m_wasCancelled = true;
        ++*m_cancelled;
        // Queued like an answer, so the completion does not run inside cancel(). If an answer runs
        // first, the completion gets that answer, though the request already counts as cancelled.
        m_mainQueue->dispatch([pending = m_pending] {
            pending->complete(Error{g_quark_to_string(G_IO_ERROR), G_IO_ERROR_CANCELLED,
                                    "Operation was cancelled"});
        });
    }

private:
    std::shared_ptr<PendingAnswer> m_pending;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
    // Shared with the transport, so a task that outlives it can still count.
    std::shared_ptr<size_t> m_cancelled;
    bool m_wasCancelled = false;
};

} // namespace

std::shared_ptr<platform::HttpTask> ScriptedTransport::send(platform::HttpRequest request,
                                                            platform::HttpCompletion completion)
{
    m_requests.push_back(request);
    auto pending = std::make_shared<PendingAnswer>();
    pending->completion = std::move(completion);

    std::optional<Result<platform::HttpResponse>> scripted;
    const std::string pathAndQuery = urlPathAndQuery(request.url);
    for (auto rule = m_rules.begin(); rule != m_rules.end(); ++rule) {
        const bool whole = rule->target.empty() || rule->target.front() != '/';
        if (rule->method == request.method &&
            rule->target == (whole ? request.url : pathAndQuery)) {
            // Copied first: a one-time rule goes before its responder runs.
            Responder responder = rule->responder;
            if (rule->once) {
                m_rules.erase(rule);
            }
            // The responder runs inside send() and may itself add rules. The break matters: after
            // the erase above, or after such an addition, the loop's iterator may no longer be
            // valid.
            scripted = responder(request);
            break;
        }
    }
    if (!scripted) {
        // A request the test did not expect is a fault in the code under test or in the
        // test's script; the error answer only lets the code under test finish.
        ADD_FAILURE() << "No script expected " << request.method << " " << request.url;
        scripted = Error{"vl-test-scripted-transport", 404,
                         "No scripted answer for " + request.method + " " + request.url};
    }
    Result<platform::HttpResponse> result = std::move(*scripted);
    if (result.ok() && result->url.empty()) {
        result->url = request.url;
    }

    // Mutable because the result is moved out, which suits a closure meant to run once.
    auto answer = [pending, result = std::move(result)]() mutable {
        pending->complete(std::move(result));
    };
    if (m_hold) {
        m_held.push_back(std::move(answer));
    } else {
        m_mainQueue->dispatch(std::move(answer));
    }
    return std::make_shared<ScriptedTask>(pending, m_mainQueue, m_cancelled);
}

void ScriptedTransport::on(const std::string& method, const std::string& target,
                           Responder responder, bool once)
{
    // Rules are tried in the order added, so a one-time 500 followed by a lasting 200 for the same
    // target answers 500, 200, 200.
    m_rules.push_back(Rule{method, target, std::move(responder), once});
}

void ScriptedTransport::onJSON(const std::string& method, const std::string& target, long status,
                               const std::string& body, bool once)
{
    on(
        method, target,
        [status, body](const platform::HttpRequest&) -> Result<platform::HttpResponse> {
            platform::HttpResponse response;
            response.status = status;
            response.headers = {{"Content-Type", "application/json"}};
            response.body = body;
            return response;
        },
        once);
}

void ScriptedTransport::onError(const std::string& method, const std::string& target, Error error,
                                bool once)
{
    on(
        method, target,
        [error](const platform::HttpRequest&) -> Result<platform::HttpResponse> { return error; },
        once);
}

void ScriptedTransport::setHold(bool hold)
{
    m_hold = hold;
    // Calling release() directly leaves hold on: it lets out what has gathered, and later answers
    // wait again.
    if (!hold) {
        release();
    }
}

void ScriptedTransport::release()
{
    // Taken into a local first, so the loop walks a list that no new held answer can change.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& answer : held) {
        m_mainQueue->dispatch(std::move(answer));
    }
}

std::vector<platform::HttpRequest> ScriptedTransport::requestsTo(const std::string& path) const
{
    std::vector<platform::HttpRequest> result;
    for (const auto& request : m_requests) {
        if (urlPath(request.url) == path) {
            result.push_back(request);
        }
    }
    return result;
}

std::optional<std::string> queryItem(const std::string& url, const std::string& name)
{
    char* query = nullptr;
    // The query stays percent-encoded until it is split: "a=1%262&b=3" gives the items "a=1%262"
    // and "b=3", and only then does the value of "a" become "1&2".
    if (!g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &query, nullptr, nullptr) ||
        !query) {
        return std::nullopt;
    }
    glib::CharPtr owned(query);
    // Split by hand: the first item of a name wins, and "+" stays a plus as in URL queries.
    glib::StrvPtr items(g_strsplit(query, "&", -1));
    for (char** item = items.get(); *item; ++item) {
        std::string pair = *item;
        auto equals = pair.find('=');
        // Without "=" the position is npos, and substr() then takes the whole item as the name. A
        // name that cannot be decoded is skipped.
        glib::CharPtr key(g_uri_unescape_string(pair.substr(0, equals).c_str(), nullptr));
        if (!key || name != key.get()) {
            continue;
        }
        // A bare name counts as present with an empty value, unlike an absent one.
        if (equals == std::string::npos) {
            return std::string();
        }
        glib::CharPtr value(g_uri_unescape_string(pair.substr(equals + 1).c_str(), nullptr));
        return value ? std::optional<std::string>(value.get()) : std::nullopt;
    }
    return std::nullopt;
}

std::string urlPath(const std::string& url)
{
    char* path = nullptr;
    if (!g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr, &path,
                     nullptr, nullptr, nullptr)) {
        return {};
    }
    glib::CharPtr owned(path);
    return path ? path : "";
}

std::string urlPathAndQuery(const std::string& url)
{
    char* path = nullptr;
    char* query = nullptr;
    if (!g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr, &path,
                     &query, nullptr, nullptr)) {
        return {};
    }
    glib::CharPtr ownedPath(path);
    glib::CharPtr ownedQuery(query);
    std::string result = path ? path : "";
    // Tested for null, not for emptiness, so a URL that ends in "?" keeps it.
    if (query) {
        result += std::string("?") + query;
    }
    return result;
}

} // namespace vl::test
