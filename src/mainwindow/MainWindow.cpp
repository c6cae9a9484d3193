#include "mainwindow/MainWindow.h"

#include "mainwindow/VLMainController.h"
#include "platform/ApplicationWindows.h"
#include "platform/MessageAlert.h"
#include "timeline/KeyModifiers.h"
#include "timeline/SidebarPaneView.h"

#include <glibmm/variant.h>
#include <gtkmm/eventcontrollerkey.h>

#include <algorithm>
#include <utility>

namespace vl::mainwindow {

namespace {

std::optional<int> taggedParameter(const Glib::VariantBase& parameter)
{
    if (!parameter || !parameter.is_of_type(Glib::VARIANT_TYPE_INT32)) {
        return std::nullopt;
    }
    return Glib::VariantBase::cast_dynamic<Glib::Variant<gint32>>(parameter).get();
}

} // namespace

EmptyStateView::EmptyStateView(const char* iconName) : Gtk::Box(Gtk::Orientation::VERTICAL, 12)
{
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_margin(24);
    // Clicks and scrolling belong to the pane underneath.
    set_can_target(false);
    add_css_class("dim-label");
    m_icon.set_from_icon_name(iconName);
    m_icon.set_pixel_size(64);
    m_title.add_css_class("title-2");
    m_title.set_wrap(true);
    m_title.set_justify(Gtk::Justification::CENTER);
    m_detail.set_wrap(true);
    m_detail.set_justify(Gtk::Justification::CENTER);
    m_detail.set_max_width_chars(32);
    append(m_icon);
    append(m_title);
    append(m_detail);
    set_visible(false);
}

void EmptyStateView::setColors(const std::string& text, const std::string& detail)
{
    if (text == m_textColor && detail == m_detailColor) {
        return;
    }
    m_textColor = text;
    m_detailColor = detail;
    // The colours are the pane's own, chosen to read on its background: the toolkit's
    // dimming would take from their contrast.
    remove_css_class("dim-label");
    const auto paint = [](Gtk::Widget& widget, Glib::RefPtr<Gtk::CssProvider>& provider,
                          const std::string& color) {
        if (!provider) {
            provider = Gtk::CssProvider::create();
            widget.get_style_context()->add_provider(provider,
                                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        provider->load_from_data("* { color: " + color + "; }");
    };
    paint(m_icon, m_iconColors, text);
    paint(m_title, m_titleColors, text);
    paint(m_detail, m_detailColors, detail);
}

void EmptyStateView::show(const std::optional<Placeholder>& placeholder)
{
    set_visible(placeholder.has_value());
    if (placeholder) {
        m_title.set_text(placeholder->title);
        m_detail.set_text(placeholder->detail);
    }
}

ErrorBannerView::ErrorBannerView() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12)
{
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
    set_can_target(false);
    add_css_class("app-notification");
    m_icon.set_from_icon_name("network-error-symbolic");
    m_icon.set_valign(Gtk::Align::CENTER);
    m_title.add_css_class("heading");
    for (Gtk::Label* label : {&m_title, &m_detail}) {
        label->set_xalign(0);
        label->set_wrap(true);
        // The banner's width comes from the column; the texts wrap within it.
        label->set_max_width_chars(1);
        m_texts.append(*label);
    }
    m_texts.set_hexpand(true);
    append(m_icon);
    append(m_texts);
    set_visible(false);
}

void ErrorBannerView::show(const std::optional<Placeholder>& message)
{
    set_visible(message.has_value());
    if (message) {
        m_title.set_text(message->title);
        m_detail.set_text(message->detail);
    }
}

MainWindow::MainWindow()
{
    m_window.set_default_size(VLMainController::kDefaultWidth, VLMainController::kDefaultHeight);
    m_window.set_title("Vesket");
    m_window.set_size_request(VLMainController::kMinimumWidth, VLMainController::kMinimumHeight);
    // The main menu is the header bar's primary menu, not a menu bar as well.
    m_window.set_show_menubar(false);
    // The close button only hides the window: the panes, the timer and the other windows
    // live on until the application shows it again or signs out.
    m_window.set_hide_on_close(true);

    m_splitView = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
    m_splitView->set_wide_handle(false);
    // The timeline keeps its width as the window grows; neither pane collapses.
    m_splitView->set_resize_start_child(false);
    m_splitView->set_shrink_start_child(false);
    m_splitView->set_resize_end_child(true);
    m_splitView->set_shrink_end_child(false);
    m_splitView->property_position().signal_changed().connect([this] {
        followDivider();
        if (!m_changingInCode && m_events.dividerMoved) {
            m_events.dividerMoved(m_splitView->get_position());
        }
    });
    // The panes' empty states float over them: the timeline's over its column, the reader's
    // over the page. Each stands in an overlay of its own pane: when one goes, the toolkit
    // redraws what that overlay covers, and one over the whole window had the reader redrawn
    // in the same frame as the timeline's first rows.
    m_root = Gtk::make_managed<Gtk::Overlay>();
    m_root->set_child(*m_splitView);
    m_timelineColumn = Gtk::make_managed<Gtk::Overlay>();
    m_splitView->set_start_child(*m_timelineColumn);
    m_timelinePlaceholder = Gtk::make_managed<EmptyStateView>("view-list-symbolic");
    m_timelinePlaceholder->set_halign(Gtk::Align::START);
    m_timelineColumn->add_overlay(*m_timelinePlaceholder);
    m_ownedErrorBanner = std::make_unique<ErrorBannerView>();
    m_timelineErrorBanner = m_ownedErrorBanner.get();
    m_timelineErrorBanner->set_margin(8);
    followDivider();
    m_window.set_child(*m_root);
    installFocusKeys();

    m_window.property_is_active().signal_changed().connect([this] {
        if (m_window.is_active() && m_events.activated) {
            m_events.activated();
        }
    });
    m_window.signal_hide().connect([this] {
        if (m_events.hidden) {
            m_events.hidden();
        }
    });
}

MainWindow::~MainWindow()
{
    m_events = {};
    // The panes belong to their controllers; take them out of the window before it goes, so
    // it never outlives what it points at. The focus leaves them first: a split view that
    // loses the pane holding the focus looks for it in vain and warns.
    m_window.unset_focus();
    // The banner is ours: as it goes it leaves the pane it stands in, if that is still there.
    if (!m_bannerPane && m_timelineErrorBanner->get_parent()) {
        m_root->remove_overlay(*m_timelineErrorBanner);
    }
    m_timelineColumn->unset_child();
    m_splitView->property_end_child() = nullptr;
}

void MainWindow::setPanes(Gtk::Widget* sidebar, Gtk::Widget* reader)
{
    m_reader = reader;
    if (sidebar) {
        sidebar->set_size_request(VLMainController::kSidebarMinimumWidth, -1);
        m_timelineColumn->set_child(*sidebar);
        // The banner stands above the rows, which make room for it, so an offline reader still
        // sees the newest of them; elsewhere it floats over the column's top.
        if (!m_timelineErrorBanner->get_parent()) {
            m_bannerPane = dynamic_cast<timeline::SidebarPaneView*>(sidebar);
            if (m_bannerPane) {
                m_bannerPane->setNoticeAboveTable(m_timelineErrorBanner);
            } else {
                m_root->add_overlay(*m_timelineErrorBanner);
            }
        }
    }
    if (reader) {
        reader->set_size_request(VLMainController::kReaderMinimumWidth, -1);
        reader->set_hexpand(true);
        m_splitView->set_end_child(*reader);
    }
    if (m_readerPlaceholder) {
        return;
    }
    m_readerPlaceholder = Gtk::make_managed<EmptyStateView>("text-x-generic-symbolic");
    if (auto* readerOverlay = dynamic_cast<Gtk::Overlay*>(reader)) {
        readerOverlay->add_overlay(*m_readerPlaceholder);
    } else {
        m_readerPlaceholder->set_halign(Gtk::Align::END);
        m_root->add_overlay(*m_readerPlaceholder);
    }
}

void MainWindow::setTitlebar(Gtk::Widget* bar)
{
    if (bar) {
        m_window.set_titlebar(*bar);
    }
}

void MainWindow::addCommands(const std::vector<WindowCommand>& commands)
{
    for (const WindowCommand& command : commands) {
        if (m_actions.count(command.name)) {
            continue;
        }
        Glib::RefPtr<Gio::SimpleAction> action;
        switch (command.kind) {
        case WindowCommand::Kind::Check:
            action = Gio::SimpleAction::create_bool(command.name, false);
            break;
        case WindowCommand::Kind::Tagged:
            action = Gio::SimpleAction::create(command.name, Glib::VARIANT_TYPE_INT32);
            break;
        case WindowCommand::Kind::Plain:
            action = Gio::SimpleAction::create(command.name);
            break;
        }
        // A handler of our own, so a check item's mark is what the controller says rather than
        // what the last click left.
        action->signal_activate().connect(
            [this, name = command.name](const Glib::VariantBase& parameter) {
                if (m_events.command) {
                    m_events.command(name, taggedParameter(parameter));
                }
            });
        m_window.add_action(action);
        m_actions[command.name] = action;
    }
}

void MainWindow::setCommandEnabled(const std::string& name, bool enabled)
{
    if (auto it = m_actions.find(name); it != m_actions.end()) {
        if (it->second->get_enabled() != enabled) {
            it->second->set_enabled(enabled);
        }
    }
}

void MainWindow::setCommandChecked(const std::string& name, bool checked)
{
    if (auto it = m_actions.find(name); it != m_actions.end()) {
        it->second->set_state(Glib::Variant<bool>::create(checked));
    }
}

void MainWindow::activateAction(const std::string& detailedName)
{
    m_window.activate_action(detailedName);
}

void MainWindow::setDividerPosition(int position)
{
    m_changingInCode = true;
    m_splitView->set_position(position);
    m_changingInCode = false;
}

void MainWindow::showTimelinePlaceholder(const std::optional<Placeholder>& placeholder)
{
    m_timelinePlaceholder->show(placeholder);
}

void MainWindow::showTimelineErrorBanner(const std::optional<Placeholder>& message)
{
    m_timelineErrorBanner->show(message);
}

void MainWindow::showReaderPlaceholder(const std::optional<Placeholder>& placeholder)
{
    if (m_readerPlaceholder) {
        m_readerPlaceholder->show(placeholder);
    }
}

void MainWindow::setReaderPlaceholderColors(const reader::EmptyStateColors& colors)
{
    if (m_readerPlaceholder) {
        m_readerPlaceholder->setColors(colors.text, colors.detail);
    }
}

platform::WindowFrame MainWindow::frame() const
{
    platform::WindowFrame frame;
    frame.maximized = m_window.is_maximized();
    // The default size follows the user's resizing (not a maximized size); the allocation
    // differs from it by the decorations.
    m_window.get_default_size(frame.size.width, frame.size.height);
    return frame;
}

void MainWindow::restoreFrame(const platform::WindowFrame& frame)
{
    // Where the window goes is the window manager's choice here, so only the size is kept.
    m_window.set_default_size(frame.size.width, frame.size.height);
    if (frame.maximized) {
        m_window.maximize();
    }
}

void MainWindow::present()
{
    platform::addToApplication(m_window);
    m_window.present();
}

void MainWindow::askToSignOut(const std::string& message, std::function<void(bool signOut)> answer)
{
    const platform::AlertContent content{
        "Sign out of Ostrel?",
        message,
        {{"cancel", "Cancel"}, {"sign-out", "Sign Out", platform::AlertAnswer::Look::Destructive}},
        // Return keeps the account: signing out is the choice that loses something.
        "cancel",
        "cancel"};
    platform::presentMessageAlert(&m_window, content,
                                  [answer = std::move(answer)](const std::string& chosen) {
                                      if (answer) {
                                          answer(chosen == "sign-out");
                                      }
                                  });
}

void MainWindow::hide()
{
    if (m_window.get_visible()) {
        m_window.set_visible(false);
    }
}

void MainWindow::installFocusKeys()
{
    // Plain Left in the reader moves back to the timeline before the page sees the key, so
    // whatever the page holds (a caret, a selection after a click) cannot keep it; when the
    // timeline does not take the focus the key goes on to the page. Plain Right is the
    // timeline table's own key.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            if (!timeline::isPlainKeyPress(state)) {
                return false;
            }
            if ((keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left) && m_reader &&
                (m_reader->get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) ==
                    Gtk::StateFlags::FOCUS_WITHIN) {
                return m_events.leftInReader && m_events.leftInReader();
            }
            return false;
        },
        false);
    m_splitView->add_controller(keys);
}

void MainWindow::followDivider()
{
    const int position = m_splitView->get_position();
    // The placeholder's box is centred inside the column's width.
    m_timelinePlaceholder->set_size_request(std::max(0, position - 48), -1);
    m_timelinePlaceholder->set_margin_start(24);
    if (!m_bannerPane) {
        m_timelineErrorBanner->set_size_request(std::max(0, position - 16), -1);
    }
}

} // namespace vl::mainwindow
