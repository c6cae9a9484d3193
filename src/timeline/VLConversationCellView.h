#pragma once

#include "platform/HeightForWidthBin.h"
#include "service/VLMention.h"
#include "timeline/ConversationCellText.h"
#include "timeline/VLRoundedImageView.h"

#include <gdkmm/texture.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <pangomm/attrlist.h>

#include <string>

namespace vl {

// The cell of one mention or reply: a round avatar beside the name line (the name, then the
// user name dimmed), the post's text wrapping with its leading mentions dimmed, and a date
// line. Service texts are shown as plain text with attribute ranges, never as markup. The
// timeline's mentions list and the conversation window both use it; the caller supplies the
// avatar and the date text. Main thread only.
class VLConversationCellView : public Gtk::Box
{
public:
    VLConversationCellView();
    ~VLConversationCellView() override;

    static constexpr const char* kSidebarIdentifier = "VesketSidebarMentionCell";
    static constexpr const char* kConversationIdentifier = "VesketConversationCell";

    // Fills the cell; no date text leaves an empty date line, no image clears the avatar.
    void configureWithMention(const VLMention& mention, const std::string& dateText,
                              const Glib::RefPtr<Gdk::Texture>& avatarImage);
    // Empties the cell before it shows another mention.
    void prepareForReuse();
    // The name line and the body as text and attributes, in the widget's colours.
    Pango::AttrList attributedNameStringForName(const std::string& name,
                                                const std::string& username, std::string& text);
    Pango::AttrList attributedBodyStringForText(const std::string& bodyText);

    VLRoundedImageView& avatarImageView() { return m_avatarImageView; }
    Gtk::Label& nameTextField() { return m_nameTextField; }
    Gtk::Label& bodyTextField() { return m_bodyTextField; }
    Gtk::Label& dateTextField() { return m_dateTextField; }

private:
    void setupViews();

    VLRoundedImageView m_avatarImageView;
    Gtk::Box m_textColumn{Gtk::Orientation::VERTICAL, 0};
    // Stands for the column in the cell; after it, so that it lets the column go first.
    platform::HeightForWidthBin m_textColumnHolder{m_textColumn};
    Gtk::Label m_nameTextField;
    Gtk::Label m_bodyTextField;
    Gtk::Label m_dateTextField;
};

} // namespace vl
