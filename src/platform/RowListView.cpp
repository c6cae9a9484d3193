#include "platform/RowListView.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>
#include <gtkmm/signallistitemfactory.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vl::platform {

Glib::RefPtr<RowListModel> RowListModel::create()
{
    return Glib::make_refptr_for_instance<RowListModel>(new RowListModel());
}

RowListModel::RowListModel()
    : Glib::ObjectBase(typeid(RowListModel)), Gio::ListModel(), Glib::Object()
{}

RowListModel::~RowListModel()
{
    release(0, count());
}

void RowListModel::release(guint from, guint to)
{
    for (guint i = from; i < to; ++i) {
        if (m_objects[i]) {
            g_object_unref(m_objects[i]);
            m_objects[i] = nullptr;
        }
    }
}

void RowListModel::resize(guint count)
{
    const guint before = this->count();
    if (count > before) {
        m_objects.resize(count, nullptr);
        items_changed(before, 0, count - before);
    } else if (count < before) {
        release(count, before);
        m_objects.resize(count);
        items_changed(count, before - count, 0);
    }
}

void RowListModel::reset(guint count)
{
    const guint before = this->count();
    // The rows both lists have keep their objects: the list binds their widgets again instead
    // of dropping them and making as many anew, which costs a long list's replacement most of
    // its turn.
    release(std::min(before, count), before);
    m_objects.resize(count, nullptr);
    if (before != 0 || count != 0) {
        items_changed(0, before, count);
    }
}

GType RowListModel::get_item_type_vfunc()
{
    return G_TYPE_OBJECT;
}

guint RowListModel::get_n_items_vfunc()
{
    return count();
}

gpointer RowListModel::get_item_vfunc(guint position)
{
    if (position >= m_objects.size()) {
        return nullptr;
    }
    if (!m_objects[position]) {
        m_objects[position] = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    }
    return g_object_ref(m_objects[position]);
}

// What the list view reuses for a row: the owner's widget of the row it shows now.
class RowListView::ShownRow : public Gtk::Box
{
public:
    int64_t row = -1;
    // The replacement of the list's rows that the row belongs to.
    uint64_t generation = 0;
    // Bound, but its widget is made in a later frame.
    bool waiting = false;

    void show(int64_t shown, uint64_t ofGeneration, Gtk::Widget* content)
    {
        clear();
        row = shown;
        generation = ofGeneration;
        if (content) {
            content->set_hexpand(true);
            append(*content);
        }
    }

    void clear()
    {
        row = -1;
        waiting = false;
        while (Gtk::Widget* child = get_first_child()) {
            remove(*child);
        }
    }
};

namespace {

constexpr guint kNoRow = GTK_INVALID_LIST_POSITION;
} // namespace

RowListView::RowListView()
    : m_rows(RowListModel::create()), m_selection(Gtk::SingleSelection::create(m_rows))
{
    m_selection->set_autoselect(false);
    m_selection->set_can_unselect(true);
    m_selection->set_selected(kNoRow);
    m_selection->signal_selection_changed().connect([this](guint, guint) {
        if (!m_quietSelection) {
            m_selectionChanged.emit();
        }
    });

    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_child(*Gtk::make_managed<ShownRow>());
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* shown = dynamic_cast<ShownRow*>(item->get_child());
        const guint position = item->get_position();
        if (!shown || position == kNoRow) {
            return;
        }
        const auto row = static_cast<int64_t>(position);
        // The list binds a row again when its selected state changes: the row it shows stays.
        if (shown->row != row || shown->generation != m_generation) {
            if (mayMakeRowNow()) {
                shown->show(row, m_generation, m_makeRow ? m_makeRow(position) : nullptr);
            } else {
                shown->show(row, m_generation, nullptr);
                shown->waiting = true;
                makeWaitingRowsLater();
            }
        }
        m_shown[row] = shown;
    });
    factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* shown = dynamic_cast<ShownRow*>(item->get_child());
        if (!shown) {
            return;
        }
        auto found = m_shown.find(shown->row);
        if (found != m_shown.end() && found->second == shown) {
            m_shown.erase(found);
        }
        // The widgets stay until the list reuses the row for another or lets it go: the list
        // also unbinds and binds a row again when only its selected state changes.
    });
    m_view.set_factory(factory);
    m_view.set_model(m_selection);
    m_view.set_single_click_activate(false);
    m_view.set_show_separators(false);
    m_view.signal_activate().connect([this](guint position) {
        if (position < count()) {
            m_activated.emit(static_cast<int64_t>(position));
        }
    });

    m_scroller.set_child(m_view);
    m_scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_scroller.set_vexpand(true);
    m_root.set_child(m_scroller);
    m_placeholder.set_valign(Gtk::Align::CENTER);
    m_placeholder.set_halign(Gtk::Align::CENTER);
    m_placeholder.set_margin(24);
    m_placeholder.add_css_class("dim-label");
    m_placeholder.set_can_target(false);
    m_placeholder.set_visible(false);
    m_root.add_overlay(m_placeholder);
}

