/*
 * Draws the highlights window and passes the user's input to its controller, which holds the list
 * and makes the decisions. State comes back through the setters for header, busy mark, empty text
 * and selection, while reloadRows pulls the highlights from the controller and turns each into a
 * card. The window is hidden rather than destroyed on close, and its size is saved at that moment.
 * Alerts go through one slot, m_openDialog, so a second one is refused until the first is
 * answered.
 */
#include "highlights/HighlightsPanel.h"

#include "highlights/HighlightsRules.h"
#include "highlights/VLHighlightsController.h"
#include "platform/ApplicationWindows.h"
#include "platform/Assets.h"
#include "platform/ImageTexture.h"
#include "platform/UserSettings.h"

#include <giomm/menu.h>
#include <gtkmm/application.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/snapshot.h>
#include <pangomm/attrlist.h>

namespace vl::highlights {

namespace {

graphene_rect_t rect(double x, double y, double width, double height)
{
    return GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                              static_cast<float>(width), static_cast<float>(height));
}

// The corner radius is half the width, so square bounds give a circle: 20 by 20 gets a radius of
// 10. Each call needs one matching gtk_snapshot_pop from the caller.
void pushCircleClip(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const graphene_rect_t& bounds)
{
    GskRoundedRect rounded;
    gsk_rounded_rect_init_from_rect(&rounded, &bounds, bounds.size.width / 2);
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &rounded);
}

// The header strip's colour, also the ring and veil of the prepared icons.
Gdk::RGBA headerColor(bool dark)
{
    // The named palette colour wins. Without it a faint translucent white stands in on dark and a
    // faint black on light, so the strip still differs from what lies behind it.
    if (auto named = platform::Assets::color("color_palette_header_background", dark)) {
        return *named;
    }
    return dark ? Gdk::RGBA(1, 1, 1, 0.1) : Gdk::RGBA(0, 0, 0, 0.06);
}

// Pushes and pops its own clip, so it can be called inside other clips without upsetting their
// count.
void appendDefaultAvatar(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const graphene_rect_t& bounds)
{
    const Gdk::RGBA grey(0.78, 0.78, 0.78, 1);
    pushCircleClip(snapshot, bounds);
    gtk_snapshot_append_color(snapshot->gobj(), grey.gobj(), &bounds);
    gtk_snapshot_pop(snapshot->gobj());
}

// Primary and secondary text of a card: dark cards take a warm light text.
Pango::Attribute foreground(bool dark)
{
    // Pango channels run from 0 to 65535, so the dark colour is full red, about 0.95 green and
    // 0.65 blue.
    return dark ? Pango::Attribute::create_attr_foreground(65535, 62193, 42664)
                : Pango::Attribute::create_attr_foreground(0, 0, 0);
}

// Pango counts in bytes and leaves the end index out of the range, which matches std::string sizes
// even when the text has multi-byte characters.
void addRanged(Pango::AttrList& list, Pango::Attribute attribute, size_t start, size_t end)
{
    attribute.set_start_index(static_cast<unsigned>(start));
    attribute.set_end_index(static_cast<unsigned>(end));
    list.insert(attribute);
}

// Text and date share one label, told apart by attribute ranges alone. The widgets are managed, so
// the container that takes the card owns it.
Gtk::Widget* makeCell(const VLHighlight& highlight, bool dark)
{
    const std::string text = VLHighlightsController::shownCellText(highlight);
    const std::string date = VLHighlightsController::formattedDateString(highlight.updatedDate);
    std::string whole = text;
    Pango::AttrList attributes;
    addRanged(attributes, Pango::Attribute::create_attr_size_absolute(15 * PANGO_SCALE), 0,
              text.size());
    addRanged(attributes, foreground(dark), 0, text.size());
    if (!date.empty()) {
        whole += "\n" + date;
        // The date's range begins past the newline. A text of 5 bytes and a date of 6 make 12
        // bytes in all: the newline is byte 5, and the date runs from 6 up to 12.
        const size_t start = text.size() + 1;
        addRanged(attributes, Pango::Attribute::create_attr_size_absolute(14 * PANGO_SCALE), start,
                  whole.size());
        addRanged(attributes, foreground(dark), start, whole.size());
        // On dark cards the date is dimmed to about 0.72 opacity (47186 of 65535); on light ones
        // it stays opaque.
        addRanged(attributes, Pango::Attribute::create_attr_foreground_alpha(dark ? 47186 : 65535),
                  start, whole.size());
    }
    auto* label = Gtk::make_managed<Gtk::Label>(whole);
    label->set_attributes(attributes);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // The line limit works only on a label that both wraps and ellipsizes, so it depends on the
    // settings around it.
    label->set_lines(3);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_xalign(0);
    label->set_yalign(0);
    label->set_selectable(false);
    label->set_margin_top(8);
    label->set_margin_bottom(8);
    label->set_margin_start(10);
    label->set_margin_end(10);
    label->set_hexpand(true);
    label->set_name("VesketHighlightsCell");

    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    card->add_css_class("vesket-highlight-card");
    // A card inset 10 across and 2.5 down its 62-high row, rows 5 apart.
    card->set_size_request(-1, HighlightsPanel::kRowHeight - 5);
    card->set_margin_start(10);
    card->set_margin_end(10);
    card->set_margin_top(2);
    // Margins are whole pixels, so the 2.5 above and below is split into 2 and 3: 2 + 57 + 3 gives
    // the row's 62. The gap to the next row is added under that.
    card->set_margin_bottom(3 + HighlightsPanel::kRowSpacing);
    card->append(*label);
    return card;
}

} // namespace

