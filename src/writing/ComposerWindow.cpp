/*
 * Builds the composer's GTK window and works in two directions: calls from the controller change
 * its widgets, and signals of the widgets, the page and the window go out through the callbacks in
 * m_events, each tested first, so one that is not set is skipped. Child widgets belong to their
 * GTK parents and are kept as plain pointers, while the web view is owned here. The post title,
 * preview state, title visibility and the counter's excess are remembered, since menus, clicks,
 * animation frames and appearance changes need them later.
 */
#include "writing/ComposerWindow.h"

#include "platform/Appearance.h"
#include "platform/ApplicationWindows.h"
#include "platform/MessageAlert.h"
#include "platform/PopoverMenus.h"
#include "writing/EditorWebView.h"
#include "writing/TitleFieldSlide.h"
#include "writing/VLNewPostEditorBackgroundView.h"
#include "writing/VLNewPostHostnameHoverView.h"
#include "writing/VLNewPostSeparatorView.h"
#include "writing/VLPreviewButton.h"

#include <gdkmm/frameclock.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <giomm/themedicon.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/spinner.h>
#include <pangomm/attrlist.h>

#include <algorithm>
#include <cmath>

namespace vl::writing {

namespace {

constexpr double kTitleAnimationSeconds = 0.18;
constexpr const char* kWindowTitle = "New Post";
constexpr const char* kSaveChangesMessage = "Save changes to blog post before closing?";
constexpr const char* kSaveChangesInformation =
    "Saving will store the draft on Ostrel. You can use Ostrel to edit and publish the post.";
// While the post being edited has not loaded there is nothing a draft could safely replace.
constexpr const char* kSaveUnavailableInformation =
    "This post hasn't loaded from Ostrel, so it can't be saved as a draft. Cancel to keep "
    "the window and copy your text.";
constexpr const char* kSourceFailureMessage = "This post could not be loaded.";

// Two parabolas that meet in the middle: t of 0.25 gives 0.125, 0.5 gives 0.5 from either side,
// and 0.75 gives 0.875.
double easeInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

// The slide's curve: quick at first, settling at the end.
double easeOut(double t)
{
    // Half the time already covers 1 - 0.5 cubed, or 0.875 of the way.
    return 1 - std::pow(1 - t, 3);
}

// The count past the limit is drawn in the warning colour, in bold, over the thin rest.
Pango::AttrList counterAttributes(size_t overLength, const Gdk::RGBA& warning)
{
    Pango::AttrList attributes;
    auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::THIN);
    attributes.insert(weight);
    if (overLength > 0) {
        auto color = Pango::Attribute::create_attr_foreground(
            static_cast<guint16>(warning.get_red_u()), static_cast<guint16>(warning.get_green_u()),
            static_cast<guint16>(warning.get_blue_u()));
        // Pango's indexes count bytes and the end is exclusive. Digits are one byte each, so an
        // overLength of 3 on "312/300" marks just "312". The thin weight above has no indexes and
        // so spans the whole text.
        color.set_start_index(0);
        color.set_end_index(static_cast<unsigned>(overLength));
        attributes.insert(color);
        auto bold = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
        bold.set_start_index(0);
        bold.set_end_index(static_cast<unsigned>(overLength));
        attributes.insert(bold);
    }
    return attributes;
}

// True when the widget itself or one inside it holds the window's focus; a null widget or a window
// without focus gives false. It asks for the window's own focus widget, which GTK keeps even while
// another window is active.
bool hasFocusWithin(const Gtk::Window& window, Gtk::Widget* widget)
{
    const Gtk::Widget* focus = window.get_focus();
    return focus && widget && (focus == widget || focus->is_ancestor(*widget));
}

} // namespace

