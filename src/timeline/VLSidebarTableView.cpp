#include "timeline/VLSidebarTableView.h"

#include "platform/Appearance.h"
#include "platform/Guarded.h"
#include "platform/NamedColors.h"
#include "platform/PopoverMenus.h"
#include "platform/RowText.h"
#include "platform/Text.h"
#include "timeline/KeyModifiers.h"
#include "timeline/SidebarColors.h"

#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <gdkmm/monitor.h>
#include <giomm/listmodel.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vl {

namespace timeline {

// A mention row until the conversation cell takes over: avatar, name line, text and date.
class PlainMentionCell : public Gtk::Box
{
public:
    PlainMentionCell() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12)
    {
        set_size_request(120, 72);
        m_avatar.set_size_request(34, 34);
        m_avatar.set_valign(Gtk::Align::START);
        m_avatar.set_margin_start(6);
        m_avatar.set_margin_top(10);
        append(m_avatar);
        m_column.set_hexpand(true);
        m_column.set_margin_top(10);
        m_column.set_margin_bottom(10);
        m_column.set_margin_end(6);
        for (Gtk::Label* label : {&m_name, &m_body, &m_date}) {
            label->set_xalign(0);
            label->set_use_markup(false);
            m_column.append(*label);
        }
        m_name.set_ellipsize(Pango::EllipsizeMode::END);
        m_body.set_wrap(true);
        m_body.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        m_date.set_ellipsize(Pango::EllipsizeMode::END);
        append(m_column);
    }

    void configure(const VLMention& mention, const std::string& dateText,
                   const Glib::RefPtr<Gdk::Texture>& avatar)
    {
        // Service texts, capped and kept to their own direction like the entry rows' texts.
        const std::string name = platform::rowDisplayText(
            platform::trimWhitespaceAndNewlines(mention.fullName), platform::kNameCharacterLimit);
        const std::string username = platform::rowDisplayText(
            platform::trimWhitespaceAndNewlines(mention.username), platform::kNameCharacterLimit);
        const std::string body = platform::rowDisplayText(
            platform::trimWhitespaceAndNewlines(mention.text), platform::kSummaryCharacterLimit);
        if (!name.empty()) {
            m_name.set_text(name);
        } else if (!username.empty()) {
            // Appended rather than "@" + text, which GCC 12's optimiser misreads as an
            // overlapping copy.
            std::string handle = "@";
            handle += platform::isolatedDisplayText(username, platform::kNameCharacterLimit);
            m_name.set_text(handle);
        } else {
            m_name.set_text("Unknown");
        }
        m_body.set_text(body.empty() ? "(No text)" : body);
        m_date.set_text(dateText);
        m_avatar.setImage(avatar);
    }

private:
    VLRoundedImageView m_avatar;
    Gtk::Box m_column{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label m_name;
    Gtk::Label m_body;
    Gtk::Label m_date;
};

} // namespace timeline

namespace {

constexpr guint kNoRow = GTK_INVALID_LIST_POSITION;
// Points between two rows.
constexpr int kRowSpacing = 5;
// The least height of a row's cell, and a screen's height when no screen tells its own.
constexpr int kLeastRowHeight = 50;
constexpr int kFallbackScreenHeight = 2160;
// New rows a shown list takes each frame, and how many row views the list makes at most
// (GTK 4.8's list keeps 200): rows beyond those cost nothing to list.
constexpr guint kRowsListedPerFrame = 10;
constexpr guint kMostRowViews = 200;

int64_t toRow(guint position)
{
    return position == kNoRow ? -1 : static_cast<int64_t>(position);
}

} // namespace

