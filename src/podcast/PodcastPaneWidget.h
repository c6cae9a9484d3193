#pragma once

#include "platform/Appearance.h"
#include "platform/glib/ScopedConnection.h"
#include "podcast/PodcastPaneUi.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringlist.h>

#include <functional>
#include <memory>

namespace vl {

class VLPodcastController;

// The pane's root: paints the pane's background colour and tells when the appearance changed.
class VLPodcastContainerView : public Gtk::Box
{
public:
    VLPodcastContainerView();
    ~VLPodcastContainerView() override;
    void setBackgroundColor(const Gdk::RGBA& color);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gdk::RGBA m_background;
};

// A plain view that fills itself with one colour and never takes a click, so clicks reach
// the artwork button beneath.
class VLPodcastPassthroughView : public Gtk::Widget
{
public:
    explicit VLPodcastPassthroughView(const Gdk::RGBA& color, double cornerRadius = 0);
    ~VLPodcastPassthroughView() override;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gdk::RGBA m_color;
    double m_cornerRadius;
};

// The episode artwork, also the button that opens and closes the chapter list; with chapters,
// hovering shows a dark layer with a chevron pointing where the list will move.
class VLPodcastArtworkButton : public Gtk::Button
{
public:
    VLPodcastArtworkButton();
    ~VLPodcastArtworkButton() override;

    void setIsExpanded(bool expanded);
    // Only stores; updateHoverState applies it.
    void setHoverEnabled(bool enabled) { m_hoverEnabled = enabled; }
    void setIsHovering(bool hovering);
    bool isHovering() const { return m_isHovering; }
    void updateOverlayImage();
    void updateHoverState();
    bool isOverlayShowing() const { return m_hoverOverlayView.get_opacity() > 0; }
    const char* chevronIconName() const;
    Gtk::Picture& artworkImageView() { return m_artworkImageView; }

private:
    bool m_isExpanded = false;
    bool m_hoverEnabled = false;
    bool m_isHovering = false;
    Gtk::Overlay m_overlay;
    Gtk::Picture m_artworkImageView;
    VLPodcastPassthroughView m_hoverOverlayView;
    Gtk::Image m_overlayImageView;
};

// The progress bar: a 4-point track with the played part filled and no knob. Dragging
// reports its start before the first value and its end before the last one.
class VLPodcastSlider : public Gtk::Widget
{
public:
    VLPodcastSlider();
    ~VLPodcastSlider() override;

    void setDoubleValue(double value);
    std::function<void(bool tracking)> trackingStateChangedHandler;
    // The action: the value the user moved to.
    std::function<void(double value)> action;
    void refreshAppearance() { queue_draw(); }

    // Drag steps, as the pointer makes them; x in the widget's coordinates.
    void startTracking(double x);
    void continueTracking(double x);
    void stopTracking(double x);

    // Width of the filled part for a bar of the given width.
    static double filledWidth(double value, double minimum, double maximum, double barWidth);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;

private:
    void notifyTrackingStateChanged(bool tracking);
    void sendTrackingAction();
    double valueForX(double x) const;

    double m_value = 0;
};

namespace podcast {

// The pane's widget tree under the timeline, as the controller drives it.
class PodcastPaneWidget : public PodcastPaneUi
{
public:
    // Follows the appearance; without one the pane keeps its own.
    explicit PodcastPaneWidget(std::weak_ptr<VLPodcastController> controller,
                               std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~PodcastPaneWidget() override;

    Gtk::Widget& rootView() { return m_root; }
    void updateAppearance();

    // PodcastPaneUi.
    void setProgress(double fraction) override;
    void setTimeTexts(const std::string& current, const std::string& remaining) override;
    void setPlaybackButtonPlaying(bool playing) override;
    void setLoading(bool loading) override;
    void setPlaybackError(const std::string& message) override;
    void setArtworkImage(const VLImage& image) override;
    void setArtworkHover(bool enabled, const std::string& accessibilityLabel) override;
    void setChapterListExpanded(bool expanded, bool animated) override;
    void reloadChapters() override;
    void currentChapterChanged(uint64_t previousIndex, uint64_t currentIndex) override;
    void setPlaybackRates(const std::vector<std::string>& titles, int selectedIndex) override;

    // For tests.
    VLPodcastArtworkButton& artworkButton() { return m_artworkButton; }
    VLPodcastSlider& progressSlider() { return m_progressSlider; }
    Gtk::Label& currentTimeLabel() { return m_currentTimeLabel; }
    Gtk::Label& remainingTimeLabel() { return m_remainingTimeLabel; }
    Gtk::Label& playbackErrorLabel() { return m_playbackErrorLabel; }
    Gtk::Spinner& loadingIndicator() { return m_loadingIndicator; }
    Gtk::DropDown& playbackRatePopUpButton() { return m_playbackRatePopUpButton; }
    Gtk::Revealer& chaptersContainerView() { return m_chaptersContainerView; }
    Gtk::ListBox& chaptersTableView() { return m_chaptersTableView; }
    const char* playButtonIconName() const;

private:
    void setUpTransportButton(Gtk::Button& button, const char* iconName,
                              const char* accessibilityDescription,
                              const std::function<void()>& action);
    template <typename F> void withController(F&& work);

    std::weak_ptr<VLPodcastController> m_controller;
    std::shared_ptr<platform::Appearance> m_appearance;
    glib::ScopedConnection m_appearanceConnection;
    bool m_isPlaying = false;
    bool m_settingRates = false;
    VLPodcastContainerView m_root;
    Gtk::Revealer m_chaptersContainerView;
    Gtk::Box m_chaptersBox;
    Gtk::ScrolledWindow m_chaptersScrollView;
    Gtk::ListBox m_chaptersTableView;
    Gtk::Separator m_chaptersSeparatorLineView;
    Gtk::Overlay m_controlsArea;
    Gtk::Box m_transportArea;
    Gtk::Box m_transportRow;
    Gtk::Button m_backButton;
    Gtk::Button m_playButton;
    Gtk::Button m_forwardButton;
    VLPodcastSlider m_progressSlider;
    Gtk::Box m_timeLabelsRow;
    Gtk::Label m_currentTimeLabel;
    Gtk::Label m_remainingTimeLabel;
    Gtk::Label m_playbackErrorLabel;
    VLPodcastPassthroughView m_artworkBackgroundView;
    Gtk::Overlay m_artworkBox;
    VLPodcastArtworkButton m_artworkButton;
    Gtk::Spinner m_loadingIndicator;
    Glib::RefPtr<Gtk::StringList> m_rateTitles;
    Gtk::DropDown m_playbackRatePopUpButton;
};

} // namespace podcast

} // namespace vl
