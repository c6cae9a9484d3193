/*
 * Shows the feeds as rows built on demand from the controller's models, and turns keys, menu
 * choices and sheet buttons into calls on that controller. Reloading and revealing share one
 * pending scroll: reloadRows stores a position, selectRow stores a row, and scrollOnceLaidOut
 * applies one of them on the second frame tick. Alerts and the rename sheet need a parent window
 * and do nothing while the list is outside one. The rename sheet is built at first use and reused,
 * and stays up until closeRenameSheet is called.
 */
#include "settings/FeedsListWidget.h"

#include "platform/ApplicationWindows.h"
#include "platform/ImageTexture.h"
#include "platform/MessageAlert.h"
#include "settings/VLFeedsController.h"

#include <giomm/menu.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/shortcutcontroller.h>

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <utility>

namespace vl::settings {

namespace {

// The label is managed, so the box it is appended to owns it. One line with an ellipsis keeps a
// long title or address from making the row taller or forcing it wider.
Gtk::Label* makeLineLabel(const std::string& text, const char* cssClass)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_single_line_mode(true);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->add_css_class(cssClass);
    return label;
}

} // namespace

Glib::RefPtr<Gdk::Texture> defaultAvatarImage()
{
    // Made on the first call and kept for the life of the program, so rows without an icon share
    // one texture instead of drawing their own.
    static const Glib::RefPtr<Gdk::Texture> image =
        platform::filledRoundedSquareTexture(20, 4, 0.82);
    return image;
}

bool isDeleteFeedKeyPress(unsigned keyval, unsigned state)
{
    const bool deleteKey =
        keyval == GDK_KEY_BackSpace || keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete;
    // The mask leaves out the lock keys and mouse buttons that also arrive in the state:
    // Control+Delete still matches with Caps Lock on, while Control+Shift+Delete does not.
    const unsigned modifiers =
        GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    return deleteKey && (state & modifiers) == GDK_CONTROL_MASK;
}

// The action names here and the "feeds" group must agree with the names in contextMenuModel:
// "rename" is reached there as "feeds.rename". The lambdas read the selection when they are
// called, so a command acts on the row selected at that moment.
FeedsListWidget::FeedsListWidget(VLFeedsController& controller)
    : m_controller(controller),
      // The context menu's commands, enabled by the controller's rules each time it opens.
      m_contextMenu(
          m_rows, m_root, "feeds",
          {
              {"rename", [this] { m_controller.renameSelectedFeed(); },
               [this] {
                   return m_controller.canRenameSubscription(m_controller.selectedSubscription());
               }},
              {"delete", [this] { m_controller.deleteSelectedFeed(); },
               [this] {
                   return m_controller.canDeleteSubscription(m_controller.selectedSubscription());
               }},
              {"open", [this] { m_controller.openSelectedFeedInBrowser(); },
               [this] { return m_controller.canOpenSelectedFeedInBrowser(); }},
              {"copy", [this] { m_controller.copySelectedFeed(); },
               [this] { return m_controller.canCopySelectedFeed(); }},
          },
          [this] { return contextMenuModel(); })
{
    m_root.set_size_request(394, 300);
    m_root.set_vexpand(true);
    m_rows.view().add_css_class("vesket-feeds-list");
    m_rows.scroller().set_has_frame(true);
    m_root.set_child(m_rows.widget());

    m_emptyState.set_visible(false);
    m_emptyState.set_wrap(true);
    m_emptyState.set_justify(Gtk::Justification::CENTER);
    m_emptyState.set_halign(Gtk::Align::CENTER);
    m_emptyState.set_valign(Gtk::Align::CENTER);
    m_emptyState.set_margin_start(16);
    m_emptyState.set_margin_end(16);
    m_emptyState.add_css_class("dim-label");
    // The label lies over the list in the overlay; without this it would take clicks and scrolling
    // meant for the rows beneath it.
    m_emptyState.set_can_target(false);
    m_root.add_overlay(m_emptyState);

    auto keys = Gtk::EventControllerKey::create();
    // Capture runs before the list view and its rows see the key, so their own key bindings cannot
    // take it first.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            // True ends the key's handling here; false lets it go on to the list, which is how
            // arrows and the other unclaimed keys keep working.
            return handleKeyPress(keyval, static_cast<unsigned>(state));
        },
        false);
    m_rows.view().add_controller(keys);
}

