#pragma once

#include <gtkmm/box.h>

#include <functional>

namespace vl {

// The blog-name area of a composer's bottom bar: reports the pointer entering and leaving it
// and presses on it; its label and chevron never take the pointer themselves. Main thread only.
class VLNewPostHostnameHoverView : public Gtk::Box
{
public:
    using HoverChangedHandler = std::function<void(bool inside)>;
    using ClickHandler = std::function<void(VLNewPostHostnameHoverView& view)>;

    VLNewPostHostnameHoverView();
    ~VLNewPostHostnameHoverView() override;

    void setHoverChangedHandler(HoverChangedHandler handler)
    {
        m_hoverChanged = std::move(handler);
    }
    void setClickHandler(ClickHandler handler) { m_click = std::move(handler); }

    // What the pointer and a press do, for tests and the key board alike.
    void hoverChanged(bool inside);
    void click();

private:
    HoverChangedHandler m_hoverChanged;
    ClickHandler m_click;
};

} // namespace vl
