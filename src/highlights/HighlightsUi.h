#pragma once

#include "platform/ImageDecoding.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vl::highlights {

// One round site icon of the header. A prepared icon is drawn in the header colour's ring and
// veiled by its fade; without an image it shows the default avatar inside the ring.
struct SiteIcon
{
    enum class Kind
    {
        Hidden,
        PlainDefault, // the default avatar as it is, without a ring
        Prepared,
    };
    Kind kind = Kind::Hidden;
    platform::Image image;
    double fade = 0;

    static SiteIcon prepared(platform::Image image, double fade)
    {
        return {Kind::Prepared, std::move(image), fade};
    }
    bool operator==(const SiteIcon& other) const
    {
        return kind == other.kind && image == other.image && fade == other.fade;
    }
};

// None: no search, no entry. Entry: that entry's highlights. All posts: a search is active.
enum class HeaderMode
{
    None,
    Entry,
    AllPosts,
};

struct HighlightsHeader
{
    HeaderMode mode = HeaderMode::None;
    std::string title;
    bool titleVisible = false;
    SiteIcon entryIcon;
    std::array<SiteIcon, 3> stackedIcons;
    // The title follows this stacked icon; none: it follows the entry icon.
    std::optional<int> titleAfterStackedIcon;
};

// The highlights panel's widgets as its controller drives them; the GTK panel implements it,
// tests fake it. Rows are drawn from the controller's highlights when reloaded. Main thread.
class HighlightsUi
{
public:
    virtual ~HighlightsUi() = default;

    // Shows the panel in front, as the key window.
    virtual void present() = 0;
    // Hides it; it keeps its rows and search for the next showing.
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;

    virtual std::string searchText() const = 0;
    // Sets the field without reporting it as the user's change.
    virtual void setSearchText(const std::string& text) = 0;
    // Focuses the search field with its text selected.
    virtual void focusSearchField() = 0;

    virtual void setHeader(const HighlightsHeader& header) = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void reloadRows() = 0;
    // What the list says while it has no rows.
    virtual void setEmptyText(const std::string& title, const std::string& detail) = 0;
    virtual std::optional<int64_t> selectedRow() const = 0;
    virtual void selectRow(std::optional<int64_t> row) = 0;
    // Moves the keyboard focus to the list; answers whether the window took it.
    virtual bool focusList() = 0;

    // A warning over the panel with a confirm and a Cancel button; false when there is no
    // window to show it on, or an alert is open already (then `answer` is never called).
    virtual bool presentConfirmation(const std::string& message, const std::string& detail,
                                     const std::string& confirmLabel,
                                     std::function<void(bool confirmed)> answer) = 0;
    // A warning with one button, `dismissed` called when it goes; false as above.
    virtual bool presentWarning(const std::string& message, const std::string& detail,
                                std::function<void()> dismissed) = 0;
};

} // namespace vl::highlights