SiteIconView::SiteIconView() : Glib::ObjectBase("VesketSiteIconView")
{
    // Clicks pass through the icon to whatever lies under it, and it stays invisible until setIcon
    // gives it something to show.
    set_can_target(false);
    set_visible(false);
}

void SiteIconView::setIcon(const SiteIcon& icon)
{
    // An equal icon costs no redraw. Visibility is set either way, as the view starts out hidden
    // whatever its first icon is.
    if (!(icon == m_icon)) {
        m_icon = icon;
        queue_draw();
    }
    set_visible(icon.kind != SiteIcon::Kind::Hidden);
}

Gtk::SizeRequestMode SiteIconView::get_request_mode_vfunc() const
{
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

// The size is a fixed square whatever the icon's state, and -1 tells GTK that there is no baseline
// to align to.
void SiteIconView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                 int& minimumBaseline, int& naturalBaseline) const
{
    minimum = natural = kSize;
    minimumBaseline = naturalBaseline = -1;
}

// Paints from the back: ring, picture, veil. Both early returns come before the first clip is
// pushed, so the two pops at the end balance on each path.
void SiteIconView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const graphene_rect_t whole = rect(0, 0, kSize, kSize);
    if (m_icon.kind == SiteIcon::Kind::Hidden) {
        return;
    }
    if (m_icon.kind == SiteIcon::Kind::PlainDefault) {
        appendDefaultAvatar(snapshot, whole);
        return;
    }
    // A ring of header colour around the site's picture, veiled by the fade.
    const Gdk::RGBA ring = headerColor(m_appearance && m_appearance->isDark());
    // Inset by 2 on each side, hence 4 off the width and height, which leaves a ring 2 wide.
    const graphene_rect_t inner = rect(2, 2, kSize - 4, kSize - 4);
    pushCircleClip(snapshot, whole);
    gtk_snapshot_append_color(snapshot->gobj(), ring.gobj(), &whole);
    pushCircleClip(snapshot, inner);
    // A missing picture and one that gives no texture end the same way, with the grey disc inside
    // the ring.
    auto texture = m_icon.image ? platform::textureForImage(m_icon.image) : nullptr;
    if (texture) {
        gtk_snapshot_append_texture(snapshot->gobj(), texture->gobj(), &inner);
    } else {
        appendDefaultAvatar(snapshot, inner);
    }
    // Fades above 1 count as 1, and 0 or less draws no veil. The fade replaces the ring colour's
    // own alpha instead of scaling it, so 0.4 covers the picture with the header colour at 0.4.
    const double fade = std::min(m_icon.fade, 1.0);
    if (fade > 0) {
        Gdk::RGBA veil = ring;
        veil.set_alpha(fade);
        gtk_snapshot_append_color(snapshot->gobj(), veil.gobj(), &inner);
    }
    gtk_snapshot_pop(snapshot->gobj());
    gtk_snapshot_pop(snapshot->gobj());
}

