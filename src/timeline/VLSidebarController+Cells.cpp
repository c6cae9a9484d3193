/*
 * Turns a row number into what the table draws for it: colours, texts and avatar. The content mode
 * decides whether the number indexes the mentions or the filtered entries, and a row outside that
 * list yields a bare model or the fallback avatar instead of failing. Avatars come from the
 * loader's cache; a miss starts a load and returns the fallback at once. Focus changes restyle the
 * selected row through the main queue.
 */
#include "platform/ImageTexture.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "storage/TimelineItemBuilder.h"
#include "timeline/VLSidebarController.h"

#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>

#include <vector>

namespace vl {

using timeline::DateTextFormatter;
using timeline::DateTextStyle;

// Picks how much of the date a row needs in the current list. The Today window without a search
// shows the time alone, while the same window with a search adds the day to results that are not
// from today.
std::string VLSidebarController::displayDateStringForCurrentMode(const OptionalDate& date) const
{
    DateTextStyle style = DateTextStyle::DayAndTime;
    switch (m_contentMode) {
    case VLSidebarContentMode::Timeline:
        // A search lists every day, so a result from another day keeps its date.
        if (m_dateFilter != VLSidebarDateFilter::Today) {
            style = DateTextStyle::DayAndTime;
        } else if (m_searchQuery.empty()) {
            style = DateTextStyle::TimeOnly;
        } else {
            style = DateTextStyle::TimeTodayElseDayAndTime;
        }
        break;
    case VLSidebarContentMode::Bookmarks:
        style = DateTextStyle::TimeTodayElseDayAndTime;
        break;
    case VLSidebarContentMode::Mentions:
        style = DateTextStyle::ShortDateAndTime;
        break;
    case VLSidebarContentMode::AllPosts:
        style = DateTextStyle::DayAndTime;
        break;
    }
    return DateTextFormatter::text(date, style, platform::now());
}

// Row colours are set first, so they are present even when the rest stays empty. A mention row
// fills only the mention fields; an entry row fills only the cell. A row out of range or holding a
// null pointer returns early with those parts unset.
timeline::SidebarRowModel VLSidebarController::rowModelForRow(int64_t row) const
{
    timeline::SidebarRowModel model;
    model.rowColors = rowColorsForRow(row);
    if (m_contentMode == VLSidebarContentMode::Mentions) {
        model.isMention = true;
        if (row >= 0 && row < static_cast<int64_t>(m_mentions.size())) {
            model.mention = m_mentions[static_cast<size_t>(row)];
            if (model.mention) {
                model.mentionDateText = displayDateStringForCurrentMode(model.mention->date);
            }
        }
        return model;
    }
    if (!isRowInItems(row) || !m_items[static_cast<size_t>(row)]) {
        return model;
    }
    const VLEntryPtr& entry = m_items[static_cast<size_t>(row)];
    timeline::SidebarCellState state;
    // Selection and emphasis are read from the controller's present state, so a model made earlier
    // does not follow later changes of selection or focus.
    state.shownSelected = isRowSelectedForStyling(row);
    state.emphasized = hasEmphasizedSelection();
    state.showsRead = entryShowsReadState(entry);
    // Read rows are dimmed in the timeline and all-posts lists, never among the bookmarks.
    state.dimsReadRows = m_contentMode != VLSidebarContentMode::Bookmarks;
    model.cell =
        timeline::sidebarCellModel(*entry, displayDateStringForCurrentMode(entry->date), state);
    return model;
}

Glib::RefPtr<Gdk::Texture> VLSidebarController::avatarImageForRow(int64_t row)
{
    if (m_contentMode == VLSidebarContentMode::Mentions) {
        return row >= 0 && row < static_cast<int64_t>(m_mentions.size())
                   ? avatarImageForMention(m_mentions[static_cast<size_t>(row)])
                   : fallbackAvatarImage();
    }
    return isRowInItems(row) ? avatarImageForEntry(m_items[static_cast<size_t>(row)])
                             : fallbackAvatarImage();
}

namespace {

// The loader's image for a URL, or the fallback while it loads.
Glib::RefPtr<Gdk::Texture> cachedImageOrLoad(VLAvatarLoader& loader, const std::string& urlString,
                                             const Glib::RefPtr<Gdk::Texture>& fallback)
{
    if (VLImage image = loader.cachedImageForURLString(urlString)) {
        return platform::textureForImage(image);
    }
    // Nothing waits for the load here: the caller draws the fallback now and has to ask again to
    // get the finished image.
    loader.loadImageForURLString(urlString);
    return fallback;
}

} // namespace

// Tries the entry's own avatar, then the icon known for its feed's host, then the grey fallback.
// The avatar address is trimmed first, so one of blanks only counts as missing and lets the icon
// be used.
Glib::RefPtr<Gdk::Texture> VLSidebarController::avatarImageForEntry(const VLEntryPtr& entry)
{
    if (!entry) {
        return fallbackAvatarImage();
    }
    const std::string avatar = platform::trimWhitespaceAndNewlines(entry->avatarURL);
    if (!avatar.empty()) {
        // An entry with its own avatar never shows the site's icon.
        return cachedImageOrLoad(*m_avatarLoader, avatar, fallbackAvatarImage());
    }
    const std::string host = storage::TimelineItemBuilder::normalizedHostString(entry->feedHost);
    // An empty host is treated as not found without a lookup. Other hosts are normalized before
    // they are looked up, so the map's keys must be in that same form.
    const auto icon = host.empty() ? m_iconURLByHost.end() : m_iconURLByHost.find(host);
    if (icon == m_iconURLByHost.end() || icon->second.empty()) {
        return fallbackAvatarImage();
    }
    return cachedImageOrLoad(*m_avatarLoader, icon->second, fallbackAvatarImage());
}

Glib::RefPtr<Gdk::Texture> VLSidebarController::avatarImageForMention(const VLMentionPtr& mention)
{
    const std::string avatar =
        mention ? platform::trimWhitespaceAndNewlines(mention->avatarURL) : std::string();
    return avatar.empty() ? fallbackAvatarImage()
                          : cachedImageOrLoad(*m_avatarLoader, avatar, fallbackAvatarImage());
}

// The selected row is read when the queued block runs, not when focus changes, so a selection made
// in between is the one restyled. The weak pointer keeps the block from prolonging the
// controller's life, and a discarded controller or a missing table ends it early.
void VLSidebarController::tableFocusDidChange()
{
    std::weak_ptr<VLSidebarController> weakSelf = weak_from_this();
    m_mainQueue->dispatch([weakSelf] {
        auto self = weakSelf.lock();
        if (!self || self->m_discarded || !self->m_table) {
            return;
        }
        self->refreshSelectionStylingForSelectedRow(self->m_table->selectedRow());
    });
}

Glib::RefPtr<Gdk::Texture> VLSidebarController::fallbackAvatarImage()
{
    // Built once and then reused, so rows without an avatar share one texture and
    // VLRoundedImageView::setImage can skip a redraw when it is set again.
    if (!m_defaultAvatarImage) {
        constexpr int kSide = 26;
        // Opaque grey of white level 0.78.
        constexpr guint8 kGrey = 199;
        // 26 * 26 * 4 gives 2704 bytes, all grey at first; the loop then sets every fourth byte,
        // starting at index 3, to full alpha. 0.78 * 255 is 198.9, hence 199.
        std::vector<guint8> pixels(static_cast<size_t>(kSide * kSide * 4), kGrey);
        for (size_t alpha = 3; alpha < pixels.size(); alpha += 4) {
            pixels[alpha] = 255;
        }
        // Glib::Bytes copies the pixels, so the local vector may go out of scope.
        auto bytes = Glib::Bytes::create(pixels.data(), pixels.size());
        m_defaultAvatarImage = Gdk::MemoryTexture::create(
            kSide, kSide, Gdk::MemoryTexture::Format::R8G8B8A8, bytes, kSide * 4);
    }
    return m_defaultAvatarImage;
}

} // namespace vl