VLSidebarTableView::VLSidebarTableView(std::shared_ptr<platform::Appearance> appearance)
    : Glib::ObjectBase("VLSidebarTableView"), m_rows(platform::RowListModel::create()),
      m_selection(Gtk::SingleSelection::create(m_rows)),
      m_appearance(platform::appearanceOrOwn(std::move(appearance)))
{
    m_selection->set_autoselect(false);
    m_selection->set_can_unselect(true);
    m_selection->set_selected(kNoRow);
    m_selection->signal_selection_changed().connect([this](guint, guint) { selectionDidChange(); });
    set_model(m_selection);

    m_appearance->installStylesheet();
    add_css_class(kCssClass);
    set_show_separators(false);
    set_single_click_activate(false);
    set_hexpand(true);
    set_vexpand(true);
    setUpFactory();
    setUpControllers();

    // The rows' colours come from the theme: restyle the rows on screen when it changes.
    m_appearanceConnection = m_appearance->signalChanged().connect([this] {
        for (const auto& [row, view] : m_boundRows) {
            configureRowView(*view, row, false);
        }
    });
}

VLSidebarTableView::~VLSidebarTableView()
{
    if (m_pendingScrollTick) {
        remove_tick_callback(m_pendingScrollTick);
    }
    if (m_listAllRowsTick) {
        remove_tick_callback(m_listAllRowsTick);
    }
    m_listingStep.cancel();
    m_windowActiveConnection.disconnect();
    m_pendingContextPopup.cancel();
    if (m_contextPopover) {
        m_contextPopover->unparent();
    }
}

void VLSidebarTableView::setUpFactory()
{
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* rowView = Gtk::make_managed<VLSidebarRowView>();
        rowView->set_margin_bottom(kRowSpacing);
        item->set_child(*rowView);
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* rowView = dynamic_cast<VLSidebarRowView*>(item->get_child());
        if (!rowView) {
            return;
        }
        const int64_t row = toRow(item->get_position());
        rowView->setRow(row);
        m_boundRows[row] = rowView;
        configureRowView(*rowView, row, true);
    });
    factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* rowView = dynamic_cast<VLSidebarRowView*>(item->get_child());
        if (!rowView) {
            return;
        }
        auto found = m_boundRows.find(rowView->row());
        if (found != m_boundRows.end() && found->second == rowView) {
            m_boundRows.erase(found);
        }
        rowView->setRow(-1);
    });
    set_factory(factory);
}

void VLSidebarTableView::setUpControllers()
{
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return keyPressed(keyval, state); },
        false);
    add_controller(keys);

    auto rightClick = Gtk::GestureClick::create();
    rightClick->set_button(GDK_BUTTON_SECONDARY);
    rightClick->signal_pressed().connect(
        [this](int, double x, double y) { showContextMenu(x, y); });
    add_controller(rightClick);

    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] {
        if (m_focusChangedHandler) {
            m_focusChangedHandler();
        }
    });
    focus->signal_leave().connect([this] {
        if (m_focusChangedHandler) {
            m_focusChangedHandler();
        }
    });
    add_controller(focus);

    // A double click on a row opens its entry as Return does.
    signal_activate().connect([this](guint) {
        if (m_openSelectedItemHandler) {
            m_openSelectedItemHandler();
        }
    });

    signal_map().connect([this] {
        observeWindow();
        followScrollBar();
    });
}

bool VLSidebarTableView::pageDownPassesListedRows()
{
    auto adjustment = get_vadjustment();
    const double page = adjustment ? adjustment->get_page_size() : 0;
    const auto rowsAPage = static_cast<int64_t>(page / (kLeastRowHeight + kRowSpacing)) + 1;
    const int64_t from = selectedRow();
    return from < 0 || from + rowsAPage >= static_cast<int64_t>(m_rows->count());
}

void VLSidebarTableView::followScrollBar()
{
    auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(get_parent());
    Gtk::Widget* bar = scrolled ? scrolled->get_vscrollbar() : nullptr;
    if (!bar || bar == m_followedScrollBar) {
        return;
    }
    m_followedScrollBar = bar;
    // Taking the scroll bar lists the rows still waiting, so it reaches the whole list.
    auto press = Gtk::GestureClick::create();
    press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The bar may outlive the table inside its scrolled window.
    press->signal_pressed().connect(
        platform::guarded(m_lifetime, [this](int, double, double) { listAllRows(); }));
    bar->add_controller(press);
}

