#include "service/VLClient.h"

#include "platform/AppInfo.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/Services.h"
#include "service/SubscriptionsFileMemo.h"
#include "service/VLPathUtilities.h"

#include <algorithm>
#include <cassert>
#include <exception>

namespace vl {

namespace {

// Made before the stores read their files, so that another client of this run has finished
// writing them by then.
std::unique_ptr<service::CacheFileWriter>
makeCacheWriter(std::shared_ptr<platform::TaskQueue> workerQueue,
                const std::shared_ptr<service::CacheFiles>& files)
{
    platform::assertMainThread();
    VLPathUtilities::cleanupLegacyFiles();
    files->flushAllWrites();
    return std::make_unique<service::CacheFileWriter>(std::move(workerQueue), files);
}

} // namespace

VLClient::VLClient(const Services& services)
    : VLClient(services.transport, platform::serviceBaseURL(),
               std::make_shared<platform::SerialQueue>(), services.mainQueue, services.settings,
               services.tokenStore, services.setAsideFiles, services.subscriptionsFile,
               services.cacheFiles)
{}

VLClient::VLClient(std::shared_ptr<platform::HttpTransport> transport, std::string baseURL,
                   std::shared_ptr<platform::TaskQueue> workerQueue,
                   std::shared_ptr<platform::MainQueue> mainQueue,
                   std::shared_ptr<platform::UserSettings> settings,
                   std::shared_ptr<service::TokenStore> tokenStore,
                   std::shared_ptr<platform::SetAsideFiles> setAsideFiles,
                   std::shared_ptr<service::SubscriptionsFileMemo> subscriptionsFile,
                   std::shared_ptr<service::CacheFiles> cacheFiles)
    : m_transport(std::move(transport)), m_mainQueue(std::move(mainQueue)),
      m_baseURL(std::move(baseURL)), m_workerQueue(std::move(workerQueue)),
      m_settings(std::move(settings)), m_tokenStore(std::move(tokenStore)),
      m_cacheFiles(cacheFiles ? std::move(cacheFiles)
                              : std::make_shared<service::CacheFiles>(m_mainQueue)),
      m_cacheWriter(makeCacheWriter(m_workerQueue, m_cacheFiles)),
      m_unreadState(m_cacheWriter.get()),
      m_subscriptionsFile(subscriptionsFile ? std::move(subscriptionsFile)
                                            : std::make_shared<service::SubscriptionsFileMemo>())
{
    m_cachedHighlights = service::HighlightStore::load(&service::HighlightStore::highlightsCacheURL,
                                                       setAsideFiles.get());
}

VLClient::~VLClient() = default;

void VLClient::resetAccountState()
{
    platform::assertMainThread();
    // The generation rises first, so no answer of the old account decides about a file from
    // here on; then no write of it may still land once the files are gone.
    ++m_accountGeneration;
    // Nothing more is fetched for the old account. The owners are not cancelled: each caller
    // still alive is answered, later, with the transport's cancelled error.
    for (const auto& task : std::exchange(m_runningTasks, {})) {
        task->cancel();
    }
    m_cacheFiles->cancelAllWritesAndWait();
    VLPathUtilities::clearUserScopedCacheFiles();
    m_unreadState.clear();
    m_cachedHighlights.clear();
    m_feedIcons.signOut();
}

void VLClient::flushCacheFiles()
{
    m_cacheWriter->flush();
}

uint64_t VLClient::accountGeneration() const
{
    return m_accountGeneration;
}

bool VLClient::isCurrentAccountGeneration(uint64_t generation) const
{
    return generation == m_accountGeneration;
}

std::shared_ptr<platform::HttpTask>
VLClient::trackedDataTaskWithRequest(service::RequestOwner& owner, platform::HttpRequest request,
                                     DataTaskHandler completionHandler)
{
    return sendRequest(owner.state(), std::move(request), true, std::move(completionHandler));
}

std::shared_ptr<platform::HttpTask> VLClient::dataTaskWithRequest(service::RequestOwner& owner,
                                                                  platform::HttpRequest request,
                                                                  DataTaskHandler completionHandler)
{
    return sendRequest(owner.state(), std::move(request), false, std::move(completionHandler));
}

std::shared_ptr<platform::HttpTask> VLClient::sendRequest(const OwnerState& owner,
                                                          platform::HttpRequest request,
                                                          bool counted,
                                                          DataTaskHandler completionHandler)
{
    platform::assertMainThread();
    assert(owner);
    // The request keeps the client alive until its answer has been handled.
    std::shared_ptr<VLClient> self = shared_from_this();
    if (counted) {
        beginNetworkingActivity();
    }
    logAPIRequest(request);

    auto taskSlot = std::make_shared<std::weak_ptr<platform::HttpTask>>();
    auto handleAnswer = [self, counted, owner, taskSlot, handler = std::move(completionHandler)](
                            Result<platform::HttpResponse> answer) mutable {
        DataTaskHandler run = std::move(handler);
        const auto task = taskSlot->lock();
        std::erase(self->m_runningTasks, task);
        std::erase(owner->tasks, task);
        if (owner->cancelled) {
            // The owner is gone: its answer changes nothing and calls nobody.
            run = nullptr;
        }
        if (run) {
            runAnswerHandler(run, answer);
        }
        run = nullptr;
        if (counted) {
            self->endNetworkingActivity();
        }
    };
    auto task = m_transport->send(std::move(request), std::move(handleAnswer));
    *taskSlot = task;
    if (task) {
        m_runningTasks.push_back(task);
    }
    if (task) {
        owner->tasks.push_back(task);
    }
    return task;
}

void VLClient::runAnswerHandler(const DataTaskHandler& handler,
                                Result<platform::HttpResponse>& answer)
{
    const auto runLogging = [&handler](Result<platform::HttpResponse>& given) {
        try {
            handler(given);
            return true;
        } catch (const std::exception& failure) {
            platform::logWarning(std::string("A service answer could not be handled: ") +
                                 failure.what());
        } catch (...) {
            platform::logWarning("A service answer could not be handled");
        }
        return false;
    };
    if (runLogging(answer)) {
        return;
    }
    // Every handler answers a failed request through its completion: given the client's own
    // failure, it answers that, so a caller waiting on the operation is not left waiting. The
    // count still ends after it, so the spinner cannot stay on because of one bad answer.
    Result<platform::HttpResponse> failed = client::makeError(client::kAnswerNotHandled);
    runLogging(failed);
}

void VLClient::beginNetworkingActivity()
{
    m_activeRequestCount += 1;
    if (m_activeRequestCount == 1) {
        emitLater(&VLClient::m_networkingDidStart);
    }
}

void VLClient::endNetworkingActivity()
{
    if (m_activeRequestCount > 0) {
        m_activeRequestCount -= 1;
    }
    if (m_activeRequestCount == 0) {
        emitLater(&VLClient::m_networkingDidStop);
    }
}

void VLClient::emitLater(sigc::signal<void()> VLClient::*signal)
{
    // Later, so handlers never run inside the call that changed the count.
    m_mainQueue->dispatch([weakSelf = weak_from_this(), signal] {
        if (auto self = weakSelf.lock()) {
            (self.get()->*signal).emit();
        }
    });
}

void VLClient::beginManualNetworkingActivity()
{
    beginNetworkingActivity();
}

void VLClient::endManualNetworkingActivity()
{
    endNetworkingActivity();
}

int64_t VLClient::activeRequestCount() const
{
    return m_activeRequestCount;
}

void VLClient::logAPIRequest(const platform::HttpRequest&) const {}

void VLClient::logRefreshEntriesStopReason(const std::string&, int64_t, int64_t, int64_t, int64_t,
                                           int64_t, OptionalDate, Date) const
{}

std::string VLClient::urlEncodedString(const std::string& text)
{
    return platform::Url::encodeQueryComponent(text).value_or(std::string());
}

std::string VLClient::responseDescriptionForData(const std::string& data,
                                                 const std::string& defaultMessage)
{
    return service::http::responseDescriptionForData(data, defaultMessage);
}

std::optional<std::string> VLClient::endpointURL(const std::string& path,
                                                 const client::QueryItems& queryItems) const
{
    return service::http::endpointURL(m_baseURL, path, queryItems);
}

Result<platform::HttpRequest>
VLClient::accountRequest(const std::string& method, const std::string& path,
                         const std::string& token, Error missingToken, Error badEndpoint,
                         const client::QueryItems& queryItems, const std::string& accept) const
{
    if (token.empty()) {
        return missingToken;
    }
    auto url = endpointURL(path, queryItems);
    if (!url) {
        return badEndpoint;
    }
    return service::http::makeAuthorizedRequest(method, *url, token, accept);
}

} // namespace vl
