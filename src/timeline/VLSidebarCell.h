#pragma once

#include "platform/NamedColors.h"
#include "timeline/SidebarCellModel.h"
#include "timeline/VLRoundedImageView.h"
#include "timeline/VLWrappedTextView.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>

namespace vl {

// The cell of one timeline entry: a round avatar beside the title, summary, feed name and a
// date line with the bookmark mark at its right end. Lines that are hidden leave no gap; the
// title and summary wrap to two lines and truncate the last. Texts are shown as plain text.
// Main thread only.
class VLSidebarCell : public Gtk::Box
{
public:
    VLSidebarCell();
    ~VLSidebarCell() override;

    static constexpr const char* kIdentifier = "VesketSidebarCell";

    // Texts and the visibility of the lines.
    void setContent(const timeline::SidebarCellContent& content);
    // Text colours and avatar alpha, resolved in the theme's colours.
    void setColors(const timeline::SidebarCellColors& colors,
                   const platform::assets::ThemeColors& theme);
    void setAvatarImage(const Glib::RefPtr<Gdk::Texture>& image);

    const timeline::SidebarCellContent& content() const { return m_content; }
    const timeline::SidebarCellColors& colors() const { return m_colors; }

    VLRoundedImageView& avatarView() { return m_avatarView; }
    VLWrappedTextView& titleTextField() { return m_titleTextField; }
    VLWrappedTextView& subtitleTextField() { return m_subtitleTextField; }
    Gtk::Label& subscriptionTextField() { return m_subscriptionTextField; }
    Gtk::Label& dateTextField() { return m_dateTextField; }
    // None until the cell first shows a bookmarked entry.
    const Gtk::Label* bookmarkMark() const { return m_bookmarkTextField.get(); }

private:
    void setupViews();
    // The mark's label, made the first time the cell shows a bookmarked entry: most never do.
    Gtk::Label& bookmarkTextField();
    void styleBookmarkTextField();

    VLRoundedImageView m_avatarView;
    Gtk::Box m_textColumn{Gtk::Orientation::VERTICAL, 8};
    // The two wrapped texts are most of a row's layout: each is laid out once per width.
    VLWrappedTextView m_titleTextField{2};
    VLWrappedTextView m_subtitleTextField{2};
    Gtk::Label m_subscriptionTextField;
    Gtk::Box m_dateLine{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label m_dateTextField;
    std::unique_ptr<Gtk::Label> m_bookmarkTextField;

    timeline::SidebarCellContent m_content;
    timeline::SidebarCellColors m_colors;
    bool m_colorsApplied = false;
    platform::assets::ThemeColors m_theme;
};

} // namespace vl