// The menu commands and signal handlers call the controller through a plain reference, so it has
// to outlive the panel.
HighlightsPanel::HighlightsPanel(VLHighlightsController& controller,
                                 std::shared_ptr<platform::UserSettings> settings,
                                 std::shared_ptr<platform::Appearance> appearance)
    : m_controller(controller), m_settings(std::move(settings)),
      m_appearance(platform::appearanceOrOwn(std::move(appearance))),
      // The context menu's commands, enabled by the controller's rules each time it opens.
      m_contextMenu(m_rows, m_window, "highlights",
                    {
                        {"newPost", [this] { m_controller.openPostWindowFromSelectedHighlight(); },
                         [this] { return m_controller.canCreatePostFromSelectedHighlight(); }},
                        {"delete", [this] { m_controller.promptToDeleteSelectedHighlight(); },
                         [this] { return m_controller.canDeleteSelectedHighlight(); }},
                        {"open", [this] { m_controller.openSelectedHighlightInBrowser(); },
                         [this] { return m_controller.canOpenSelectedHighlightInBrowser(); }},
                        {"copyLink", [this] { m_controller.copySelectedHighlightLink(); },
                         [this] { return m_controller.canCopySelectedHighlightLink(); }},
                        {"copyText", [this] { m_controller.copySelectedHighlight(); },
                         [this] { return m_controller.canCopySelectedHighlight(); }},
                    },
                    [this] { return contextMenuModel(); })
{
    m_window.set_title("Highlights");
    // The program's windows draw their own title bar.
    m_window.set_titlebar(*Gtk::make_managed<Gtk::HeaderBar>());
    m_window.set_size_request(kMinimumWidth, kMinimumHeight);
    // Closing only hides the window, so its widgets and the search text are still there when it is
    // presented again.
    m_window.set_hide_on_close(true);
    restoreFrame();
    // Connected to the hide signal so that the close button and hide() both save the size.
    m_window.signal_hide().connect([this] { saveFrame(); });
    // The cards and their rows are drawn by the program's stylesheet, whichever window is first.
    m_appearance->installStylesheet();
    m_window.add_css_class("vesket-highlights-window");

    m_header.set_size_request(-1, kHeaderHeight);
    m_header.add_css_class("vesket-highlights-header");
    // The icon views get a plain pointer, which stays good as long as the panel holds
    // m_appearance.
    m_entryIcon.setAppearance(m_appearance.get());
    // The third icon goes in first, so the first is drawn on top of the second and the second
    // on top of the third.
    for (size_t i = m_stackedIcons.size(); i-- > 0;) {
        m_stackedIcons[i].setAppearance(m_appearance.get());
        // Icons overlap in steps of 10: the first at 0, the second at 10, the third at 20.
        m_icons.put(m_stackedIcons[i], static_cast<double>(10 * i), 0);
    }
    // Put in last at the same place as the first stacked icon, so it would cover that one if both
    // were visible.
    m_icons.put(m_entryIcon, 0, 0);
    m_icons.set_valign(Gtk::Align::CENTER);
    m_icons.set_margin_start(10);
    m_icons.set_margin_end(8);
    m_headerTitle.set_single_line_mode(true);
    m_headerTitle.set_ellipsize(Pango::EllipsizeMode::END);
    m_headerTitle.set_hexpand(true);
    m_headerTitle.set_xalign(0);
    m_headerTitle.set_margin_end(8);
    m_headerTitle.add_css_class("vesket-highlights-title");
    // A property here: GTK 4.8's search entry has no setter of its own.
    g_object_set(m_searchField.gobj(), "placeholder-text", "Search all highlights", nullptr);
    m_searchField.set_size_request(170, -1);
    m_searchField.set_valign(Gtk::Align::CENTER);
    m_spinner.set_valign(Gtk::Align::CENTER);
    m_spinner.set_visible(false);
    m_spinner.set_margin_start(4);
    m_header.set_margin_end(10);
    m_header.append(m_icons);
    m_header.append(m_headerTitle);
    m_header.append(m_searchField);
    m_header.append(m_spinner);

    m_rows.view().add_css_class("vesket-highlights-table");
    m_rows.scroller().add_css_class("vesket-highlights-table");
    // No card is shorter than its row, so a frame makes only the cards the window shows.
    m_rows.setSmallestRowHeight(kRowHeight);
    m_content.append(m_header);
    m_content.append(m_rows.widget());
    m_window.set_child(m_content);

    // The connection is kept so that setSearchText can block it.
    m_searchChanged =
        m_searchField.signal_changed().connect([this] { m_controller.searchFieldTextDidChange(); });
    m_searchField.signal_activate().connect([this] { m_controller.searchFieldDidReturn(); });

    // Find in the panel focuses its search field.
    auto shortcuts = Gtk::ShortcutController::create();
    // Local scope limits the shortcut to key presses that reach this window.
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("<Control>f"),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            // Returning true ends the handling of the key here.
            m_controller.performFind();
            return true;
        })));
    m_window.add_controller(shortcuts);

    auto keys = Gtk::EventControllerKey::create();
    // The trailing false connects ahead of the signal's default handler, so the returned value can
    // stop the key from going further.
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            return listKeyPressed(keyval, static_cast<unsigned>(state));
        },
        false);
    m_rows.view().add_controller(keys);

    // Card and text colours are fixed values of one appearance.
    m_appearanceConnection = m_appearance->signalChanged().connect([this] {
        // Finished cards carry their colours as attributes and must be made again. The icons ask
        // for the appearance while drawing, so a redraw is enough for them.
        reloadRows();
        m_entryIcon.queue_draw();
        for (auto& icon : m_stackedIcons) {
            icon.queue_draw();
        }
    });
}