RowListView::~RowListView()
{
    if (m_pendingScrollTick) {
        m_view.remove_tick_callback(m_pendingScrollTick);
    }
    if (m_waitingRowsTick) {
        m_view.remove_tick_callback(m_waitingRowsTick);
    }
    if (m_listingTick) {
        m_view.remove_tick_callback(m_listingTick);
    }
    // The rows are let go of while what their unbinding reaches is still here: the view goes
    // after the members declared below it.
    m_makeRow = {};
    m_view.set_model(nullptr);
    m_view.set_factory(nullptr);
}

void RowListView::replace(std::size_t count, MakeRow makeRow)
{
    const auto keep = selected();
    m_makeRow = std::move(makeRow);
    ++m_generation;
    m_scrolledToRow = 0;
    m_quietSelection = true;
    m_replacing = true;
    m_count = count;
    std::size_t listed = count;
    if (gtk_widget_get_frame_clock(GTK_WIDGET(m_view.gobj()))) {
        // A selected row is listed already, so it stays listed.
        listed = std::min(std::max(listedCount(), kRowsListedPerFrame), count);
    }
    m_rows->reset(static_cast<guint>(listed));
    m_replacing = false;
    if (listed < count) {
        listRemainingRowsLater();
    }
    if (keep && *keep < static_cast<int64_t>(count)) {
        m_selection->set_selected(static_cast<guint>(*keep));
    }
    m_quietSelection = false;
    if (selected() != keep) {
        m_selectionChanged.emit();
    }
    updatePlaceholder();
}

bool RowListView::mayMakeRowNow()
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(m_view.gobj()));
    if (!clock) {
        // Not in a shown window: nothing is drawn, so nothing waits for these rows.
        return true;
    }
    // The turn that replaced the rows already did the work of the answer that brought them;
    // the next frame makes the rows it shows. Rows listed later wait behind those in view.
    if (m_replacing || m_listing) {
        return false;
    }
    const int64_t frame = gdk_frame_clock_get_frame_counter(clock);
    if (frame != m_madeInFrame) {
        m_madeInFrame = frame;
        m_rowsMadeInFrame = 0;
    }
    if (m_rowsMadeInFrame >= rowsMadePerFrame()) {
        return false;
    }
    ++m_rowsMadeInFrame;
    return true;
}

std::size_t RowListView::rowsMadePerFrame() const
{
    // Before the list has its height, how many rows it shows is not known.
    const int height = m_view.get_height();
    if (m_smallestRowHeight <= 0 || height <= 0) {
        return kRowsMadePerFrame;
    }
    // One more for a row cut at each edge.
    const auto shown = static_cast<std::size_t>(height / m_smallestRowHeight) + 2;
    return std::min(shown, kRowsMadePerFrame);
}

void RowListView::makeWaitingRowsLater()
{
    if (m_waitingRowsTick) {
        return;
    }
    // A tick runs before the frame's layout, so the rows it makes are measured in that frame.
    m_waitingRowsTick = m_view.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        std::vector<ShownRow*> waiting;
        for (const auto& [row, shown] : m_shown) {
            if (shown->waiting) {
                waiting.push_back(shown);
            }
        }
        const int64_t near = selected().value_or(m_scrolledToRow);
        std::sort(waiting.begin(), waiting.end(), [near](const ShownRow* a, const ShownRow* b) {
            return std::abs(a->row - near) < std::abs(b->row - near);
        });
        for (ShownRow* shown : waiting) {
            if (!mayMakeRowNow()) {
                return true;
            }
            const int64_t row = shown->row;
            shown->show(row, m_generation,
                        m_makeRow ? m_makeRow(static_cast<std::size_t>(row)) : nullptr);
        }
        m_waitingRowsTick = 0;
        return false;
    });
}

void RowListView::listRowsTo(std::size_t count)
{
    count = std::min(count, m_count);
    if (count <= listedCount()) {
        return;
    }
    m_listing = true;
    m_rows->resize(static_cast<guint>(count));
    m_listing = false;
}

void RowListView::listRemainingRowsLater()
{
    if (m_listingTick) {
        return;
    }
    m_listingTick = m_view.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        const std::size_t listed = listedCount();
        // Past the rows around the one in view, the list makes no items, so the rest cost
        // nothing to list at once.
        const bool lastBound = listed > 0 && m_shown.count(static_cast<int64_t>(listed) - 1) > 0;
        listRowsTo(lastBound ? listed + kRowsListedPerFrame : m_count);
        if (listedCount() < m_count) {
            return true;
        }
        m_listingTick = 0;
        return false;
    });
}

