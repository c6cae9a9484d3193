#include "reader/VLPhotoZoomController.h"

#include "platform/Text.h"
#include "platform/WindowSize.h"
#include "reader/PhotoZoomWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vl {

namespace {

// The idle time-out of a photo download; a large photo on a slow line may take longer whole.
constexpr double kImageTimeoutSeconds = 60;
constexpr double kImageDeadlineSeconds = 10 * 60;
// How long a fitted photo waits for the window manager to give the window its new size before
// it shows in the size the window has, and how often it asks again meanwhile. A busy machine
// may take longer: the window keeps asking after the photo shows, up to the last bound.
constexpr double kFitWaitSeconds = 1.5;
constexpr double kFitRetrySeconds = 0.1;
constexpr double kFitGiveUpSeconds = 30;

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

VLPhotoZoomController::VLPhotoZoomController(PhotoWindowServices services,
                                             reader::PhotoWindowUiFactory uiFactory)
    : m_services(std::move(services)), m_uiFactory(std::move(uiFactory))
{
    if (!m_uiFactory) {
        m_uiFactory = [appearance = m_services.appearance] {
            return std::make_unique<reader::PhotoZoomWindow>(appearance);
        };
    }
}

VLPhotoZoomController::~VLPhotoZoomController()
{
    if (m_imageTask) {
        m_imageTask->cancel();
    }
    // A closed window's photo is decoded no further.
    m_decodeStop->store(true);
    if (m_ui) {
        m_ui->setEvents({});
    }
}

void VLPhotoZoomController::setWindowWillCloseHandler(
    std::function<void(reader::PhotoZoomUi&)> handler)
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
    m_relatedLinkText =
        m_relatedPostURL ? reader::displayStringForRelatedPostURL(*m_relatedPostURL) : "";
    if (m_ui) {
        m_ui->setRelatedPost(m_relatedPostURL, m_relatedLinkText);
    }
}

bool VLPhotoZoomController::isRelatedInfoVisible() const
{
    return m_ui && m_relatedPostURL && !m_relatedLinkText.empty();
}

void VLPhotoZoomController::showWindow()
{
    setupWindowIfNeeded();
    if (m_ui) {
        m_ui->present();
    }
}

void VLPhotoZoomController::close()
{
    if (m_ui) {
        m_ui->close();
    }
}

void VLPhotoZoomController::setupWindowIfNeeded()
{
    if (m_ui) {
        return;
    }
    m_ui = m_uiFactory();
    if (!m_ui) {
        return;
    }
    // The window belongs to this controller, so its events never outlive it.
    m_ui->setEvents({
        [this] { zoomIn(); },
        [this] { zoomOut(); },
        [this](reader::PinchState state, double magnification) {
            handleMagnificationGesture(state, magnification);
        },
        [this] { viewportAllocated(); },
        [this] {
            saveFrame();
            stopFitting();
            if (m_windowWillCloseHandler) {
                auto handler = m_windowWillCloseHandler;
                handler(*this);
            }
        },
        [workspace = m_services.workspace](const std::string& url) {
            if (reader::isWebURL(url)) {
                workspace->openURL(url);
            }
        },
    });
    m_layout = reader::photoLayout(false, {}, 1.0, reader::kPhotoWindowStartSize);
    updateWindowTitle();
    restoreFrame();
    validateToolbarItems();
}