// The order of the steps matters: the header bar must exist before its Post button becomes the
// default widget, and the background view before the page's colour is asked of it. Both build on
// m_appearance, which the initializer list has set by then.
ComposerWindow::ComposerWindow(std::shared_ptr<platform::Workspace> workspace,
                               std::shared_ptr<platform::Appearance> appearance)
    : m_appearance(platform::appearanceOrOwn(std::move(appearance)))
{
    m_window.set_title(kWindowTitle);
    m_window.set_size_request(kMinimumWidth, kMinimumHeight);
    // The desktop's close hides the window instead of destroying it, so it ends in the same hide
    // signal as close() and the window can be shown again.
    m_window.set_hide_on_close(true);
    m_window.add_css_class("vesket-composer");
    buildHeaderBar();

    m_editorBackgroundView =
        Gtk::make_managed<VLNewPostEditorBackgroundView>(Gtk::Orientation::VERTICAL, *m_appearance);

    // The title field slides in above the editor; its area is 44 points when shown.
    auto* titleArea = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    m_titleField = Gtk::make_managed<Gtk::Entry>();
    m_titleField->set_placeholder_text("Title");
    m_titleField->set_has_frame(false);
    m_titleField->add_css_class("vesket-composer-title");
    m_titleField->set_margin_top(11);
    m_titleField->set_margin_start(18);
    m_titleField->set_margin_end(18);
    m_titleField->set_size_request(-1, 24);
    m_titleField->set_opacity(0);
    m_titleSeparatorView = Gtk::make_managed<VLNewPostSeparatorView>(*m_appearance);
    m_titleSeparatorView->set_margin_top(8);
    m_titleSeparatorView->set_opacity(0);
    titleArea->append(*m_titleField);
    titleArea->append(*m_titleSeparatorView);
    m_titleSlide = Gtk::make_managed<TitleFieldSlide>(*titleArea);
    m_titleSlide->set_visible(false);
    m_titleField->signal_changed().connect([this] {
        if (m_events.titleChanged) {
            m_events.titleChanged();
        }
    });

    m_webView = std::make_unique<EditorWebView>(std::move(workspace));
    m_webView->setMessageHandler([this](const nlohmann::json& body) {
        if (m_events.editorMessage) {
            m_events.editorMessage(body);
        }
    });
    m_webView->setLoadFinishedHandler([this] {
        if (m_events.editorLoaded) {
            m_events.editorLoaded();
        }
    });
    m_webView->setProcessEndedHandler([this] {
        if (m_events.editorProcessEnded) {
            m_events.editorProcessEnded();
        }
    });
    Gtk::Widget& web = m_webView->widget();
    web.set_vexpand(true);
    web.set_hexpand(true);
    web.set_visible(false);
    m_webView->setBackgroundColor(
        *VLNewPostEditorBackgroundView::backgroundColor(*m_editorBackgroundView, false).gobj());

    // The order of appending is the order on screen from top to bottom: both notices, the title
    // slide, the page, the bottom bar.
    m_editorBackgroundView->append(*buildSourceFailureBar());
    m_editorBackgroundView->append(*buildPostFailureBar());
    m_editorBackgroundView->append(*m_titleSlide);
    m_editorBackgroundView->append(web);
    m_editorBackgroundView->append(*buildBottomBar());
    m_window.set_child(*m_editorBackgroundView);
    m_window.set_default_widget(*m_postButton);

    // GTK 4 keeps the default size in step with the user's resizing, so these two properties tell
    // of it. Width and height notify separately: a change of both can report twice, and
    // setWindowSize reports as well.
    auto resized = [this] {
        if (m_events.resized) {
            platform::WindowSize size;
            m_window.get_default_size(size.width, size.height);
            m_events.resized(size);
        }
    };
    m_window.property_default_width().signal_changed().connect(resized);
    m_window.property_default_height().signal_changed().connect(resized);
    m_window.signal_hide().connect([this] {
        // A hidden composer must not keep the program running once the other windows are gone.
        if (auto app = m_window.get_application()) {
            app->remove_window(m_window);
        }
        if (m_events.hidden) {
            m_events.hidden();
        }
    });
    // Returning true keeps the window: the prompt, or a request that must finish first.
    m_window.signal_close_request().connect(
        [this] { return m_events.shouldClose && !m_events.shouldClose(); }, false);

    auto keys = Gtk::EventControllerKey::create();
    // Before the editor or the title field see it.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Connected ahead of the default handler. A true result ends the key's way, so neither the
    // editor nor the title field gets it.
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            return handleKeyPress(keyval, static_cast<GdkModifierType>(state));
        },
        false);
    m_window.add_controller(keys);

    auto actions = Gio::SimpleActionGroup::create();
    // The menu's Post, as Ctrl+Return: nothing while Post is disabled.
    actions->add_action("post", [this] {
        if (m_postButton->get_sensitive() && m_events.post) {
            m_events.post();
        }
    });
    // The type must match the target that showDestinationsMenu gives its items, an int32 index;
    // with another type GTK would not activate the action.
    actions->add_action_with_parameter(
        "destination", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& value) {
            if (m_events.chooseDestination) {
                m_events.chooseDestination(
                    Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get());
            }
        });
    m_window.insert_action_group("composer", actions);
}