HighlightsPanel::~HighlightsPanel()
{
    // Its answer would reach a panel that is gone.
    if (m_openDialog) {
        m_openDialog->destroy();
    }
}

void HighlightsPanel::present()
{
    // A utility window stays above the window it belongs to.
    platform::ownByActiveWindow(m_window);
    platform::addToApplication(m_window);
    m_window.present();
}

// Starts from the built-in size and judges each saved side by itself: a width of 200000 falls back
// to kWidth, while a valid height beside it is kept.
void HighlightsPanel::restoreFrame()
{
    int width = kWidth;
    int height = kHeight;
    auto saved =
        m_settings ? m_settings->objectForKey(kFrameName) : std::optional<nlohmann::json>();
    if (saved && saved->is_object()) {
        auto readSide = [&](const char* key, int minimum, int& side) {
            auto it = saved->find(key);
            // A missing key, a string or a fraction leaves the default. The range is checked as
            // long long, before the cast to int could cut a huge number down to a plausible one.
            if (it != saved->end() && it->is_number_integer() && it->get<long long>() >= minimum &&
                it->get<long long>() <= 100000) {
                side = static_cast<int>(it->get<long long>());
            }
        };
        readSide("width", kMinimumWidth, width);
        readSide("height", kMinimumHeight, height);
    }
    // Where the window goes is the window manager's choice, so only the size is kept.
    m_window.set_default_size(width, height);
}

void HighlightsPanel::saveFrame() const
{
    int width = 0;
    int height = 0;
    // GTK 4 updates the default size as the user resizes, so it still tells the last size when the
    // window is being hidden.
    m_window.get_default_size(width, height);
    // A size below the minimum is not stored, so the earlier saved one stays.
    if (m_settings && width >= kMinimumWidth && height >= kMinimumHeight) {
        m_settings->setObject(kFrameName, {{"width", width}, {"height", height}});
    }
}

void HighlightsPanel::hide()
{
    m_window.set_visible(false);
}

bool HighlightsPanel::isVisible() const
{
    return m_window.get_visible();
}

std::string HighlightsPanel::searchText() const
{
    return m_searchField.get_text();
}

// Text set by the program must not look like typing: with the signal blocked, the controller's
// searchFieldTextDidChange is not called back.
void HighlightsPanel::setSearchText(const std::string& text)
{
    m_searchChanged.block();
    m_searchField.set_text(text);
    m_searchChanged.unblock();
}

void HighlightsPanel::focusSearchField()
{
    m_searchField.grab_focus();
    // An end of -1 selects up to the last character, so typing replaces the old search.
    m_searchField.select_region(0, -1);
}

// Uses the allocated width, which is 0 before the first layout; the result is then just the
// margins, 10 + 8 = 18. With icons 50 wide it is 68.
int HighlightsPanel::titleLeadingOffset() const
{
    return m_icons.get_margin_start() + m_icons.get_width() + m_icons.get_margin_end();
}

void HighlightsPanel::setHeader(const HighlightsHeader& header)
{
    m_headerTitle.set_text(header.title);
    m_headerTitle.set_visible(header.titleVisible);
    m_entryIcon.setIcon(header.entryIcon);
    for (size_t i = 0; i < m_stackedIcons.size(); ++i) {
        // The loop counts the panel's own icons, so the header has to bring at least as many.
        m_stackedIcons[i].setIcon(header.stackedIcons[i]);
    }
    // The title follows the last icon shown.
    const int after = header.titleAfterStackedIcon.value_or(0);
    // The value is the index of the last stacked icon shown, so 2 reserves kSize + 20, the right
    // edge of an icon placed at 20. Without a value, room for one icon is kept.
    m_icons.set_size_request(SiteIconView::kSize + 10 * after, SiteIconView::kSize);
}