void VLSidebarTableView::observeWindow()
{
    m_windowActiveConnection.disconnect();
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window) {
        return;
    }
    m_windowActiveConnection = window->property_is_active().signal_changed().connect([this] {
        if (m_focusChangedHandler) {
            m_focusChangedHandler();
        }
    });
}

void VLSidebarTableView::setRowSource(std::weak_ptr<timeline::SidebarRowSource> source)
{
    m_rowSource = std::move(source);
}

void VLSidebarTableView::setMentionCellProvider(timeline::MentionCellFactory factory,
                                                timeline::MentionCellConfigurator configure)
{
    m_mentionCellFactory = std::move(factory);
    m_mentionCellConfigure = std::move(configure);
}

void VLSidebarTableView::setOpenSelectedItemHandler(std::function<bool()> handler)
{
    m_openSelectedItemHandler = std::move(handler);
}

void VLSidebarTableView::setFocusDetailHandler(std::function<bool()> handler)
{
    m_focusDetailHandler = std::move(handler);
}

void VLSidebarTableView::setContextMenuHandler(
    std::function<Glib::RefPtr<Gio::MenuModel>()> handler)
{
    m_contextMenuHandler = std::move(handler);
}

void VLSidebarTableView::setMoveSelectionFromRememberedRowHandler(
    std::function<bool(int direction)> handler)
{
    m_moveSelectionFromRememberedRowHandler = std::move(handler);
}

void VLSidebarTableView::setFocusChangedHandler(std::function<void()> handler)
{
    m_focusChangedHandler = std::move(handler);
}

void VLSidebarTableView::setDelegate(std::weak_ptr<timeline::SidebarTableDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void VLSidebarTableView::configureRowView(VLSidebarRowView& rowView, int64_t row, bool withAvatar,
                                          const platform::assets::ThemeColors* givenTheme)
{
    // The rows' owner may already hold fewer rows than the list still shows, while a reload
    // is under way (the list rebinds rows whenever their selected state changes).
    auto source = m_rowSource.lock();
    auto delegate = m_delegate.lock();
    if (!source || !delegate || row < 0 || row >= numberOfRows() ||
        row >= delegate->numberOfRows()) {
        return;
    }
    const timeline::SidebarRowModel model = source->rowModelForRow(row);
    const platform::assets::ThemeColors theme =
        givenTheme ? *givenTheme : platform::assets::themeColors(*this);
    auto resolve = [&theme](const std::optional<timeline::ColorRole>& role) {
        return role ? timeline::resolveColor(*role, theme) : std::nullopt;
    };
    rowView.setCustomSelectionBackgroundColor(resolve(model.rowColors.selection));
    rowView.setCustomBackgroundColor(resolve(model.rowColors.background));
    rowView.setCustomBorderColor(resolve(model.rowColors.border));

    if (model.isMention) {
        Gtk::Widget& cell = rowView.showMentionCell([this, &source]() -> Gtk::Widget* {
            if (Gtk::Widget* own = source->makeMentionCell()) {
                return own;
            }
            return m_mentionCellFactory ? m_mentionCellFactory()
                                        : Gtk::make_managed<timeline::PlainMentionCell>();
        });
        if (model.mention) {
            const auto avatar = source->avatarImageForRow(row);
            if (m_mentionCellConfigure) {
                m_mentionCellConfigure(cell, *model.mention, model.mentionDateText, avatar);
            } else if (auto* plain = dynamic_cast<timeline::PlainMentionCell*>(&cell)) {
                plain->configure(*model.mention, model.mentionDateText, avatar);
            }
        }
        source->configureMentionCell(cell, row);
        return;
    }
    VLSidebarCell& cell = rowView.showEntryCell();
    cell.setContent(model.cell.content);
    cell.setColors(model.cell.colors, theme);
    if (withAvatar || !cell.avatarView().image()) {
        cell.setAvatarImage(source->avatarImageForRow(row));
    }
}

int64_t VLSidebarTableView::numberOfRows() const
{
    return m_rowCount;
}

guint VLSidebarTableView::rowsListedBeforeFirstFrame()
{
    // Enough rows of the least height to fill the window the table opens in, or the tallest
    // screen when that is not known or the window fills a screen: each row view listed holds
    // the first frame back a while.
    int tallest = 0;
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root());
        window && !window->is_maximized() && !window->is_fullscreen()) {
        int width = 0;
        window->get_default_size(width, tallest);
    }
    if (auto display = get_display(); display && tallest <= 0) {
        auto monitors = display->get_monitors();
        for (guint i = 0; monitors && i < monitors->get_n_items(); ++i) {
            if (auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(i))) {
                Gdk::Rectangle geometry;
                monitor->get_geometry(geometry);
                tallest = std::max(tallest, geometry.get_height());
            }
        }
    }
    if (tallest <= 0) {
        tallest = kFallbackScreenHeight;
    }
    return static_cast<guint>(tallest / (kLeastRowHeight + kRowSpacing) + 1);
}

