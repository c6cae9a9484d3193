#pragma once

#include "timeline/SidebarChromeUi.h"
#include "timeline/VLSidebarController.h"
#include "timeline/VLSidebarRecapBoxView.h"
#include "timeline/VLSidebarTableView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>

namespace vl::timeline {

// Shows the top of its one child at the height it is given and clips the rest, so the
// podcast pane keeps its own height while its container opens and closes.
class ClippingContainer : public Gtk::Widget
{
public:
    ClippingContainer();
    ~ClippingContainer() override;

    void setChild(Gtk::Widget* child);
    void setVisibleHeight(int height);
    int visibleHeight() const { return m_height; }
    // Moves the child down (or up, negative) within the container.
    void setContentOffset(int offset);
    int contentOffset() const { return m_offset; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    GtkWidget* shownChild() const;

    // Held by reference, so a child whose C++ owner goes first is never touched after it.
    GtkWidget* m_child = nullptr;
    int m_height = 0;
    int m_offset = 0;
};

// The timeline pane's widgets: the box across the top (the Lookback row or the special-mode
// banner), the table in its scrolled window, and the podcast pane's container at the bottom.
// It is the SidebarChromeUi the controller drives. Main thread only.
class SidebarPaneView : public Gtk::Box, public SidebarChromeUi
{
public:
    // Without an appearance the pane keeps its own.
    explicit SidebarPaneView(std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~SidebarPaneView() override;

    static constexpr double kLookbackRowHeight = 42;
    static constexpr double kBannerHeight = 46;

    const std::shared_ptr<VLSidebarTableView>& tableView() const { return m_tableView; }
    Gtk::ScrolledWindow& tableScrollView() { return m_tableScrollView; }
    VLSidebarRecapBoxView& recapBoxView() { return m_recapBoxView; }
    Gtk::Button& recapButton() { return m_recapButton; }
    Gtk::Label& bookmarksTitleLabel() { return m_bookmarksTitleLabel; }
    Gtk::Button& bookmarksClearButton() { return m_bookmarksClearButton; }
    ClippingContainer& podcastContainerView() { return m_podcastContainerView; }

    // The podcast pane's own view, pinned to the container's top.
    void setPodcastContentView(Gtk::Widget* view);
    // A notice of the window's between the top box and the table, which makes room for it;
    // the pane then holds it. None takes the one placed out again.
    void setNoticeAboveTable(Gtk::Widget* notice);
    // The Lookback button and the banner's Clear button.
    void setLookbackAction(std::function<void()> action) { m_lookbackAction = std::move(action); }
    void setClearAction(std::function<void()> action) { m_clearAction = std::move(action); }

    // SidebarChromeUi.
    void setRecapBoxState(const RecapBoxState& state) override;
    void setPodcastContainerVisible(bool visible, double height) override;
    void animatePodcastContainer(bool visible, double height, double duration) override;
    bool isPodcastContainerVisible() const override;
    double podcastContainerHeight() const override { return m_podcastTargetHeight; }
    bool isPodcastAnimationRunning() const { return m_podcastTick != 0; }

private:
    std::shared_ptr<platform::Appearance> m_appearance;
    VLSidebarRecapBoxView m_recapBoxView;
    Gtk::Widget* m_notice = nullptr;
    Gtk::Button m_recapButton;
    Gtk::Label m_recapButtonLabel;
    Gtk::Label m_recapCountLabel;
    Gtk::Label m_bookmarksTitleLabel;
    Gtk::Button m_bookmarksClearButton;
    Gtk::Label m_bookmarksClearLabel;
    Gtk::ScrolledWindow m_tableScrollView;
    std::shared_ptr<VLSidebarTableView> m_tableView;
    ClippingContainer m_podcastContainerView;
    struct PodcastFrame
    {
        double height = 0;
        double opacity = 0;
        double offset = 0;
    };
    void applyPodcastFrame(const PodcastFrame& frame);
    bool podcastAnimationStep(gint64 frameTime);
    void finishPodcastAnimation();
    PodcastFrame m_podcastFrame;
    PodcastFrame m_podcastFrom;
    PodcastFrame m_podcastTo;
    bool m_podcastTargetVisible = false;
    double m_podcastTargetHeight = 0;
    double m_podcastDuration = 0;
    gint64 m_podcastStartTime = -1;
    guint m_podcastTick = 0;
    std::function<void()> m_lookbackAction;
    std::function<void()> m_clearAction;
};

// Wires the pane to its timeline: rows, table delegate and box, and the table's handlers,
// each holding the timeline weakly. Right arrow asks the main window's reader-focus handler
// through the timeline; focus changes restyle the selected row. The one way a pane is wired,
// in the program as in the tests.
void connectPaneToController(const std::shared_ptr<SidebarPaneView>& pane,
                             const std::shared_ptr<VLSidebarController>& controller);

} // namespace vl::timeline
