/*
 * Builds the timeline pane as a vertical stack (box, optional notice, scrolled table, podcast
 * container) and wires it to a controller. The controller drives the box and the podcast container
 * through setters, while clicks and table events go back through handlers that hold the controller
 * weakly. A podcast frame carries height, opacity and offset; both the instant and the animated
 * path end in applyPodcastFrame, which passes them to ClippingContainer. That container reports
 * the frame's height as its own but lays its child out at full height, so the child is revealed
 * rather than squeezed.
 */
#include "timeline/SidebarPaneView.h"

#include "timeline/KeyModifiers.h"
#include "timeline/LabelStyle.h"
#include "timeline/VLConversationCellView.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/eventcontrollerkey.h>

#include <cmath>

namespace vl::timeline {

namespace {

constexpr double kControlTextSize = 13;

void setUpBoxLabel(Gtk::Label& label)
{
    label.set_use_markup(false);
    label.set_xalign(0);
    label.set_ellipsize(Pango::EllipsizeMode::END);
    label.set_single_line_mode(true);
    label.set_valign(Gtk::Align::CENTER);
    // Gives way before the buttons do.
    label.set_hexpand(true);
}

void setUpSmallButton(Gtk::Button& button, Gtk::Label& label, const char* title)
{
    label.set_text(title);
    styleLabel(label, kControlTextSize, Pango::Weight::NORMAL, std::nullopt);
    button.set_child(label);
    button.set_valign(Gtk::Align::CENTER);
    button.set_hexpand(false);
}

} // namespace

ClippingContainer::ClippingContainer() : Glib::ObjectBase("VesketClippingContainer")
{
    // Without the clip, a child taller than the container or shifted by the offset would paint
    // over its neighbours.
    set_overflow(Gtk::Overflow::HIDDEN);
}

ClippingContainer::~ClippingContainer()
{
    // A GTK widget must not be finalized with a child still parented to it, so the child is let go
    // while gobj() is still usable.
    setChild(nullptr);
}

void ClippingContainer::setChild(Gtk::Widget* child)
{
    GtkWidget* widget = child ? child->gobj() : nullptr;
    if (widget == m_child) {
        return;
    }
    if (m_child) {
        // The child's C++ owner may have gone first and taken it out already.
        if (gtk_widget_get_parent(m_child) == GTK_WIDGET(gobj())) {
            gtk_widget_unparent(m_child);
        }
        g_object_unref(m_child);
    }
    m_child = widget;
    if (m_child) {
        // This reference comes on top of the one GTK's parent link holds. It keeps m_child a valid
        // pointer even after someone else unparents the widget, so shownChild() and the next
        // setChild() can still inspect it.
        g_object_ref(m_child);
        gtk_widget_set_parent(m_child, GTK_WIDGET(gobj()));
    }
    queue_resize();
}

// A child that is hidden or no longer parented here counts as none, so layout never touches a
// widget that belongs elsewhere.
GtkWidget* ClippingContainer::shownChild() const
{
    if (!m_child || gtk_widget_get_parent(m_child) != GTK_WIDGET(gobj()) ||
        !gtk_widget_get_visible(m_child)) {
        return nullptr;
    }
    return m_child;
}

void ClippingContainer::setContentOffset(int offset)
{
    if (offset == m_offset) {
        return;
    }
    m_offset = offset;
    queue_allocate();
}

void ClippingContainer::setVisibleHeight(int height)
{
    height = std::max(0, height);
    if (height == m_height) {
        return;
    }
    m_height = height;
    queue_resize();
}

Gtk::SizeRequestMode ClippingContainer::get_request_mode_vfunc() const
{
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void ClippingContainer::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                      int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const
{
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        // Minimum and natural are equal and ignore the child, so the requested height follows the
        // animation exactly and the expanding table takes up the difference.
        minimum = natural = m_height;
        return;
    }
    minimum = natural = 0;
    if (GtkWidget* child = shownChild()) {
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, forSize, &minimum, &natural, nullptr,
                           nullptr);
    }
}