FeedsListWidget::~FeedsListWidget()
{
    // Its answer would reach a list that is gone.
    if (m_alert) {
        m_alert->destroy();
    }
    // The tick callback holds this object, so a wait still pending must be taken off the view. The
    // id is zero when no wait runs.
    if (m_scrollTick != 0) {
        m_rows.view().remove_tick_callback(m_scrollTick);
    }
}

bool isContextMenuKeyPress(unsigned keyval, unsigned state)
{
    const unsigned modifiers =
        GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    // Menu must come with none of these modifiers and F10 with Shift alone, so Control+Menu and
    // Control+Shift+F10 both answer false.
    return (keyval == GDK_KEY_Menu && (state & modifiers) == 0) ||
           (keyval == GDK_KEY_F10 && (state & modifiers) == GDK_SHIFT_MASK);
}

// The answer says whether something happened, not just whether the key was recognised: when the
// controller declines the deletion or no menu opens, the result is false and the key travels on.
bool FeedsListWidget::handleKeyPress(unsigned keyval, unsigned state)
{
    if (isContextMenuKeyPress(keyval, state)) {
        return m_contextMenu.popUpAtSelectedRow();
    }
    return isDeleteFeedKeyPress(keyval, state) && m_controller.deleteSelectedFeed();
}

Gtk::Widget* FeedsListWidget::makeRowContent(int64_t row)
{
    // The model is read when the row is made, so a later change in the controller shows only after
    // one of the reloadRows calls.
    const FeedRowModel model = m_controller.rowModel(row);
    auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    // A width of -1 sets no minimum, so the list decides the width while the height is at least
    // kRowHeight.
    cell->set_size_request(-1, kRowHeight);
    cell->set_margin_start(10);
    cell->set_margin_end(10);
    auto* avatar = Gtk::make_managed<Gtk::Image>();
    avatar->set_pixel_size(20);
    avatar->set_valign(Gtk::Align::CENTER);
    avatar->set_overflow(Gtk::Overflow::HIDDEN);
    avatar->add_css_class("vesket-round-icon");
    // An empty image and one that gives no texture both end at the placeholder, so the titles
    // start at the same place in each row.
    if (auto texture = model.avatar ? platform::textureForImage(model.avatar) : nullptr) {
        avatar->set(texture);
    } else {
        avatar->set(defaultAvatarImage());
    }
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    texts->set_valign(Gtk::Align::CENTER);
    texts->set_hexpand(true);
    texts->append(*makeLineLabel(model.title, "heading"));
    texts->append(*makeLineLabel(model.siteText, "caption"));
    texts->append(*makeLineLabel(model.feedText, "caption"));
    // This and the next line find the labels by position: the last is the feed address, the one
    // after the first is the site. Changing the order of the appends above means changing these
    // too.
    texts->get_last_child()->add_css_class("dim-label");
    texts->get_first_child()->get_next_sibling()->add_css_class("dim-label");
    cell->append(*avatar);
    cell->append(*texts);
    return cell;
}

// Rebuilds the whole list with the controller's current row count; a negative count is taken as
// zero, because the conversion to an unsigned size would turn -1 into a huge number.
void FeedsListWidget::reloadRows()
{
    // Given new rows, the list may scroll back to its top; once they are measured it goes back
    // to where it was.
    if (!m_keptScroll) {
        // The position is stored only if none is waiting. With the list at 350, two reloads in a
        // row keep 350; reading again at the second could store the 0 that the first one left.
        m_keptScroll = m_rows.scroller().get_vadjustment()->get_value();
    }
    // The table keeps its selected row number across a reload, as long as the row exists.
    m_rows.replace(static_cast<std::size_t>(std::max<int64_t>(0, m_controller.numberOfRows())),
                   [this](std::size_t row) { return makeRowContent(static_cast<int64_t>(row)); });
    scrollOnceLaidOut();
}

void FeedsListWidget::reloadRows(const std::vector<int64_t>& rows)
{
    // Redraws just these rows; the scroll position is neither stored nor restored here.
    m_rows.remake(rows);
}

std::optional<int64_t> FeedsListWidget::selectedRow() const
{
    return m_rows.selected();
}

