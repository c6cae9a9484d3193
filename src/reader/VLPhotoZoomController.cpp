#include "reader/VLPhotoZoomController.h"

#include "platform/ApplicationWindows.h"
#include "platform/ImageTexture.h"
#include "platform/WindowSize.h"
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
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vl {

namespace {

constexpr double kFadeInSeconds = 0.3;
// The idle time-out of a photo download; a large photo on a slow line may take longer whole.
constexpr double kImageTimeoutSeconds = 60;
constexpr double kImageDeadlineSeconds = 10 * 60;
// How long a fitted photo waits for the window manager to give the window its new size, and
// how often it asks again meanwhile.
constexpr double kFitWaitSeconds = 1.5;
constexpr double kFitRetrySeconds = 0.1;

constexpr platform::WindowSize kStartWindowSize{
    static_cast<int>(reader::kPhotoWindowStartSize.width),
    static_cast<int>(reader::kPhotoWindowStartSize.height)};
constexpr platform::WindowSize kMinimumWindowSize{
    static_cast<int>(reader::kPhotoWindowMinimumSize.width),
    static_cast<int>(reader::kPhotoWindowMinimumSize.height)};

reader::PhotoSize sizeOfImage(const platform::Image& image)
{
    // A picture that reports no size is laid out as one point; one decoded smaller keeps the
    // size of its file.
    const int width = image.sourceWidth();
    const int height = image.sourceHeight();
    return {width > 0 ? static_cast<double>(width) : 1.0,
            height > 0 ? static_cast<double>(height) : 1.0};
}

} // namespace

std::optional<std::string> VLPhotoZoomController::normalizedImageURL(const std::string& url)
{
    return reader::unwrappedPhotoProxyURL(url, reader::photoProxyPrefixes());
}

VLPhotoZoomController::VLPhotoZoomController(PhotoWindowServices services)
    : m_services(std::move(services))
{
    m_services.appearance = platform::appearanceOrOwn(std::move(m_services.appearance));
}

VLPhotoZoomController::~VLPhotoZoomController()
{
    if (m_imageTask) {
        m_imageTask->cancel();
    }
    if (m_window) {
        if (m_fadeTick != 0 && m_canvasView) {
            m_canvasView->remove_tick_callback(m_fadeTick);
        }
        m_window->destroy();
    }
}

void VLPhotoZoomController::setWindowWillCloseHandler(
    std::function<void(reader::PhotoWindow&)> handler)
{
    m_windowWillCloseHandler = std::move(handler);
}

void VLPhotoZoomController::showWindowForImageURL(const std::string& imageURL,
                                                  const std::optional<std::string>& relatedPostURL)
{
    platform::assertMainThread();
    if (imageURL.empty()) {
        return;
    }
    setupWindowIfNeeded();
    setupContentIfNeeded();
    // Compared with the address as given here, and with the unwrapped one again below.
    std::optional<std::string> related;
    if (relatedPostURL) {
        related = reader::normalizedRelatedPostURL(*relatedPostURL, imageURL);
    }
    updateRelatedPostURL(related);
    showWindow();
    loadImageURL(imageURL);
}

void VLPhotoZoomController::updateRelatedPostURL(const std::optional<std::string>& relatedPostURL)
{
    m_relatedPostURL.reset();
    if (relatedPostURL) {
        m_relatedPostURL = reader::normalizedRelatedPostURL(*relatedPostURL, m_imageURL);
    }
    if (m_relatedInfoBox) {
        auto& field = m_relatedInfoBox->linkField();
        m_relatedInfoBox->setDestinationURL(m_relatedPostURL);
        field.setDestinationURL(m_relatedPostURL);
        field.setDisplayString(
            m_relatedPostURL ? reader::displayStringForRelatedPostURL(*m_relatedPostURL) : "");
    }
    updateRelatedInfoVisibility();
}

void VLPhotoZoomController::showWindow()
{
    setupWindowIfNeeded();
    platform::addToApplication(*m_window);
    m_window->present();
}

void VLPhotoZoomController::close()
{
    if (m_window && m_window->get_visible()) {
        m_window->close();
    }
}

void VLPhotoZoomController::setupWindowIfNeeded()
{
    if (m_window) {
        return;
    }
    m_services.appearance->installStylesheet();
    m_window = std::make_unique<Gtk::Window>();
    m_window->add_css_class("vesket-photo-window");
    m_window->set_hide_on_close(true);
    m_window->set_size_request(kMinimumWindowSize.width, kMinimumWindowSize.height);

    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    m_zoomOutButton = Gtk::make_managed<Gtk::Button>();
    m_zoomOutButton->set_icon_name("zoom-out-symbolic");
    m_zoomOutButton->set_tooltip_text("Zoom Out");
    m_zoomOutButton->signal_clicked().connect([this] { zoomOut(); });
    m_zoomInButton = Gtk::make_managed<Gtk::Button>();
    m_zoomInButton->set_icon_name("zoom-in-symbolic");
    m_zoomInButton->set_tooltip_text("Zoom In");
    m_zoomInButton->signal_clicked().connect([this] { zoomIn(); });
    header->pack_start(*m_zoomOutButton);
    header->pack_start(*m_zoomInButton);
    m_window->set_titlebar(*header);
    installZoomKeys();

    m_window->signal_close_request().connect(
        [this] {
            saveFrame();
            if (m_windowWillCloseHandler) {
                auto handler = m_windowWillCloseHandler;
                handler(*this);
            }
            return false;
        },
        false);
    updateWindowTitle();
    restoreFrame();
    validateToolbarItems();
}

void VLPhotoZoomController::installZoomKeys()
{
    // The zoom items' usual keys, answered only while the item is enabled.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    const auto add = [&](const char* trigger, bool zoomingIn) {
        shortcuts->add_shortcut(Gtk::Shortcut::create(
            Gtk::ShortcutTrigger::parse_string(trigger),
            Gtk::CallbackAction::create([this, zoomingIn](Gtk::Widget&, const Glib::VariantBase&) {
                if (zoomingIn ? !canZoomIn() : !canZoomOut()) {
                    return false;
                }
                zoomingIn ? zoomIn() : zoomOut();
                return true;
            })));
    };
    for (const char* trigger : {"<Control>plus", "<Control>equal", "<Control>KP_Add"}) {
        add(trigger, true);
    }
    for (const char* trigger : {"<Control>minus", "<Control>KP_Subtract"}) {
        add(trigger, false);
    }
    m_window->add_controller(shortcuts);
}