ComposerWindow::~ComposerWindow()
{
    // The tick callback and the web view's handlers capture this, so both are stopped before the
    // rest is taken down.
    if (m_titleTick != 0) {
        m_titleSlide->remove_tick_callback(m_titleTick);
    }
    m_webView->tearDown();
    // Nothing is reported while the window goes.
    m_events = {};
    if (m_saveChangesAlert) {
        m_saveChangesAlert->destroy();
    }
    // Hiding a visible window still runs the hide handler, which takes it out of the application;
    // with m_events already emptied, hidden is not reported.
    m_window.set_visible(false);
}

// Can be called again after a close: hiding took the window out of the application, so it is added
// back here, while a window that is still a member is just presented.
void ComposerWindow::show()
{
    // Placed over the window it was opened from.
    platform::ownByActiveWindow(m_window);
    if (auto app = Gtk::Application::get_default()) {
        if (auto application = std::dynamic_pointer_cast<Gtk::Application>(app);
            application && !m_window.get_application()) {
            application->add_window(m_window);
        }
    }
    m_window.present();
}

// Hiding does not go through the close request, so shouldClose is not asked; hidden is still
// reported.
void ComposerWindow::close()
{
    // The pointer is cleared before the alert is destroyed, so code that runs meanwhile finds no
    // open prompt.
    if (auto* alert = std::exchange(m_saveChangesAlert, nullptr)) {
        alert->destroy();
    }
    if (m_window.get_visible()) {
        m_window.set_visible(false);
    }
}

void ComposerWindow::setWindowSize(platform::WindowSize size)
{
    // The window manager places the window; only its size is remembered.
    m_window.set_default_size(size.width, size.height);
}

void ComposerWindow::setDocumentEdited(bool edited)
{
    m_window.set_title(edited ? std::string("*") + kWindowTitle : kWindowTitle);
}

// Builds a fresh menu on each call, since the Post item takes its label from m_postTitle at that
// moment. The accel attribute is what the menu displays beside an item; Ctrl+Return itself is
// caught in handleKeyPress.
Glib::RefPtr<Gio::MenuModel> ComposerWindow::headerMenu()
{
    // The application's Preview and Show Title Field answer the key composer, which this
    // window is while its own menu is open; Post is the window's own.
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    auto add = [&section](const char* label, const char* action, const char* accel) {
        auto item = Gio::MenuItem::create(label, action);
        item->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(accel));
        section->append_item(item);
    };
    add("Show _Title Field", "app.toggleTitleField", kToggleTitleFieldAccel);
    add("_Preview", "app.preview", kPreviewAccel);
    menu->append_section(section);
    auto post = Gio::Menu::create();
    auto item = Gio::MenuItem::create(m_postTitle, "composer.post");
    item->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(kPostAccel));
    post->append_item(item);
    menu->append_section(post);
    return menu;
}

void ComposerWindow::buildHeaderBar()
{
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    m_menuButton = Gtk::make_managed<Gtk::MenuButton>();
    m_menuButton->set_icon_name("open-menu-symbolic");
    m_menuButton->set_tooltip_text("Post Menu");
    header->pack_end(*m_menuButton);
    m_postButton = Gtk::make_managed<Gtk::Button>();
    m_postButton->add_css_class("suggested-action");
    m_postButton->set_size_request(65, -1);
    m_postButton->signal_clicked().connect([this] {
        if (m_events.post) {
            m_events.post();
        }
    });
    m_previewButton = Gtk::make_managed<VLPreviewButton>(*m_appearance);
    m_previewButton->set_tooltip_text("Preview");
    m_previewButton->set_size_request(70, -1);
    m_previewButton->signal_clicked().connect([this] {
        // The button shows the composer's state, not its own: the preview decides.
        m_previewButton->setState(m_isPreviewOn);
        if (m_events.preview) {
            m_events.preview();
        }
    });
    m_progressIndicator = Gtk::make_managed<Gtk::Spinner>();
    m_progressIndicator->set_size_request(16, 16);
    m_progressIndicator->set_visible(false);
    header->pack_end(*m_postButton);
    header->pack_end(*m_previewButton);
    header->pack_end(*m_progressIndicator);
    m_window.set_titlebar(*header);
    // Comes last because it writes to both the Post button and the menu button. Until told
    // otherwise, the window is one for a new post.
    setPostTitle(postButtonTitle(false));
}