void VLPhotoZoomController::viewportAllocated()
{
    // A new viewport size is handled once the allocation is over.
    const reader::PhotoSize viewport = viewportSizeForPhotoLayout();
    if (viewport == m_lastViewport) {
        return;
    }
    m_lastViewport = viewport;
    m_resizeTimer = m_services.mainQueue->dispatchAfter(0, [this] { windowDidResize(); });
    if (m_fitting) {
        m_fitRetry = m_services.mainQueue->dispatchAfter(0, [this] { attemptFit(); });
    }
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
    m_decodeStop->store(true);
    m_decodeStop = std::make_shared<std::atomic<bool>>(false);
    m_image = {};
    stopFitting();
    m_fitCompletion = nullptr;
    if (m_ui) {
        m_ui->hidePhoto();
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
        std::move(request), [weak, loadID, url = m_imageURL, decodeQueue = m_services.decodeQueue,
                             mainQueue = m_services.mainQueue,
                             stop = m_decodeStop](Result<platform::HttpResponse> answer) mutable {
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
            auto decode = [weak, loadID, url, mainQueue, stop,
                           body = std::move(answer->body)]() mutable {
                platform::ImageLimits limits;
                limits.stop = stop.get();
                limits.maxBytes = reader::kPhotoDownloadLimit;
                limits.maxPixels = reader::kPhotoPixelLimit;
                limits.maxDecodedPixels = reader::kPhotoDecodedPixelLimit;
                platform::Image image = platform::imageFromData(std::move(body), limits)
                                            .withDrawingCopy(reader::kPhotoDrawingSide);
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
                                            const platform::Image& image)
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

void VLPhotoZoomController::setPostTitle(const std::string& title)
{
    m_postTitle = platform::trimWhitespaceAndNewlines(title);
    updateWindowTitle();
}

void VLPhotoZoomController::updateWindowTitle()
{
    // The address of a photo host says little; the post says which photo this is.
    if (m_ui) {
        m_ui->setTitle(reader::photoWindowTitle(m_postTitle, m_imageURL));
    }
}

void VLPhotoZoomController::setLoading(bool loading)
{
    m_loading = m_ui && loading;
    if (m_ui) {
        m_ui->setLoading(loading);
    }
}

void VLPhotoZoomController::setLoadFailureShown(bool shown)
{
    m_loadFailureShown = m_ui && shown;
    if (m_ui) {
        m_ui->setLoadFailureShown(shown);
    }
}

void VLPhotoZoomController::revealLoadedImage(const platform::Image& image)
{
    m_image = image;
    m_imageSize = sizeOfImage(image);
    m_zoomScale = reader::defaultZoomScale(m_imageSize, viewportSizeForPhotoLayout());
    m_revealedZoomScale = m_zoomScale;
    updateImageLayout();
    if (m_ui) {
        m_ui->fadeInPhoto();
    }
    validateToolbarItems();
}

void VLPhotoZoomController::resizeWindowToMatchImageAspect(reader::PhotoSize size,
                                                           std::function<void()> completion)
{
    m_fitCompletion = std::move(completion);
    m_fitImageSize = size;
    if (!m_ui) {
        runFitCompletion();
        return;
    }
    // The window manager may take its time or keep the old size: the photo is shown anyway,
    // and the window still takes the photo's aspect when the size comes later.
    m_fitting = true;
    m_fitDeadline =
        m_services.mainQueue->dispatchAfter(kFitWaitSeconds, [this] { runFitCompletion(); });
    m_fitGiveUp = m_services.mainQueue->dispatchAfter(kFitGiveUpSeconds, [this] {
        stopFitting();
        runFitCompletion();
    });
    attemptFit();
}

void VLPhotoZoomController::attemptFit()
{
    if (!m_fitting || !m_ui) {
        return;
    }
    // The photo fills the area under the header bar, so that area takes the image's aspect;
    // until it has a size the next allocation tries again.
    const std::optional<reader::PhotoSize> allocated = m_ui->viewportSize();
    if (!allocated) {
        return;
    }
    const reader::PhotoSize viewport = *allocated;
    const reader::PhotoSize window = m_ui->windowSize();
    const reader::PhotoSize chrome{std::max(0.0, window.width - viewport.width),
                                   std::max(0.0, window.height - viewport.height)};
    std::optional<reader::PhotoSize> screen;
    if (auto area = m_ui->screenSize()) {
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
        fitArrived();
        return;
    }
    // The size is set at once, nothing animates; a window that was only just shown drops
    // the request, so it is asked again until the size arrives.
    m_ui->setWindowSize(
        {std::floor(target.width + chrome.width), std::floor(target.height + chrome.height)});
    m_fitRetry = m_services.mainQueue->dispatchAfter(kFitRetrySeconds, [this] { attemptFit(); });
}

void VLPhotoZoomController::fitArrived()
{
    stopFitting();
    if (m_fitCompletion) {
        runFitCompletion();
        return;
    }
    // The photo showed at the deadline, fitted to the old size: it fits the new one unless the
    // user zoomed meanwhile.
    if (m_image && m_zoomScale == m_revealedZoomScale) {
        m_zoomScale = reader::defaultZoomScale(m_imageSize, viewportSizeForPhotoLayout());
        m_revealedZoomScale = m_zoomScale;
        updateImageLayout();
        validateToolbarItems();
    }
}

void VLPhotoZoomController::stopFitting()
{
    m_fitting = false;
    m_fitRetry.cancel();
    m_fitGiveUp.cancel();
}

void VLPhotoZoomController::runFitCompletion()
{
    m_fitDeadline.cancel();
    if (!m_fitCompletion) {
        return;
    }
    // Later on the main loop, never inside the call or the allocation that ended the fit.
    m_fitDone = m_services.mainQueue->dispatchAfter(
        0, [completion = std::exchange(m_fitCompletion, nullptr)] { completion(); });
}

reader::PhotoSize VLPhotoZoomController::viewportSizeForPhotoLayout() const
{
    if (!m_ui) {
        return {};
    }
    if (auto viewport = m_ui->viewportSize()) {
        return *viewport;
    }
    return m_ui->windowSize();
}

void VLPhotoZoomController::updateImageLayout()
{
    if (!m_ui) {
        return;
    }
    m_layout =
        reader::photoLayout(hasImage(), m_imageSize, m_zoomScale, viewportSizeForPhotoLayout());
    m_ui->setLayout(m_layout, m_image);
    if (hasImage()) {
        const reader::PhotoRect visible = m_ui->visibleRect();
        m_ui->scrollToOrigin({visible.x, visible.y});
    }
}

reader::PhotoPoint VLPhotoZoomController::currentImageRelativeCenterPoint() const
{
    if (!hasImage() || !m_ui) {
        return {0.5, 0.5};
    }
    return reader::imageRelativeCenter(m_ui->visibleRect(), m_layout.image);
}

void VLPhotoZoomController::scrollToKeepImageRelativeCenterPoint(reader::PhotoPoint point)
{
    if (!hasImage() || !m_ui) {
        return;
    }
    const reader::PhotoRect visible = m_ui->visibleRect();
    if (m_layout.image.width <= 0 || m_layout.image.height <= 0 || visible.width <= 0 ||
        visible.height <= 0) {
        return;
    }
    m_ui->scrollToOrigin(reader::scrollOriginKeeping(
        point, m_layout.image, {visible.width, visible.height}, m_layout.canvas));
}

bool VLPhotoZoomController::needsScrollPositionPinnedToTopLeft() const
{
    if (!m_ui) {
        return false;
    }
    const reader::PhotoRect visible = m_ui->visibleRect();
    return reader::canvasOverflows(m_layout.canvas, {visible.width, visible.height});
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
    if (m_ui) {
        m_ui->setZoomEnabled(canZoomIn(), canZoomOut());
    }
}

void VLPhotoZoomController::handleMagnificationGesture(reader::PinchState state,
                                                       double magnification)
{
    if (!hasImage()) {
        return;
    }
    // The end of a pinch carries no scale of its own: the zoom stays where its last step left
    // it, instead of going back to where the pinch began.
    if (state == reader::PinchState::Ended) {
        m_gestureZoomStartScale = m_zoomScale;
        return;
    }
    if (state == reader::PinchState::Began) {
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
}

void VLPhotoZoomController::windowDidResize()
{
    if (!m_ui) {
        return;
    }
    updateImageLayout();
    if (needsScrollPositionPinnedToTopLeft()) {
        m_ui->scrollToOrigin({0, 0});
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
    m_ui->setWindowSize({static_cast<double>(size.width), static_cast<double>(size.height)});
}

void VLPhotoZoomController::saveFrame() const
{
    if (!m_ui || !m_services.settings) {
        return;
    }
    const reader::PhotoSize window = m_ui->windowSize();
    const platform::WindowSize size{static_cast<int>(window.width),
                                    static_cast<int>(window.height)};
    platform::saveWindowSize(*m_services.settings, kFrameName, size, kMinimumWindowSize);
}

reader::PhotoZoomUiFactory makePhotoWindowFactory(PhotoWindowServices services)
{
    return [services = std::move(services)]() -> std::shared_ptr<reader::PhotoZoomUi> {
        return std::make_shared<VLPhotoZoomController>(services);
    };
}

} // namespace vl
