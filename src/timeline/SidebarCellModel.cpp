/*
 * Decides what a timeline row shows, as plain values without widgets. The entry's texts settle
 * which lines are visible and where the date sits, while the row's state settles the colours,
 * given as roles for the views to resolve. Nothing is kept between calls, so equal arguments give
 * equal cell contents and colours.
 */
#include "timeline/SidebarCellModel.h"

#include "platform/Date.h"
#include "platform/RowText.h"
#include "timeline/SidebarFilters.h"

#include <string>

namespace vl::timeline {

SidebarCellContent sidebarCellContent(const VLEntry& entry, std::string dateText)
{
    SidebarCellContent content;
    // Service texts: capped before layout and with their direction kept to themselves.
    content.title = platform::rowDisplayText(entry.title, platform::kTitleCharacterLimit);
    content.summary = platform::rowDisplayText(entry.summary, platform::kSummaryCharacterLimit);
    content.feedName =
        platform::rowDisplayText(entry.subscriptionTitle, platform::kNameCharacterLimit);
    // Tests the cleaned text, not the entry's own, so a title that cleaning empties also gives way
    // to the feed name. The clear() is needed because a moved-from string has no certain content,
    // and the feed-name line must stay hidden.
    if (content.title.empty()) {
        content.title = std::move(content.feedName);
        content.feedName.clear();
    }
    content.dateText = std::move(dateText);
    content.summaryVisible = !content.summary.empty();
    content.feedNameVisible = !content.feedName.empty();
    content.bookmarkVisible = entry.isBookmarked;
    content.bookmarkText = entry.isBookmarked ? kBookmarkMarkText : "";
    // The date goes under the lowest visible line. An entry with a summary but no title has its
    // feed name moved up, so its date sits under the summary.
    if (content.feedNameVisible) {
        content.dateAnchor = DateLineAnchor::FeedName;
    } else if (content.summaryVisible) {
        content.dateAnchor = DateLineAnchor::Summary;
    } else {
        content.dateAnchor = DateLineAnchor::Title;
    }
    return content;
}

SidebarCellColors sidebarCellColors(const SidebarCellState& state)
{
    SidebarCellColors colors;
    // Selection comes before the read state: a selected read row is not dimmed and its avatar
    // stays opaque.
    if (state.shownSelected) {
        const ColorRole base = state.emphasized ? ColorRole::AlternateSelectedControlText
                                                : ColorRole::SelectedUnfocusedText;
        colors.title = {base, std::nullopt};
        colors.summary = colors.feedName = {base, 0.78};
        colors.date = colors.bookmark = {base, 0.55};
        colors.avatarAlpha = 1.0;
        return colors;
    }
    if (state.showsRead && state.dimsReadRows) {
        const TextColor dimmed{ColorRole::DisabledControlText, std::nullopt};
        colors.title = colors.summary = colors.feedName = colors.date = colors.bookmark = dimmed;
        colors.avatarAlpha = 0.35;
        return colors;
    }
    colors.title = {ColorRole::Label, std::nullopt};
    colors.summary = colors.feedName = {ColorRole::SecondaryLabel, std::nullopt};
    colors.date = colors.bookmark = {ColorRole::TertiaryLabel, std::nullopt};
    colors.avatarAlpha = 1.0;
    return colors;
}

SidebarCellModel sidebarCellModel(const VLEntry& entry, std::string dateText,
                                  const SidebarCellState& state)
{
    return {sidebarCellContent(entry, std::move(dateText)), sidebarCellColors(state)};
}

SidebarRowColors sidebarRowColors(int64_t row, int64_t itemCount, bool selectedForStyling,
                                  bool emphasized, bool coloursUnreadRows, bool showsRead)
{
    SidebarRowColors colors;
    // Returns before the range check, so a selected row gets its selection colour whatever its
    // index, and no unread background or border.
    if (selectedForStyling) {
        colors.selection = emphasized ? ColorRole::SelectedContentBackground
                                      : ColorRole::UnemphasizedSelectedContentBackground;
        return colors;
    }
    // With 5 items, rows 0 to 4 can be coloured; row 5 gets no colours.
    if (row < 0 || row >= itemCount || !coloursUnreadRows || showsRead) {
        return colors;
    }
    colors.background = ColorRole::UnreadBackground;
    colors.border = ColorRole::UnreadBorder;
    return colors;
}

std::string DateTextFormatter::text(const OptionalDate& date, DateTextStyle style, Date now)
{
    if (!date) {
        return std::string();
    }
    switch (style) {
    case DateTextStyle::TimeOnly:
        return platform::localShortTimeText(*date);
    case DateTextStyle::DayAndTime:
        return platform::localDayAndTimeText(*date);
    case DateTextStyle::TimeTodayElseDayAndTime: {
        // The only style that uses `now`, so its text for the same date can change when the day
        // does.
        const DateSpan today{startOfLocalDay(now, 0), startOfLocalDay(now, 1)};
        return today.contains(*date) ? platform::localShortTimeText(*date)
                                     : platform::localDayAndTimeText(*date);
    }
    case DateTextStyle::ShortDateAndTime:
        return platform::localShortDateAndTimeText(*date);
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return std::string();
}

} // namespace vl::timeline