void ComposerWindow::setPostTitle(const std::string& title)
{
    m_postTitle = title;
    m_postButton->set_label(title);
    m_postButton->set_tooltip_text(title);
    // The menu's Post item reads as the button does.
    m_menuButton->set_menu_model(headerMenu());
    // Setting a menu model gives the button a new popover, so the focus handling has to be
    // attached again after each change of title.
    if (auto* popover = m_menuButton->get_popover()) {
        platform::returnFocusOnClose(*popover);
    }
}

// The button's sensitivity is the record of whether posting is allowed: the menu's action and
// handleKeyPress both read it, so disabling the button stops all three ways to post.
void ComposerWindow::setPostEnabled(bool enabled)
{
    m_postButton->set_sensitive(enabled);
}

void ComposerWindow::setSpinnerRunning(bool running)
{
    m_progressIndicator->set_visible(running);
    m_progressIndicator->set_spinning(running);
}

// The click handler puts the button back to the state kept here before it reports the click, so a
// preview that is refused or still loading does not leave the button looking switched.
void ComposerWindow::setPreviewButton(bool on, bool enabled)
{
    m_isPreviewOn = on;
    m_previewButton->setState(on);
    m_previewButton->set_sensitive(enabled);
}

// The window's background, the bottom bar and the page have to change together, or one area would
// keep the other colour. The page's colour is read from a temporary that lives until the call
// ends, so it is passed on in the same expression.
void ComposerWindow::setUsesPreviewBackground(bool enabled)
{
    m_editorBackgroundView->setUsesPreviewBackground(enabled);
    m_bottomBackgroundView->setUsesPreviewBackground(enabled);
    m_webView->setBackgroundColor(
        *VLNewPostEditorBackgroundView::backgroundColor(*m_editorBackgroundView, enabled).gobj());
}

Gtk::Widget* ComposerWindow::buildBottomBar()
{
    m_bottomBackgroundView = Gtk::make_managed<VLNewPostEditorBackgroundView>(
        Gtk::Orientation::HORIZONTAL, *m_appearance);
    m_bottomBackgroundView->set_size_request(-1, 44);
    auto* bar = Gtk::make_managed<Gtk::CenterBox>();
    bar->set_hexpand(true);
    m_hostnameView = Gtk::make_managed<VLNewPostHostnameHoverView>();
    m_hostnameView->set_valign(Gtk::Align::CENTER);
    m_hostnameView->set_margin_start(20);
    m_hostnameView->set_margin_end(16);
    m_blogHostnameField = Gtk::make_managed<Gtk::Label>();
    m_blogHostnameField->add_css_class("dim-label");
    m_blogHostnameField->set_justify(Gtk::Justification::CENTER);
    m_blogHostnameField->set_ellipsize(Pango::EllipsizeMode::END);
    m_chevron = Gtk::make_managed<Gtk::Image>();
    m_chevron->set_from_icon_name("pan-down-symbolic");
    m_chevron->set_pixel_size(10);
    m_chevron->add_css_class("dim-label");
    m_chevron->set_visible(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(m_chevron->gobj()),
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "Show blogs", -1);
    m_hostnameView->append(*m_blogHostnameField);
    m_hostnameView->append(*m_chevron);
    // The pointer alone does not bring up the chevron: the menu must be enabled too. A click is
    // reported either way, so whoever handles showDestinations has to decide whether there is a
    // menu to show.
    m_hostnameView->setHoverChangedHandler(
        [this](bool inside) { m_chevron->set_visible(inside && m_isDestinationsMenuEnabled); });
    m_hostnameView->setClickHandler([this](VLNewPostHostnameHoverView&) {
        if (m_events.showDestinations) {
            m_events.showDestinations();
        }
    });
    // Written out to match a count of 0 against kCharacterLimit until the first setCharacterCount;
    // a change of that limit has to be made here too.
    m_characterCountField = Gtk::make_managed<Gtk::Label>("0/300");
    m_characterCountField->add_css_class("dim-label");
    m_characterCountField->set_xalign(1);
    m_characterCountField->set_size_request(76, -1);
    m_characterCountField->set_margin_end(19);
    m_characterCountField->set_valign(Gtk::Align::CENTER);
    applyCounterStyle();
    // The warning colour is the appearance's own.
    m_appearanceConnection = m_appearance->signalChanged().connect([this] { applyCounterStyle(); });
    bar->set_center_widget(*m_hostnameView);
    bar->set_end_widget(*m_characterCountField);
    m_bottomBackgroundView->append(*bar);
    return m_bottomBackgroundView;
}