void VLPhotoZoomController::setupContentIfNeeded()
{
    if (m_didSetupContent || !m_window) {
        return;
    }
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();

    m_scrollView = Gtk::make_managed<Gtk::ScrolledWindow>();
    m_scrollView->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
    m_scrollView->set_has_frame(false);
    m_scrollView->set_hexpand(true);
    m_scrollView->set_vexpand(true);
    m_canvasView = Gtk::make_managed<VLPhotoCanvasView>();
    m_canvasView->setLayout(reader::photoLayout(false, {}, 1.0, reader::kPhotoWindowStartSize), {});
    m_canvasView->set_opacity(0);
    m_scrollView->set_child(*m_canvasView);
    // A new viewport size is handled once the allocation is over.
    m_canvasView->setAllocatedHandler([this] {
        const reader::PhotoSize viewport = viewportSizeForPhotoLayout();
        if (viewport == m_lastViewport) {
            return;
        }
        m_lastViewport = viewport;
        m_resizeTimer = m_services.mainQueue->dispatchAfter(0, [this] { windowDidResize(); });
        if (m_fitCompletion) {
            m_fitRetry = m_services.mainQueue->dispatchAfter(0, [this] { attemptFit(); });
        }
    });

    auto zoom = Gtk::GestureZoom::create();
    zoom->signal_begin().connect(
        [this](Gdk::EventSequence*) { handleMagnificationGesture(GestureState::Began, 0); });
    zoom->signal_scale_changed().connect(
        [this](double scale) { handleMagnificationGesture(GestureState::Changed, scale - 1); });
    zoom->signal_end().connect(
        [this](Gdk::EventSequence*) { handleMagnificationGesture(GestureState::Ended, 0); });
    m_scrollView->add_controller(zoom);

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
    m_relatedInfoBox->setOpenHandler([workspace = m_services.workspace](const std::string& url) {
        if (reader::isWebURL(url)) {
            workspace->openURL(url);
        }
    });
    overlay->add_overlay(*m_relatedInfoBox);

    m_progressIndicator = Gtk::make_managed<Gtk::Spinner>();
    m_progressIndicator->set_halign(Gtk::Align::CENTER);
    m_progressIndicator->set_valign(Gtk::Align::CENTER);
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

    m_window->set_child(*overlay);
    m_didSetupContent = true;
}