void VLSidebarTableView::listAllRows()
{
    if (!m_listsFirstRowsOnly) {
        return;
    }
    m_listsFirstRowsOnly = false;
    m_scrolledConnection = {};
    m_pageSizeConnection = {};
    if (m_listAllRowsTick) {
        remove_tick_callback(m_listAllRowsTick);
        m_listAllRowsTick = 0;
    }
    m_listingStep.cancel();
    m_rows->resize(static_cast<guint>(m_rowCount));
}

void VLSidebarTableView::listRowsInSteps(guint limit)
{
    m_listsFirstRowsOnly = true;
    m_listedRowLimit = limit;
    if (m_listAllRowsTick || m_listingStep.isActive() || m_scrolledConnection.connected()) {
        return;
    }
    listMoreAfterNextFrame();
}

void VLSidebarTableView::listMoreAfterNextFrame()
{
    // The rows below the screen are listed between frames, when nothing else waits: a row
    // view made in a frame's own turn holds back that frame and any other window's that falls
    // in the same turn, and the reader's first page, which waits for an idle turn.
    m_listAllRowsTick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        m_listAllRowsTick = 0;
        m_listingStep = glib::idleAfterOthers([this] {
            m_listingStep.cancel(); // it ends here, so a later step may be asked for
            listNextRows();
            return false;
        });
        return false;
    });
}

void VLSidebarTableView::listNextRows()
{
    // Each new row view holds the main loop a while, which the sync bringing the rows needs:
    // rows no one can see yet wait until it ends or the table is scrolled.
    if (m_rowsArriving && listedRowsReachAScreenBelow()) {
        listMoreWhenScrolled();
        return;
    }
    m_listedRowLimit += kRowsListedPerFrame;
    if (m_listedRowLimit >= kMostRowViews || static_cast<int64_t>(m_listedRowLimit) >= m_rowCount) {
        listAllRows();
        return;
    }
    m_rows->resize(m_listedRowLimit);
    listMoreAfterNextFrame();
}

bool VLSidebarTableView::listedRowsReachAScreenBelow()
{
    auto adjustment = get_vadjustment();
    if (!adjustment || adjustment->get_page_size() <= 0) {
        return false;
    }
    return adjustment->get_upper() >= adjustment->get_value() + 2 * adjustment->get_page_size();
}

void VLSidebarTableView::listMoreWhenScrolled()
{
    auto adjustment = get_vadjustment();
    if (!adjustment) {
        resumeListingRows();
        return;
    }
    m_scrolledConnection =
        adjustment->signal_value_changed().connect([this] { resumeListingRows(); });
    m_pageSizeConnection =
        adjustment->property_page_size().signal_changed().connect([this] { resumeListingRows(); });
}

void VLSidebarTableView::resumeListingRows()
{
    m_scrolledConnection = {};
    m_pageSizeConnection = {};
    if (m_listsFirstRowsOnly) {
        listRowsInSteps(m_listedRowLimit);
    }
}

