/*
 * Fills one row with an icon, a title and a URL. The constructor builds the fixed layout once, and
 * configureWithChoice then replaces the icon and both texts, so one row can show many choices in
 * turn. prepareForReuse returns the row to its empty state between them. The wording, the tidied
 * URL and the icon name come from the mainwindow helpers; this code turns the name into a texture.
 */
#include "mainwindow/VLNewFeedChoiceCellView.h"

#include "mainwindow/NewFeedSheetController.h"
#include "platform/Assets.h"

namespace vl {

namespace {

// Each icon is decoded once a run: a site that offers many feeds would otherwise have its SVG
// drawn again for every row.
Glib::RefPtr<Gdk::Texture> choiceIconImage(const std::string& name)
{
    // Both textures load on the first call, whichever name it asks for.
    static const Glib::RefPtr<Gdk::Texture> rss = platform::Assets::image("icon_rss");
    static const Glib::RefPtr<Gdk::Texture> jsonFeed = platform::Assets::image("icon_jsonfeed");
    if (name == "icon_rss") {
        return rss;
    }
    // Another name is looked up again at each call.
    return name == "icon_jsonfeed" ? jsonFeed : platform::Assets::image(name);
}

} // namespace

VLNewFeedChoiceCellView::VLNewFeedChoiceCellView()
    : Glib::ObjectBase("VLNewFeedChoiceCellView"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 10)
{
    set_name(kIdentifier);
    set_size_request(-1, mainwindow::NewFeedSheetUi::kChoiceRowHeight);
    set_margin_start(12);
    set_margin_end(12);

    m_iconImageView.set_size_request(16, 16);
    m_iconImageView.set_pixel_size(16);
    m_iconImageView.set_valign(Gtk::Align::CENTER);
    m_iconImageView.add_css_class("vesket-feed-choice-icon");
    m_iconImageView.set_overflow(Gtk::Overflow::HIDDEN);
    append(m_iconImageView);

    for (Gtk::Label* label : {&m_titleTextField, &m_feedURLTextField}) {
        // Ellipsizing lets a long title or URL shrink to the row's width instead of widening it.
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_single_line_mode(true);
        label->set_lines(1);
        label->set_xalign(0);
        label->set_halign(Gtk::Align::FILL);
        m_textStack.append(*label);
    }
    m_titleTextField.add_css_class("vesket-feed-choice-title");
    m_feedURLTextField.add_css_class("vesket-feed-choice-url");
    m_textStack.set_valign(Gtk::Align::CENTER);
    m_textStack.set_hexpand(true);
    append(m_textStack);
}

VLNewFeedChoiceCellView::~VLNewFeedChoiceCellView() = default;

void VLNewFeedChoiceCellView::configureWithChoice(const VLNewFeedChoice& choice)
{
    m_titleTextField.set_text(mainwindow::newFeedChoiceDisplayTitle(choice));
    m_feedURLTextField.set_text(mainwindow::normalizedNewFeedURLString(choice.feedURL));
    m_iconName = mainwindow::newFeedChoiceIconName(choice);
    // With no image the icon is cleared, so a reused row does not keep the previous one;
    // iconName() still answers the name that was asked for.
    if (auto image = choiceIconImage(m_iconName)) {
        m_iconImageView.set(image);
    } else {
        m_iconImageView.clear();
    }
}

void VLNewFeedChoiceCellView::prepareForReuse()
{
    m_iconImageView.clear();
    m_iconName.clear();
    m_titleTextField.set_text("");
    m_feedURLTextField.set_text("");
}

} // namespace vl
