#include "app/VLWelcomeController.h"

#include "platform/Assets.h"
#include "platform/Style.h"
#include "platform/WarningAlert.h"

#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/separator.h>
#include <gtkmm/windowhandle.h>

#include <utility>

namespace vl {

namespace {

constexpr int kContentWidth = 500;
constexpr int kContentHeight = 250;
constexpr int kIconSide = 96;
constexpr int kLogoSide = 16;

Glib::RefPtr<Gtk::Application> runningApplication()
{
    return std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
}

} // namespace

VLWelcomeController::VLWelcomeController() : m_window(std::make_unique<Gtk::ApplicationWindow>())
{
    m_window->set_title(kTitle);
    m_window->set_default_size(kContentWidth, kContentHeight);
    m_window->set_resizable(false);
    // Only a successful sign-in takes the window away.
    m_window->set_deletable(false);
    m_window->signal_close_request().connect([] { return true; }, false);
    platform::style::install();
    buildContent();
}

VLWelcomeController::~VLWelcomeController()
{
    if (m_window) {
        if (auto app = m_window->get_application()) {
            app->remove_window(*m_window);
        }
    }
}

void VLWelcomeController::buildContent()
{
    // Dragging the background moves the window.
    auto* handle = Gtk::make_managed<Gtk::WindowHandle>();
    auto* background = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    background->set_size_request(kContentWidth, kContentHeight);
    if (platform::Assets::color("color_welcome_background")) {
        background->add_css_class("vesket-welcome");
        m_hasBackgroundColor = true;
    }

    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    top->set_margin_start(40);
    top->set_margin_top(38);
    top->set_margin_end(40);

    auto* icon = Gtk::make_managed<Gtk::Image>();
    if (auto image = platform::Assets::image("icon_vesket")) {
        icon->set(image);
    }
    icon->set_pixel_size(kIconSide);
    icon->set_size_request(kIconSide, kIconSide);
    icon->set_valign(Gtk::Align::START);
    top->append(*icon);

    m_description = Gtk::make_managed<Gtk::Label>();
    m_description->set_text(kDescription);
    m_description->set_wrap(true);
    m_description->set_xalign(0);
    m_description->set_halign(Gtk::Align::FILL);
    m_description->set_hexpand(true);
    m_description->set_valign(Gtk::Align::CENTER);
    m_description->set_margin_start(28);
    m_description->set_max_width_chars(40);
    m_description->add_css_class("vesket-welcome-description");
    top->append(*m_description);
    background->append(*top);

    auto* spacer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    spacer->set_vexpand(true);
    background->append(*spacer);

    auto* separator = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
    separator->set_margin_start(20);
    separator->set_margin_end(20);
    separator->set_margin_bottom(20);
    background->append(*separator);

    m_button = Gtk::make_managed<Gtk::Button>();
    auto* buttonContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    // The shared image stays as it is; the button's image only draws it smaller.
    if (auto logo = platform::Assets::image("icon_ostrel")) {
        auto* logoImage = Gtk::make_managed<Gtk::Image>(logo);
        logoImage->set_pixel_size(kLogoSide);
        buttonContent->append(*logoImage);
        m_hasServiceLogo = true;
    }
    buttonContent->append(*Gtk::make_managed<Gtk::Label>(kSignInButtonTitle));
    m_button->set_child(*buttonContent);
    m_button->set_halign(Gtk::Align::CENTER);
    m_button->set_margin_bottom(28);
    m_button->signal_clicked().connect([this] { signInWithOstrel(); });
    background->append(*m_button);

    handle->set_child(*background);
    m_window->set_child(*handle);
}

void VLWelcomeController::showWindow()
{
    if (!m_window) {
        return;
    }
    if (auto app = runningApplication(); app && !m_window->get_application()) {
        app->add_window(*m_window);
    }
    m_window->present();
}

void VLWelcomeController::signInWithOstrel()
{
    // Called outside the lock, so the handler may replace itself.
    if (auto handler = signInHandler()) {
        handler();
    }
}

std::function<void()> VLWelcomeController::signInHandler() const
{
    std::lock_guard lock(m_handlerMutex);
    return m_signInHandler;
}

void VLWelcomeController::setSignInHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_signInHandler = std::move(handler);
}

void VLWelcomeController::close()
{
    if (m_window) {
        m_window->set_visible(false);
        if (auto app = m_window->get_application()) {
            app->remove_window(*m_window);
        }
    }
}

void VLWelcomeController::presentAlertSheet(const std::string& title, const std::string& message)
{
    app::presentWarningAlert(m_window.get(), title, message);
}

namespace app {

void presentWarningAlert(Gtk::Window* parent, const std::string& title, const std::string& message)
{
    platform::presentWarningAlert(parent, title, message);
}

} // namespace app
} // namespace vl
