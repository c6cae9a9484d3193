/*
 * Shows one mention of a conversation as an avatar beside a column of name, body and date. The
 * constructor builds the widgets once; after that, configureWithMention fills them and
 * prepareForReuse empties them. The names and bodies are styled by Pango attributes over byte
 * ranges, so each attribute list belongs to the exact text it was made for. The dimmed colour is
 * looked up from the theme while filling and stays as it is until the cell is filled again.
 */
#include "timeline/VLConversationCellView.h"

#include "platform/NamedColors.h"
#include "timeline/LabelStyle.h"
#include "timeline/SidebarColors.h"

#include <algorithm>

namespace vl {

namespace {

constexpr double kConversationTextSize = 15;
constexpr double kConversationDateSize = 14;
constexpr int kAvatarSide = 34;

// Pango takes colour channels as 16-bit numbers: 1.0 gives 65535 and 0.5 gives 32767, the fraction
// being cut off. The clamp keeps values outside 0 to 1 from overflowing the type.
guint16 channel(double value)
{
    return static_cast<guint16>(std::clamp(value, 0.0, 1.0) * 65535.0);
}

// Pango counts indexes in UTF-8 bytes with the end excluded, so the range has to be in bytes of
// the label's text, not in characters. Colour and alpha are separate attributes and both need the
// range.
void insertColor(Pango::AttrList& attributes, const Gdk::RGBA& color,
                 const timeline::TextRange& range)
{
    auto foreground = Pango::Attribute::create_attr_foreground(
        channel(color.get_red()), channel(color.get_green()), channel(color.get_blue()));
    foreground.set_start_index(static_cast<unsigned>(range.start));
    foreground.set_end_index(static_cast<unsigned>(range.end));
    attributes.insert(foreground);
    // Pango reads an alpha of 0 as "not set".
    auto alpha = Pango::Attribute::create_attr_foreground_alpha(
        std::max<guint16>(1, channel(color.get_alpha())));
    alpha.set_start_index(static_cast<unsigned>(range.start));
    alpha.set_end_index(static_cast<unsigned>(range.end));
    attributes.insert(alpha);
}

void insertSize(Pango::AttrList& attributes, double size)
{
    // Absolute sizes are in Pango units, not points, so 15 becomes 15 * 1024 = 15360. With no
    // indexes set, the attribute covers the whole text.
    auto attribute =
        Pango::Attribute::create_attr_size_absolute(static_cast<int>(size * PANGO_SCALE));
    attributes.insert(attribute);
}

} // namespace

VLConversationCellView::VLConversationCellView()
    : Glib::ObjectBase("VLConversationCellView"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 12)
{
    setupViews();
}

VLConversationCellView::~VLConversationCellView() = default;

// To be called once only, since each call appends the widgets.
void VLConversationCellView::setupViews()
{
    m_avatarImageView.set_size_request(kAvatarSide, kAvatarSide);
    m_avatarImageView.set_valign(Gtk::Align::START);
    m_avatarImageView.set_margin_start(6);
    m_avatarImageView.set_margin_top(10);
    m_avatarImageView.set_margin_bottom(10);
    append(m_avatarImageView);

    for (Gtk::Label* label : {&m_nameTextField, &m_bodyTextField, &m_dateTextField}) {
        // Names and bodies come from outside, so characters such as < and & have to show as
        // written and not be parsed as markup.
        label->set_use_markup(false);
        label->set_xalign(0);
        label->set_halign(Gtk::Align::FILL);
        m_textColumn.append(*label);
    }
    m_nameTextField.set_ellipsize(Pango::EllipsizeMode::END);
    m_nameTextField.set_single_line_mode(true);
    m_nameTextField.set_lines(1);

    m_bodyTextField.set_wrap(true);
    m_bodyTextField.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    m_bodyTextField.set_lines(-1);
    m_bodyTextField.set_margin_top(6);
    // A wrapping label asks for the width of its longest word at least; the column decides.
    m_bodyTextField.set_width_chars(1);
    m_bodyTextField.set_max_width_chars(1);

    m_dateTextField.set_ellipsize(Pango::EllipsizeMode::END);
    m_dateTextField.set_single_line_mode(true);
    m_dateTextField.set_lines(1);
    m_dateTextField.set_margin_top(8);
    timeline::styleLabel(m_dateTextField, kConversationDateSize, Pango::Weight::NORMAL,
                         std::nullopt);
    m_dateTextField.add_css_class("dim-label");

    m_textColumn.set_hexpand(true);
    m_textColumn.set_margin_top(10);
    m_textColumn.set_margin_bottom(10);
    m_textColumn.set_margin_end(6);
    m_textColumnHolder.set_hexpand(true);
    append(m_textColumnHolder);
    // The least height is 10 + 34 + 10 = 54, the avatar with its margins, so a short text does not
    // make the row lower than that. The width of -1 sets no minimum.
    set_size_request(-1, 10 + kAvatarSide + 10);
}

// Returns the attributes and puts the line they belong to in `text`; the caller has to show that
// very text, or the ranges fall on the wrong characters.
Pango::AttrList VLConversationCellView::attributedNameStringForName(const std::string& name,
                                                                    const std::string& username,
                                                                    std::string& text)
{
    const timeline::MentionNameLine line = timeline::mentionNameLine(name, username);
    text = line.text;
    Pango::AttrList attributes;
    insertSize(attributes, kConversationTextSize);
    auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::SEMIBOLD);
    // Semibold runs from the start up to the dimmed part. For a line "Ann @ann" with the dimmed
    // range 4 to 8, "Ann " is semibold and "@ann" is dimmed. The start counts even when the dimmed
    // range is empty.
    weight.set_end_index(static_cast<unsigned>(line.dimmed.start));
    attributes.insert(weight);
    if (line.dimmed.end > line.dimmed.start) {
        const auto theme = platform::assets::themeColors(*this);
        // When the theme resolves no such colour, the part stays in the label's normal colour.
        if (auto dim = timeline::resolveColor(timeline::ColorRole::SecondaryLabel, theme)) {
            insertColor(attributes, *dim, line.dimmed);
        }
    }
    return attributes;
}

