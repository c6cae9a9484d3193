/*
 * Drives the box that shows either a special list's banner or the Lookback count and button, and
 * runs the Lookback request behind that button. A request is polled: status 202 schedules another
 * attempt, and any other outcome ends it. The current request number is what makes replies and
 * retries of an abandoned request fall away. Endings go through one method, which stops the retry,
 * closes the networking activity and enables the button again where allowed.
 */
#include "platform/RowText.h"
#include "platform/Text.h"
#include "timeline/VLSidebarController.h"

#include <nlohmann/json.hpp>

namespace vl {

std::vector<VLEntryPtr> VLSidebarController::allFadingItems() const
{
    return filteredItemsForDateFilter(VLSidebarDateFilter::Fading);
}

// Keeps the order of the Fading window and leaves out entries without a positive identifier.
std::vector<int64_t> VLSidebarController::allFadingEntryIDs() const
{
    std::vector<int64_t> entryIDs;
    for (const auto& entry : allFadingItems()) {
        if (entry->entryID > 0) {
            entryIDs.push_back(entry->entryID);
        }
    }
    return entryIDs;
}

void VLSidebarController::updateRecapUI()
{
    if (!m_chrome) {
        return;
    }
    // The banner wins over the Lookback row, so the two never show together. A special list gives
    // height 46, the Fading window 42, and any other window 0 with no gap below.
    const bool banner = isShowingSpecialMode();
    const bool lookback = !banner && m_dateFilter == VLSidebarDateFilter::Fading;

    timeline::RecapBoxState state;
    state.visible = banner || lookback;
    state.height = banner ? 46 : (lookback ? 42 : 0);
    state.tableGap = state.visible ? 8 : 0;
    // The count is of the stored Fading identifiers, not of the rows shown.
    state.countText =
        recapCountStringForPostsCount(static_cast<int64_t>(m_fading.fadingEntryIDs.size()));
    state.countVisible = lookback;
    state.buttonVisible = lookback;
    state.buttonEnabled = canShowLookback();
    state.bannerVisible = banner;
    state.bannerTitle = banner ? specialModeBannerTitle() : std::string();
    m_chrome->setRecapBoxState(state);
}

std::string VLSidebarController::recapCountStringForPostsCount(int64_t count)
{
    // Only exactly one takes the singular; zero reads "0 older posts, grouped".
    if (count == 1) {
        return "1 older post, grouped";
    }
    return std::to_string(count) + " older posts, grouped";
}

std::string VLSidebarController::specialModeBannerTitle() const
{
    switch (m_contentMode) {
    case VLSidebarContentMode::Bookmarks:
        return "Showing recent bookmarks";
    case VLSidebarContentMode::Mentions:
        return "Showing mentions";
    default: {
        // The site's name runs in its own direction only, and a long one is cut short.
        const std::string siteName = platform::isolatedDisplayText(
            platform::trimWhitespaceAndNewlines(m_allPostsSiteName), platform::kNameCharacterLimit);
        return "Showing posts from " + (siteName.empty() ? std::string("this site") : siteName);
    }
    }
}

// Needs the timeline, a usable service, no request already running and at least one stored
// identifier. The date window is not tested here: updateRecapUI hides the button outside Fading.
bool VLSidebarController::canShowLookback() const
{
    if (m_contentMode != VLSidebarContentMode::Timeline || !canUseService() || m_isRecapFetching ||
        m_fading.fadingEntryIDs.empty()) {
        return false;
    }
    // While a later sync is running this fails as well, and the answer then rests on the cache
    // flag below.
    if (m_hasLoadedRemoteItems && !m_isFetching) {
        return true;
    }
    // Before the first sync ends, identifiers stored by an earlier run may be used.
    return m_fading.hasFadingEntryIDsCache;
}

// The refresh belongs to the change: canShowLookback reads this flag, so the button is disabled as
// a request starts and reconsidered as it ends.
void VLSidebarController::setRecapFetching(bool fetching)
{
    m_isRecapFetching = fetching;
    updateRecapUI();
}

void VLSidebarController::showLookback()
{
    if (!canShowLookback()) {
        return;
    }
    // Later syncs do not change what a running request asks for.
    const std::vector<int64_t> entryIDs = m_fading.fadingEntryIDs;
    // The new number must be taken and the fetching flag set before the first poll, since
    // finishing ignores a request that is not current or not marked as running.
    const int64_t requestIdentifier = ++m_recapRequestIdentifier;
    setRecapFetching(true);
    // The activity spans the whole loop, the waits between attempts included, so the main
    // window's spinner runs throughout.
    m_client->beginManualNetworkingActivity();
    pollLookbackForEntryIDs(entryIDs, 1, requestIdentifier);
}

// Sends one attempt and decides from its reply whether to deliver the page, give up or try again.
// The identifiers and request number travel unchanged through the attempts; only the attempt count
// grows.
void VLSidebarController::pollLookbackForEntryIDs(const std::vector<int64_t>& entryIDs, int attempt,
                                                  int64_t requestIdentifier)
{
    if (requestIdentifier != m_recapRequestIdentifier) {
        return;
    }
    if (attempt > kLookbackMaximumAttempts || !m_client) {
        finishLookbackPollingForRequestIdentifier(requestIdentifier);
        return;
    }
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    m_client->fetchLookbackForEntryIDs(
        m_requests, nlohmann::json(entryIDs), m_token,
        [weakSelf, entryIDs, attempt, requestIdentifier](
            long statusCode, const std::optional<std::string>& html, const OptionalError& error) {
            auto self = weakSelf.lock();
            // A stale reply is dropped without finishing anything, because cancelLookback has
            // already closed that request.
            if (!self || requestIdentifier != self->m_recapRequestIdentifier) {
                return;
            }
            if (error || statusCode != 202) {
                // Finishing comes before the handler, so the activity has ended and the button is
                // up to date when the page is delivered. An error or a status such as 500 ends the
                // request without calling the handler.
                self->finishLookbackPollingForRequestIdentifier(requestIdentifier);
                if (!error && statusCode == 200 && self->m_lookbackHandler) {
                    // setDateFilter reads this when the Fading window is left, to give the reader
                    // back to the selected row.
                    self->m_readerShowsLookback = true;
                    self->m_lookbackHandler(html.value_or(std::string()));
                }
                return;
            }
            // The service is still preparing the page.
            if (attempt >= kLookbackMaximumAttempts) {
                self->finishLookbackPollingForRequestIdentifier(requestIdentifier);
                return;
            }
            // The handle is kept so that finishing can cancel a retry still waiting. With a
            // maximum of 3, attempts 1 and 2 could schedule one and attempt 3 would end the
            // request.
            self->m_lookbackRetry = self->m_mainQueue->dispatchAfter(
                kLookbackRetryInterval, [weakSelf, entryIDs, attempt, requestIdentifier] {
                    if (auto retrying = weakSelf.lock()) {
                        retrying->pollLookbackForEntryIDs(entryIDs, attempt + 1, requestIdentifier);
                    }
                });
        });
}

void VLSidebarController::cancelLookback()
{
    if (!m_isRecapFetching) {
        return;
    }
    // The number is raised first, so a reply in flight no longer matches, and the new number is
    // then passed on because finishing acts only on the current one. Cancelling request 4 makes 5
    // current, and a late reply to 4 is ignored.
    m_recapRequestIdentifier += 1;
    finishLookbackPollingForRequestIdentifier(m_recapRequestIdentifier);
}

void VLSidebarController::finishLookbackPollingForRequestIdentifier(int64_t requestIdentifier)
{
    // Runs at most once per request, so the networking activity stays balanced.
    if (requestIdentifier != m_recapRequestIdentifier || !m_isRecapFetching) {
        return;
    }
    m_lookbackRetry.cancel();
    if (m_client) {
        m_client->endManualNetworkingActivity();
    }
    // Clearing the flag is what turns a second call for the same request into a no-op.
    setRecapFetching(false);
}

} // namespace vl
