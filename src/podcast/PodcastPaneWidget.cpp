/*
 * Builds the podcast pane from GTK widgets and carries traffic both ways between them and the
 * controller. Clicks, drags and menu choices go through withController, which drops them once the
 * controller is gone, because the pane holds only a weak reference. In the other direction the
 * controller calls the setters, which change widgets without reporting the change as user input.
 * Chapters are not stored here: the rows are rebuilt from the controller's list, and a moved
 * current chapter only restyles existing rows. The constructor lays everything out once, and an
 * appearance change later refreshes colours and rows.
 */
#include "podcast/PodcastPaneWidget.h"

#include "platform/Assets.h"
#include "platform/ImageTexture.h"
#include "platform/NamedColors.h"
#include "platform/Text.h"
#include "podcast/VLPodcastController.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/snapshot.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vl {

namespace {

constexpr int kArtworkSize = 40;
constexpr int kButtonSize = 28;
constexpr double kBarHeight = 4;
constexpr unsigned kChapterAnimationMilliseconds = 180;
constexpr int kChapterRowHeight = 30;
constexpr int kChapterTimeColumnWidth = 60;
constexpr int kChapterCellInset = 4;

// GTK takes a variable list of property and value pairs, so the -1 that ends it is required. The
// same text becomes the tooltip, which keeps what is shown and what a screen reader says in step.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& label)
{
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
    widget.set_tooltip_text(label);
}

Gdk::RGBA rgba(double white, double alpha)
{
    Gdk::RGBA color;
    color.set_rgba(white, white, white, alpha);
    return color;
}

Gdk::RGBA withAlpha(Gdk::RGBA color, double alpha)
{
    color.set_alpha(color.get_alpha() * alpha);
    return color;
}

// The colour node itself is a plain rectangle; the clip pushed around it rounds the corners. Each
// push needs its pop, or everything drawn afterwards would be clipped too. A radius of 0 gives
// square corners.
void appendRoundedRect(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Gdk::RGBA& color,
                       double x, double y, double width, double height, double radius)
{
    GskRoundedRect rounded;
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                           static_cast<float>(height));
    gsk_rounded_rect_init_from_rect(&rounded, &bounds, static_cast<float>(radius));
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &rounded);
    gtk_snapshot_append_color(snapshot->gobj(), color.gobj(), &bounds);
    gtk_snapshot_pop(snapshot->gobj());
}

} // namespace

// Root.

VLPodcastContainerView::VLPodcastContainerView()
    : Glib::ObjectBase("VLPodcastContainerView"), Gtk::Box(Gtk::Orientation::VERTICAL, 0)
{
    set_size_request(260, -1);
}

VLPodcastContainerView::~VLPodcastContainerView() = default;

// The colour is read only while drawing, so a redraw has to be queued for it to show.
void VLPodcastContainerView::setBackgroundColor(const Gdk::RGBA& color)
{
    m_background = color;
    queue_draw();
}

void VLPodcastContainerView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    // The background goes first because later nodes are painted on top; the base class then draws
    // the children over it.
    appendRoundedRect(snapshot, m_background, 0, 0, get_width(), get_height(), 0);
    Gtk::Box::snapshot_vfunc(snapshot);
}

VLPodcastPassthroughView::VLPodcastPassthroughView(const Gdk::RGBA& color, double cornerRadius)
    : Glib::ObjectBase("VLPodcastPassthroughView"), m_color(color), m_cornerRadius(cornerRadius)
{
    // Pointer events pass through to whatever lies beneath, so this view can cover a control
    // without taking its clicks.
    set_can_target(false);
}

VLPodcastPassthroughView::~VLPodcastPassthroughView() = default;

void VLPodcastPassthroughView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    appendRoundedRect(snapshot, m_color, 0, 0, get_width(), get_height(), m_cornerRadius);
}

// Artwork button.

