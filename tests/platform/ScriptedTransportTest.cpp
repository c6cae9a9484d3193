/*
 * Tests the helpers that other tests lean on for network calls. A scripted transport matches each
 * request against rules for method and target, and hands the answer to the completion through the
 * manual main queue, so nothing completes until the queue is run. A result recorder supplies that
 * completion and keeps the arguments of the last call, to be fetched by their exact type. The last
 * test covers the helpers that take addresses apart.
 */
#include "support/ScriptedTransport.h"

#include "support/ManualMainQueue.h"
#include "support/ResultRecorder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace vl::test {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

// Sets no method: the requests built here match the GET rules as they are, and tests that need
// another method assign it afterwards.
HttpRequest get(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

using Answer = Result<HttpResponse>;

TEST(ScriptedTransportTest, AnswersLaterFromTheRuleForExactlyThatMethodAndTarget)
{
    auto queue = std::make_shared<ManualMainQueue>();
    ScriptedTransport transport(queue);
    // Two rules for one target: the once rule answers the first request with "[1]" and is then
    // used up, so the second request falls through to the lasting rule and gets "[]".
    transport.onJSON("GET", "/feeds/v2/entries.json?page=1", 200, "[1]", /*once=*/true);
    transport.onJSON("GET", "/feeds/v2/entries.json?page=1", 200, "[]");
    transport.onJSON("POST", "/feeds/v2/subscriptions.json", 201, "{}");
    transport.onJSON("GET", "https://other.test/icon.png", 200, "icon");

    ResultRecorder first, second, posted, whole;
    transport.send(get("https://ostrel.net/feeds/v2/entries.json?page=1"), first.completion());
    // The fragment is not part of what a rule matches, so this address meets the same rules as the
    // one before it.
    transport.send(get("https://ostrel.net/feeds/v2/entries.json?page=1#top"), second.completion());
    HttpRequest post = get("https://ostrel.net/feeds/v2/subscriptions.json");
    post.method = "POST";
    transport.send(post, posted.completion());
    transport.send(get("https://other.test/icon.png"), whole.completion());
    EXPECT_FALSE(first.ran()) << "never inside send()";

    queue->runUntilIdle();
    ASSERT_EQ(first.calls(), 1);
    const auto& answer = first.get<Answer>();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->body, "[1]");
    EXPECT_EQ(answer->header("content-type"), "application/json");
    EXPECT_EQ(answer->url, "https://ostrel.net/feeds/v2/entries.json?page=1");
    EXPECT_EQ(second.get<Answer>()->body, "[]") << "a once rule is used one time only";
    EXPECT_EQ(posted.get<Answer>()->status, 201);
    EXPECT_EQ(whole.get<Answer>()->body, "icon") << "a target with a scheme is the whole URL";

    ASSERT_EQ(transport.requests().size(), 4u);
    EXPECT_EQ(transport.requestsTo("/feeds/v2/entries.json").size(), 2u);
    // requestsTo leaves the query out but wants the whole path: both entries requests are found
    // under their full path and none under its beginning.
    EXPECT_TRUE(transport.requestsTo("/feeds/v2").empty());
}

TEST(ScriptedTransportTest, ARequestNoRuleExpectsFailsTheTest)
{
    // Near misses of a rule: another method, a longer or shorter path, another query, another
    // host for a whole-URL target.
    const std::pair<const char*, const char*> unexpected[] = {
        {"POST", "https://ostrel.net/feeds/v2/entries.json?page=1"},
        {"GET", "https://ostrel.net/feeds/v2/entries.json?page=1&per_page=75"},
        {"GET", "https://ostrel.net/feeds/v2/entries.json"},
        {"GET", "https://ostrel.net/feeds/v2/entries.json?page=1/x"},
        {"GET", "https://ostrel.net/v2/feeds/v2/entries.json?page=1"},
        {"GET", "https://ostrel.net/icon.png"},
    };
    for (const auto& [method, url] : unexpected) {
        // A fresh queue and transport for each address, so that no request or answer carries over
        // from the case before.
        auto queue = std::make_shared<ManualMainQueue>();
        ScriptedTransport transport(queue);
        transport.onJSON("GET", "/feeds/v2/entries.json?page=1", 200, "[]");
        transport.onJSON("GET", "https://icons.test/icon.png", 200, "");
        ResultRecorder outcome;
        HttpRequest request = get(url);
        request.method = method;
        // This macro passes only if the statement causes exactly one non-fatal failure containing
        // the given text, so the missing rule is reported inside send() itself and names the
        // method and the address.
        EXPECT_NONFATAL_FAILURE(transport.send(request, outcome.completion()),
                                std::string("No script expected ") + method + " " + url);
        queue->runUntilIdle();
        // The code under test still gets an answer, so it can finish.
        ASSERT_EQ(outcome.calls(), 1) << url;
        ASSERT_FALSE(outcome.get<Answer>().ok()) << url;
        EXPECT_EQ(outcome.get<Answer>().error().domain, "vl-test-scripted-transport") << url;
    }
}

