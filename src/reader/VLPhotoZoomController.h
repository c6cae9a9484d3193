#pragma once

#include "platform/HttpTransport.h"
#include "platform/ImageDecoding.h"
#include "platform/MainQueue.h"
#include "platform/UserSettings.h"
#include "platform/Workspace.h"
#include "reader/PhotoModel.h"
#include "reader/PhotoWindowUi.h"
#include "reader/PhotoZoomUi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {

namespace platform {
class Appearance;
} // namespace platform

// What a photo window needs: the shared transport its downloads go through (never with the
// service's token), the browser for the post link, the main queue, the settings that keep the
// window's size (may be none), the queue where downloaded images are decoded (none: the
// main queue), and the appearance that brings the stylesheet (none: the window keeps its own).
struct PhotoWindowServices
{
    std::shared_ptr<platform::HttpTransport> transport;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::MainQueue> mainQueue;
    std::shared_ptr<platform::UserSettings> settings;
    std::shared_ptr<platform::TaskQueue> decodeQueue;
    std::shared_ptr<platform::Appearance> appearance;
};

// One photo window: the image of a reader page, fitted to the window, with zoom, pinch and
// drag-to-pan and a footer link to the image's post. It keeps the photo, its zoom and the fit
// of the window in plain C++ and drives the window through reader::PhotoWindowUi, made on
// first showing and kept when it closes. Make it with std::make_shared. Main thread only.
class VLPhotoZoomController : public reader::PhotoZoomUi,
                              public std::enable_shared_from_this<VLPhotoZoomController>
{
public:
    // The settings key under which the window's size is kept.
    static constexpr const char* kFrameName = "PhotoWindow";

    // The address under which a window keeps its image: photo-proxy links unwrapped, so two
    // links to one image compare equal. None for the empty text.
    static std::optional<std::string> normalizedImageURL(const std::string& url);

    // The view factory makes the window's widgets; without one the program's own window is
    // made.
    explicit VLPhotoZoomController(PhotoWindowServices services,
                                   reader::PhotoWindowUiFactory uiFactory = {});
    ~VLPhotoZoomController() override;
    VLPhotoZoomController(const VLPhotoZoomController&) = delete;
    VLPhotoZoomController& operator=(const VLPhotoZoomController&) = delete;

    // reader::PhotoZoomUi
    const std::string& imageURL() const override { return m_imageURL; }
    void setWindowWillCloseHandler(std::function<void(reader::PhotoZoomUi&)> handler) override;
    void showWindowForImageURL(const std::string& imageURL,
                               const std::optional<std::string>& relatedPostURL) override;
    void updateRelatedPostURL(const std::optional<std::string>& relatedPostURL) override;
    void setPostTitle(const std::string& title) override;
    void showWindow() override;
    void close() override;

    // The window's widgets, none before the first showing.
    reader::PhotoWindowUi* ui() const { return m_ui.get(); }

    // Toolbar actions; nothing without a photo.
    void zoomIn();
    void zoomOut();
    // Whether the toolbar items are enabled.
    bool canZoomIn() const;
    bool canZoomOut() const;

    double zoomScale() const { return m_zoomScale; }
    reader::PhotoSize imageSize() const { return m_imageSize; }
    int64_t imageLoadRequestID() const { return m_imageLoadRequestID; }
    bool isLoading() const { return m_loading; }
    // The window says the photo could not be loaded.
    bool isShowingLoadFailure() const { return m_loadFailureShown; }
    bool hasImage() const { return static_cast<bool>(m_image); }
    // The photo's pixels as decoded, perhaps fewer than its size.
    const platform::Image& image() const { return m_image; }
    const std::optional<std::string>& relatedPostURL() const { return m_relatedPostURL; }
    bool isRelatedInfoVisible() const;
    const std::string& relatedLinkText() const { return m_relatedLinkText; }
    reader::PhotoSize viewportSizeForPhotoLayout() const;
    reader::PhotoPoint currentImageRelativeCenterPoint() const;

private:
    // A pinch step: its magnification since it began (0 = unchanged); its end keeps the zoom.
    void handleMagnificationGesture(reader::PinchState state, double magnification);
    // Relayout after the window's size changed; the zoom stays.
    void windowDidResize();
    void setupWindowIfNeeded();
    void viewportAllocated();
    void loadImageURL(const std::string& url);
    void finishImageLoad(int64_t loadID, const std::string& url, const platform::Image& image);
    bool isCurrentLoad(int64_t loadID, const std::string& url) const;
    void updateWindowTitle();
    void setLoading(bool loading);
    void setLoadFailureShown(bool shown);
    void revealLoadedImage(const platform::Image& image);
    void resizeWindowToMatchImageAspect(reader::PhotoSize size, std::function<void()> completion);
    void attemptFit();
    void fitArrived();
    void stopFitting();
    void runFitCompletion();
    void updateImageLayout();
    void scrollToKeepImageRelativeCenterPoint(reader::PhotoPoint point);
    bool needsScrollPositionPinnedToTopLeft() const;
    void validateToolbarItems();
    void restoreFrame();
    void saveFrame() const;

    PhotoWindowServices m_services;
    reader::PhotoWindowUiFactory m_uiFactory;
    std::unique_ptr<reader::PhotoWindowUi> m_ui;
    std::string m_imageURL;
    // The post the photo belongs to, by its title or author; empty: the title is the host.
    std::string m_postTitle;
    std::function<void(reader::PhotoZoomUi&)> m_windowWillCloseHandler;
    std::shared_ptr<platform::HttpTask> m_imageTask;
    std::optional<std::string> m_relatedPostURL;
    std::string m_relatedLinkText;
    bool m_loading = false;
    bool m_loadFailureShown = false;
    // Set when the load's decoding is no longer wanted: another load began or the window went.
    std::shared_ptr<std::atomic<bool>> m_decodeStop = std::make_shared<std::atomic<bool>>(false);
    int64_t m_imageLoadRequestID = 0;
    double m_zoomScale = 1.0;
    double m_gestureZoomStartScale = 1.0;
    reader::PhotoSize m_imageSize;
    reader::PhotoPoint m_gestureZoomRelativeCenterPoint{0.5, 0.5};
    platform::Image m_image;
    reader::PhotoLayout m_layout;
    reader::PhotoSize m_lastViewport;
    platform::TimerHandle m_resizeTimer;
    // Shows the photo; run once, when the fit arrives or the wait for it ends.
    std::function<void()> m_fitCompletion;
    bool m_fitting = false; // the window is asked for the photo's aspect
    reader::PhotoSize m_fitImageSize;
    double m_revealedZoomScale = 0; // the zoom the photo showed with
    platform::TimerHandle m_fitDeadline;
    platform::TimerHandle m_fitGiveUp;
    platform::TimerHandle m_fitRetry;
    platform::TimerHandle m_fitDone;
};

// Photo windows over the services, each made by std::make_shared.
reader::PhotoZoomUiFactory makePhotoWindowFactory(PhotoWindowServices services);

} // namespace vl
