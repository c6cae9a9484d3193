#pragma once

#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::test {

// A transport that answers from a script and records every request, for unit tests
// of the client. Answers are delivered through the shared main queue (so a manual
// queue decides when), never inside send().
class ScriptedTransport : public platform::HttpTransport
{
public:
    using Responder = std::function<Result<platform::HttpResponse>(const platform::HttpRequest&)>;

    // Answers run later on the given queue.
    explicit ScriptedTransport(std::shared_ptr<platform::MainQueue> mainQueue)
        : m_mainQueue(std::move(mainQueue))
    {}

    std::shared_ptr<platform::HttpTask> send(platform::HttpRequest request,
                                             platform::HttpCompletion completion) override;

    // Answers a request with exactly this method and target (the first matching rule wins; a
    // rule added with once=true is used one time). A target that starts with "/" is compared
    // with the URL's path and query as written ("/micropub?q=config"), any other with the
    // whole URL.
    // A request no rule expects fails the running test and is answered with an error in the
    // domain "vl-test-scripted-transport".
    void on(const std::string& method, const std::string& target, Responder responder,
            bool once = false);
    void onJSON(const std::string& method, const std::string& target, long status,
                const std::string& body, bool once = false);
    void onError(const std::string& method, const std::string& target, Error error,
                 bool once = false);
    // With hold on, answers wait until release() instead of being queued at once. A
    // cancelled task completes with the cancelled error without waiting.
    void setHold(bool hold);
    void release();

    const std::vector<platform::HttpRequest>& requests() const { return m_requests; }
    // How many requests were cancelled before their answer came (each counts once).
    size_t cancelledCount() const { return *m_cancelled; }
    // The requests whose URL path is exactly this one, whatever their query.
    std::vector<platform::HttpRequest> requestsTo(const std::string& path) const;
    void clearRequests() { m_requests.clear(); }

private:
    std::shared_ptr<platform::MainQueue> m_mainQueue;
    struct Rule
    {
        std::string method;
        std::string target;
        Responder responder;
        bool once = false;
    };
    std::vector<Rule> m_rules;
    std::vector<platform::HttpRequest> m_requests;
    bool m_hold = false;
    std::shared_ptr<size_t> m_cancelled = std::make_shared<size_t>(0);
    std::deque<std::function<void()>> m_held;
};

// A request URL's query item, decoded; none when absent.
std::optional<std::string> queryItem(const std::string& url, const std::string& name);
// The URL's path as written, still percent-encoded ("/feeds/v2/entries.json").
std::string urlPath(const std::string& url);
// The URL's path and query as written, without the fragment ("/micropub?q=config").
std::string urlPathAndQuery(const std::string& url);

} // namespace vl::test
