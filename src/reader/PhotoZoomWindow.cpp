/*
 * Builds a GTK window that shows one photo on a scrolled canvas, with zoom buttons, a spinner, a
 * failure text and a link box over it. User input travels outward: clicks, keys, gestures,
 * allocations and the close request each look up their handler in m_events when they happen, and
 * do nothing if it is empty. Commands travel inward through the setters, which pass layout,
 * scrolling and visibility on to the widgets. The window decides no zoom or scroll position
 * itself. The widgets are built once in the constructor and survive closing, because closing only
 * hides the window.
 */
#include "reader/PhotoZoomWindow.h"

#include "platform/ApplicationWindows.h"
#include "platform/ImageTexture.h"
#include "reader/VLPhotoCanvasView.h"
#include "reader/VLPhotoRelatedInfoBox.h"

#include <gdkmm/frameclock.h>
#include <gdkmm/monitor.h>
#include <gtkmm/button.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturezoom.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/spinner.h>

#include <algorithm>
#include <utility>

namespace vl::reader {

namespace {

constexpr double kFadeInSeconds = 0.3;

} // namespace

PhotoZoomWindow::PhotoZoomWindow(std::shared_ptr<platform::Appearance> appearance)
    : m_appearance(platform::appearanceOrOwn(std::move(appearance)))
{
    m_appearance->installStylesheet();
    m_window.add_css_class("vesket-photo-window");
    m_window.set_hide_on_close(true);
    m_window.set_size_request(static_cast<int>(kPhotoWindowMinimumSize.width),
                              static_cast<int>(kPhotoWindowMinimumSize.height));
    buildHeaderBar();
    installZoomKeys();
    // Connected to run before GTK's own handler (the false after the lambda). With hide-on-close
    // set, that handler hides the window and ends the emission, so a later one would not be
    // called. Returning false lets the hiding go ahead.
    m_window.signal_close_request().connect(
        [this] {
            if (m_events.willClose) {
                // The copy keeps the callable alive while it runs, even if it replaces or clears
                // m_events.
                auto handler = m_events.willClose;
                handler();
            }
            return false;
        },
        false);
    buildContent();
}

PhotoZoomWindow::~PhotoZoomWindow()
{
    // Nothing is reported while the window goes.
    m_events = {};
    // The tick callback captures this and the canvas, so it is removed while both still exist,
    // before the window is destroyed.
    stopFade();
    m_window.destroy();
}

void PhotoZoomWindow::buildHeaderBar()
{
    // The event is passed as a pointer to member and resolved at each click, so buttons made in
    // the constructor use whatever setEvents stores later.
    const auto button = [this](const char* icon, const char* tooltip,
                               std::function<void()> PhotoWindowUiEvents::*event) {
        auto* made = Gtk::make_managed<Gtk::Button>();
        made->set_icon_name(icon);
        made->set_tooltip_text(tooltip);
        made->signal_clicked().connect([this, event] {
            if (m_events.*event) {
                (m_events.*event)();
            }
        });
        return made;
    };
    m_zoomOutButton = button("zoom-out-symbolic", "Zoom Out", &PhotoWindowUiEvents::zoomOut);
    m_zoomInButton = button("zoom-in-symbolic", "Zoom In", &PhotoWindowUiEvents::zoomIn);
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    header->pack_start(*m_zoomOutButton);
    header->pack_start(*m_zoomInButton);
    m_window.set_titlebar(*header);
}

void PhotoZoomWindow::installZoomKeys()
{
    // The zoom items' usual keys, answered only while the item is enabled.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    const auto add = [&](const char* trigger, bool zoomingIn) {
        shortcuts->add_shortcut(Gtk::Shortcut::create(
            Gtk::ShortcutTrigger::parse_string(trigger),
            Gtk::CallbackAction::create([this, zoomingIn](Gtk::Widget&, const Glib::VariantBase&) {
                // The button's sensitivity is the single record of whether a zoom step is allowed,
                // so the keys follow setZoomEnabled without a flag of their own. Returning false
                // leaves the key unhandled, for others to use.
                Gtk::Button* button = zoomingIn ? m_zoomInButton : m_zoomOutButton;
                const auto& event = zoomingIn ? m_events.zoomIn : m_events.zoomOut;
                if (!button->get_sensitive() || !event) {
                    return false;
                }
                event();
                return true;
            })));
    };
    // The equal sign is listed because on many keyboards it shares a key with plus, so zooming in
    // works without Shift.
    for (const char* trigger : {"<Control>plus", "<Control>equal", "<Control>KP_Add"}) {
        add(trigger, true);
    }
    for (const char* trigger : {"<Control>minus", "<Control>KP_Subtract"}) {
        add(trigger, false);
    }
    m_window.add_controller(shortcuts);
}