void FeedsListWidget::selectRow(std::optional<int64_t> row, bool scrollIntoView)
{
    m_rows.select(row);
    // The check asks the list what is selected after the call, so nothing is revealed when no row
    // ended up selected. Reading *row below relies on a cleared selection reporting none.
    if (scrollIntoView && m_rows.selected()) {
        m_rowToReveal = *row;
        // Scrolls at once for rows already laid out; the wait below repeats it once new rows have
        // their sizes.
        m_rows.scrollTo(*row);
        // A reload waiting to scroll back reveals the row after it.
        scrollOnceLaidOut();
    }
}

// Applies m_keptScroll or m_rowToReveal after layout. Callers set one of them first and may call
// again while a wait is running.
void FeedsListWidget::scrollOnceLaidOut()
{
    Gtk::ListView& view = m_rows.view();
    if (!view.get_mapped()) {
        // Not drawn: no frame comes to scroll in.
        m_keptScroll.reset();
        m_rowToReveal.reset();
        return;
    }
    // Rows made since an earlier wait began need their own layout first.
    m_scrollFrames = 0;
    // The running callback serves this request too. Because the counter went back to zero above,
    // it waits two more ticks from now instead of scrolling too early.
    if (m_scrollTick != 0) {
        return;
    }
    // The first tick raises the counter to 1 and returns true to be called again; the second
    // raises it to 2, scrolls and ends.
    m_scrollTick = view.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // A frame's tick comes before its layout: the rows have their sizes by the next.
        if (++m_scrollFrames < 2) {
            return true;
        }
        // A row to show wins over the place before a reload.
        const auto kept = std::exchange(m_keptScroll, std::nullopt);
        // Both values are emptied whichever is used, so a position passed over here cannot move
        // the list after some later request.
        if (auto row = std::exchange(m_rowToReveal, std::nullopt)) {
            m_rows.scrollTo(*row);
        } else if (kept) {
            m_rows.scroller().get_vadjustment()->set_value(*kept);
        }
        // Returning false removes the callback, so its id must be forgotten as well: otherwise the
        // next request would take a wait to be running and never scroll.
        m_scrollTick = 0;
        return false;
    });
}

void FeedsListWidget::setEmptyStateMessage(const std::string& text)
{
    m_emptyState.set_text(text);
    m_emptyState.set_visible(!text.empty());
}

Gtk::Window* FeedsListWidget::parentWindow() const
{
    // Null when the list is in no widget tree or its root is not a window; callers must check. The
    // cast is needed because the method is const but hands out a window that can be changed.
    return dynamic_cast<Gtk::Window*>(const_cast<Gtk::Overlay&>(m_root).get_root());
}

bool FeedsListWidget::isInWindow() const
{
    return parentWindow() != nullptr;
}

bool FeedsListWidget::focusTable()
{
    return m_rows.focusSelection();
}

bool FeedsListWidget::isActionEnabled(const std::string& name) const
{
    return m_contextMenu.isActionEnabled(name);
}

void FeedsListWidget::activateAction(const std::string& name)
{
    m_contextMenu.activateAction(name);
}

bool FeedsListWidget::popUpContextMenuAt(double x, double y)
{
    return m_contextMenu.popUpAt(x, y);
}

Glib::RefPtr<Gio::MenuModel> FeedsListWidget::contextMenuModel()
{
    if (!m_contextMenuModel) {
        // Built once: the open item keeps the browser's name of the first showing.
        auto menu = Gio::Menu::create();
        auto edit = Gio::Menu::create();
        edit->append("Rename...", "feeds.rename");
        edit->append("Delete", "feeds.delete");
        auto links = Gio::Menu::create();
        links->append(m_controller.openInBrowserTitle(), "feeds.open");
        links->append("Copy Feed", "feeds.copy");
        menu->append_section(edit);
        menu->append_section(links);
        m_contextMenuModel = menu;
    }
    return m_contextMenuModel;
}

void FeedsListWidget::presentAlert(const platform::AlertContent& content,
                                   std::function<void(const std::string& answer)> answered)
{
    auto* parent = parentWindow();
    // Without a parent nothing is shown and the answer function is not called.
    if (!parent) {
        return;
    }
    if (m_alert) {
        m_alert->destroy();
    }
    m_alert = platform::presentMessageAlert(
        parent, content, [this, answered = std::move(answered)](const std::string& answer) {
            // Cleared before the answer is passed on, so that an answer which presents another
            // alert does not destroy this one while its callback is still running.
            m_alert = nullptr;
            if (answered) {
                answered(answer);
            }
        });
}