VLPodcastArtworkButton::VLPodcastArtworkButton()
    : Glib::ObjectBase("VLPodcastArtworkButton"), m_hoverOverlayView(rgba(0.0, 0.24))
{
    set_has_frame(false);
    set_focus_on_click(false);
    set_overflow(Gtk::Overflow::HIDDEN);
    add_css_class("flat");
    add_css_class("vesket-podcast-artwork");
    // The image, like the other layers inside the button, takes no pointer events, so clicks and
    // hovering belong to the button as a whole.
    m_artworkImageView.set_can_target(false);
    // The picture is stretched to the button's shape, so an image that is not square is distorted
    // and leaves no empty bands.
    m_artworkImageView.set_keep_aspect_ratio(false);
    m_artworkImageView.set_can_shrink(true);
    m_overlayImageView.set_can_target(false);
    m_overlayImageView.set_pixel_size(12);
    m_overlayImageView.set_halign(Gtk::Align::CENTER);
    m_overlayImageView.set_valign(Gtk::Align::CENTER);
    m_overlayImageView.add_css_class("vesket-podcast-chevron");
    m_hoverOverlayView.set_opacity(0);
    m_overlay.set_can_target(false);
    m_overlay.set_child(m_artworkImageView);
    // Overlays are painted in the order they are added: artwork, then the dark veil, then the
    // chevron. Swapping these two lines would dim the chevron.
    m_overlay.add_overlay(m_hoverOverlayView);
    m_overlay.add_overlay(m_overlayImageView);
    set_child(m_overlay);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { setIsHovering(true); });
    motion->signal_leave().connect([this] { setIsHovering(false); });
    add_controller(motion);
    // Gives the chevron its first icon and hides it, since the pointer has not entered yet.
    updateOverlayImage();
    updateHoverState();
}

VLPodcastArtworkButton::~VLPodcastArtworkButton() = default;

void VLPodcastArtworkButton::setIsExpanded(bool expanded)
{
    m_isExpanded = expanded;
    updateOverlayImage();
}

void VLPodcastArtworkButton::setIsHovering(bool hovering)
{
    m_isHovering = hovering;
    updateHoverState();
}

// The icon follows the state of the list: down while it is open, up while it is closed.
const char* VLPodcastArtworkButton::chevronIconName() const
{
    return m_isExpanded ? "pan-down-symbolic" : "pan-up-symbolic";
}

void VLPodcastArtworkButton::updateOverlayImage()
{
    m_overlayImageView.set_from_icon_name(chevronIconName());
}

// Both conditions must hold, so hovering does nothing while the overlay is not allowed. Opacity is
// used rather than visibility, which keeps the layers in the layout.
void VLPodcastArtworkButton::updateHoverState()
{
    const bool showing = m_hoverEnabled && m_isHovering;
    m_hoverOverlayView.set_opacity(showing ? 1 : 0);
    m_overlayImageView.set_opacity(showing ? 1 : 0);
}

// Progress bar.

VLPodcastSlider::VLPodcastSlider() : Glib::ObjectBase("VLPodcastSlider")
{
    set_hexpand(true);
    auto drag = Gtk::GestureDrag::create();
    drag->signal_drag_begin().connect([this](double x, double) { startTracking(x); });
    // The handlers capture a plain pointer to the gesture. A counted reference stored in the
    // gesture's own signal would form a cycle and keep it alive for good.
    drag->signal_drag_update().connect([this, drag = drag.get()](double dx, double) {
        double startX = 0;
        double startY = 0;
        drag->get_start_point(startX, startY);
        // The gesture reports an offset from where the drag began, so the start point is added: a
        // start at 40 and an offset of 25 give x = 65.
        continueTracking(startX + dx);
    });
    drag->signal_drag_end().connect([this, drag = drag.get()](double dx, double) {
        double startX = 0;
        double startY = 0;
        drag->get_start_point(startX, startY);
        stopTracking(startX + dx);
    });
    add_controller(drag);
}

VLPodcastSlider::~VLPodcastSlider() = default;

// Moves the bar without calling the action, so progress set by the controller does not come back
// as a scrub. Finite values outside 0 to 1 are kept as they are and limited only when drawn.
void VLPodcastSlider::setDoubleValue(double value)
{
    m_value = std::isfinite(value) ? value : 0;
    queue_draw();
}

