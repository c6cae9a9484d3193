#pragma once

#include "platform/Date.h"
#include "service/VLEntry.h"
#include "service/VLMention.h"

#include <optional>
#include <string>

namespace vl::timeline {

// The colours a timeline row uses, named by role; the views resolve them for the current
// appearance (see SidebarColors.h).
enum class ColorRole
{
    Label,
    SecondaryLabel,
    TertiaryLabel,
    DisabledControlText,
    AlternateSelectedControlText,
    // "color_selected_unfocused_text", dark grey when the bundle lacks it.
    SelectedUnfocusedText,
    SelectedContentBackground,
    UnemphasizedSelectedContentBackground,
    // "color_unread_background" and "color_unread_border", no colour when the bundle lacks them.
    UnreadBackground,
    UnreadBorder,
};

struct TextColor
{
    ColorRole role = ColorRole::Label;
    // Replaces the role's own alpha when set.
    std::optional<double> alpha;

    bool operator==(const TextColor&) const = default;
};

// How a row's date is written.
enum class DateTextStyle
{
    TimeOnly,                // the short time alone
    DayAndTime,              // "MMM d" and the short time, joined by ", "
    TimeTodayElseDayAndTime, // the short time for a date within today, else day and time
    ShortDateAndTime,        // the locale's short date and short time
};

// Which line the date line sits under; the feed-name line sits under the summary when the
// summary shows, else under the title.
enum class DateLineAnchor
{
    FeedName,
    Summary,
    Title,
};

// What an entry cell shows, decided without widgets.
struct SidebarCellContent
{
    std::string title;
    std::string summary;
    std::string feedName;
    std::string dateText;
    std::string bookmarkText;
    bool summaryVisible = false;
    bool feedNameVisible = false;
    bool bookmarkVisible = false;
    DateLineAnchor dateAnchor = DateLineAnchor::Summary;

    bool operator==(const SidebarCellContent&) const = default;
};

struct SidebarCellColors
{
    TextColor title;
    TextColor summary;
    TextColor feedName;
    TextColor date;
    TextColor bookmark;
    double avatarAlpha = 1.0;

    bool operator==(const SidebarCellColors&) const = default;
};

// The row's state as the cell's colours depend on it.
struct SidebarCellState
{
    bool shownSelected = false;
    // The table's window is active and the focus is in the table.
    bool emphasized = false;
    // The entry shows as read (its pending read change counted).
    bool showsRead = false;
    // Read rows are dimmed in every list but the bookmarks list.
    bool dimsReadRows = true;
};

struct SidebarCellModel
{
    SidebarCellContent content;
    SidebarCellColors colors;

    bool operator==(const SidebarCellModel&) const = default;
};

inline constexpr const char* kBookmarkMarkText = "\u2605 Bookmarked";

// Texts and line visibility of an entry cell: an entry without a title shows its feed name
// on the title line and no feed-name line. Texts are capped and cleaned for display
// (platform/RowText.h).
SidebarCellContent sidebarCellContent(const VLEntry& entry, std::string dateText);
SidebarCellColors sidebarCellColors(const SidebarCellState& state);
SidebarCellModel sidebarCellModel(const VLEntry& entry, std::string dateText,
                                  const SidebarCellState& state);

// The three colours behind a row (SidebarRowView draws them).
struct SidebarRowColors
{
    std::optional<ColorRole> selection;
    std::optional<ColorRole> background;
    std::optional<ColorRole> border;

    bool operator==(const SidebarRowColors&) const = default;
};

// Colours of the row `row` of a list of `itemCount` rows. `selectedForStyling`: the row is
// drawn as selected; `coloursUnreadRows`: the timeline and all-posts lists give unread rows a
// background and border, the bookmarks and mentions lists do not.
SidebarRowColors sidebarRowColors(int64_t row, int64_t itemCount, bool selectedForStyling,
                                  bool emphasized, bool coloursUnreadRows, bool showsRead);

// Everything one row of the table shows, as the controller decides it.
struct SidebarRowModel
{
    // A row of the mentions list: the mention cell draws it from the mention and its date.
    bool isMention = false;
    VLMentionPtr mention;
    std::string mentionDateText;
    SidebarCellModel cell;
    SidebarRowColors rowColors;

    bool operator==(const SidebarRowModel&) const = default;
};

// Date texts of the rows by style, written by the platform's local date texts, so a moment
// reads as it does in every other window. No date gives the empty text in every style.
class DateTextFormatter
{
public:
    DateTextFormatter() = delete;

    static std::string text(const OptionalDate& date, DateTextStyle style, Date now);
};

} // namespace vl::timeline
