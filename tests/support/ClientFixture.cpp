/*
 * Wires a client to scripted answers and a queue that moves when the test runs it. A test
 * registers answers, sends a request, then calls finish to drain the queue and check the
 * completion.
 */
#include "support/ClientFixture.h"

#include <gtest/gtest.h>

namespace vl::test {

ClientFixture::ClientFixture() = default;

ClientFixture::~ClientFixture()
{
    settle();
}

void ClientFixture::settle()
{
    // Answers still held would keep requests, and their owners, alive past the test.
    transport->setHold(false);
    run();
}

std::shared_ptr<VLClient>
ClientFixture::makeClient(const std::string& baseURL,
                          std::shared_ptr<platform::TaskQueue> worker) const
{
    return std::make_shared<VLClient>(
        transport, baseURL, worker ? std::move(worker) : mainQueue.queue, mainQueue.queue,
        services.settings, services.tokenStore, nullptr, nullptr, services.cacheFiles);
}

void ClientFixture::restartService()
{
    // The order matters: makeClient passes on the current transport member, so the new one must be
    // in place first.
    transport = std::make_shared<ScriptedTransport>(services.mainQueue);
    services.transport = transport;
    client = makeClient();
}

void ClientFixture::serveEntriesPages(
    const std::string& path, int count,
    std::function<Result<platform::HttpResponse>(int page)> responder)
{
    for (int page = 1; page <= count; ++page) {
        // The handler outlives this loop, so it keeps its own copies of the responder and the page
        // number.
        transport->on("GET", entriesPageTarget(path, page),
                      [responder, page](const platform::HttpRequest&) { return responder(page); });
    }
}

void ClientFixture::finish(const ResultRecorder& recorder)
{
    EXPECT_FALSE(recorder.ran()) << "the completion ran inside the call";
    run();
    EXPECT_EQ(recorder.calls(), 1) << "the completion should run once";
}

std::string entriesPageTarget(const std::string& path, int page)
{
    return path + "?page=" + std::to_string(page) +
           "&per_page=75&mode=extended&include_enclosure=true";
}

} // namespace vl::test