Gtk::Widget* ComposerWindow::buildSourceFailureBar()
{
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    bar->add_css_class("vesket-composer-load-failure");
    bar->set_margin_start(18);
    bar->set_margin_end(18);
    bar->set_margin_top(8);
    bar->set_margin_bottom(8);
    auto* label = Gtk::make_managed<Gtk::Label>(kSourceFailureMessage);
    label->set_hexpand(true);
    label->set_xalign(0);
    m_sourceRetryButton = Gtk::make_managed<Gtk::Button>("Try Again");
    m_sourceRetryButton->signal_clicked().connect([this] {
        if (m_events.retrySource) {
            m_events.retrySource();
        }
    });
    bar->append(*label);
    bar->append(*m_sourceRetryButton);
    bar->set_visible(false);
    m_sourceFailureBar = bar;
    return bar;
}

Gtk::Widget* ComposerWindow::buildPostFailureBar()
{
    m_postFailureLabel = Gtk::make_managed<Gtk::Label>();
    m_postFailureLabel->add_css_class("vesket-composer-post-failure");
    m_postFailureLabel->add_css_class("error");
    m_postFailureLabel->set_wrap(true);
    // Breaks inside a word that is too long for one line, such as a web address in an error text,
    // so the label does not force the window wider.
    m_postFailureLabel->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    m_postFailureLabel->set_xalign(0);
    m_postFailureLabel->set_selectable(true);
    m_postFailureLabel->set_margin_start(18);
    m_postFailureLabel->set_margin_end(18);
    m_postFailureLabel->set_margin_top(8);
    m_postFailureLabel->set_margin_bottom(8);
    m_postFailureLabel->set_visible(false);
    return m_postFailureLabel;
}

std::string ComposerWindow::titleText() const
{
    return m_titleField->get_text();
}

void ComposerWindow::setTitleText(const std::string& text)
{
    // Setting the text fires the entry's changed signal, so titleChanged can run before this
    // returns; a handler that sets the title again would be entered anew.
    m_titleField->set_text(text);
}

void ComposerWindow::setTitleFieldVisible(bool visible, bool animated)
{
    // Set first, because the last animation frame reads it to decide whether the slide stays
    // visible.
    m_isTitleFieldVisible = visible;
    if (visible) {
        // Shown at once, so the field can take the keys before the slide's first frame.
        m_titleSlide->set_visible(true);
    }
    const double target = visible ? 1.0 : 0.0;
    // An unmapped window gets no frames, so an animation would not advance; the end state is set
    // directly instead.
    if (animated && m_window.get_mapped()) {
        animateTitleField(target);
        return;
    }
    // A slide still running would overwrite the values set below at its next frame.
    if (m_titleTick != 0) {
        m_titleSlide->remove_tick_callback(m_titleTick);
        m_titleTick = 0;
    }
    m_titleSlide->setFraction(target);
    m_titleField->set_opacity(target);
    m_titleSeparatorView->set_opacity(target);
    m_titleSlide->set_visible(visible);
    keepFocusOutOfHiddenTitleField();
}

void ComposerWindow::keepFocusOutOfHiddenTitleField()
{
    if (m_isTitleFieldVisible || !m_window.get_mapped()) {
        return;
    }
    // Hidden with the focus in it, GTK leaves the focus on no widget that takes keys, and
    // typing goes nowhere. Hidden from the header bar's menu, the focus is on the menu's button
    // once the menu closes, where typing goes nowhere either.
    const Gtk::Widget* focus = m_window.get_focus();
    // Focus that sits elsewhere on a focusable widget, such as in the editor, is left where it is.
    if (!focus || !focus->get_focusable() || hasFocusWithin(m_window, m_titleSlide) ||
        hasFocusWithin(m_window, m_menuButton)) {
        focusEditor();
    }
}