void VLSidebarTableView::setRowsArriving(bool arriving)
{
    if (arriving == m_rowsArriving) {
        return;
    }
    m_rowsArriving = arriving;
    if (!arriving) {
        resumeListingRows();
    }
}

VLSidebarRowView* VLSidebarTableView::rowViewForRow(int64_t row) const
{
    auto found = m_boundRows.find(row);
    return found == m_boundRows.end() ? nullptr : found->second;
}

void VLSidebarTableView::reloadData()
{
    const int64_t before = selectedRow();
    auto delegate = m_delegate.lock();
    const int64_t count = delegate ? std::max<int64_t>(0, delegate->numberOfRows()) : 0;

    // Cleared first so the selection model does not look for its item among new rows.
    m_quietSelection = true;
    m_selection->set_selected(kNoRow);
    m_rowCount = count;
    // Each new row the list makes a view for costs a layout of its texts, so new rows are
    // listed a few a frame: a list filled before it is first shown gets the rows a screen
    // can show, one that grows while shown a handful, and the rest follow frame by frame
    // until the list holds as many as it makes views for, when the others come at once.
    const auto total = static_cast<guint>(count);
    guint limit = total;
    if (m_listsFirstRowsOnly) {
        limit = std::min(total, m_listedRowLimit);
    } else if (!get_mapped()) {
        if (m_mayHoldBackRows && total > 0) {
            m_mayHoldBackRows = false;
            limit = std::min(total, rowsListedBeforeFirstFrame());
        }
    } else {
        m_mayHoldBackRows = false;
        const guint listed = m_rows->count();
        if (listed < kMostRowViews && total > listed + kRowsListedPerFrame) {
            limit = m_rowsArriving && listedRowsReachAScreenBelow() ? listed
                                                                    : listed + kRowsListedPerFrame;
        }
    }
    if (limit < total) {
        listRowsInSteps(limit);
    } else {
        listAllRows();
    }
    m_rows->resize(limit);
    // The rows on screen show what their positions hold now.
    const platform::assets::ThemeColors theme = platform::assets::themeColors(*this);
    for (const auto& [row, view] : m_boundRows) {
        configureRowView(*view, row, true, &theme);
    }
    const bool kept = before >= 0 && before < count;
    if (kept) {
        m_selection->set_selected(static_cast<guint>(before));
    }
    m_quietSelection = false;
    if (before >= 0 && !kept) {
        reportSelectionChange();
    }
    m_reportedRow = selectedRow();
}

void VLSidebarTableView::reloadRows(const std::vector<int64_t>& rows)
{
    for (int64_t row : rows) {
        if (VLSidebarRowView* view = rowViewForRow(row)) {
            configureRowView(*view, row, true);
        }
    }
}

int64_t VLSidebarTableView::selectedRow() const
{
    const guint selected = m_selection->get_selected();
    return selected < m_rows->count() ? static_cast<int64_t>(selected) : -1;
}

void VLSidebarTableView::selectRow(int64_t row)
{
    if (row < 0 || row >= numberOfRows() || row == selectedRow()) {
        return;
    }
    if (row >= static_cast<int64_t>(m_rows->count())) {
        listAllRows();
    }
    m_selection->set_selected(static_cast<guint>(row));
}

void VLSidebarTableView::deselectAll()
{
    if (selectedRow() < 0) {
        return;
    }
    m_selection->set_selected(kNoRow);
}

void VLSidebarTableView::selectionDidChange()
{
    if (m_quietSelection) {
        return;
    }
    reportSelectionChange();
}

void VLSidebarTableView::reportSelectionChange()
{
    const int64_t row = selectedRow();
    if (row == m_reportedRow) {
        return;
    }
    m_reportedRow = row;
    if (auto delegate = m_delegate.lock()) {
        delegate->tableViewSelectionDidChange();
    }
}