// Dims the mentions that open a reply, each by its own range, and leaves the rest of the body in
// the normal colour. The theme is looked up only when there is something to dim.
Pango::AttrList VLConversationCellView::attributedBodyStringForText(const std::string& bodyText)
{
    Pango::AttrList attributes;
    insertSize(attributes, kConversationTextSize);
    const auto ranges = timeline::leadingMentionRanges(bodyText);
    if (!ranges.empty()) {
        const auto theme = platform::assets::themeColors(*this);
        if (auto dim = timeline::resolveColor(timeline::ColorRole::SecondaryLabel, theme)) {
            for (const auto& range : ranges) {
                insertColor(attributes, *dim, range);
            }
        }
    }
    return attributes;
}

void VLConversationCellView::configureWithMention(const VLMention& mention,
                                                  const std::string& dateText,
                                                  const Glib::RefPtr<Gdk::Texture>& avatarImage)
{
    m_avatarImageView.setImage(avatarImage);
    std::string name;
    auto nameAttributes = attributedNameStringForName(
        timeline::mentionDisplayName(mention), timeline::mentionDisplayUsername(mention), name);
    m_nameTextField.set_text(name);
    m_nameTextField.set_attributes(nameAttributes);
    // Kept in a local so that the label's text and the ranges computed below come from the same
    // string.
    const std::string body = timeline::mentionBodyText(mention);
    m_bodyTextField.set_text(body);
    auto bodyAttributes = attributedBodyStringForText(body);
    m_bodyTextField.set_attributes(bodyAttributes);
    m_dateTextField.set_text(dateText);
}

// Clears the attributes along with the texts, because a label keeps its attribute list when its
// text changes and the old ranges would then style the next mention. The date label's look is set
// once in setupViews, so only its text is cleared.
void VLConversationCellView::prepareForReuse()
{
    m_avatarImageView.setImage({});
    Pango::AttrList none;
    m_nameTextField.set_text("");
    m_nameTextField.set_attributes(none);
    m_bodyTextField.set_text("");
    m_bodyTextField.set_attributes(none);
    m_dateTextField.set_text("");
}

} // namespace vl
