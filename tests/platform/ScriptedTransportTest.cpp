#include "support/ScriptedTransport.h"

#include "support/ManualMainQueue.h"

#include <gtest/gtest.h>

namespace vl::test {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

HttpRequest get(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

struct Outcome
{
    int calls = 0;
    std::optional<Result<HttpResponse>> result;
};

platform::HttpCompletion recordInto(Outcome& outcome)
{
    return [&outcome](Result<HttpResponse> result) {
        ++outcome.calls;
        outcome.result = std::move(result);
    };
}

TEST(ScriptedTransportTest, AnswersLaterFromTheFirstMatchingRule)
{
    auto queue = std::make_shared<ManualMainQueue>();
    ScriptedTransport transport(queue);
    transport.onJSON("GET", "/feeds/v2/entries.json", 200, "[1]", /*once=*/true);
    transport.onJSON("GET", "/feeds/v2/", 200, "[]");
    transport.onJSON("POST", "/feeds/v2/", 201, "{}");

    Outcome first, second, posted, unmatched;
    transport.send(get("https://ostrel.net/feeds/v2/entries.json?page=1"), recordInto(first));
    transport.send(get("https://ostrel.net/feeds/v2/entries.json?page=2"), recordInto(second));
    HttpRequest post = get("https://ostrel.net/feeds/v2/subscriptions.json");
    post.method = "POST";
    transport.send(post, recordInto(posted));
    transport.send(get("https://ostrel.net/account/verify"), recordInto(unmatched));
    EXPECT_EQ(first.calls, 0) << "never inside send()";

    queue->runUntilIdle();
    ASSERT_EQ(first.calls, 1);
    ASSERT_TRUE(first.result->ok());
    EXPECT_EQ((*first.result)->body, "[1]");
    EXPECT_EQ((*first.result)->header("content-type"), "application/json");
    EXPECT_EQ((*first.result)->url, "https://ostrel.net/feeds/v2/entries.json?page=1");
    EXPECT_EQ((*second.result)->body, "[]") << "a once rule is used one time only";
    EXPECT_EQ((*posted.result)->status, 201);
    ASSERT_FALSE(unmatched.result->ok());
    EXPECT_EQ(unmatched.result->error().domain, "vl-test-scripted-transport");

    ASSERT_EQ(transport.requests().size(), 4u);
    EXPECT_EQ(transport.requestsMatching("entries.json").size(), 2u);
}

TEST(ScriptedTransportTest, ResponderSeesTheRequestAndErrorsPassThrough)
{
    auto queue = std::make_shared<ManualMainQueue>();
    ScriptedTransport transport(queue);
    transport.on("", "/echo", [](const HttpRequest& request) -> Result<HttpResponse> {
        HttpResponse response;
        response.status = 200;
        response.body = request.method + " " + request.header("Authorization").value_or("-");
        return response;
    });
    Error offline{"g-io-error-quark", 14, "Network is unreachable"};
    transport.onError("GET", "/down", offline);

    HttpRequest request = get("https://ostrel.net/echo");
    request.method = "DELETE";
    request.setHeader("Authorization", "Bearer t");
    Outcome echoed, failed;
    transport.send(request, recordInto(echoed));
    transport.send(get("https://ostrel.net/down"), recordInto(failed));
    queue->runUntilIdle();
    EXPECT_EQ((*echoed.result)->body, "DELETE Bearer t");
    ASSERT_FALSE(failed.result->ok());
    EXPECT_EQ(failed.result->error(), offline);
}

TEST(ScriptedTransportTest, HeldAnswersWaitAndCancelCompletesOnceWithCancelled)
{
    auto queue = std::make_shared<ManualMainQueue>();
    ScriptedTransport transport(queue);
    transport.onJSON("GET", "/", 200, "{}");
    transport.setHold(true);

    Outcome held, cancelled;
    transport.send(get("https://ostrel.net/a"), recordInto(held));
    auto task = transport.send(get("https://ostrel.net/b"), recordInto(cancelled));
    queue->runUntilIdle();
    EXPECT_EQ(held.calls, 0);

    task->cancel();
    EXPECT_EQ(cancelled.calls, 0) << "never inside cancel()";
    queue->runUntilIdle();
    ASSERT_EQ(cancelled.calls, 1);
    EXPECT_EQ(cancelled.result->error().code, 19); // G_IO_ERROR_CANCELLED

    transport.release();
    EXPECT_EQ(held.calls, 0) << "release queues the answers, it does not run them";
    queue->runUntilIdle();
    EXPECT_EQ(held.calls, 1);
    EXPECT_EQ(cancelled.calls, 1) << "a cancelled task never completes twice";
    task->cancel();
    queue->runUntilIdle();
    EXPECT_EQ(cancelled.calls, 1);
}

TEST(URLHelpersTest, QueryItemsAndPath)
{
    const std::string url =
        "https://ostrel.net/feeds/v2/entries%20x.json?q=a%20b&plus=1+2&empty=&flag&q=second"
        "&code=%3D%26#frag";
    EXPECT_EQ(queryItem(url, "q"), "a b") << "the first item of a name wins";
    EXPECT_EQ(queryItem(url, "plus"), "1+2");
    EXPECT_EQ(queryItem(url, "empty"), "");
    EXPECT_EQ(queryItem(url, "flag"), "");
    EXPECT_EQ(queryItem(url, "code"), "=&");
    EXPECT_EQ(queryItem(url, "missing"), std::nullopt);
    EXPECT_EQ(queryItem("https://ostrel.net/no-query", "q"), std::nullopt);
    EXPECT_EQ(urlPath(url), "/feeds/v2/entries%20x.json");
    EXPECT_EQ(urlPath("https://ostrel.net"), "");
}

} // namespace
} // namespace vl::test