void VLPhotoZoomController::loadImageURL(const std::string& url)
{
    auto unwrapped = normalizedImageURL(url);
    if (!unwrapped) {
        return;
    }
    m_imageURL = *unwrapped;
    updateWindowTitle();

    if (m_imageTask) {
        auto task = std::move(m_imageTask);
        task->cancel();
    }
    m_image = {};
    m_fitCompletion = nullptr;
    m_fitDeadline.cancel();
    m_fitRetry.cancel();
    if (m_fadeTick != 0 && m_canvasView) {
        m_canvasView->remove_tick_callback(m_fadeTick);
        m_fadeTick = 0;
    }
    if (m_canvasView) {
        m_canvasView->set_opacity(0);
    }
    m_imageSize = {};
    m_zoomScale = 1.0;
    updateImageLayout();
    validateToolbarItems();
    setLoadFailureShown(false);
    setLoading(true);
    const int64_t loadID = ++m_imageLoadRequestID;

    // Only web addresses are fetched: a page's image may name any scheme.
    if (!reader::isWebURL(m_imageURL)) {
        setLoading(false);
        setLoadFailureShown(true);
        return;
    }
    platform::HttpRequest request;
    request.url = m_imageURL;
    request.timeoutSeconds = kImageTimeoutSeconds;
    request.deadlineSeconds = kImageDeadlineSeconds;
    request.maxBodyBytes = reader::kPhotoDownloadLimit;
    // A photo once fetched is shown from the cache however old, so reopening costs no download.
    request.cachedAnswerOfAnyAge = true;

    std::weak_ptr<VLPhotoZoomController> weak = weak_from_this();
    m_imageTask = m_services.transport->send(
        std::move(request),
        [weak, loadID, url = m_imageURL, decodeQueue = m_services.decodeQueue,
         mainQueue = m_services.mainQueue](Result<platform::HttpResponse> answer) mutable {
            auto self = weak.lock();
            if (!self || !self->isCurrentLoad(loadID, url)) {
                return;
            }
            self->m_imageTask.reset();
            if (!answer || answer->body.empty()) {
                self->finishImageLoad(loadID, url, {});
                return;
            }
            self.reset();
            auto decode = [weak, loadID, url, mainQueue, body = std::move(answer->body)]() mutable {
                platform::ImageLimits limits;
                limits.maxBytes = reader::kPhotoDownloadLimit;
                limits.maxPixels = reader::kPhotoPixelLimit;
                limits.maxDecodedPixels = reader::kPhotoDecodedPixelLimit;
                platform::Image image = platform::imageFromData(std::move(body), limits);
                mainQueue->dispatch([weak, loadID, url, image] {
                    if (auto owner = weak.lock()) {
                        owner->finishImageLoad(loadID, url, image);
                    }
                });
            };
            if (decodeQueue) {
                decodeQueue->dispatch(std::move(decode));
            } else {
                decode();
            }
        });
}

bool VLPhotoZoomController::isCurrentLoad(int64_t loadID, const std::string& url) const
{
    return loadID == m_imageLoadRequestID && url == m_imageURL;
}

void VLPhotoZoomController::finishImageLoad(int64_t loadID, const std::string& url,
                                            platform::Image image)
{
    if (!isCurrentLoad(loadID, url)) {
        return;
    }
    // A failed load keeps the window's size and title, with no photo and a short message.
    if (!image) {
        setLoading(false);
        setLoadFailureShown(true);
        return;
    }
    resizeWindowToMatchImageAspect(sizeOfImage(image),
                                   [weak = weak_from_this(), loadID, url, image] {
                                       auto self = weak.lock();
                                       if (!self || !self->isCurrentLoad(loadID, url)) {
                                           return;
                                       }
                                       self->setLoading(false);
                                       self->revealLoadedImage(image);
                                   });
}