// On a bar 200 wide, x = 50 gives 0.25 and x = 250 gives 1, so a drag past either end stays at
// that end. Before layout the width is 0 and the result is 0, which also avoids a division by
// zero.
double VLPodcastSlider::valueForX(double x) const
{
    const int width = get_width();
    return width > 0 ? std::clamp(x / width, 0.0, 1.0) : 0;
}

// The handler hears that tracking has begun before the first position arrives, so it can tell this
// position from one outside a drag. A plain press already moves the bar, without any motion.
void VLPodcastSlider::startTracking(double x)
{
    notifyTrackingStateChanged(true);
    setDoubleValue(valueForX(x));
    sendTrackingAction();
}

void VLPodcastSlider::continueTracking(double x)
{
    setDoubleValue(valueForX(x));
    sendTrackingAction();
}

// The end of tracking is announced before the last position is sent, the reverse of startTracking.
// The final action therefore reaches the controller with scrubbing already switched off, and
// swapping the two calls would change what it sees.
void VLPodcastSlider::stopTracking(double x)
{
    setDoubleValue(valueForX(x));
    notifyTrackingStateChanged(false);
    sendTrackingAction();
}

void VLPodcastSlider::notifyTrackingStateChanged(bool tracking)
{
    if (trackingStateChangedHandler) {
        trackingStateChangedHandler(tracking);
    }
}

void VLPodcastSlider::sendTrackingAction()
{
    if (action) {
        action(m_value);
    }
}

// A range that is empty or reversed gives 0, and so does a NaN. The result is rounded down to a
// whole unit: 0.5 of a bar 205 wide is 102.5 and becomes 102.
double VLPodcastSlider::filledWidth(double value, double minimum, double maximum, double barWidth)
{
    double fraction = maximum > minimum ? (value - minimum) / (maximum - minimum) : 0;
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
    return std::floor(fraction * barWidth);
}

void VLPodcastSlider::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const
{
    minimumBaseline = naturalBaseline = -1;
    // The slider asks for a height of 16 although the bar is 4 high. That leaves 6 above and 6
    // below, so the area that can be grabbed is larger than what is drawn.
    minimum = natural = orientation == Gtk::Orientation::VERTICAL ? 16 : 40;
}

void VLPodcastSlider::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    // The colours come from the theme at every draw, so the bar follows light and dark.
    const auto theme = platform::assets::themeColors(*this);
    const double width = get_width();
    const double y = (get_height() - kBarHeight) / 2;
    appendRoundedRect(snapshot, withAlpha(theme.foreground, 0.1 * 0.6), 0, y, width, kBarHeight, 2);
    // The filled part is drawn over the full-length track and left out at width 0, as at the start
    // of an episode or on a very narrow bar.
    const double filled = filledWidth(m_value, 0, 1, width);
    if (filled > 0) {
        appendRoundedRect(snapshot, theme.foreground, 0, y, filled, kBarHeight, 2);
    }
}

