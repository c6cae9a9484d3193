#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

namespace vl {

// The bubble in the reader's lower left corner that shows the address of the link under the
// pointer, in one line cut in the middle, never wider than 450 pixels. It takes no clicks,
// so the page under it stays usable. Its colour follows the appearance through the
// stylesheet's "color_hover_background".
class VLLinkHoverBubble : public Gtk::Box
{
public:
    static constexpr int kMaximumWidth = 450;
    static constexpr int kInset = 14;

    VLLinkHoverBubble();

    // Shows the text, or hides the bubble for the empty text.
    void setLinkText(const std::string& text);
    std::string linkText() const { return m_label.get_text(); }
    Gtk::Label& label() { return m_label; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override;

private:
    Gtk::Label m_label;
};

} // namespace vl
