#pragma once

#include "mainwindow/VLNewFeedChoice.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <string>

namespace vl {

// One row of the new-feed sheet's choice list: the feed's RSS or JSON Feed icon, its title and
// its URL under it. Its colours come from the stylesheet, which follows the row's selection and
// the desktop's light or dark style. Main thread only.
class VLNewFeedChoiceCellView : public Gtk::Box
{
public:
    static constexpr const char* kIdentifier = "VesketNewFeedChoiceCell";

    VLNewFeedChoiceCellView();
    ~VLNewFeedChoiceCellView() override;

    void configureWithChoice(const VLNewFeedChoice& choice);
    // Empties the row before it shows another choice.
    void prepareForReuse();

    Gtk::Label& titleTextField() { return m_titleTextField; }
    // The icon name shown, empty for none.
    const std::string& iconName() const { return m_iconName; }

private:
    Gtk::Image m_iconImageView;
    Gtk::Box m_textStack{Gtk::Orientation::VERTICAL, 1};
    Gtk::Label m_titleTextField;
    Gtk::Label m_feedURLTextField;
    std::string m_iconName;
};

} // namespace vl