void VLSidebarTableView::scrollRowToVisible(int64_t row)
{
    if (row < 0 || row >= numberOfRows()) {
        return;
    }
    if (row >= static_cast<int64_t>(m_rows->count())) {
        listAllRows();
    }
    // The list places rows only once it has its size and quietly drops a request made
    // before (at start, the remembered entry is selected before the window is shown): such a
    // request waits for the first frame after the list is laid out.
    if (!isLaidOut()) {
        m_pendingScrollRow = row;
        if (!m_pendingScrollTick) {
            m_pendingScrollTick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                if (!isLaidOut()) {
                    return true;
                }
                m_pendingScrollTick = 0;
                const int64_t pending = std::exchange(m_pendingScrollRow, -1);
                // A row the first layout already shows whole is left where it is: scrolled to,
                // the list would hold it at its share of the view's height, and the next change
                // of that height (the offline banner) would move the list under the user.
                if (pending >= 0 && pending < numberOfRows() && !isShownWhole(pending)) {
                    scrollRowToVisible(pending);
                }
                return false;
            });
        }
        return;
    }
    m_pendingScrollRow = -1;
    activate_action("list.scroll-to-item",
                    Glib::Variant<guint32>::create(static_cast<guint32>(row)));
}

bool VLSidebarTableView::isShownWhole(int64_t row)
{
    VLSidebarRowView* view = rowViewForRow(row);
    double x = 0;
    double y = 0;
    if (!view || !view->get_mapped() || view->get_height() <= 0 ||
        !view->translate_coordinates(*this, 0, 0, x, y)) {
        return false;
    }
    return y >= 0 && y + view->get_height() <= get_height();
}

bool VLSidebarTableView::isLaidOut() const
{
    auto adjustment = get_vadjustment();
    return get_height() > 0 && adjustment && adjustment->get_page_size() > 0;
}

void VLSidebarTableView::scrollToTop()
{
    // A later request wins over one still waiting for the layout.
    m_pendingScrollRow = -1;
    // An emptied list goes to its top by itself at its next layout; moved now, it would look
    // for a row at the new place, find none and warn.
    if (m_rows->count() == 0) {
        return;
    }
    if (auto adjustment = get_vadjustment()) {
        adjustment->set_value(adjustment->get_lower());
    }
}

double VLSidebarTableView::visibleHeight()
{
    if (auto adjustment = get_vadjustment(); adjustment && adjustment->get_page_size() > 0) {
        return adjustment->get_page_size();
    }
    return std::max(0, get_height());
}

double VLSidebarTableView::bottomOfRow(int64_t row)
{
    if (row < 0 || row >= numberOfRows()) {
        return 0;
    }
    if (!m_sizingRow) {
        m_sizingRow = std::make_unique<VLSidebarRowView>();
    }
    const int width = std::max(120, get_width());
    // Nothing beyond the visible height changes what callers decide, so measuring stops there.
    const double limit = visibleHeight();
    double bottom = 0;
    for (int64_t i = 0; i <= row; ++i) {
        configureRowView(*m_sizingRow, i, false);
        int minimum = 0;
        int natural = 0;
        int minimumBaseline = 0;
        int naturalBaseline = 0;
        m_sizingRow->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimumBaseline,
                             naturalBaseline);
        bottom += natural;
        if (bottom > limit) {
            return bottom;
        }
        if (i < row) {
            bottom += kRowSpacing;
        }
    }
    return bottom;
}

bool VLSidebarTableView::isEmphasized() const
{
    auto* window = dynamic_cast<const Gtk::Window*>(get_root());
    // GTK keeps focus-within on the focused widget and its ancestors while the window is
    // active.
    return window && window->is_active() &&
           (get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) == Gtk::StateFlags::FOCUS_WITHIN;
}

bool VLSidebarTableView::grabFocus()
{
    if (!get_root()) {
        return false;
    }
    return grab_focus();
}