void PhotoZoomWindow::buildContent()
{
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();

    m_scrollView = Gtk::make_managed<Gtk::ScrolledWindow>();
    m_scrollView->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
    m_scrollView->set_has_frame(false);
    m_scrollView->set_hexpand(true);
    m_scrollView->set_vexpand(true);
    m_canvasView = Gtk::make_managed<VLPhotoCanvasView>();
    // Until the controller sets a layout, the canvas has the start size of 500x500 and no photo.
    // It stays transparent until fadeInPhoto.
    m_canvasView->setLayout(photoLayout(false, {}, 1.0, kPhotoWindowStartSize), {});
    m_canvasView->set_opacity(0);
    m_scrollView->set_child(*m_canvasView);
    m_canvasView->setAllocatedHandler([this] {
        if (m_events.viewportAllocated) {
            m_events.viewportAllocated();
        }
    });

    auto zoom = Gtk::GestureZoom::create();
    const auto pinch = [this](PinchState state, double magnification) {
        if (m_events.pinch) {
            m_events.pinch(state, magnification);
        }
    };
    zoom->signal_begin().connect([pinch](Gdk::EventSequence*) { pinch(PinchState::Began, 0); });
    // GTK gives the scale relative to the start of the gesture, with 1 for no change. Taking 1
    // away gives the magnification that the events promise: a scale of 1.5 is reported as 0.5.
    zoom->signal_scale_changed().connect(
        [pinch](double scale) { pinch(PinchState::Changed, scale - 1); });
    zoom->signal_end().connect([pinch](Gdk::EventSequence*) { pinch(PinchState::Ended, 0); });
    m_scrollView->add_controller(zoom);

    // The offsets of a drag update count from where the drag began, so dragBy receives totals, not
    // steps, and beginDrag has to come first. The gesture sits on the scroll view, which stays in
    // place while the canvas moves under it, so scrolling does not disturb the offsets.
    auto drag = Gtk::GestureDrag::create();
    drag->set_button(GDK_BUTTON_PRIMARY);
    drag->signal_drag_begin().connect([this](double, double) { m_canvasView->beginDrag(); });
    drag->signal_drag_update().connect(
        [this](double dx, double dy) { m_canvasView->dragBy(dx, dy); });
    drag->signal_drag_end().connect([this](double, double) { m_canvasView->endDrag(); });
    m_scrollView->add_controller(drag);
    overlay->set_child(*m_scrollView);

    m_relatedInfoBox = Gtk::make_managed<VLPhotoRelatedInfoBox>();
    m_relatedInfoBox->set_visible(false);
    m_relatedInfoBox->linkField().set_visible(false);
    m_relatedInfoBox->setOpenHandler([this](const std::string& url) {
        if (m_events.openRelatedPost) {
            m_events.openRelatedPost(url);
        }
    });
    overlay->add_overlay(*m_relatedInfoBox);

    m_progressIndicator = Gtk::make_managed<Gtk::Spinner>();
    m_progressIndicator->set_halign(Gtk::Align::CENTER);
    m_progressIndicator->set_valign(Gtk::Align::CENTER);
    // Lets clicks, drags and pinches pass through to the photo beneath; the failure label does the
    // same.
    m_progressIndicator->set_can_target(false);
    m_progressIndicator->set_visible(false);
    overlay->add_overlay(*m_progressIndicator);

    // Said in the window when the photo could not be had, instead of leaving it blank.
    m_loadFailureLabel = Gtk::make_managed<Gtk::Label>(kPhotoLoadFailureText);
    m_loadFailureLabel->add_css_class("dim-label");
    m_loadFailureLabel->set_halign(Gtk::Align::CENTER);
    m_loadFailureLabel->set_valign(Gtk::Align::CENTER);
    m_loadFailureLabel->set_wrap(true);
    m_loadFailureLabel->set_justify(Gtk::Justification::CENTER);
    m_loadFailureLabel->set_margin(24);
    m_loadFailureLabel->set_can_target(false);
    m_loadFailureLabel->set_visible(false);
    overlay->add_overlay(*m_loadFailureLabel);

    m_window.set_child(*overlay);
}

