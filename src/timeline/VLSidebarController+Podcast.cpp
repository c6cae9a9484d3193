/*
 * Decides which episode the podcast pane holds and whether the pane shows, from the selected entry
 * and the playback state. Selection changes and playback callbacks both end in
 * updatePodcastPaneForSelectedItem, which sets the episode and artwork before asking for
 * visibility. An episode that is playing outranks the selection. Showing, hiding and resizing move
 * themselves to the main queue when called from another thread.
 */
#include "platform/Text.h"
#include "storage/TimelineItemBuilder.h"
#include "timeline/VLSidebarController.h"

#include <cmath>
#include <limits>

namespace vl {

void VLSidebarController::installPodcastPaneHandlers()
{
    if (m_podcastHandlersInstalled) {
        return;
    }
    m_podcastHandlersInstalled = true;
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    m_podcastController->setPlaybackStateChangedHandler([weakSelf](bool playing) {
        if (auto self = weakSelf.lock()) {
            self->podcastPlaybackStateDidChange(playing);
        }
    });
    // The reported height is ignored; the update reads preferredPaneHeight when it runs, which may
    // be on a later main queue turn.
    m_podcastController->setPaneHeightChangedHandler([weakSelf](double) {
        if (auto self = weakSelf.lock()) {
            self->updatePodcastPaneHeightAnimated(true);
        }
    });
}

void VLSidebarController::updatePodcastPaneForSelectedItem(const VLEntryPtr& entry)
{
    if (m_discarded) {
        return;
    }
    const bool playing = m_podcastController->isPlaying();
    if (entry && entry->hasAudioEnclosure()) {
        // With episode 7 playing and 9 selected, the pane keeps 7. If 7 is paused, or is itself
        // the selection, the code below loads the selected entry.
        if (playing && m_currentPodcastEntry && m_currentPodcastEntry->entryID != entry->entryID) {
            // The episode that plays stays; the selection does not interrupt it.
            setPodcastPaneVisible(true);
            return;
        }
        m_currentPodcastEntry = entry;
        m_podcastController->setEntry(entry);
        m_podcastController->setArtworkURLString(podcastArtworkURLStringForEntry(entry));
        setPodcastPaneVisible(true);
        return;
    }
    // An entry without audio empties the pane only when nothing plays and no paused episode is
    // being held for the user.
    if (!playing && !m_keepsPausedPodcastPaneVisibleUntilSelectionChange) {
        m_currentPodcastEntry.reset();
        m_podcastController->setEntry(nullptr);
        m_podcastController->setArtworkURLString("");
        setPodcastPaneVisible(false);
        return;
    }
    // The pane is kept for its own episode, not the selection, so that episode is set again.
    if (m_currentPodcastEntry) {
        m_podcastController->setEntry(m_currentPodcastEntry);
        m_podcastController->setArtworkURLString(
            podcastArtworkURLStringForEntry(m_currentPodcastEntry));
    }
    setPodcastPaneVisible(true);
}

void VLSidebarController::podcastPlaybackStateDidChange(bool playing)
{
    const VLEntryPtr selected = selectedItem();
    const bool selectedIsPanesEpisode = selected && selected->hasAudioEnclosure() &&
                                        m_currentPodcastEntry &&
                                        m_currentPodcastEntry->entryID == selected->entryID;
    // Set before the update below, which reads it. If 7 is paused while an entry without audio is
    // selected, this becomes true and the pane stays, so playback can be resumed;
    // notifySelectionChanged clears it on a new entry.
    m_keepsPausedPodcastPaneVisibleUntilSelectionChange =
        !playing && m_currentPodcastEntry && !selectedIsPanesEpisode;
    updatePodcastPaneForSelectedItem(selected);
}

std::string VLSidebarController::podcastArtworkURLStringForEntry(const VLEntryPtr& entry) const
{
    if (!entry) {
        return "";
    }
    std::string avatar = platform::trimWhitespaceAndNewlines(entry->avatarURL);
    if (!avatar.empty()) {
        return avatar;
    }
    // The entry's own avatar has precedence; the host icon is a fallback, found only if the map's
    // key has this same normalized form.
    const std::string host = storage::TimelineItemBuilder::normalizedHostString(entry->feedHost);
    if (host.empty()) {
        return "";
    }
    const auto found = m_iconURLByHost.find(host);
    return found == m_iconURLByHost.end() ? "" : platform::trimWhitespaceAndNewlines(found->second);
}

// True means the work was queued and the caller must return at once; false means the caller
// carries on itself, which also happens when there is no main queue. Queued work calls the same
// method again, and that call then finds itself on the right thread.
bool VLSidebarController::movedToMainQueue(std::function<void(VLSidebarController&)> work)
{
    if (!m_mainQueue || m_mainQueue->isCurrentThread()) {
        return false;
    }
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    m_mainQueue->dispatch([weakSelf, work = std::move(work)] {
        if (auto self = weakSelf.lock()) {
            work(*self);
        }
    });
    return true;
}

void VLSidebarController::setPodcastPaneVisible(bool visible)
{
    if (movedToMainQueue(
            [visible](VLSidebarController& self) { self.setPodcastPaneVisible(visible); })) {
        return;
    }
    if (!m_chrome) {
        return;
    }
    // Both the remembered state and the container's real one must match, so a container changed
    // elsewhere is still corrected.
    if (m_podcastPaneDisplayed == visible && m_chrome->isPodcastContainerVisible() == visible) {
        return;
    }
    m_podcastPaneDisplayed = visible;
    m_chrome->animatePodcastContainer(visible,
                                      visible ? m_podcastController->preferredPaneHeight() : 0,
                                      kPodcastAnimationDuration);
}

void VLSidebarController::updatePodcastPaneHeightAnimated(bool animated)
{
    if (movedToMainQueue([animated](VLSidebarController& self) {
            self.updatePodcastPaneHeightAnimated(animated);
        })) {
        return;
    }
    // A height change while hidden needs no action, because showing the pane reads the preferred
    // height afresh.
    if (!m_podcastPaneDisplayed || !m_chrome) {
        return;
    }
    const double target = m_podcastController->preferredPaneHeight();
    // The tolerance is so small that ordinary pane heights must be equal to pass: 120 against
    // 120.5 resizes, 120 against 120 does not start a pointless animation.
    if (std::fabs(m_chrome->podcastContainerHeight() - target) <
        std::numeric_limits<double>::epsilon()) {
        return;
    }
    if (animated) {
        m_chrome->animatePodcastContainer(true, target, kPodcastAnimationDuration);
    } else {
        m_chrome->setPodcastContainerVisible(true, target);
    }
}

} // namespace vl
