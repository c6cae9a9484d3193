#include "mainwindow/EmptyStates.h"

namespace vl::mainwindow {

namespace {

Placeholder unreachedServiceMessage()
{
    return Placeholder{"Couldn't Load Posts", "Ostrel could not be reached. Refresh tries again."};
}

} // namespace

std::optional<Placeholder> timelinePlaceholder(const TimelineListState& state)
{
    if (state.hasListedItems || state.isLoading) {
        return std::nullopt;
    }
    if (state.isSearching && state.hidesReadItems) {
        return Placeholder{"No Unread Results",
                           "The posts that match the search are read, and read posts are hidden."};
    }
    if (state.isSearching) {
        return Placeholder{"No Results", "No post matches the search."};
    }
    switch (state.contentMode) {
    case 1:
        return Placeholder{"No Bookmarks", "Posts you bookmark show here."};
    case 2:
        return Placeholder{"No Mentions", "Replies and posts that mention you show here."};
    case 3:
        return Placeholder{"No Posts from This Site", "The site has no recent posts."};
    default:
        break;
    }
    if (!state.holdsAnyEntries && !state.hasLoadedRemoteItems) {
        return unreachedServiceMessage();
    }
    switch (state.dateFilter) {
    case 1:
        return Placeholder{"No Recent Posts", "Posts of the last few days show here."};
    case 2:
        return Placeholder{"No Fading Posts", "Older posts of the week show here."};
    default:
        return Placeholder{"No Posts Today", "New posts show here as they arrive."};
    }
}

std::optional<Placeholder> timelineErrorBanner(const TimelineListState& state)
{
    // The special lists keep their previous answer silently; the banner is the timeline's.
    if (!state.lastSyncFailed || state.contentMode != 0) {
        return std::nullopt;
    }
    if (timelinePlaceholder(state) == unreachedServiceMessage()) {
        return std::nullopt;
    }
    return unreachedServiceMessage();
}

std::optional<Placeholder> readerPlaceholder(bool showsEntry, bool showsLookback)
{
    if (showsEntry || showsLookback) {
        return std::nullopt;
    }
    return Placeholder{"No Post Selected", "Choose a post in the timeline to read it here."};
}

EmptyStateView::EmptyStateView(const char* iconName) : Gtk::Box(Gtk::Orientation::VERTICAL, 12)
{
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_margin(24);
    // Clicks and scrolling belong to the pane underneath.
    set_can_target(false);
    add_css_class("dim-label");
    m_icon.set_from_icon_name(iconName);
    m_icon.set_pixel_size(64);
    m_title.add_css_class("title-2");
    m_title.set_wrap(true);
    m_title.set_justify(Gtk::Justification::CENTER);
    m_detail.set_wrap(true);
    m_detail.set_justify(Gtk::Justification::CENTER);
    m_detail.set_max_width_chars(32);
    append(m_icon);
    append(m_title);
    append(m_detail);
    set_visible(false);
}

void EmptyStateView::show(const std::optional<Placeholder>& placeholder)
{
    set_visible(placeholder.has_value());
    if (placeholder) {
        m_title.set_text(placeholder->title);
        m_detail.set_text(placeholder->detail);
    }
}

ErrorBannerView::ErrorBannerView() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12)
{
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
    set_can_target(false);
    add_css_class("app-notification");
    m_icon.set_from_icon_name("network-error-symbolic");
    m_icon.set_valign(Gtk::Align::CENTER);
    m_title.add_css_class("heading");
    for (Gtk::Label* label : {&m_title, &m_detail}) {
        label->set_xalign(0);
        label->set_wrap(true);
        // The banner's width comes from the column; the texts wrap within it.
        label->set_max_width_chars(1);
        m_texts.append(*label);
    }
    m_texts.set_hexpand(true);
    append(m_icon);
    append(m_texts);
    set_visible(false);
}

void ErrorBannerView::show(const std::optional<Placeholder>& message)
{
    set_visible(message.has_value());
    if (message) {
        m_title.set_text(message->title);
        m_detail.set_text(message->detail);
    }
}

} // namespace vl::mainwindow
