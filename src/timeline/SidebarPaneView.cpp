#include "timeline/SidebarPaneView.h"

#include "timeline/KeyModifiers.h"
#include "timeline/LabelStyle.h"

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
    set_overflow(Gtk::Overflow::HIDDEN);
}

ClippingContainer::~ClippingContainer()
{
    if (m_child) {
        m_child->unparent();
    }
}

void ClippingContainer::setChild(Gtk::Widget* child)
{
    if (child == m_child) {
        return;
    }
    if (m_child) {
        m_child->unparent();
    }
    m_child = child;
    if (m_child) {
        m_child->set_parent(*this);
    }
    queue_resize();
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
        minimum = natural = m_height;
        return;
    }
    minimum = natural = 0;
    if (m_child && m_child->get_visible()) {
        int childMinBaseline = 0;
        int childNatBaseline = 0;
        m_child->measure(orientation, forSize, minimum, natural, childMinBaseline,
                         childNatBaseline);
    }
}

void ClippingContainer::size_allocate_vfunc(int width, int, int)
{
    if (!m_child || !m_child->get_visible()) {
        return;
    }
    int minimum = 0;
    int natural = 0;
    int minimumBaseline = 0;
    int naturalBaseline = 0;
    m_child->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimumBaseline,
                     naturalBaseline);
    // The child keeps its own height; the container shows as much of it as it is tall.
    m_child->size_allocate(Gtk::Allocation(0, 0, width, std::max(minimum, natural)), -1);
}

SidebarPaneView::SidebarPaneView()
    : Glib::ObjectBase("VesketSidebarPane"), Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      m_tableView(std::make_shared<VLSidebarTableView>())
{
    set_name("VesketSidebarPane");

    // The box: Lookback button and count label, then the banner title and Clear.
    m_recapBoxView.set_visible(false);
    m_recapBoxView.set_size_request(-1, 0);
    setUpSmallButton(m_recapButton, m_recapButtonLabel, "Lookback");
    m_recapButton.set_margin_start(12);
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
    m_tableScrollView.unset_child();
}

void SidebarPaneView::setPodcastContentView(Gtk::Widget* view)
{
    m_podcastContainerView.setChild(view);
}

void SidebarPaneView::setRecapBoxState(const RecapBoxState& state)
{
    m_recapBoxState = state;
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
    const int shown = visible ? static_cast<int>(std::lround(std::max(0.0, height))) : 0;
    m_podcastContainerView.set_visible(visible);
    m_podcastContainerView.set_opacity(visible ? 1.0 : 0.0);
    m_podcastContainerView.setVisibleHeight(shown);
}

void connectPaneToController(const std::shared_ptr<SidebarPaneView>& pane,
                             const std::shared_ptr<VLSidebarController>& controller)
{
    if (!pane || !controller) {
        return;
    }
    const std::shared_ptr<VLSidebarTableView>& table = pane->tableView();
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
    pane->setClearAction([weakController] {
        if (auto timeline = weakController.lock()) {
            timeline->clearSpecialMode();
        }
    });
    controller->setTableView(table);
    controller->setChrome(pane);
}

} // namespace vl::timeline
