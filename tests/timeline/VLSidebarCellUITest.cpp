#include "timeline/LabelStyle.h"
#include "timeline/SidebarColors.h"
#include "timeline/VLSidebarCell.h"

#include <gtkmm/init.h>

#include <gtest/gtest.h>

namespace vl {
namespace {

timeline::SidebarCellContent cellContentOf(bool bookmarked)
{
    timeline::SidebarCellContent content;
    content.title = "A title";
    content.dateText = "Today";
    content.bookmarkVisible = bookmarked;
    content.bookmarkText = bookmarked ? timeline::kBookmarkMarkText : "";
    return content;
}

// A reused cell makes the bookmark mark the first time it shows a bookmarked entry, in the
// colours already given, keeps it at the end of the date line, and hides it for the next entry.
TEST(VLSidebarCellUITest, MakesTheBookmarkMarkWhenFirstShownInTheCellsColours)
{
    Gtk::init_gtkmm_internals();
    VLSidebarCell cell;
    timeline::SidebarCellColors colors;
    colors.bookmark = {timeline::ColorRole::SecondaryLabel, 0.5};
    const auto theme = platform::assets::fallbackThemeColors(false);
    cell.setColors(colors, theme);
    cell.setContent(cellContentOf(false));
    EXPECT_EQ(cell.bookmarkMark(), nullptr);

    cell.setContent(cellContentOf(true));
    const Gtk::Label* mark = cell.bookmarkMark();
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->get_visible());
    EXPECT_EQ(mark->get_text(), timeline::kBookmarkMarkText);
    EXPECT_EQ(mark->get_parent(), cell.dateTextField().get_parent());
    EXPECT_EQ(mark->get_prev_sibling(), &cell.dateTextField());
    Gtk::Label styled;
    timeline::styleLabel(styled, 13, Pango::Weight::NORMAL,
                         timeline::resolveTextColor(colors.bookmark, theme));
    EXPECT_EQ(const_cast<Gtk::Label*>(mark)->get_attributes().to_string(),
              styled.get_attributes().to_string());

    cell.setContent(cellContentOf(false));
    EXPECT_EQ(cell.bookmarkMark(), mark);
    EXPECT_FALSE(mark->get_visible());
}

} // namespace
} // namespace vl
