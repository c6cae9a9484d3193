/*
 * Builds the widgets of one timeline row and fills them in separate steps: texts and visibility,
 * colours, and avatar. The widgets are put together once, and the same cell can then be filled
 * again for other entries. Colours are remembered along with their theme, both to skip a repeated
 * styling and to style the bookmark label, which may be created after the colours were set.
 */
#include "timeline/VLSidebarCell.h"

#include "timeline/LabelStyle.h"
#include "timeline/SidebarColors.h"

namespace vl {

using timeline::styleLabel;

namespace {

constexpr double kTextSize = 14;
constexpr double kDateSize = 13;

// Shared by the feed name, date and bookmark labels: each stays on one line, starts at the left
// and ends in an ellipsis when too long. The title and summary wrap, so they are set up
// separately.
void setUpTextLabel(Gtk::Label& label)
{
    label.set_xalign(0);
    label.set_halign(Gtk::Align::FILL);
    label.set_use_markup(false);
    label.set_selectable(false);
    label.set_ellipsize(Pango::EllipsizeMode::END);
    label.set_single_line_mode(true);
}

} // namespace

VLSidebarCell::VLSidebarCell()
    : Glib::ObjectBase("VLSidebarCell"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 0)
{
    setupViews();
}

VLSidebarCell::~VLSidebarCell() = default;

void VLSidebarCell::setupViews()
{
    set_name(kIdentifier);
    // Rows are measured at 120 points at the least and stand 50 high at the least.
    set_size_request(120, 50);
    // Nothing a text draws reaches beyond the row: marks stacked above a line are cut off.
    set_overflow(Gtk::Overflow::HIDDEN);

    m_avatarView.set_size_request(26, 26);
    m_avatarView.set_valign(Gtk::Align::START);
    m_avatarView.set_halign(Gtk::Align::START);
    m_avatarView.set_margin_start(3);
    m_avatarView.set_margin_top(8);
    append(m_avatarView);

    m_textColumn.set_hexpand(true);
    // At the minimum width of 120 the column gets 71: 120 less the avatar's 3 + 26 and the two
    // margins of 10.
    m_textColumn.set_margin_start(10);
    m_textColumn.set_margin_end(10);
    m_textColumn.set_margin_top(8);
    m_textColumn.set_margin_bottom(8);
    append(m_textColumn);

    m_titleTextField.set_halign(Gtk::Align::FILL);
    m_subtitleTextField.set_halign(Gtk::Align::FILL);
    setUpTextLabel(m_subscriptionTextField);
    setUpTextLabel(m_dateTextField);
    m_dateTextField.set_hexpand(true);

    m_textColumn.append(m_titleTextField);
    m_textColumn.append(m_subtitleTextField);
    m_textColumn.append(m_subscriptionTextField);
    m_dateLine.append(m_dateTextField);
    m_textColumn.append(m_dateLine);

    m_subscriptionTextField.set_visible(false);
    // No colours yet: the table gives them, in its own theme, each time it fills the cell.
}

void VLSidebarCell::setContent(const timeline::SidebarCellContent& content)
{
    m_content = content;
    // Service texts stay plain text: set_text never reads markup.
    m_titleTextField.set_text(content.title);
    m_subtitleTextField.set_text(content.summary);
    m_subtitleTextField.set_visible(content.summaryVisible);
    m_subscriptionTextField.set_text(content.feedName);
    m_subscriptionTextField.set_visible(content.feedNameVisible);
    m_dateTextField.set_text(content.dateText);
    // A cell that has never shown a bookmark skips this and creates no label. Once the label
    // exists it must be updated for unmarked entries too, or a reused cell would keep the mark of
    // its previous entry.
    if (content.bookmarkVisible || m_bookmarkTextField) {
        bookmarkTextField().set_text(content.bookmarkText);
        m_bookmarkTextField->set_visible(content.bookmarkVisible);
    }
}

Gtk::Label& VLSidebarCell::bookmarkTextField()
{
    if (!m_bookmarkTextField) {
        m_bookmarkTextField = std::make_unique<Gtk::Label>();
        setUpTextLabel(*m_bookmarkTextField);
        // The mark never shrinks; a long date truncates before it.
        m_bookmarkTextField->set_ellipsize(Pango::EllipsizeMode::NONE);
        m_bookmarkTextField->set_halign(Gtk::Align::END);
        m_dateLine.append(*m_bookmarkTextField);
        // setColors may already have run without this label, so it takes the stored colours now.
        // If no colours have been set yet, this does nothing and the first setColors styles it.
        styleBookmarkTextField();
    }
    return *m_bookmarkTextField;
}

void VLSidebarCell::styleBookmarkTextField()
{
    if (m_bookmarkTextField && m_colorsApplied) {
        styleLabel(*m_bookmarkTextField, kDateSize, Pango::Weight::NORMAL,
                   timeline::resolveTextColor(m_colors.bookmark, m_theme));
    }
}

void VLSidebarCell::setColors(const timeline::SidebarCellColors& colors,
                              const platform::assets::ThemeColors& theme)
{
    // The flag matters on the first call: colours and theme equal to the members' initial values
    // would otherwise count as already applied and leave the texts unstyled.
    if (m_colorsApplied && colors == m_colors && theme == m_theme) {
        return;
    }
    // These are stored before any styling because styleBookmarkTextField reads the members, the
    // flag included, and not the arguments.
    m_colors = colors;
    m_theme = theme;
    m_colorsApplied = true;
    using timeline::resolveTextColor;
    m_titleTextField.set_attributes(timeline::textAttributes(
        kTextSize, Pango::Weight::SEMIBOLD, resolveTextColor(colors.title, theme)));
    m_subtitleTextField.set_attributes(timeline::textAttributes(
        kTextSize, Pango::Weight::NORMAL, resolveTextColor(colors.summary, theme)));
    styleLabel(m_subscriptionTextField, kTextSize, Pango::Weight::NORMAL,
               resolveTextColor(colors.feedName, theme));
    styleLabel(m_dateTextField, kDateSize, Pango::Weight::NORMAL,
               resolveTextColor(colors.date, theme));
    styleBookmarkTextField();
    m_avatarView.set_opacity(colors.avatarAlpha);
}

void VLSidebarCell::setAvatarImage(const Glib::RefPtr<Gdk::Texture>& image)
{
    m_avatarView.setImage(image);
}

} // namespace vl