void ClippingContainer::size_allocate_vfunc(int width, int, int)
{
    GtkWidget* child = shownChild();
    if (!child) {
        return;
    }
    int minimum = 0;
    int natural = 0;
    // Measured for the width on hand. A child 80 tall in a container 30 tall with offset -12 is
    // placed at y = -12 with height 80, and its rows from 12 to 42 show.
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &minimum, &natural, nullptr,
                       nullptr);
    // The child keeps its own height; the container shows as much of it as it is tall.
    GtkAllocation allocation{0, m_offset, width, std::max(minimum, natural)};
    gtk_widget_size_allocate(child, &allocation, -1);
}

SidebarPaneView::SidebarPaneView(std::shared_ptr<platform::Appearance> appearance)
    : Glib::ObjectBase("VesketSidebarPane"), Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      m_appearance(platform::appearanceOrOwn(std::move(appearance))), m_recapBoxView(*m_appearance),
      m_tableView(std::make_shared<VLSidebarTableView>(m_appearance))
{
    set_name("VesketSidebarPane");

    // The box: Lookback button and count label, then the banner title and Clear.
    m_recapBoxView.set_visible(false);
    m_recapBoxView.set_size_request(-1, 0);
    setUpSmallButton(m_recapButton, m_recapButtonLabel, "Lookback");
    m_recapButton.set_margin_start(12);
    // The buttons read their actions at click time, so an action can be set or replaced after
    // construction, and a click with none set does nothing.
    m_recapButton.signal_clicked().connect([this] {
        if (m_lookbackAction) {
            m_lookbackAction();
        }
    });
    setUpBoxLabel(m_recapCountLabel);
    m_recapCountLabel.set_margin_start(12);
    m_recapCountLabel.set_margin_end(14);
    setUpBoxLabel(m_bookmarksTitleLabel);
    m_bookmarksTitleLabel.set_margin_start(12);
    m_bookmarksTitleLabel.set_margin_end(12);
    m_bookmarksTitleLabel.set_visible(false);
    setUpSmallButton(m_bookmarksClearButton, m_bookmarksClearLabel, "Clear");
    m_bookmarksClearButton.set_margin_end(12);
    m_bookmarksClearButton.set_visible(false);
    m_bookmarksClearButton.signal_clicked().connect([this] {
        if (m_clearAction) {
            m_clearAction();
        }
    });
    m_recapBoxView.append(m_recapButton);
    m_recapBoxView.append(m_recapCountLabel);
    m_recapBoxView.append(m_bookmarksTitleLabel);
    m_recapBoxView.append(m_bookmarksClearButton);

    // The theme's own text colours, so the labels follow it when it changes.
    styleLabel(m_recapCountLabel, kControlTextSize, Pango::Weight::NORMAL, std::nullopt);
    m_recapCountLabel.add_css_class("dim-label");
    styleLabel(m_bookmarksTitleLabel, kControlTextSize, Pango::Weight::SEMIBOLD, std::nullopt);

    // The table.
    m_tableScrollView.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_tableScrollView.set_has_frame(false);
    m_tableScrollView.set_vexpand(true);
    m_tableScrollView.set_child(*m_tableView);

    // The podcast container: hidden and closed until a pane has something to play.
    m_podcastContainerView.set_visible(false);
    m_podcastContainerView.set_opacity(0);

    append(m_recapBoxView);
    append(m_tableScrollView);
    append(m_podcastContainerView);

    // Plain Right hands the focus to the reader from the table only (the table answers it
    // first). Anywhere else in the pane it stays here, rather than moving the focus sideways
    // out of the timeline.
    auto keys = Gtk::EventControllerKey::create();
    // The controller works in the default bubble phase, so the focused widget and those between it
    // and the pane see the key first. Returning true ends the key's journey here.
    keys->signal_key_pressed().connect(
        [](guint keyval, guint, Gdk::ModifierType state) {
            return isPlainKeyPress(state) &&
                   (keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right);
        },
        false);
    add_controller(keys);
}

SidebarPaneView::~SidebarPaneView()
{
    // The tick callback captures `this`, so none may be left running once the members go.
    if (m_podcastTick != 0) {
        remove_tick_callback(m_podcastTick);
    }
    // The table has shared ownership and may outlive the pane, so it is taken out of the scroll
    // view first.
    m_tableScrollView.unset_child();
}

void SidebarPaneView::setPodcastContentView(Gtk::Widget* view)
{
    m_podcastContainerView.setChild(view);
}