void VLPhotoZoomController::updateWindowTitle()
{
    if (m_window) {
        m_window->set_title(reader::titleForImageURL(m_imageURL));
    }
}

void VLPhotoZoomController::updateRelatedInfoVisibility()
{
    if (!m_relatedInfoBox) {
        return;
    }
    auto& field = m_relatedInfoBox->linkField();
    const bool visible = m_relatedPostURL && !field.displayString().empty();
    m_relatedInfoBox->set_visible(visible);
    field.set_visible(visible);
}

bool VLPhotoZoomController::isRelatedInfoVisible() const
{
    return m_relatedInfoBox && m_relatedInfoBox->get_visible();
}

std::string VLPhotoZoomController::relatedLinkText() const
{
    return m_relatedInfoBox ? std::string(m_relatedInfoBox->linkField().get_text()) : std::string();
}

void VLPhotoZoomController::setLoading(bool loading)
{
    if (!m_progressIndicator) {
        return;
    }
    m_progressIndicator->set_visible(loading);
    m_progressIndicator->set_spinning(loading);
}

void VLPhotoZoomController::setLoadFailureShown(bool shown)
{
    if (m_loadFailureLabel) {
        m_loadFailureLabel->set_visible(shown);
    }
}

bool VLPhotoZoomController::isShowingLoadFailure() const
{
    return m_loadFailureLabel && m_loadFailureLabel->get_visible();
}

bool VLPhotoZoomController::isLoading() const
{
    return m_progressIndicator && m_progressIndicator->get_spinning();
}

void VLPhotoZoomController::revealLoadedImage(const platform::Image& image)
{
    m_image = image;
    m_imageSize = sizeOfImage(image);
    m_zoomScale = reader::defaultZoomScale(m_imageSize, viewportSizeForPhotoLayout());
    updateImageLayout();
    fadeInImage();
    validateToolbarItems();
}

void VLPhotoZoomController::fadeInImage()
{
    if (!m_canvasView) {
        return;
    }
    if (!m_canvasView->get_mapped()) {
        m_canvasView->set_opacity(1);
        return;
    }
    m_canvasView->set_opacity(0);
    const gint64 start = m_canvasView->get_frame_clock()
                             ? m_canvasView->get_frame_clock()->get_frame_time()
                             : g_get_monotonic_time();
    m_fadeTick =
        m_canvasView->add_tick_callback([this, start](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            const double elapsed = static_cast<double>(clock->get_frame_time() - start) / 1e6;
            const double progress = std::clamp(elapsed / kFadeInSeconds, 0.0, 1.0);
            m_canvasView->set_opacity(progress);
            if (progress < 1.0) {
                return true;
            }
            m_fadeTick = 0;
            return false;
        });
}

void VLPhotoZoomController::resizeWindowToMatchImageAspect(reader::PhotoSize size,
                                                           std::function<void()> completion)
{
    m_fitCompletion = std::move(completion);
    m_fitImageSize = size;
    if (!m_window) {
        runFitCompletion();
        return;
    }
    // The window manager may take its time or keep the old size: the photo is shown anyway.
    m_fitDeadline =
        m_services.mainQueue->dispatchAfter(kFitWaitSeconds, [this] { runFitCompletion(); });
    attemptFit();
}