void PhotoZoomWindow::present()
{
    // Placed over the window whose page showed the photo.
    platform::ownByActiveWindow(m_window);
    platform::addToApplication(m_window);
    m_window.present();
}

void PhotoZoomWindow::close()
{
    // Closing raises the same close request as the title bar's button, so willClose runs here too.
    // The check keeps a window that is already hidden from reporting a second close.
    if (m_window.get_visible()) {
        m_window.close();
    }
}

void PhotoZoomWindow::setTitle(const std::string& title)
{
    m_window.set_title(title);
}

void PhotoZoomWindow::setZoomEnabled(bool zoomIn, bool zoomOut)
{
    m_zoomInButton->set_sensitive(zoomIn);
    m_zoomOutButton->set_sensitive(zoomOut);
}

void PhotoZoomWindow::setRelatedPost(const std::optional<std::string>& url,
                                     const std::string& displayString)
{
    auto& field = m_relatedInfoBox->linkField();
    m_relatedInfoBox->setDestinationURL(url);
    field.setDestinationURL(url);
    field.setDisplayString(displayString);
    // Judged by the text the field holds after the call, not by the argument. An address with an
    // empty text hides both the box and the link, and so does a missing address.
    const bool visible = url && !field.displayString().empty();
    m_relatedInfoBox->set_visible(visible);
    field.set_visible(visible);
}

void PhotoZoomWindow::setLoading(bool loading)
{
    m_progressIndicator->set_visible(loading);
    // Set together with the visibility, so that a hidden spinner does not go on animating and
    // isLoading can read its answer from the spinner.
    m_progressIndicator->set_spinning(loading);
}

void PhotoZoomWindow::setLoadFailureShown(bool shown)
{
    m_loadFailureLabel->set_visible(shown);
}

bool PhotoZoomWindow::isLoading() const
{
    return m_progressIndicator->get_spinning();
}

bool PhotoZoomWindow::isShowingLoadFailure() const
{
    return m_loadFailureLabel->get_visible();
}

bool PhotoZoomWindow::isRelatedInfoVisible() const
{
    return m_relatedInfoBox->get_visible();
}

std::string PhotoZoomWindow::relatedLinkText() const
{
    return m_relatedInfoBox->linkField().get_text();
}

std::optional<PhotoSize> PhotoZoomWindow::viewportSize() const
{
    // GTK reports 0 for a widget that has not been allocated yet, which callers must not take for
    // a real viewport.
    if (m_scrollView->get_width() <= 0 || m_scrollView->get_height() <= 0) {
        return std::nullopt;
    }
    return PhotoSize{static_cast<double>(m_scrollView->get_width()),
                     static_cast<double>(m_scrollView->get_height())};
}