void SidebarPaneView::setNoticeAboveTable(Gtk::Widget* notice)
{
    // The pane keeps a plain pointer and uses it again at the next call, so a notice has to stay
    // alive and in the pane until another one, or null, replaces it.
    if (m_notice) {
        remove(*m_notice);
    }
    m_notice = notice;
    if (m_notice) {
        insert_child_after(*m_notice, m_recapBoxView);
    }
}

void SidebarPaneView::setRecapBoxState(const RecapBoxState& state)
{
    // Sizes are rounded to whole pixels, 28.5 to 29. A hidden box gives up both its height and the
    // gap, so neither leaves an empty strip above the table.
    m_recapBoxView.set_visible(state.visible);
    m_recapBoxView.set_size_request(-1, state.visible ? static_cast<int>(std::lround(state.height))
                                                      : 0);
    m_tableScrollView.set_margin_top(state.visible ? static_cast<int>(std::lround(state.tableGap))
                                                   : 0);
    m_recapButton.set_visible(state.buttonVisible);
    m_recapButton.set_sensitive(state.buttonEnabled);
    m_recapCountLabel.set_text(state.countText);
    m_recapCountLabel.set_visible(state.countVisible);
    m_bookmarksTitleLabel.set_text(state.bannerTitle);
    m_bookmarksTitleLabel.set_visible(state.bannerVisible);
    m_bookmarksClearButton.set_visible(state.bannerVisible);
}

void SidebarPaneView::setPodcastContainerVisible(bool visible, double height)
{
    // A running animation would overwrite the state set here on its next frame, so it is stopped
    // first.
    if (m_podcastTick != 0) {
        remove_tick_callback(m_podcastTick);
        m_podcastTick = 0;
    }
    m_podcastTargetVisible = visible;
    m_podcastTargetHeight = visible ? std::max(0.0, height) : 0;
    m_podcastContainerView.set_visible(visible);
    applyPodcastFrame({m_podcastTargetHeight, visible ? 1.0 : 0.0, 0});
}

bool SidebarPaneView::isPodcastContainerVisible() const
{
    // Still true while a hide is animating, because the widget is hidden only at the end.
    return m_podcastContainerView.get_visible();
}

void SidebarPaneView::applyPodcastFrame(const PodcastFrame& frame)
{
    // Keeps the exact values while the widgets get rounded ones, so an animation that takes over
    // starts without a rounding error.
    m_podcastFrame = frame;
    m_podcastContainerView.setVisibleHeight(static_cast<int>(std::lround(frame.height)));
    m_podcastContainerView.set_opacity(frame.opacity);
    m_podcastContainerView.setContentOffset(static_cast<int>(std::lround(frame.offset)));
}

void SidebarPaneView::animatePodcastContainer(bool visible, double height, double duration)
{
    // The pane slides down into place from a little above, and back up as it goes.
    constexpr double kSlideOffset = -12;
    m_podcastTargetVisible = visible;
    m_podcastTargetHeight = visible ? std::max(0.0, height) : 0;
    if (visible && !m_podcastContainerView.get_visible()) {
        m_podcastContainerView.set_visible(true);
        // A container coming out of hiding starts above its place; one caught in the middle of a
        // hide keeps its current offset and turns round from there.
        m_podcastFrame.offset = kSlideOffset;
    }
    m_podcastFrom = m_podcastFrame;
    m_podcastTo = {m_podcastTargetHeight, visible ? 1.0 : 0.0, visible ? 0.0 : kSlideOffset};
    m_podcastDuration = duration;
    // -1 makes the next tick the starting time. A callback that is already running is kept and
    // picks up the new start, end and duration, so a second one is never added.
    m_podcastStartTime = -1;
    // Without frames (not on screen) the end state comes at once.
    if (duration <= 0 || !get_mapped()) {
        finishPodcastAnimation();
        return;
    }
    if (m_podcastTick == 0) {
        m_podcastTick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            return podcastAnimationStep(clock->get_frame_time());
        });
    }
}