void VLSidebarTableView::afterNextFrame(std::function<void()> then)
{
    auto waiting = std::make_shared<std::function<void()>>(std::move(then));
    auto afterPaint = [waiting](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        auto connection = std::make_shared<sigc::connection>();
        // After GTK's own handler, which draws the frame.
        *connection = clock->signal_paint().connect(
            [waiting, connection] {
                connection->disconnect();
                if (auto waiter = std::exchange(*waiting, {})) {
                    waiter();
                }
            },
            true);
    };
    if (get_realized()) {
        afterPaint(get_frame_clock());
        // A table with nothing new to show would otherwise wait for whatever paints next.
        queue_draw();
        return;
    }
    auto realized = std::make_shared<sigc::connection>();
    *realized = signal_realize().connect([this, realized, afterPaint] {
        realized->disconnect();
        afterPaint(get_frame_clock());
    });
}

bool VLSidebarTableView::keyPressed(guint keyval, Gdk::ModifierType state)
{
    // Keys that go to the end, or a page on from within a screen of the last row listed, act
    // on the whole list: the rows still waiting to be listed are listed first.
    const bool toEnd = keyval == GDK_KEY_End || keyval == GDK_KEY_KP_End;
    const bool pageDown = keyval == GDK_KEY_Page_Down || keyval == GDK_KEY_KP_Page_Down;
    if (m_listsFirstRowsOnly && (toEnd || (pageDown && pageDownPassesListedRows()))) {
        listAllRows();
    }
    using timeline::TableKeyCommand;
    switch (timeline::tableKeyCommand(keyval, state, selectedRow() >= 0)) {
    case TableKeyCommand::OpenSelectedItem:
        return m_openSelectedItemHandler && m_openSelectedItemHandler();
    case TableKeyCommand::FocusDetail:
        return m_focusDetailHandler && m_focusDetailHandler();
    case TableKeyCommand::MoveFromRememberedUp:
        return m_moveSelectionFromRememberedRowHandler &&
               m_moveSelectionFromRememberedRowHandler(-1);
    case TableKeyCommand::MoveFromRememberedDown:
        return m_moveSelectionFromRememberedRowHandler &&
               m_moveSelectionFromRememberedRowHandler(+1);
    case TableKeyCommand::ShowContextMenu:
        return showContextMenuForSelectedRow();
    case TableKeyCommand::None:
        break;
    }
    return false;
}

bool VLSidebarTableView::showContextMenuForSelectedRow()
{
    const int64_t row = selectedRow();
    auto bound = m_boundRows.find(row);
    if (row < 0 || bound == m_boundRows.end() || !bound->second) {
        return false;
    }
    // Under the row's start, as a right-click there would open it.
    double x = 0;
    double y = 0;
    if (!bound->second->translate_coordinates(*this, 12, bound->second->get_height() / 2.0, x, y)) {
        return false;
    }
    showContextMenu(x, y);
    return true;
}

int64_t VLSidebarTableView::rowAtPoint(double x, double y)
{
    for (Gtk::Widget* widget = pick(x, y); widget && widget != this;
         widget = widget->get_parent()) {
        if (auto* rowView = dynamic_cast<VLSidebarRowView*>(widget)) {
            return rowView->row();
        }
    }
    return -1;
}

void VLSidebarTableView::showContextMenu(double x, double y)
{
    if (!m_contextMenuHandler) {
        return;
    }
    const int64_t row = rowAtPoint(x, y);
    if (row < 0) {
        return; // below the last row: no menu, and the selection stays
    }
    selectRow(row);
    Glib::RefPtr<Gio::MenuModel> menu = m_contextMenuHandler();
    if (!menu) {
        return;
    }
    if (!m_contextPopover) {
        m_contextPopover = std::make_unique<Gtk::PopoverMenu>();
        m_contextPopover->set_parent(*this);
        m_contextPopover->set_has_arrow(false);
    }
    const Gdk::Rectangle target(static_cast<int>(x), static_cast<int>(y), 1, 1);
    platform::popUpMenu(*m_contextPopover, menu, target, m_pendingContextPopup);
}

} // namespace vl
