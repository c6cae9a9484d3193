#include "timeline/SidebarCellModel.h"

#include "platform/glib/UniquePtr.h"
#include "timeline/RowText.h"
#include "timeline/SidebarFilters.h"

#include <glib.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <unordered_map>

namespace vl::timeline {

namespace {

// The most date texts kept for reuse; past it they are all let go.
constexpr size_t kMostRememberedDateTexts = 4096;

std::string formatLocal(Date date, const char* format)
{
    const auto seconds = static_cast<gint64>(std::floor(platform::secondsSince1970(date)));
    // The timeline asks for the texts of the rows on screen again at every reload, and a
    // local time from GLib costs far more than a lookup. The zone and the locale are part of
    // the key: both can change while the program runs.
    thread_local std::unordered_map<std::string, std::string> remembered;
    const char* zone = std::getenv("TZ");
    const char* locale = std::setlocale(LC_TIME, nullptr);
    std::string key = std::to_string(seconds);
    key.append("\n").append(format).append("\n").append(zone ? zone : "\x01");
    key.append("\n").append(locale ? locale : "");
    if (const auto found = remembered.find(key); found != remembered.end()) {
        return found->second;
    }
    std::string text;
    if (GDateTime* local = g_date_time_new_from_unix_local(seconds)) {
        glib::CharPtr formatted(g_date_time_format(local, format));
        g_date_time_unref(local);
        if (formatted) {
            text = formatted.get();
        }
    }
    if (remembered.size() >= kMostRememberedDateTexts) {
        remembered.clear();
    }
    remembered.emplace(std::move(key), text);
    return text;
}

// Whether the locale writes clock times with AM and PM.
bool localeUsesTwelveHourClock()
{
    const char* timeFormat = nl_langinfo(T_FMT);
    const char* amText = nl_langinfo(AM_STR);
    if (!timeFormat || !amText || !*amText) {
        return false;
    }
    return std::strstr(timeFormat, "%I") || std::strstr(timeFormat, "%l") ||
           std::strstr(timeFormat, "%r") || std::strstr(timeFormat, "%p");
}

std::string joinDayAndTime(const std::string& day, const std::string& time)
{
    if (day.empty()) {
        return time;
    }
    if (time.empty()) {
        return day;
    }
    return day + ", " + time;
}

} // namespace

SidebarCellContent sidebarCellContent(const VLEntry& entry, std::string dateText)
{
    SidebarCellContent content;
    // Service texts: capped before layout and with their direction kept to themselves.
    content.title = rowDisplayText(entry.title, kTitleCharacterLimit);
    content.summary = rowDisplayText(entry.summary, kSummaryCharacterLimit);
    content.feedName = rowDisplayText(entry.subscriptionTitle, kNameCharacterLimit);
    if (content.title.empty()) {
        content.title = std::move(content.feedName);
        content.feedName.clear();
    }
    content.dateText = std::move(dateText);
    content.summaryVisible = !content.summary.empty();
    content.feedNameVisible = !content.feedName.empty();
    content.bookmarkVisible = entry.isBookmarked;
    content.bookmarkText = entry.isBookmarked ? kBookmarkMarkText : "";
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
    if (selectedForStyling) {
        colors.selection = emphasized ? ColorRole::SelectedContentBackground
                                      : ColorRole::UnemphasizedSelectedContentBackground;
        return colors;
    }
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
        return shortTimeText(*date);
    case DateTextStyle::DayAndTime:
        return joinDayAndTime(dayText(*date), shortTimeText(*date));
    case DateTextStyle::TimeTodayElseDayAndTime: {
        const DateSpan today{startOfLocalDay(now, 0), startOfLocalDay(now, 1)};
        return today.contains(*date) ? shortTimeText(*date)
                                     : joinDayAndTime(dayText(*date), shortTimeText(*date));
    }
    case DateTextStyle::ShortDateAndTime:
        return joinDayAndTime(shortDateText(*date), shortTimeText(*date));
    }
    return std::string();
}

std::string DateTextFormatter::dayText(Date date)
{
    return formatLocal(date, "%b %-d");
}

std::string DateTextFormatter::shortTimeText(Date date)
{
    return formatLocal(date, localeUsesTwelveHourClock() ? "%-I:%M %p" : "%H:%M");
}

std::string DateTextFormatter::shortDateText(Date date)
{
    return formatLocal(date, "%x");
}

} // namespace vl::timeline
