#include "platform/NamedColors.h"
#include "timeline/VLConversationCellView.h"

#include <gtkmm/init.h>

#include <gtest/gtest.h>
#include <memory>
#include <pango/pango.h>
#include <string>
#include <utility>
#include <vector>

namespace vl {
namespace {

// The byte ranges of the label's text that carry a foreground colour.
std::vector<std::string> colouredParts(Gtk::Label& label)
{
    std::vector<std::string> parts;
    const std::string text = label.get_text();
    Pango::AttrList list = label.get_attributes();
    PangoAttrList* attributes = list.gobj();
    if (!attributes) {
        return parts;
    }
    PangoAttrIterator* iterator = pango_attr_list_get_iterator(attributes);
    do {
        if (pango_attr_iterator_get(iterator, PANGO_ATTR_FOREGROUND)) {
            int start = 0;
            int end = 0;
            pango_attr_iterator_range(iterator, &start, &end);
            end = std::min<int>(end, static_cast<int>(text.size()));
            parts.push_back(
                text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        }
    } while (pango_attr_iterator_next(iterator));
    pango_attr_iterator_destroy(iterator);
    return parts;
}

// The minimum and natural size in the orientation, for the size across it (-1: none given).
std::pair<int, int> measured(Gtk::Widget& widget, Gtk::Orientation orientation, int forSize)
{
    int minimum = 0;
    int natural = 0;
    int minimumBaseline = 0;
    int naturalBaseline = 0;
    widget.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    return {minimum, natural};
}

int naturalHeightAtWidth(Gtk::Widget& widget, int width)
{
    return measured(widget, Gtk::Orientation::VERTICAL, width).second;
}

TEST(VLConversationCellViewUITest, AnswersItsWidthForAHeightWithoutFittingTheTextToIt)
{
    // Asked how wide it must be at a height, a box of wrapping text tries width after width;
    // the lists size their rows height for width, so the cell answers its plain width.
    Gtk::init_gtkmm_internals();
    VLConversationCellView cell;
    VLMention mention;
    mention.fullName = "Ann";
    mention.username = "ann";
    mention.text = "a reply long enough to take several lines in a narrow column of the list";
    cell.configureWithMention(mention, "Yesterday", {});

    const auto plain = measured(cell, Gtk::Orientation::HORIZONTAL, -1);
    for (int height : {40, 80, 200}) {
        EXPECT_EQ(measured(cell, Gtk::Orientation::HORIZONTAL, height), plain)
            << "at height " << height;
    }
    // Height for width is as before: the body still wraps within the width it is given.
    EXPECT_GT(naturalHeightAtWidth(cell, 120), naturalHeightAtWidth(cell, 1200));
}

TEST(VLConversationCellViewUITest, ShowsServiceTextPlainWithTheDimmedPartsAsAttributes)
{
    Gtk::init_gtkmm_internals();
    VLConversationCellView cell;
    VLMention mention;
    mention.fullName = " <b>Ann</b> ";
    mention.username = "ann";
    mention.text = "@bob @cat <i>thanks</i> @dan";
    cell.configureWithMention(mention, "", {});

    EXPECT_EQ(cell.nameTextField().get_text(), "<b>Ann</b> @ann");
    EXPECT_EQ(cell.bodyTextField().get_text(), "@bob @cat <i>thanks</i> @dan");
    EXPECT_EQ(colouredParts(cell.nameTextField()), (std::vector<std::string>{" @ann"}));
    EXPECT_EQ(colouredParts(cell.bodyTextField()), (std::vector<std::string>{"@bob", "@cat"}));
    EXPECT_EQ(cell.dateTextField().get_text(), "");

    // GTK lays the cell out at the width it is given: an empty date line still takes its
    // line's height, and the body wraps within the text column.
    const int withoutDate = naturalHeightAtWidth(cell, 300);
    cell.configureWithMention(mention, "Yesterday", {});
    EXPECT_EQ(naturalHeightAtWidth(cell, 300), withoutDate);
    EXPECT_GE(withoutDate, 54);
    mention.text = "a reply long enough to take several lines in a narrow column of the list";
    cell.configureWithMention(mention, "Yesterday", {});
    EXPECT_GT(naturalHeightAtWidth(cell, 120), naturalHeightAtWidth(cell, 1200));

    cell.prepareForReuse();
    EXPECT_EQ(cell.nameTextField().get_text(), "");
    EXPECT_TRUE(colouredParts(cell.bodyTextField()).empty());
}

} // namespace
} // namespace vl