namespace podcast {

// The locked pointer keeps the controller alive until the work returns, even if the call makes its
// owner let go of it. When it is already gone, the work is skipped.
template <typename F> void PodcastPaneWidget::withController(F&& work)
{
    if (auto controller = m_controller.lock()) {
        work(*controller);
    }
}

PodcastPaneWidget::PodcastPaneWidget(std::weak_ptr<VLPodcastController> controller,
                                     std::shared_ptr<platform::Appearance> appearance)
    : m_controller(std::move(controller)),
      m_appearance(platform::appearanceOrOwn(std::move(appearance))),
      m_chaptersBox(Gtk::Orientation::VERTICAL, 0), m_transportArea(Gtk::Orientation::VERTICAL, 0),
      m_transportRow(Gtk::Orientation::HORIZONTAL, 22),
      m_timeLabelsRow(Gtk::Orientation::HORIZONTAL, 0), m_artworkBackgroundView(rgba(0.72, 1.0), 5),
      m_rateTitles(Gtk::StringList::create({}))
{
    m_root.set_name("VesketPodcastPane");

    // The chapter list, above the controls and closed at first.
    m_chaptersTableView.set_selection_mode(Gtk::SelectionMode::NONE);
    m_chaptersTableView.add_css_class("vesket-podcast-chapters");
    m_chaptersTableView.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        // A missing row becomes -1 and is filtered out below, before the cast to an unsigned index
        // could turn it into a huge number.
        const int index = row ? row->get_index() : -1;
        withController([index](VLPodcastController& pane) {
            if (index >= 0) {
                pane.seekToChapterAtIndex(static_cast<size_t>(index));
            }
        });
    });
    // The list scrolls only vertically; long titles are shortened with an ellipsis instead of
    // widening the pane.
    m_chaptersScrollView.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_chaptersScrollView.set_has_frame(false);
    m_chaptersScrollView.set_child(m_chaptersTableView);
    m_chaptersScrollView.set_margin_start(12);
    m_chaptersScrollView.set_margin_end(10);
    m_chaptersScrollView.set_margin_top(12);
    m_chaptersScrollView.set_margin_bottom(12);
    // Takes off the two margins of 12 and 1 for the separator line, so that the whole box adds up
    // to the list height: 400 leaves 375 for the scroll view.
    m_chaptersScrollView.set_size_request(
        -1, static_cast<int>(VLPodcastController::kChapterListHeight) - 24 - 1);
    m_chaptersBox.append(m_chaptersScrollView);
    m_chaptersBox.append(m_chaptersSeparatorLineView);
    // The list opens upwards from the controls, which sit below it in the root box.
    m_chaptersContainerView.set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
    m_chaptersContainerView.set_transition_duration(kChapterAnimationMilliseconds);
    m_chaptersContainerView.set_reveal_child(false);
    m_chaptersContainerView.set_child(m_chaptersBox);

    // Transport: back, play, forward, then the bar and its two times.
    setUpTransportButton(m_backButton, "media-seek-backward-symbolic", "Skip Back 30 Seconds",
                         [this] { withController([](auto& pane) { pane.skipBackward(); }); });
    setUpTransportButton(m_playButton, "media-playback-start-symbolic", "Play",
                         [this] { withController([](auto& pane) { pane.togglePlayback(); }); });
    setUpTransportButton(m_forwardButton, "media-seek-forward-symbolic", "Skip Forward 30 Seconds",
                         [this] { withController([](auto& pane) { pane.skipForward(); }); });
    m_transportRow.set_halign(Gtk::Align::CENTER);
    m_transportRow.set_margin_top(22);
    m_transportRow.append(m_backButton);
    m_transportRow.append(m_playButton);
    m_transportRow.append(m_forwardButton);

    // The slider has 6 empty units above its bar, so a margin of 12 puts the visible bar 18 below
    // the buttons.
    m_progressSlider.set_margin_top(18 - 6);
    // Both callbacks capture this, and the slider is a member, so they go away together with the
    // pane.
    m_progressSlider.trackingStateChangedHandler = [this](bool tracking) {
        withController([tracking](auto& pane) { pane.setScrubbing(tracking); });
    };
    m_progressSlider.action = [this](double value) {
        withController([value](auto& pane) { pane.scrubPlaybackPosition(value); });
    };
    for (Gtk::Label* label : {&m_currentTimeLabel, &m_remainingTimeLabel, &m_playbackErrorLabel}) {
        label->set_use_markup(false);
        label->add_css_class("dim-label");
        label->add_css_class("vesket-podcast-time");
    }
    m_currentTimeLabel.set_text("0:00");
    m_currentTimeLabel.set_xalign(0);
    m_currentTimeLabel.set_hexpand(true);
    m_remainingTimeLabel.set_text("-0:00");
    m_remainingTimeLabel.set_xalign(1);
    m_timeLabelsRow.set_margin_top(-3 + 6);
    m_timeLabelsRow.set_margin_bottom(13);
    // The row takes the spare height of the transport area and sits at its bottom, so extra height
    // opens above the times and not below them.
    m_timeLabelsRow.set_valign(Gtk::Align::END);
    m_timeLabelsRow.set_vexpand(true);
    m_timeLabelsRow.append(m_currentTimeLabel);
    m_timeLabelsRow.append(m_remainingTimeLabel);
    // An episode that cannot be played says so where its times would be.
    m_playbackErrorLabel.set_use_markup(false);
    m_playbackErrorLabel.set_hexpand(true);
    m_playbackErrorLabel.set_ellipsize(Pango::EllipsizeMode::END);
    m_playbackErrorLabel.add_css_class("vesket-podcast-error");
    m_playbackErrorLabel.set_visible(false);
    m_timeLabelsRow.append(m_playbackErrorLabel);

    m_transportArea.set_margin_start(18);
    m_transportArea.set_margin_end(18);
    m_transportArea.append(m_transportRow);
    m_transportArea.append(m_progressSlider);
    m_transportArea.append(m_timeLabelsRow);
    // The controls are an overlay: the transport area is its main child, and the artwork, spinner
    // and rate menu float over it. The centred buttons are therefore not pushed aside by what
    // stands at the two ends.
    m_controlsArea.set_size_request(-1,
                                    static_cast<int>(VLPodcastController::kCollapsedPaneHeight));
    m_controlsArea.set_child(m_transportArea);

    // The artwork on its fixed grey square, at the left of the transport row.
    m_artworkButton.signal_clicked().connect(
        [this] { withController([](auto& pane) { pane.toggleChaptersList(); }); });
    setAccessibleLabel(m_artworkButton, "Show Chapters");
    // The grey square is the main child and the button lies above it, so the square shows wherever
    // the artwork is missing or transparent.
    m_artworkBox.set_child(m_artworkBackgroundView);
    m_artworkBox.add_overlay(m_artworkButton);
    m_artworkBox.set_size_request(kArtworkSize, kArtworkSize);
    m_artworkBox.set_overflow(Gtk::Overflow::HIDDEN);
    m_artworkBox.set_halign(Gtk::Align::START);
    m_artworkBox.set_valign(Gtk::Align::START);
    m_artworkBox.set_margin_start(18);
    m_artworkBox.set_margin_top(22);
    m_controlsArea.add_overlay(m_artworkBox);

    // The spinner and the rate menu share the right end of the artwork's row.
    m_loadingIndicator.set_size_request(16, 16);
    m_loadingIndicator.set_halign(Gtk::Align::END);
    m_loadingIndicator.set_valign(Gtk::Align::START);
    m_loadingIndicator.set_margin_end(28);
    // Centres the spinner on the artwork: 22 + (40 - 16) / 2 = 34, which puts its middle at 42,
    // the same as the artwork's 22 + 20.
    m_loadingIndicator.set_margin_top(22 + (kArtworkSize - 16) / 2);
    m_loadingIndicator.set_visible(false);
    m_controlsArea.add_overlay(m_loadingIndicator);

    m_playbackRatePopUpButton.set_model(m_rateTitles);
    m_playbackRatePopUpButton.set_size_request(52, -1);
    m_playbackRatePopUpButton.set_halign(Gtk::Align::END);
    m_playbackRatePopUpButton.set_valign(Gtk::Align::START);
    m_playbackRatePopUpButton.set_margin_end(14);
    m_playbackRatePopUpButton.set_margin_top(22 + (kArtworkSize - 28) / 2);
    m_playbackRatePopUpButton.add_css_class("flat");
    m_playbackRatePopUpButton.add_css_class("vesket-podcast-rate");
    m_playbackRatePopUpButton.property_selected().signal_changed().connect([this] {
        // Filling the menu from code also changes the selection; without this check
        // setPlaybackRates would be reported as a choice by the user.
        if (m_settingRates) {
            return;
        }
        // With nothing selected GTK returns its largest unsigned value, which becomes -1 here and
        // is passed on as such.
        const auto index = static_cast<int>(m_playbackRatePopUpButton.get_selected());
        withController([index](auto& pane) { pane.playbackRateSelectionChanged(index); });
    });
    m_controlsArea.add_overlay(m_playbackRatePopUpButton);

    m_root.append(m_chaptersContainerView);
    m_root.append(m_controlsArea);
    // Sets the background and rows once now; the connection below handles later changes only.
    updateAppearance();
    m_appearanceConnection = m_appearance->signalChanged().connect([this] { updateAppearance(); });
}

