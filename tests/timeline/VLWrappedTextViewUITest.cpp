#include "timeline/LabelStyle.h"
#include "timeline/VLWrappedTextView.h"

#include <gtkmm/box.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl {
namespace {

int heightForWidth(Gtk::Widget& widget, int width)
{
    int minimum = 0;
    int natural = 0;
    int minimumBaseline = 0;
    int naturalBaseline = 0;
    widget.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimumBaseline,
                   naturalBaseline);
    return natural;
}

// The rows' texts used to be labels wrapped to two lines with the last one truncated: the view
// must take the same height for every text and width, while asking for no width of its own.
TEST(VLWrappedTextViewUITest, TakesTheHeightOfATwoLineTruncatingLabelAndNoWidth)
{
    Gtk::init_gtkmm_internals();
    const std::string longWord(400, 'w');
    const std::string sentence = "A title of a few words that wraps once the row is narrow";
    struct Case
    {
        std::string text;
        int width;
    };
    std::vector<Case> cases = {
        {"", 300},
        {"Short", 300},
        {sentence + " " + sentence + " " + sentence, 120},
        {longWord, 250},
        {"One\nTwo\nThree", 300},
    };
    // The view answers most widths from one unwrapped line: each text at widths on both sides
    // of its natural width, laid out first at one and then at the others. Texts in more than one
    // font, or ending in a space, are laid out at each width.
    const std::string texts[] = {
        sentence,
        "W",
        "Mixed scripts: 日本語のテキスト and Ελληνικά, with an emoji 🎉 at the end",
        sentence + " ",
    };
    for (const std::string& text : texts) {
        for (int width : {900, 200, 40, 1, 330, 450, 120, 2000}) {
            cases.push_back({text, width});
        }
    }
    Gtk::Window window;
    Gtk::Box column(Gtk::Orientation::VERTICAL, 0);
    Gtk::Label label;
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_lines(2);
    label.set_ellipsize(Pango::EllipsizeMode::END);
    label.set_xalign(0);
    VLWrappedTextView view(2);
    Pango::AttrList attributes = timeline::textAttributes(14, Pango::Weight::SEMIBOLD, {});
    label.set_attributes(attributes);
    view.set_attributes(attributes);
    column.append(label);
    column.append(view);
    window.set_child(column);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " at " + std::to_string(c.width));
        label.set_text(c.text);
        view.set_text(c.text);
        EXPECT_EQ(view.get_text().raw(), c.text);
        EXPECT_EQ(heightForWidth(view, c.width),
                  c.text.empty() ? 0 : heightForWidth(label, c.width));
        int minimum = -1;
        int natural = -1;
        int ignored = 0;
        view.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        EXPECT_EQ(minimum, 0);
        EXPECT_EQ(natural, 0);
    }
    // Two lines at most, however narrow: a third never shows.
    view.set_text(sentence + " " + sentence);
    const int twoLines = heightForWidth(view, 150);
    view.set_text("Short");
    EXPECT_GT(twoLines, heightForWidth(view, 150));
    view.set_text(sentence + " " + sentence + " " + sentence + " " + sentence);
    EXPECT_EQ(heightForWidth(view, 150), twoLines);
    window.unset_child();
}

} // namespace
} // namespace vl