PhotoSize PhotoZoomWindow::windowSize() const
{
    int width = 0;
    int height = 0;
    // GTK keeps the default size current as the user resizes the window, so this also reflects
    // manual changes. A side that was never set is not positive, and fittedWindowSize returns such
    // a window size unchanged.
    m_window.get_default_size(width, height);
    return {static_cast<double>(width), static_cast<double>(height)};
}

void PhotoZoomWindow::setWindowSize(PhotoSize size)
{
    m_window.set_default_size(static_cast<int>(size.width), static_cast<int>(size.height));
}

std::optional<PhotoSize> PhotoZoomWindow::screenSize() const
{
    // Asking changes nothing; gtkmm's monitor lookups take the window that is not const.
    auto& window = const_cast<Gtk::Window&>(m_window);
    auto display = window.get_display();
    if (!display) {
        return std::nullopt;
    }
    Glib::RefPtr<Gdk::Monitor> monitor;
    // A window has no surface before it is realized, so a size asked for before the first showing
    // is measured against the first monitor in the list.
    if (auto surface = window.get_surface()) {
        monitor = display->get_monitor_at_surface(surface);
    }
    if (!monitor) {
        auto monitors = display->get_monitors();
        if (monitors && monitors->get_n_items() > 0) {
            monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
        }
    }
    if (!monitor) {
        return std::nullopt;
    }
    Gdk::Rectangle area;
    // The geometry is in application pixels, the unit of window sizes, so the two compare directly
    // on scaled displays. It covers the whole monitor, panels included.
    monitor->get_geometry(area);
    return PhotoSize{static_cast<double>(area.get_width()), static_cast<double>(area.get_height())};
}

void PhotoZoomWindow::setLayout(const PhotoLayout& layout, const platform::Image& image)
{
    m_canvasView->setLayout(layout, image);
}

PhotoRect PhotoZoomWindow::visibleRect() const
{
    return m_canvasView->visibleRect();
}

void PhotoZoomWindow::scrollToOrigin(PhotoPoint origin)
{
    m_canvasView->scrollToOrigin(origin);
}

// An id of 0 means that no fade is running, which makes a repeated call harmless.
void PhotoZoomWindow::stopFade()
{
    if (m_fadeTick != 0) {
        m_canvasView->remove_tick_callback(m_fadeTick);
        m_fadeTick = 0;
    }
}

void PhotoZoomWindow::hidePhoto()
{
    // The fade has to stop first, or its next tick would make the photo visible again.
    stopFade();
    m_canvasView->set_opacity(0);
}

void PhotoZoomWindow::fadeInPhoto()
{
    stopFade();
    // A canvas that is not mapped gets no ticks, so a fade started now would leave the photo
    // transparent. It is shown at full opacity instead.
    if (!m_canvasView->get_mapped()) {
        m_canvasView->set_opacity(1);
        return;
    }
    m_canvasView->set_opacity(0);
    // Frame times and the monotonic time are both microseconds on the same clock, so either can
    // serve as the start.
    const gint64 start = m_canvasView->get_frame_clock()
                             ? m_canvasView->get_frame_clock()->get_frame_time()
                             : g_get_monotonic_time();
    m_fadeTick =
        m_canvasView->add_tick_callback([this, start](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            // Opacity follows the elapsed time, not the number of frames, so a slow display fades
            // just as long: 150000 microseconds are 0.15 s, half of 0.3, and give 0.5. The clamp
            // holds a late frame at 1.
            const double elapsed = static_cast<double>(clock->get_frame_time() - start) / 1e6;
            const double progress = std::clamp(elapsed / kFadeInSeconds, 0.0, 1.0);
            m_canvasView->set_opacity(progress);
            if (progress < 1.0) {
                return true;
            }
            // Returning false makes GTK drop the callback itself. The id is cleared so that
            // stopFade does not remove it again.
            m_fadeTick = 0;
            return false;
        });
}

} // namespace vl::reader
