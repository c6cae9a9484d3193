/*
 * Shows the controller's mentions as a list under a header, and turns user input into calls back
 * to the controller. Clicks on Reply, row activation and hiding go out through the callbacks
 * stored by setEvents; the context menu calls the controller directly. Rows are not stored here:
 * reloadRows gives the list a function that reads the controller's mentions whenever a cell is
 * wanted. The controller must therefore outlive the panel.
 */
#include "conversation/ConversationPanel.h"

#include "conversation/VLConversationController.h"
#include "platform/ApplicationWindows.h"
#include "platform/ImageTexture.h"
#include "timeline/VLConversationCellView.h"

#include <giomm/menu.h>
#include <gtkmm/headerbar.h>

namespace vl::conversation {

// A radius of 17 is half the side of 34, which makes the rounded square a circle. The static local
// is filled on the first call, and later calls return the same texture.
Glib::RefPtr<Gdk::Texture> defaultAvatarImage()
{
    static const Glib::RefPtr<Gdk::Texture> image =
        platform::filledRoundedSquareTexture(34, 17, 0.82);
    return image;
}

Glib::RefPtr<Gdk::Texture> defaultHeaderAvatarImage()
{
    static const Glib::RefPtr<Gdk::Texture> image =
        platform::filledRoundedSquareTexture(20, 10, 0.78);
    return image;
}

namespace {

// A row without an image of its own gets the shared default circle.
Glib::RefPtr<Gdk::Texture> rowAvatarTexture(const platform::Image& image)
{
    return image ? platform::textureForImage(image) : defaultAvatarImage();
}

} // namespace

// The menu takes references to the list and the window, so both must be constructed before it; the
// order of the members in the class ensures that. Each entry pairs a command with the test that
// enables it, and the last argument builds the menu model on request.
ConversationPanel::ConversationPanel(VLConversationController& controller)
    : m_controller(controller),
      // The context menu's commands, enabled by the controller's rules each time it opens.
      m_contextMenu(
          m_rows, m_window, "conversation",
          {
              {"reply", [this] { m_controller.replyToSelectedMention(); },
               [this] { return canReplyToMention(m_controller.selectedMention().get()); }},
              {"open", [this] { m_controller.openSelectedMentionInBrowser(); },
               [this] { return m_controller.canOpenSelectedMentionInBrowser(); }},
              {"copyLink", [this] { m_controller.copySelectedMentionLink(); },
               [this] { return m_controller.canCopySelectedMentionLink(); }},
              {"copyUsername", [this] { m_controller.copySelectedMentionUsername(); },
               [this] { return m_controller.canCopySelectedMentionUsername(); }},
          },
          [this] { return contextMenuModel(); })
{
    m_window.set_title("Conversation");
    // The program's windows draw their own title bar.
    m_window.set_titlebar(*Gtk::make_managed<Gtk::HeaderBar>());
    m_window.set_default_size(kWidth, kHeight);
    m_window.set_size_request(kMinimumWidth, kMinimumHeight);
    // The close button only hides the window, so its rows, header and size are still there at the
    // next present().
    m_window.set_hide_on_close(true);
    // Visibility changes on showing as well, so the handler checks the new state and reports only
    // hiding. This one place covers both hide() and the user's close button.
    m_window.property_visible().signal_changed().connect([this] {
        if (!m_window.get_visible() && m_events.didHide) {
            m_events.didHide();
        }
    });

    m_header.set_size_request(-1, kHeaderHeight);
    m_header.add_css_class("toolbar");
    m_headerIcon.set_pixel_size(20);
    m_headerIcon.set_margin_start(10);
    m_headerIcon.set_margin_end(8);
    // Clips the site icon to the shape its style class gives the widget.
    m_headerIcon.set_overflow(Gtk::Overflow::HIDDEN);
    m_headerIcon.add_css_class("vesket-round-icon");
    m_headerTitle.set_single_line_mode(true);
    // A long title is cut with an ellipsis, so it neither widens the panel nor pushes the Reply
    // button out.
    m_headerTitle.set_ellipsize(Pango::EllipsizeMode::END);
    m_headerTitle.set_hexpand(true);
    m_headerTitle.set_xalign(0);
    m_headerTitle.set_margin_end(10);
    m_headerTitle.add_css_class("heading");
    m_replyButton.set_label("Reply");
    m_replyButton.set_valign(Gtk::Align::CENTER);
    m_replyButton.set_margin_end(10);
    // Hidden until the controller calls setReplyButtonVisible.
    m_replyButton.set_visible(false);
    m_replyButton.signal_clicked().connect([this] {
        if (m_events.reply) {
            m_events.reply();
        }
    });
    m_header.append(m_headerIcon);
    m_header.append(m_headerTitle);
    m_header.append(m_replyButton);

    m_rows.signalActivated().connect([this](int64_t row) {
        if (m_events.rowActivated) {
            m_events.rowActivated(row);
        }
    });
    m_content.append(m_header);
    m_content.append(m_rows.widget());
    m_window.set_child(m_content);
}

ConversationPanel::~ConversationPanel()
{
    // Going away is no hiding to remember.
    m_events = {};
    // Drops the link to the main window before this window is destroyed. The callbacks are cleared
    // first, so a visibility change during teardown reports nothing.
    m_window.unset_transient_for();
}

void ConversationPanel::present()
{
    platform::addToApplication(m_window);
    m_window.present();
}

void ConversationPanel::hide()
{
    m_window.set_visible(false);
}

void ConversationPanel::setParentWindow(Gtk::Window* parent)
{
    // Over the main window, but not held by its sheets.
    platform::setOwnerWindow(m_window, parent);
}

platform::WindowSize ConversationPanel::windowSize() const
{
    // The default size follows the user's resizing; the allocation would add the decorations.
    platform::WindowSize size;
    // Fills both numbers in place; setWindowSize writes the same default size, so a size read here
    // can be given back later.
    m_window.get_default_size(size.width, size.height);
    return size;
}

void ConversationPanel::setWindowSize(platform::WindowSize size)
{
    m_window.set_default_size(size.width, size.height);
}

bool ConversationPanel::isVisible() const
{
    return m_window.get_visible();
}

void ConversationPanel::setHeader(const std::string& title, const platform::Image& icon)
{
    m_headerTitle.set_text(title);
    // The default circle covers both cases: no icon was given, or the icon gave no texture.
    if (auto texture = icon ? platform::textureForImage(icon) : nullptr) {
        m_headerIcon.set(texture);
    } else {
        m_headerIcon.set(defaultHeaderAvatarImage());
    }
}

void ConversationPanel::setReplyButtonVisible(bool visible)
{
    m_replyButton.set_visible(visible);
}

void ConversationPanel::reloadRows()
{
    // Only the count is fixed now; the function runs later, once for each cell the list wants. It
    // reads the mentions afresh, so call this again whenever their number or order changes.
    m_rows.replace(m_controller.mentions().size(), [this](size_t index) -> Gtk::Widget* {
        const auto& mentions = m_controller.mentions();
        // The controller's list may have become shorter since the count was taken, or hold an
        // empty entry; such a row gets no cell.
        if (index >= mentions.size() || !mentions[index]) {
            return nullptr;
        }
        const VLMention& mention = *mentions[index];
        auto* cell = Gtk::make_managed<VLConversationCellView>();
        cell->set_name(VLConversationCellView::kConversationIdentifier);
        cell->configureWithMention(mention,
                                   VLConversationController::formattedDateString(mention.date),
                                   rowAvatarTexture(m_controller.avatarImageForMention(mention)));
        return cell;
    });
}

void ConversationPanel::setRowAvatarImage(int64_t row, const platform::Image& image)
{
    // Only the image, and only of a row shown: making the row again would lay out its wrapped
    // texts once more, and a row out of sight takes its image when it is shown.
    if (auto* cell = dynamic_cast<VLConversationCellView*>(m_rows.shownRow(row))) {
        cell->avatarImageView().setImage(rowAvatarTexture(image));
    }
}

void ConversationPanel::setEmptyText(const std::string& title, const std::string& detail)
{
    m_rows.setPlaceholder(title, detail);
}

std::optional<int64_t> ConversationPanel::selectedRow() const
{
    return m_rows.selected();
}

void ConversationPanel::selectRow(std::optional<int64_t> row)
{
    m_rows.select(row);
}

bool ConversationPanel::isActionEnabled(const std::string& name) const
{
    return m_contextMenu.isActionEnabled(name);
}

bool ConversationPanel::popUpContextMenuAt(double x, double y)
{
    return m_contextMenu.popUpAt(x, y);
}

Glib::RefPtr<Gio::MenuModel> ConversationPanel::contextMenuModel() const
{
    // The part before the dot is the action group named in the constructor, and the part after it
    // must match a command there: "conversation.reply" runs "reply". An entry without a matching
    // command would stay disabled.
    auto menu = Gio::Menu::create();
    menu->append("Reply", "conversation.reply");
    auto links = Gio::Menu::create();
    // The title is asked for on each build, as it comes from the controller and is not fixed here.
    links->append(m_controller.openInBrowserTitle(), "conversation.open");
    links->append("Copy Link", "conversation.copyLink");
    links->append("Copy Username", "conversation.copyUsername");
    menu->append_section(links);
    return menu;
}

} // namespace vl::conversation