PodcastPaneWidget::~PodcastPaneWidget() = default;

// The action is copied into the signal, so the caller may pass a temporary. Clicking does not move
// the keyboard focus to the button.
void PodcastPaneWidget::setUpTransportButton(Gtk::Button& button, const char* iconName,
                                             const char* accessibilityDescription,
                                             const std::function<void()>& action)
{
    button.set_has_frame(false);
    button.set_icon_name(iconName);
    button.set_size_request(kButtonSize, kButtonSize);
    button.set_focus_on_click(false);
    button.add_css_class("flat");
    button.add_css_class("vesket-podcast-transport");
    setAccessibleLabel(button, accessibilityDescription);
    button.signal_clicked().connect(action);
}

const char* PodcastPaneWidget::playButtonIconName() const
{
    return m_isPlaying ? "media-playback-pause-symbolic" : "media-playback-start-symbolic";
}

// The background falls back to a light, partly transparent grey when the named colour cannot be
// found. The rows are rebuilt from the controller, which also gives a new pane its first rows.
void PodcastPaneWidget::updateAppearance()
{
    const bool dark = m_appearance->isDark();
    m_root.setBackgroundColor(
        platform::Assets::color("color_podcast_background", dark).value_or(rgba(0.92, 0.78)));
    m_progressSlider.refreshAppearance();
    reloadChapters();
    m_root.queue_draw();
}

