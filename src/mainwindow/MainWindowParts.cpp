#include "mainwindow/MainWindowParts.h"

#include "platform/Date.h"
#include "reader/VLDetailController.h"
#include "timeline/SidebarCellModel.h"
#include "timeline/SidebarPaneView.h"
#include "timeline/VLSidebarTableView.h"

#include <gtkmm/label.h>

#include <memory>
#include <type_traits>

namespace vl::mainwindow {

namespace {

// The reader's controller as the main window drives it.
class DetailReaderPane : public ReaderPane
{
public:
    DetailReaderPane() : m_detail(std::make_shared<VLDetailController>()) {}

    void setClient(VLClientPtr client) override { m_detail->setClient(std::move(client)); }
    void setToken(std::string token) override { m_detail->setToken(std::move(token)); }
    void setSelectionChangedHandler(std::function<void(bool)> handler) override
    {
        m_detail->setSelectionChangedHandler(std::move(handler));
    }
    void setFocusSidebarHandler(std::function<bool()> handler) override
    {
        m_detail->setFocusSidebarHandler(std::move(handler));
    }
    void setHighlightsProvider(std::function<std::vector<VLHighlight>(int64_t)> provider) override
    {
        m_detail->setHighlightsProvider(std::move(provider));
    }
    void setHighlightDeletedHandler(std::function<void(const VLHighlight&)> handler) override
    {
        m_detail->setHighlightDeletedHandler(std::move(handler));
    }
    void showSidebarItem(const VLEntryPtr& entry) override { m_detail->showSidebarItem(entry); }
    int64_t displayedEntryID() const override { return m_detail->displayedEntryID(); }
    bool isShowingLookback() const override { return m_detail->isShowingLookback(); }
    void showLookbackHTML(const std::string& html) override { m_detail->showLookbackHTML(html); }
    void updateHighlightViewsForEntryID(int64_t entryID) override
    {
        // Only the page on screen has highlights to redraw.
        if (entryID > 0 && entryID == m_detail->displayedEntryID()) {
            m_detail->refreshHighlights();
        }
    }
    bool focusDetailPane() override { return m_detail->focusDetailPane(); }
    Gtk::Widget* view() override { return &m_detail->view(); }

private:
    VLDetailControllerPtr m_detail;
};

// Rows drawn from the timeline's items until the timeline answers for its rows itself: texts
// and colours from the cell model, no images, mentions as plain text.
class TimelineRows : public timeline::SidebarRowSource
{
public:
    explicit TimelineRows(std::weak_ptr<VLSidebarController> sidebar)
        : m_sidebar(std::move(sidebar))
    {}

    timeline::SidebarRowModel rowModelForRow(int64_t row) const override
    {
        timeline::SidebarRowModel model;
        auto sidebar = m_sidebar.lock();
        if (!sidebar || row < 0 || row >= static_cast<int64_t>(sidebar->items().size())) {
            return model;
        }
        const VLEntry& entry = *sidebar->items()[static_cast<size_t>(row)];
        const bool selected = sidebar->selectedRowForStyling() == row;
        const bool emphasized = sidebar->hasEmphasizedSelection();
        timeline::SidebarCellState state;
        state.shownSelected = selected;
        state.emphasized = emphasized;
        state.showsRead = entry.isRead;
        state.dimsReadRows = sidebar->contentMode() != VLSidebarContentMode::Bookmarks;
        model.cell = timeline::sidebarCellModel(
            entry,
            timeline::DateTextFormatter::text(
                entry.date, timeline::DateTextStyle::TimeTodayElseDayAndTime, platform::now()),
            state);
        const bool coloursUnread = sidebar->contentMode() == VLSidebarContentMode::Timeline ||
                                   sidebar->contentMode() == VLSidebarContentMode::AllPosts;
        model.rowColors =
            timeline::sidebarRowColors(row, static_cast<int64_t>(sidebar->items().size()), selected,
                                       emphasized, coloursUnread, entry.isRead);
        return model;
    }
    Glib::RefPtr<Gdk::Texture> avatarImageForRow(int64_t) override { return {}; }
    Gtk::Widget* makeMentionCell() override { return Gtk::make_managed<Gtk::Label>(); }
    void configureMentionCell(Gtk::Widget&, int64_t) override {}

private:
    std::weak_ptr<VLSidebarController> m_sidebar;
};

struct PaneWithRows : timeline::SidebarPaneView
{
    std::shared_ptr<timeline::SidebarRowSource> rows;
};

template <typename Sidebar>
void connectRows(PaneWithRows& pane, const std::shared_ptr<Sidebar>& sidebar)
{
    if constexpr (std::is_base_of_v<timeline::SidebarRowSource, Sidebar>) {
        pane.tableView()->setRowSource(std::weak_ptr<timeline::SidebarRowSource>(sidebar));
    } else {
        pane.rows = std::make_shared<TimelineRows>(sidebar);
        pane.tableView()->setRowSource(pane.rows);
    }
}

// The timeline's pane view, kept by the timeline as its chrome; the rows come from the
// timeline when it is their source, else from TimelineRows, kept alive with the pane.
Gtk::Widget* makeTimelinePaneView(const VLSidebarControllerPtr& sidebar,
                                  std::function<bool()> focusDetail)
{
    auto pane = std::make_shared<PaneWithRows>();
    connectRows(*pane, sidebar);
    pane->tableView()->setFocusDetailHandler(std::move(focusDetail));
    sidebar->setTableView(pane->tableView());
    sidebar->setChrome(pane);
    return pane.get();
}

} // namespace

MainWindowParts defaultMainWindowParts()
{
    MainWindowParts parts;
    parts.makeSidebarController = [] { return std::make_shared<VLSidebarController>(); };
    parts.makeSidebarView = makeTimelinePaneView;
    parts.makeReader = [](const VLClientPtr&, const std::string&) {
        return std::make_shared<DetailReaderPane>();
    };
    return parts;
}

} // namespace vl::mainwindow
