#pragma once

#include "service/VLClient.h"
#include "support/ManualMainQueue.h"
#include "support/ResultRecorder.h"
#include "support/ScriptedTransport.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <functional>
#include <memory>
#include <string>

namespace vl::test {

// The service address every scripted client talks to.
inline constexpr const char* kServiceBase = "https://service.test";

// A client on a scripted service, with its own XDG folders, the test's services and a manual
// main queue that is
// also the client's worker, so every answer and file write happens when the test runs it.
// Inherit it next to ::testing::Test, or hold it in a test's harness.
struct ClientFixture
{
    ClientFixture();
    virtual ~ClientFixture();
    ClientFixture(const ClientFixture&) = delete;
    ClientFixture& operator=(const ClientFixture&) = delete;

    // Another client on the same transport and folders, as the next launch makes; without a
    // worker it uses the manual main queue.
    std::shared_ptr<VLClient>
    makeClient(const std::string& baseURL = kServiceBase,
               std::shared_ptr<platform::TaskQueue> worker = nullptr) const;
    // A fresh transport and client in the same folders, for each row of a table of cases.
    void restartService();

    // Answers pages 1 to count of an entries listing at the path, each from the responder.
    void serveEntriesPages(const std::string& path, int count,
                           std::function<Result<platform::HttpResponse>(int page)> responder);

    // Lets held answers through and runs the queue until idle. A harness calls it in its own
    // destructor when held answers would otherwise reach objects it is about to destroy.
    void settle();
    // Runs the main queue until nothing more is due.
    void run() { mainQueue->runUntilIdle(); }
    // Checks that the completion has not run inside the call, runs the queue, then checks
    // that it ran exactly once.
    void finish(const ResultRecorder& recorder);

    ScopedXdgHome xdg;
    TestServices services;
    // The services' manual queue, as `mainQueue->` and `mainQueue.queue`.
    struct QueueHandle
    {
        std::shared_ptr<ManualMainQueue> queue;
        ManualMainQueue* operator->() const { return queue.get(); }
        ManualMainQueue& operator*() const { return *queue; }
        // Passes where a constructor takes the main queue (or any queue it is).
        template <typename T> operator std::shared_ptr<T>() const { return queue; }
    };
    QueueHandle mainQueue{services.manualQueue};
    std::shared_ptr<ScriptedTransport> transport = services.transport;
    std::shared_ptr<VLClient> client = makeClient();
    // The owner of the requests a test sends.
    service::RequestOwner requestOwner;
};

// The path and query of one page of an entries listing, as the client asks for it.
std::string entriesPageTarget(const std::string& path, int page);

} // namespace vl::test