void HighlightsPanel::setBusy(bool busy)
{
    m_spinner.set_visible(busy);
    m_spinner.set_spinning(busy);
}

void HighlightsPanel::reloadRows()
{
    // The callback reads the controller's list afresh on each call and gives null for an index
    // past its end, as the list may have shrunk since the count was taken.
    m_rows.replace(m_controller.highlights().size(), [this](size_t index) -> Gtk::Widget* {
        const auto& highlights = m_controller.highlights();
        return index < highlights.size() ? makeCell(highlights[index], m_appearance->isDark())
                                         : nullptr;
    });
}

void HighlightsPanel::setEmptyText(const std::string& title, const std::string& detail)
{
    m_rows.setPlaceholder(title, detail);
}

std::optional<int64_t> HighlightsPanel::selectedRow() const
{
    return m_rows.selected();
}

void HighlightsPanel::selectRow(std::optional<int64_t> row)
{
    m_rows.select(row);
}

bool HighlightsPanel::focusList()
{
    return m_rows.focusSelection();
}

bool HighlightsPanel::listKeyPressed(unsigned keyval, unsigned modifierState)
{
    // The controller is asked only for a delete shortcut. If it declines, false lets the key
    // travel on to other handlers.
    return isDeleteShortcut(keyval, modifierState) && m_controller.handleDeleteShortcut();
}

bool HighlightsPanel::isActionEnabled(const std::string& name) const
{
    return m_contextMenu.isActionEnabled(name);
}

void HighlightsPanel::activateAction(const std::string& name)
{
    m_contextMenu.activateAction(name);
}

bool HighlightsPanel::popUpContextMenuAt(double x, double y)
{
    return m_contextMenu.popUpAt(x, y);
}

// Each name joins the "highlights" group given to m_contextMenu in the constructor with a command
// listed there, and an item whose name matches none would stay disabled. The model is built afresh
// on each call, so the browser item's title is current.
Glib::RefPtr<Gio::MenuModel> HighlightsPanel::contextMenuModel() const
{
    auto menu = Gio::Menu::create();
    menu->append("New Post...", "highlights.newPost");
    auto deleting = Gio::Menu::create();
    deleting->append("Delete", "highlights.delete");
    menu->append_section(deleting);
    auto links = Gio::Menu::create();
    links->append(m_controller.openInBrowserTitle(), "highlights.open");
    links->append("Copy Link", "highlights.copyLink");
    links->append("Copy Text", "highlights.copyText");
    menu->append_section(links);
    return menu;
}

// False means that nothing was shown and that the callback will not run, so the caller must not
// wait for an answer.
bool HighlightsPanel::presentAlert(const platform::AlertContent& content,
                                   std::function<void(const std::string& answer)> answered)
{
    // One alert at a time: an open one is never dropped without its answer.
    if (!m_window.get_visible() || m_openDialog) {
        return false;
    }
    m_openDialog = platform::presentMessageAlert(
        &m_window, content, [this, answered = std::move(answered)](const std::string& answer) {
            // Cleared before the callback runs, so the answer may open another alert at once, such
            // as a warning after a confirmed action. Otherwise that one would be refused.
            m_openDialog = nullptr;
            if (answered) {
                answered(answer);
            }
        });
    return true;
}

bool HighlightsPanel::presentConfirmation(const std::string& message, const std::string& detail,
                                          const std::string& confirmLabel,
                                          std::function<void(bool confirmed)> answer)
{
    // The window confirms deletions only: the answer looks destructive.
    return presentAlert({message,
                         detail,
                         {{"cancel", "Cancel"},
                          {"confirm", confirmLabel, platform::AlertAnswer::Look::Destructive}},
                         "confirm",
                         "cancel"},
                        [answer = std::move(answer)](const std::string& chosen) {
                            if (answer) {
                                // Any answer other than "confirm" counts as a no, so nothing is
                                // deleted by default.
                                answer(chosen == "confirm");
                            }
                        });
}

bool HighlightsPanel::presentWarning(const std::string& message, const std::string& detail,
                                     std::function<void()> dismissed)
{
    // There is a single answer, so the callback drops its name and reports just that the alert is
    // over.
    return presentAlert({message, detail, {{"ok", "OK"}}, "ok", "ok"},
                        [dismissed = std::move(dismissed)](const std::string&) {
                            if (dismissed) {
                                dismissed();
                            }
                        });
}

} // namespace vl::highlights