bool SidebarPaneView::podcastAnimationStep(gint64 frameTime)
{
    if (m_podcastStartTime < 0) {
        m_podcastStartTime = frameTime;
    }
    // Frame times are in microseconds. With a duration of 0.2 s, a frame 50000 after the start
    // gives t = 0.25 and an eased value of 0.15625, so a height going from 0 to 80 stands at 12.5
    // and is shown as 13. The duration is above 0 here, since animatePodcastContainer finishes at
    // once otherwise.
    const double t = std::clamp(static_cast<double>(frameTime - m_podcastStartTime) /
                                    (m_podcastDuration * G_USEC_PER_SEC),
                                0.0, 1.0);
    if (t >= 1) {
        // Returning false removes the callback, so the identifier is cleared first to keep
        // finishPodcastAnimation from removing it a second time.
        m_podcastTick = 0;
        finishPodcastAnimation();
        return false;
    }
    // Ease in and out.
    const double eased = t * t * (3 - 2 * t);
    const auto between = [eased](double from, double to) { return from + (to - from) * eased; };
    applyPodcastFrame({between(m_podcastFrom.height, m_podcastTo.height),
                       between(m_podcastFrom.opacity, m_podcastTo.opacity),
                       between(m_podcastFrom.offset, m_podcastTo.offset)});
    return true;
}

void SidebarPaneView::finishPodcastAnimation()
{
    // A callback is still running here when a new call without a duration, or on an unmapped pane,
    // cuts an animation short.
    if (m_podcastTick != 0) {
        remove_tick_callback(m_podcastTick);
        m_podcastTick = 0;
    }
    applyPodcastFrame(m_podcastTo);
    // What the last call asked for decides, so a show after a hide leaves the pane shown.
    if (!m_podcastTargetVisible) {
        m_podcastContainerView.set_visible(false);
    } else {
        m_podcastContainerView.setContentOffset(0);
        m_podcastContainerView.queue_resize();
    }
}

void connectPaneToController(const std::shared_ptr<SidebarPaneView>& pane,
                             const std::shared_ptr<VLSidebarController>& controller)
{
    if (!pane || !controller) {
        return;
    }
    const std::shared_ptr<VLSidebarTableView>& table = pane->tableView();
    // The table and the pane are handed to the controller below, so handlers that owned it could
    // close a reference cycle. Each handler locks it anew, and once the controller is gone those
    // with a bool result report false.
    std::weak_ptr<VLSidebarController> weakController = controller;
    table->setRowSource(controller);
    table->setFocusDetailHandler([weakController] {
        auto timeline = weakController.lock();
        return timeline && timeline->focusDetailHandler() && timeline->focusDetailHandler()();
    });
    table->setFocusChangedHandler([weakController] {
        if (auto timeline = weakController.lock()) {
            timeline->tableFocusDidChange();
        }
    });
    table->setMoveSelectionFromRememberedRowHandler([weakController](int direction) {
        auto timeline = weakController.lock();
        return timeline && timeline->moveSelectionFromRememberedRow(direction);
    });
    table->setOpenSelectedItemHandler([weakController] {
        auto timeline = weakController.lock();
        return timeline && timeline->openSelectedItemInBrowser();
    });
    table->setContextMenuHandler([weakController]() -> Glib::RefPtr<Gio::MenuModel> {
        auto timeline = weakController.lock();
        return timeline ? timeline->sidebarContextMenu() : nullptr;
    });
    table->insert_action_group(VLSidebarController::kContextMenuActionGroup,
                               controller->contextMenuActions());
    table->setMentionCellProvider(
        [] { return Gtk::make_managed<VLConversationCellView>(); },
        [](Gtk::Widget& cell, const VLMention& mention, const std::string& dateText,
           const Glib::RefPtr<Gdk::Texture>& avatar) {
            if (auto* conversationCell = dynamic_cast<VLConversationCellView*>(&cell)) {
                // The cell may have shown another mention before, so its old state is cleared
                // before the new one is set.
                conversationCell->prepareForReuse();
                conversationCell->configureWithMention(mention, dateText, avatar);
            }
        });
    pane->setLookbackAction([weakController] {
        if (auto timeline = weakController.lock()) {
            timeline->showLookback();
        }
    });
    pane->setClearAction([weakController] {
        if (auto timeline = weakController.lock()) {
            timeline->clearSpecialMode();
        }
    });
    // Handed over after the handlers are set, so anything the controller does to the table at this
    // point already finds them in place.
    controller->setTableView(table);
    pane->setPodcastContentView(&controller->podcastController()->view());
    controller->setChrome(pane);
}

} // namespace vl::timeline