void PodcastPaneWidget::setProgress(double fraction)
{
    m_progressSlider.setDoubleValue(fraction);
}

void PodcastPaneWidget::setTimeTexts(const std::string& current, const std::string& remaining)
{
    m_currentTimeLabel.set_text(current);
    m_remainingTimeLabel.set_text(remaining);
}

void PodcastPaneWidget::setPlaybackButtonPlaying(bool playing)
{
    // The flag has to change first, because playButtonIconName reads it.
    m_isPlaying = playing;
    m_playButton.set_icon_name(playButtonIconName());
    setAccessibleLabel(m_playButton, playing ? "Pause" : "Play");
}

// The rate menu and the spinner occupy the same corner, so exactly one of them is visible after
// each call. The spinner is also stopped, not just hidden.
void PodcastPaneWidget::setLoading(bool loading)
{
    m_loadingIndicator.set_visible(loading);
    m_loadingIndicator.set_spinning(loading);
    m_playbackRatePopUpButton.set_visible(!loading);
}

// The time labels are hidden but keep their texts, and setTimeTexts still updates them meanwhile.
// An empty message therefore brings back current times without setting them again. The tooltip
// holds the full message, since the label may cut it off.
void PodcastPaneWidget::setPlaybackError(const std::string& message)
{
    const bool failed = !message.empty();
    m_playbackErrorLabel.set_text(message);
    m_playbackErrorLabel.set_tooltip_text(message);
    m_playbackErrorLabel.set_visible(failed);
    m_currentTimeLabel.set_visible(!failed);
    m_remainingTimeLabel.set_visible(!failed);
}

void PodcastPaneWidget::setArtworkImage(const VLImage& image)
{
    m_artworkButton.artworkImageView().set_paintable(platform::textureForImage(image));
}

void PodcastPaneWidget::setArtworkHover(bool enabled, const std::string& accessibilityLabel)
{
    m_artworkButton.setHoverEnabled(enabled);
    setAccessibleLabel(m_artworkButton, accessibilityLabel);
    // Applies the new permission at once when the pointer is already over the button; otherwise
    // the overlay would wait for the next enter or leave.
    m_artworkButton.updateHoverState();
}

void PodcastPaneWidget::setChapterListExpanded(bool expanded, bool animated)
{
    m_artworkButton.setIsExpanded(expanded);
    m_chaptersSeparatorLineView.set_visible(expanded);
    // The duration must be set before the reveal, because the revealer reads it when the change
    // starts. A duration of 0 switches at once.
    m_chaptersContainerView.set_transition_duration(animated ? kChapterAnimationMilliseconds : 0);
    m_chaptersContainerView.set_reveal_child(expanded);
}