void RowListView::remake(const std::vector<int64_t>& rows)
{
    for (int64_t row : rows) {
        auto found = m_shown.find(row);
        // A row still waiting is made with what is current when its frame comes.
        if (found != m_shown.end() && m_makeRow && !found->second->waiting) {
            found->second->show(row, m_generation, m_makeRow(static_cast<std::size_t>(row)));
        }
    }
}

std::optional<int64_t> RowListView::selected() const
{
    const guint position = m_selection->get_selected();
    return position < count() ? std::optional<int64_t>(position) : std::nullopt;
}

void RowListView::select(std::optional<int64_t> row)
{
    const bool valid = row && *row >= 0 && *row < static_cast<int64_t>(count());
    const guint position = valid ? static_cast<guint>(*row) : kNoRow;
    if (valid) {
        listRowsTo(static_cast<std::size_t>(*row) + 1);
    }
    if (m_selection->get_selected() != position) {
        m_selection->set_selected(position);
    }
}

bool RowListView::isLaidOut() const
{
    auto adjustment = m_view.get_vadjustment();
    return m_view.get_height() > 0 && adjustment && adjustment->get_page_size() > 0;
}

void RowListView::scrollTo(int64_t row)
{
    if (row < 0 || row >= static_cast<int64_t>(count())) {
        return;
    }
    m_scrolledToRow = row;
    listRowsTo(static_cast<std::size_t>(row) + 1);
    // The list places rows only once it has its size and quietly drops a request made before:
    // such a request waits for the first frame after the list is laid out.
    if (!isLaidOut()) {
        m_pendingScrollRow = row;
        if (!m_pendingScrollTick && m_view.get_realized()) {
            m_pendingScrollTick =
                m_view.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                    if (!isLaidOut()) {
                        return true;
                    }
                    m_pendingScrollTick = 0;
                    scrollTo(std::exchange(m_pendingScrollRow, -1));
                    return false;
                });
        }
        return;
    }
    m_pendingScrollRow = -1;
    m_view.activate_action("list.scroll-to-item",
                           Glib::Variant<guint32>::create(static_cast<guint32>(row)));
}

bool RowListView::focusSelection()
{
    const auto row = selected();
    if (row) {
        scrollTo(*row);
        if (Gtk::Widget* shown = shownRow(*row); shown && shown->get_parent()) {
            // The list's own item around the row takes the focus, as a click gives it.
            if (Gtk::Widget* item = shown->get_parent()->get_parent(); item && item->grab_focus()) {
                return true;
            }
        }
    }
    return m_view.grab_focus();
}

Gtk::Widget* RowListView::shownRow(int64_t row) const
{
    auto found = m_shown.find(row);
    return found == m_shown.end() ? nullptr : found->second->get_first_child();
}

std::vector<int64_t> RowListView::shownRows() const
{
    std::vector<int64_t> rows;
    rows.reserve(m_shown.size());
    for (const auto& [row, shown] : m_shown) {
        rows.push_back(row);
    }
    return rows;
}

std::optional<int64_t> RowListView::rowAt(double x, double y)
{
    for (Gtk::Widget* widget = m_view.pick(x, y); widget && widget != &m_view;
         widget = widget->get_parent()) {
        if (auto* shown = dynamic_cast<ShownRow*>(widget)) {
            return shown->row >= 0 ? std::optional<int64_t>(shown->row) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<Gdk::Rectangle> RowListView::shownRowBounds(int64_t row)
{
    // The holder of the owner's widget, so the widget's margins count as the row's: the list's
    // own item around it may not be laid out again yet.
    auto found = m_shown.find(row);
    Gtk::Widget* shown = found == m_shown.end() ? nullptr : found->second;
    double x = 0;
    double y = 0;
    if (!shown || shown->get_height() <= 0 || !shown->translate_coordinates(m_view, 0, 0, x, y)) {
        return std::nullopt;
    }
    return Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), shown->get_width(),
                          shown->get_height());
}

void RowListView::setPlaceholder(const std::string& title, const std::string& detail)
{
    while (Gtk::Widget* child = m_placeholder.get_first_child()) {
        m_placeholder.remove(*child);
    }
    for (const auto* text : {&title, &detail}) {
        auto* label = Gtk::make_managed<Gtk::Label>(*text);
        label->set_wrap(true);
        label->set_justify(Gtk::Justification::CENTER);
        label->set_max_width_chars(32);
        m_placeholder.append(*label);
    }
    m_placeholder.get_first_child()->add_css_class("title-4");
    updatePlaceholder();
}

void RowListView::updatePlaceholder()
{
    m_placeholder.set_visible(count() == 0 && m_placeholder.get_first_child() != nullptr);
}

} // namespace vl::platform