void ComposerWindow::animateTitleField(double target)
{
    if (m_titleTick != 0) {
        m_titleSlide->remove_tick_callback(m_titleTick);
    }
    // Starting from the current values rather than from 0 or 1 lets a slide be reversed halfway
    // without a jump.
    const double startOpacity = m_titleField->get_opacity();
    const double startFraction = m_titleSlide->fraction();
    // Zero means that no frame has come yet. Time counts from the first frame, so a delay before
    // it does not cut the animation short.
    gint64 began = 0;
    m_titleTick =
        m_titleSlide->add_tick_callback([this, startOpacity, startFraction, target, began](
                                            const Glib::RefPtr<Gdk::FrameClock>& clock) mutable {
            if (began == 0) {
                began = clock->get_frame_time();
            }
            // Frame times are in microseconds. After 90000 of them t is 0.09 / 0.18, or 0.5: a
            // field being shown from nothing is then at opacity 0.5 and slide fraction 0.875. The
            // clamp makes a late last frame land on the target instead of past it.
            double t = std::clamp((clock->get_frame_time() - began) / 1e6 / kTitleAnimationSeconds,
                                  0.0, 1.0);
            double opacity = startOpacity + (target - startOpacity) * easeInOut(t);
            m_titleField->set_opacity(opacity);
            m_titleSeparatorView->set_opacity(opacity);
            m_titleSlide->setFraction(startFraction + (target - startFraction) * easeOut(t));
            if (t < 1.0) {
                return true;
            }
            // Returning false removes the callback, so its id is forgotten first; otherwise the
            // destructor or the next slide would remove it a second time.
            m_titleTick = 0;
            m_titleSlide->set_visible(m_isTitleFieldVisible);
            keepFocusOutOfHiddenTitleField();
            return false;
        });
}

void ComposerWindow::focusTitleField()
{
    // The slide must be visible by now, since GTK gives no focus to a hidden widget;
    // setTitleFieldVisible(true) sees to that even when it animates.
    m_titleField->grab_focus();
}

bool ComposerWindow::isTitleFieldFocused() const
{
    // GTK keeps the focus on the entry's inner text widget, not on the entry itself.
    return hasFocusWithin(m_window, m_titleField);
}

bool ComposerWindow::isEditorFocused() const
{
    return hasFocusWithin(m_window, &m_webView->widget());
}

void ComposerWindow::setBlogName(const std::string& name)
{
    m_blogHostnameField->set_text(name);
}

void ComposerWindow::showDestinationsMenu(const std::vector<std::pair<std::string, bool>>& titles)
{
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (size_t index = 0; index < titles.size(); ++index) {
        auto item = Gio::MenuItem::create(titles[index].first, "");
        // The position in titles is the item's target and comes back through chooseDestination, so
        // the caller has to keep its list in the same order for as long as the menu can be
        // answered.
        item->set_action_and_target("composer.destination",
                                    Glib::Variant<int>::create(static_cast<int>(index)));
        if (titles[index].second) {
            // No stateful action here: the current blog is marked with a check icon.
            item->set_icon(Gio::ThemedIcon::create("object-select-symbolic"));
        }
        section->append_item(item);
    }
    menu->append_section("Blogs", section);
    auto* popover = Gtk::make_managed<Gtk::PopoverMenu>();
    popover->set_parent(*m_hostnameView);
    popover->set_has_arrow(false);
    // The popover was parented by hand and has to be unparented by hand. That can free it, so it
    // waits for an idle turn, after the signal has finished running on it.
    popover->signal_closed().connect([this, popover] {
        m_destinationMenuDisposal = glib::idle([popover] {
            popover->unparent();
            return false;
        });
    });
    platform::popUpMenu(*popover, menu, std::nullopt, m_destinationMenuOpening);
}

Gdk::RGBA ComposerWindow::characterCountWarningColor() const
{
    return m_appearance->color("color_chars_remaining").value_or(Gdk::RGBA(0.84, 0.0, 0.08, 1.0));
}

