/*
 * Builds the fixed-size welcome window once, in the constructor, and then only shows, hides and
 * alerts on it. A click on the button goes through the callbacks stored by setEvents, so the
 * window knows nothing of sign-in itself. Showing joins the running application and closing leaves
 * it, while the window object and its content live on until destruction, so it can be shown again
 * after a close.
 */
#include "app/WelcomeWindow.h"

#include "app/VLWelcomeController.h"
#include "platform/Assets.h"
#include "platform/WarningAlert.h"

#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/windowhandle.h>

#include <utility>

namespace vl::app {

namespace {

constexpr int kContentWidth = 500;
constexpr int kContentHeight = 250;
constexpr int kIconSide = 96;
constexpr int kLogoSide = 16;

// Null when no default application is set or it is not a GTK one; show() then presents the window
// without joining anything.
Glib::RefPtr<Gtk::Application> runningApplication()
{
    return std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
}

} // namespace

WelcomeWindow::WelcomeWindow(std::shared_ptr<platform::Appearance> appearance)
    : m_appearance(platform::appearanceOrOwn(std::move(appearance)))
{
    m_window.set_title(VLWelcomeController::kTitle);
    m_window.set_default_size(kContentWidth, kContentHeight);
    m_window.set_resizable(false);
    // Only a successful sign-in takes the window away.
    m_window.set_deletable(false);
    // Returning true stops the close request. Connected with false, this runs before the toolkit's
    // default handler, so requests that do not come from a title bar button are stopped too.
    m_window.signal_close_request().connect([] { return true; }, false);
    m_appearance->installStylesheet();
    buildContent();
}

WelcomeWindow::~WelcomeWindow()
{
    // Does nothing after close(), which has already taken the window out; it matters when the
    // window is destroyed while still shown.
    if (auto app = m_window.get_application()) {
        app->remove_window(m_window);
    }
}

void WelcomeWindow::buildContent()
{
    // Dragging the background moves the window.
    auto* handle = Gtk::make_managed<Gtk::WindowHandle>();
    auto* background = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    background->set_size_request(kContentWidth, kContentHeight);
    // Without that colour the class is left off, and the flag tells callers which case applied.
    if (m_appearance->color("color_welcome_background")) {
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
    // Size and pixel size are set even when no image was found, so the text beside it keeps its
    // place.
    icon->set_pixel_size(kIconSide);
    icon->set_size_request(kIconSide, kIconSide);
    icon->set_valign(Gtk::Align::START);
    top->append(*icon);

    m_description = Gtk::make_managed<Gtk::Label>();
    m_description->set_text(VLWelcomeController::kDescription);
    m_description->set_wrap(true);
    m_description->set_xalign(0);
    m_description->set_halign(Gtk::Align::FILL);
    m_description->set_hexpand(true);
    m_description->set_valign(Gtk::Align::CENTER);
    m_description->set_margin_start(28);
    // Limits the width the wrapped text asks for. The row leaves it 296 of the 500 pixels: 40 at
    // each side, 96 for the icon and 28 between them are taken.
    m_description->set_max_width_chars(40);
    m_description->add_css_class("vesket-welcome-description");
    top->append(*m_description);
    background->append(*top);

    auto* spacer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    // Takes up the spare height, which pushes the separator and the button to the bottom edge.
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
    buttonContent->append(*Gtk::make_managed<Gtk::Label>(VLWelcomeController::kSignInButtonTitle));
    m_button->set_child(*buttonContent);
    m_button->set_halign(Gtk::Align::CENTER);
    m_button->set_margin_bottom(28);
    m_button->signal_clicked().connect([this] {
        // Looked up at each click, since the callbacks arrive only after the constructor has
        // connected this.
        if (m_events.signIn) {
            m_events.signIn();
        }
    });
    background->append(*m_button);

    handle->set_child(*background);
    m_window.set_child(*handle);
}

void WelcomeWindow::show()
{
    // A window that already belongs to an application is not added again, so repeated calls only
    // bring it to the front.
    if (auto app = runningApplication(); app && !m_window.get_application()) {
        app->add_window(m_window);
    }
    m_window.present();
}

void WelcomeWindow::close()
{
    m_window.set_visible(false);
    if (auto app = m_window.get_application()) {
        app->remove_window(m_window);
    }
}

void WelcomeWindow::presentAlert(const std::string& title, const std::string& message)
{
    platform::presentWarningAlert(&m_window, title, message);
}

} // namespace vl::app