TEST(ScriptedTransportTest, ResponderSeesTheRequestAndErrorsPassThrough)
{
    auto queue = std::make_shared<ManualMainQueue>();
    ScriptedTransport transport(queue);
    // The responder builds its answer from the request it is given, so the body shows that method
    // and header arrived unchanged.
    transport.on("DELETE", "/echo", [](const HttpRequest& request) -> Result<HttpResponse> {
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
    ResultRecorder echoed, failed;
    transport.send(request, echoed.completion());
    transport.send(get("https://ostrel.net/down"), failed.completion());
    queue->runUntilIdle();
    EXPECT_EQ(echoed.get<Answer>()->body, "DELETE Bearer t");
    ASSERT_FALSE(failed.get<Answer>().ok());
    EXPECT_EQ(failed.get<Answer>().error(), offline);
}

TEST(ScriptedTransportTest, HeldAnswersWaitAndCancelCompletesOnceWithCancelled)
{
    auto queue = std::make_shared<ManualMainQueue>();
    ScriptedTransport transport(queue);
    transport.onJSON("GET", "/a", 200, "{}");
    transport.onJSON("GET", "/b", 200, "{}");
    // With hold on, running the queue to its end delivers nothing for either request, although
    // both have a matching rule.
    transport.setHold(true);

    ResultRecorder held, cancelled;
    transport.send(get("https://ostrel.net/a"), held.completion());
    auto task = transport.send(get("https://ostrel.net/b"), cancelled.completion());
    queue->runUntilIdle();
    EXPECT_EQ(held.calls(), 0);

    // Cancelling works on a held request without release(): the completion is queued with a
    // cancelled error and runs on the next turn of the queue.
    task->cancel();
    EXPECT_EQ(cancelled.calls(), 0) << "never inside cancel()";
    queue->runUntilIdle();
    ASSERT_EQ(cancelled.calls(), 1);
    EXPECT_EQ(cancelled.get<Answer>().error().code, 19); // G_IO_ERROR_CANCELLED

    transport.release();
    EXPECT_EQ(held.calls(), 0) << "release queues the answers, it does not run them";
    queue->runUntilIdle();
    EXPECT_EQ(held.calls(), 1);
    EXPECT_EQ(cancelled.calls(), 1) << "a cancelled task never completes twice";
    // The task has already completed, so a second cancel must not queue another completion.
    task->cancel();
    queue->runUntilIdle();
    EXPECT_EQ(cancelled.calls(), 1);
}

TEST(ResultRecorderTest, KeepsTheLastCallsArgumentsByTypeAndOutlivesNothing)
{
    ResultRecorder recorder;
    EXPECT_FALSE(recorder.ran());
    EXPECT_FALSE(recorder.error());
    // One recorder can serve callbacks of any of these shapes, as completion() converts to the
    // function type it is assigned to.
    std::function<void(std::optional<std::string>, long, OptionalError)> completion =
        recorder.completion();
    completion(std::string("first"), 1, std::nullopt);
    completion(std::nullopt, 2, Error{"d", 3, "m"});
    EXPECT_EQ(recorder.calls(), 2);
    // The second call replaced the first one's arguments, so the stored optional is the empty one
    // and not "first".
    EXPECT_EQ(recorder.get<std::optional<std::string>>(), std::nullopt);
    EXPECT_EQ(recorder.get<long>(), 2);
    EXPECT_EQ(recorder.error(), (Error{"d", 3, "m"}));
    // The number was passed as a long, so asking for an int finds nothing, even though the value
    // would fit.
    EXPECT_FALSE(recorder.find<int>()) << "types are matched exactly";
    // get() for a missing type both records a test failure and throws. The inner macro takes the
    // exception, which leaves the recorded failure as the single one that the outer macro expects.
    EXPECT_NONFATAL_FAILURE(EXPECT_ANY_THROW(recorder.get<int>()), "no argument of type");

    // A completion that runs after its recorder is gone harms nothing.
    std::function<void(OptionalError)> late;
    {
        ResultRecorder gone;
        late = gone.completion();
    }
    late(std::nullopt);
}

TEST(URLHelpersTest, QueryItemsAndPath)
{
    const std::string url =
        "https://ostrel.net/feeds/v2/entries%20x.json?q=a%20b&plus=1+2&empty=&flag&q=second"
        "&code=%3D%26#frag";
    EXPECT_EQ(queryItem(url, "q"), "a b") << "the first item of a name wins";
    // A plus sign stays a plus sign and is not read as a space; only percent escapes are decoded.
    EXPECT_EQ(queryItem(url, "plus"), "1+2");
    EXPECT_EQ(queryItem(url, "empty"), "");
    // A name without an equals sign counts as present with an empty value, unlike a missing name,
    // which gives no value at all.
    EXPECT_EQ(queryItem(url, "flag"), "");
    // Items are separated before they are decoded: %3D%26 becomes "=&" within one value and does
    // not start a new item. The fragment after it is left out.
    EXPECT_EQ(queryItem(url, "code"), "=&");
    EXPECT_EQ(queryItem(url, "missing"), std::nullopt);
    EXPECT_EQ(queryItem("https://ostrel.net/no-query", "q"), std::nullopt);
    // The path keeps its escapes, unlike query values, so %20 stays as written.
    EXPECT_EQ(urlPath(url), "/feeds/v2/entries%20x.json");
    EXPECT_EQ(urlPath("https://ostrel.net"), "");
}

} // namespace
} // namespace vl::test