void VLPhotoZoomController::attemptFit()
{
    if (!m_fitCompletion) {
        return;
    }
    // The photo fills the area under the header bar, so that area takes the image's aspect;
    // until it has a size the next allocation tries again.
    const reader::PhotoSize viewport = viewportSizeForPhotoLayout();
    if (!m_scrollView || m_scrollView->get_width() <= 0 || m_scrollView->get_height() <= 0) {
        return;
    }
    int width = 0;
    int height = 0;
    m_window->get_default_size(width, height);
    const reader::PhotoSize chrome{std::max(0.0, width - viewport.width),
                                   std::max(0.0, height - viewport.height)};
    std::optional<reader::PhotoSize> screen;
    if (auto area = screenSize()) {
        screen = reader::PhotoSize{std::max(1.0, area->width - chrome.width),
                                   std::max(1.0, area->height - chrome.height)};
    }
    const reader::PhotoSize minimum{
        std::max(1.0, reader::kPhotoWindowMinimumSize.width - chrome.width),
        std::max(1.0, reader::kPhotoWindowMinimumSize.height - chrome.height)};
    const reader::PhotoSize target =
        reader::fittedWindowSize(viewport, m_fitImageSize, minimum, screen);
    if (std::abs(target.width - viewport.width) < 1 &&
        std::abs(target.height - viewport.height) < 1) {
        runFitCompletion();
        return;
    }
    // The size is set at once, nothing animates; a window that was only just shown drops
    // the request, so it is asked again until the size arrives.
    m_window->set_default_size(static_cast<int>(target.width + chrome.width),
                               static_cast<int>(target.height + chrome.height));
    m_fitRetry = m_services.mainQueue->dispatchAfter(kFitRetrySeconds, [this] { attemptFit(); });
}

void VLPhotoZoomController::runFitCompletion()
{
    m_fitDeadline.cancel();
    m_fitRetry.cancel();
    if (!m_fitCompletion) {
        return;
    }
    // Later on the main loop, never inside the call or the allocation that ended the fit.
    m_fitDone = m_services.mainQueue->dispatchAfter(
        0, [completion = std::exchange(m_fitCompletion, nullptr)] { completion(); });
}