void PodcastPaneWidget::reloadChapters()
{
    // Removing a row makes the next one the first child, so the loop ends when the list is empty.
    // This happens before the controller is looked up, so a pane whose controller is gone shows no
    // chapters.
    while (Gtk::Widget* row = m_chaptersTableView.get_first_child()) {
        m_chaptersTableView.remove(*row);
    }
    auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    const auto& chapters = controller->chapters();
    for (size_t index = 0; index < chapters.size(); ++index) {
        // Two columns: the title takes the width the 60-point time column leaves; each label
        // sits 4 points inside its cell and is centred in the 30-point row.
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        row->set_size_request(-1, kChapterRowHeight);
        auto* title = Gtk::make_managed<Gtk::Label>(
            platform::trimWhitespaceAndNewlines(chapters[index].title));
        title->set_use_markup(false);
        title->set_xalign(0);
        title->set_hexpand(true);
        title->set_lines(1);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        title->add_css_class("vesket-chapter-title");
        auto* length =
            Gtk::make_managed<Gtk::Label>(controller->chapterDurationStringForIndex(index));
        length->set_use_markup(false);
        length->set_xalign(1);
        // The request leaves out the two insets: 60 - 2 * 4 = 52, and the margins set below bring
        // the column back to 60.
        length->set_size_request(kChapterTimeColumnWidth - 2 * kChapterCellInset, -1);
        length->set_ellipsize(Pango::EllipsizeMode::END);
        length->add_css_class("dim-label");
        length->add_css_class("vesket-chapter-time");
        for (Gtk::Label* label : {title, length}) {
            label->set_margin_start(kChapterCellInset);
            label->set_margin_end(kChapterCellInset);
            label->set_valign(Gtk::Align::CENTER);
        }
        row->append(*title);
        row->append(*length);
        // The class goes on the inner box, not on the list row GTK wraps around it;
        // currentChapterChanged has to look for it in the same place. When the current index lies
        // past the list, no row is marked.
        if (index == controller->currentChapterIndex()) {
            row->add_css_class("vesket-current-chapter");
        }
        m_chaptersTableView.append(*row);
    }
}

void PodcastPaneWidget::currentChapterChanged(uint64_t previousIndex, uint64_t currentIndex)
{
    // Going from 2 to 3 unmarks row 2 and marks row 3. If both indices are the same, the row stays
    // marked, because each pass compares with the current index.
    for (const uint64_t index : {previousIndex, currentIndex}) {
        // The list takes an int, so larger values are skipped before the cast; 4294967296 would
        // otherwise turn into 0 and restyle the first chapter.
        if (index > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
            continue;
        }
        Gtk::ListBoxRow* row = m_chaptersTableView.get_row_at_index(static_cast<int>(index));
        // An index past the last row gives no row and is ignored.
        if (row && row->get_child()) {
            if (index == currentIndex) {
                row->get_child()->add_css_class("vesket-current-chapter");
            } else {
                row->get_child()->remove_css_class("vesket-current-chapter");
            }
        }
    }
}

void PodcastPaneWidget::setPlaybackRates(const std::vector<std::string>& titles, int selectedIndex)
{
    // The flag covers both the splice and the selection below, as either can change the selected
    // item and fire its signal. It must be cleared at the end, or the user's own choices would be
    // ignored from then on.
    m_settingRates = true;
    std::vector<Glib::ustring> items(titles.begin(), titles.end());
    // Replaces all titles in the existing model, so the menu stays bound to the same list.
    m_rateTitles->splice(0, m_rateTitles->get_n_items(), items);
    // A negative index selects the first rate, since a cast alone would turn -1 into GTK's value
    // for no selection.
    m_playbackRatePopUpButton.set_selected(static_cast<guint>(std::max(0, selectedIndex)));
    m_settingRates = false;
}

} // namespace podcast

} // namespace vl