void FeedsListWidget::presentRemovalConfirmation(const std::string& message,
                                                 std::function<void(bool unsubscribe)> answer)
{
    presentAlert({message,
                  "",
                  {{"cancel", "Cancel"},
                   {"unsubscribe", "Unsubscribe", platform::AlertAnswer::Look::Destructive}},
                  "unsubscribe",
                  "cancel"},
                 [answer = std::move(answer)](const std::string& chosen) {
                     // Any answer but "unsubscribe" counts as a no.
                     answer(chosen == "unsubscribe");
                 });
}

void FeedsListWidget::presentErrorAlert(const std::string& title, const std::string& message)
{
    // The empty function means nobody waits for the answer; presentAlert tests for it before
    // calling.
    presentAlert({title, message, {{"ok", "OK"}}, "ok", "ok"}, {});
}

// Later calls return at once, so the handlers are connected a single time and one click reports
// once.
void FeedsListWidget::setupRenameSheetIfNeeded()
{
    if (m_renameSheet) {
        return;
    }
    m_renameSheet = std::make_unique<Gtk::Window>();
    auto& sheet = *m_renameSheet;
    sheet.set_title("Rename Feed");
    // A title bar of its own with no window buttons: Cancel and Escape close the sheet.
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    header->set_show_title_buttons(false);
    sheet.set_titlebar(*header);
    sheet.set_resizable(false);
    sheet.set_deletable(false);
    sheet.set_hide_on_close(true);
    sheet.set_default_size(360, 126);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    content->set_margin_top(20);
    content->set_margin_start(20);
    content->set_margin_end(20);
    content->set_margin_bottom(16);
    auto* label = Gtk::make_managed<Gtk::Label>("Rename feed:");
    label->set_xalign(0);
    label->add_css_class("heading");
    m_renameEntry.set_size_request(-1, 24);
    // Return in the entry presses the window's default widget, which is set to the Rename button
    // below, so both take the same path.
    m_renameEntry.set_activates_default(true);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::END);
    buttons->set_margin_top(6);
    auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
    auto* rename = Gtk::make_managed<Gtk::Button>("Rename");
    rename->add_css_class("suggested-action");
    cancel->signal_clicked().connect([this] { m_controller.cancelRenameFeed(); });
    // The text is read at the click, so the controller gets what the user typed, not what the
    // sheet opened with.
    rename->signal_clicked().connect(
        [this] { m_controller.confirmRenameFeed(m_renameEntry.get_text()); });
    buttons->append(*cancel);
    buttons->append(*rename);
    content->append(*label);
    content->append(m_renameEntry);
    content->append(*buttons);
    sheet.set_child(*content);
    sheet.set_default_widget(*rename);

    // Escape cancels, as the sheet's Cancel button does.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            if (keyval == GDK_KEY_Escape &&
                (static_cast<unsigned>(state) & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK |
                                                 GDK_SUPER_MASK | GDK_META_MASK)) == 0) {
                m_controller.cancelRenameFeed();
                return true;
            }
            return false;
        },
        false);
    sheet.add_controller(keys);
    // Close Window and the desktop's close request cancel too.
    sheet.signal_close_request().connect(
        [this] {
            m_controller.cancelRenameFeed();
            // True stops the toolkit's own closing. The window survives for the next rename, and
            // hiding it is left to closeRenameSheet.
            return true;
        },
        false);
}

void FeedsListWidget::presentRenameSheet(const std::string& text)
{
    auto* parent = parentWindow();
    if (!parent) {
        return;
    }
    setupRenameSheetIfNeeded();
    // Modal for the settings window alone; one of the application's windows, so that Close
    // Window reaches it.
    platform::attachModal(*m_renameSheet, *parent);
    platform::addToApplication(*m_renameSheet);
    // The sheet is reused, so the text of the previous rename must be replaced each time.
    m_renameEntry.set_text(text);
    m_renameSheet->present();
    m_renameEntry.grab_focus();
    // An end of -1 means the end of the text: typing replaces the old name straight away.
    m_renameEntry.select_region(0, -1);
}

void FeedsListWidget::closeRenameSheet()
{
    // Does nothing when the sheet was never built or is already hidden, so it can be called more
    // than once.
    if (m_renameSheet && m_renameSheet->get_visible()) {
        m_renameSheet->set_visible(false);
    }
}

void FeedsListWidget::beep()
{
    m_root.error_bell();
}

} // namespace vl::settings