std::optional<reader::PhotoSize> VLPhotoZoomController::screenSize() const
{
    auto display = m_window->get_display();
    if (!display) {
        return std::nullopt;
    }
    Glib::RefPtr<Gdk::Monitor> monitor;
    if (auto surface = m_window->get_surface()) {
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
    monitor->get_geometry(area);
    return reader::PhotoSize{static_cast<double>(area.get_width()),
                             static_cast<double>(area.get_height())};
}

reader::PhotoSize VLPhotoZoomController::viewportSizeForPhotoLayout() const
{
    if (m_scrollView && m_scrollView->get_width() > 0 && m_scrollView->get_height() > 0) {
        return {static_cast<double>(m_scrollView->get_width()),
                static_cast<double>(m_scrollView->get_height())};
    }
    int width = 0;
    int height = 0;
    if (m_window) {
        m_window->get_default_size(width, height);
    }
    return {static_cast<double>(width), static_cast<double>(height)};
}

void VLPhotoZoomController::updateImageLayout()
{
    if (!m_didSetupContent || !m_canvasView || !m_scrollView) {
        return;
    }
    const reader::PhotoLayout layout =
        reader::photoLayout(hasImage(), m_imageSize, m_zoomScale, viewportSizeForPhotoLayout());
    m_canvasView->setLayout(layout, hasImage() ? platform::textureForImage(m_image)
                                               : Glib::RefPtr<Gdk::Texture>());
    if (hasImage()) {
        const reader::PhotoRect visible = m_canvasView->visibleRect();
        m_canvasView->scrollToOrigin({visible.x, visible.y});
    }
}

reader::PhotoPoint VLPhotoZoomController::currentImageRelativeCenterPoint() const
{
    if (!hasImage() || !m_canvasView || !m_scrollView) {
        return {0.5, 0.5};
    }
    return reader::imageRelativeCenter(m_canvasView->visibleRect(), m_canvasView->layout().image);
}

void VLPhotoZoomController::scrollToKeepImageRelativeCenterPoint(reader::PhotoPoint point)
{
    if (!hasImage() || !m_canvasView || !m_scrollView) {
        return;
    }
    const reader::PhotoRect visible = m_canvasView->visibleRect();
    const reader::PhotoLayout& layout = m_canvasView->layout();
    if (layout.image.width <= 0 || layout.image.height <= 0 || visible.width <= 0 ||
        visible.height <= 0) {
        return;
    }
    m_canvasView->scrollToOrigin(reader::scrollOriginKeeping(
        point, layout.image, {visible.width, visible.height}, layout.canvas));
}

void VLPhotoZoomController::scrollToTopLeft()
{
    if (m_canvasView && m_scrollView) {
        m_canvasView->scrollToOrigin({0, 0});
    }
}

bool VLPhotoZoomController::needsScrollPositionPinnedToTopLeft() const
{
    if (!m_canvasView || !m_scrollView) {
        return false;
    }
    const reader::PhotoRect visible = m_canvasView->visibleRect();
    return reader::canvasOverflows(m_canvasView->layout().canvas, {visible.width, visible.height});
}

void VLPhotoZoomController::zoomIn()
{
    if (!hasImage()) {
        return;
    }
    const reader::PhotoPoint center = currentImageRelativeCenterPoint();
    m_zoomScale = reader::zoomedIn(m_zoomScale);
    updateImageLayout();
    scrollToKeepImageRelativeCenterPoint(center);
    validateToolbarItems();
}

void VLPhotoZoomController::zoomOut()
{
    if (!hasImage()) {
        return;
    }
    const reader::PhotoPoint center = currentImageRelativeCenterPoint();
    m_zoomScale = reader::zoomedOut(
        m_zoomScale, reader::minimumZoomScale(m_imageSize, viewportSizeForPhotoLayout()));
    updateImageLayout();
    scrollToKeepImageRelativeCenterPoint(center);
    validateToolbarItems();
}

bool VLPhotoZoomController::canZoomIn() const
{
    return reader::canZoomIn(hasImage(), m_zoomScale);
}

bool VLPhotoZoomController::canZoomOut() const
{
    return reader::canZoomOut(hasImage(), m_zoomScale,
                              reader::minimumZoomScale(m_imageSize, viewportSizeForPhotoLayout()));
}

void VLPhotoZoomController::validateToolbarItems()
{
    if (m_zoomInButton && m_zoomOutButton) {
        m_zoomInButton->set_sensitive(canZoomIn());
        m_zoomOutButton->set_sensitive(canZoomOut());
    }
}

void VLPhotoZoomController::handleMagnificationGesture(GestureState state, double magnification)
{
    if (!hasImage()) {
        return;
    }
    if (state == GestureState::Began) {
        m_gestureZoomStartScale = m_zoomScale;
        m_gestureZoomRelativeCenterPoint = currentImageRelativeCenterPoint();
    }
    const double zoom =
        reader::pinchedZoom(m_gestureZoomStartScale, magnification,
                            reader::minimumZoomScale(m_imageSize, viewportSizeForPhotoLayout()));
    // A resting pinch changes nothing and lays out nothing.
    if (std::abs(zoom - m_zoomScale) > reader::kPhotoPinchThreshold) {
        m_zoomScale = zoom;
        updateImageLayout();
        scrollToKeepImageRelativeCenterPoint(m_gestureZoomRelativeCenterPoint);
        validateToolbarItems();
    }
    if (state == GestureState::Ended) {
        m_gestureZoomStartScale = m_zoomScale;
    }
}

void VLPhotoZoomController::windowDidResize()
{
    updateImageLayout();
    if (needsScrollPositionPinnedToTopLeft()) {
        scrollToTopLeft();
    }
    validateToolbarItems();
}

void VLPhotoZoomController::restoreFrame()
{
    platform::WindowSize size = kStartWindowSize;
    if (m_services.settings) {
        size = platform::savedWindowSize(*m_services.settings, kFrameName, kStartWindowSize,
                                         kMinimumWindowSize);
    }
    // Where the window goes is the window manager's choice, so only the size is kept.
    m_window->set_default_size(size.width, size.height);
}

void VLPhotoZoomController::saveFrame() const
{
    if (!m_window || !m_services.settings) {
        return;
    }
    platform::WindowSize size;
    m_window->get_default_size(size.width, size.height);
    platform::saveWindowSize(*m_services.settings, kFrameName, size, kMinimumWindowSize);
}

reader::PhotoWindowFactory makePhotoWindowFactory(PhotoWindowServices services)
{
    return [services = std::move(services)]() -> std::shared_ptr<reader::PhotoWindow> {
        return std::make_shared<VLPhotoZoomController>(services);
    };
}

} // namespace vl