void ComposerWindow::setCharacterCount(const std::string& text, size_t overLength)
{
    m_characterCountField->set_text(text);
    // Kept so that a change of appearance can restyle the counter without a new count. The excess
    // is measured from the start of the text, so the text must begin with the digits to be marked.
    m_counterOverLength = overLength;
    applyCounterStyle();
}

void ComposerWindow::applyCounterStyle()
{
    // Dimmed, the warning colour would fade to a pale tint: over the limit the counter is
    // drawn at full strength.
    if (m_counterOverLength > 0) {
        m_characterCountField->remove_css_class("dim-label");
    } else {
        m_characterCountField->add_css_class("dim-label");
    }
    // The list is built anew each time, so the colour and bold of an earlier excess do not survive
    // a return below the limit.
    auto attributes = counterAttributes(m_counterOverLength, characterCountWarningColor());
    m_characterCountField->set_attributes(attributes);
}

bool ComposerWindow::isCharacterCountDimmed() const
{
    return m_characterCountField->has_css_class("dim-label");
}

void ComposerWindow::setCharacterCountVisible(bool visible)
{
    m_characterCountField->set_visible(visible);
}

void ComposerWindow::setSourceFailureShown(bool shown)
{
    m_sourceFailureBar->set_visible(shown);
}

void ComposerWindow::setSourceRetryEnabled(bool enabled)
{
    m_sourceRetryButton->set_sensitive(enabled);
    m_sourceRetryButton->set_tooltip_text(
        enabled ? "" : "Loading the post again would replace what you typed.");
}

void ComposerWindow::setPostFailureText(const std::string& text)
{
    // Plain text: the service's words are never markup.
    m_postFailureLabel->set_text(text);
    m_postFailureLabel->set_visible(!text.empty());
}

bool ComposerWindow::askToSave(bool canSaveDraft, std::function<void(CloseChoice choice)> answer)
{
    if (m_saveChangesAlert) {
        return false;
    }
    // The ids tie the buttons to the branches below. Where no draft can be saved, Save is disabled
    // and the default answer moves to Cancel, so the default is not a button that cannot be used.
    const platform::AlertContent content{
        kSaveChangesMessage,
        canSaveDraft ? kSaveChangesInformation : kSaveUnavailableInformation,
        {{"cancel", "Cancel"},
         {"discard", "Don't Save", platform::AlertAnswer::Look::Destructive},
         {"save", "Save", platform::AlertAnswer::Look::Suggested, canSaveDraft}},
        canSaveDraft ? "save" : "cancel",
        // Escape and the alert's own close keep the composer.
        "cancel"};
    m_saveChangesAlert = platform::presentMessageAlert(
        &m_window, content, [this, answer = std::move(answer)](const std::string& chosen) {
            // Cleared before answering, because an answer may close the window or ask again:
            // close() would otherwise destroy an alert that is already finished, and askToSave
            // would refuse a new one.
            m_saveChangesAlert = nullptr;
            if (chosen == "save") {
                answer(CloseChoice::Save);
            } else if (chosen == "discard") {
                answer(CloseChoice::DontSave);
            } else {
                // An id other than the two above counts as Cancel, the outcome that keeps the
                // text.
                answer(CloseChoice::Cancel);
            }
        });
    return true;
}

bool ComposerWindow::loadEditor()
{
    return m_webView->loadEditor();
}

void ComposerWindow::evaluateEditorScript(const std::string& script,
                                          EditorScriptCompletion completion)
{
    m_webView->evaluateScript(script, std::move(completion));
}

void ComposerWindow::setEditorVisible(bool visible)
{
    m_webView->widget().set_visible(visible);
}

bool ComposerWindow::focusEditor()
{
    return m_webView->grabFocus();
}

bool ComposerWindow::handleKeyPress(guint keyval, GdkModifierType state)
{
    if (!isPostKeyPress(keyval, state)) {
        return false;
    }
    if (m_postButton->get_sensitive()) {
        // Activating the button leads to its clicked handler, so the key and the pointer post by
        // the same path.
        m_postButton->activate();
    }
    // The post key is taken even while Post is disabled, so it does not reach the editor as a line
    // break.
    return true;
}

} // namespace vl::writing
