#pragma once

#include "timeline/SidebarChromeUi.h"
#include "timeline/SidebarTableUi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vl::test {

// A table without a widget: it keeps the row count and the selection as a list widget does,
// reports every selection change to its delegate before the selecting call returns, and
// records what the controller asked of it.
class FakeSidebarTableUi : public timeline::SidebarTableUi
{
public:
    void setDelegate(std::weak_ptr<timeline::SidebarTableDelegate> delegate) override;
    void reloadData() override;
    void reloadRows(const std::vector<int64_t>& rows) override;
    int64_t selectedRow() const override { return m_selectedRow; }
    void selectRow(int64_t row) override;
    void deselectAll() override;
    void scrollRowToVisible(int64_t row) override { scrolledToRows.push_back(row); }
    void scrollToTop() override { scrollsToTop += 1; }
    double visibleHeight() override { return visibleHeightPoints; }
    double bottomOfRow(int64_t row) override { return static_cast<double>(row + 1) * rowHeight; }
    bool isEmphasized() const override { return emphasized; }
    bool grabFocus() override;
    bool isInWindow() const override { return inWindow; }
    void afterNextFrame(std::function<void()> then) override
    {
        frameWaiters.push_back(std::move(then));
    }
    void setRowsArriving(bool arriving) override { rowsArriving = arriving; }

    // A frame is painted: what waited for it runs.
    void paintFrame()
    {
        for (auto& waiter : std::exchange(frameWaiters, {})) {
            waiter();
        }
    }

    // The user clicks a row: the same path as a selection made by the controller.
    void click(int64_t row) { selectRow(row); }

    int64_t rowCount() const { return m_rowCount; }

    int reloads = 0;
    // Runs after each whole reload, to look at the world at that moment.
    std::function<void()> onReload;
    std::vector<int64_t> reloadedRows;
    int selectionChanges = 0;
    std::vector<int64_t> scrolledToRows;
    int scrollsToTop = 0;
    double visibleHeightPoints = 0;
    double rowHeight = 60;
    bool emphasized = false;
    bool inWindow = true;
    bool hasFocus = false;
    bool rowsArriving = false;
    std::vector<std::function<void()>> frameWaiters;

private:
    void reportSelectionChange();

    std::weak_ptr<timeline::SidebarTableDelegate> m_delegate;
    int64_t m_rowCount = 0;
    int64_t m_selectedRow = -1;
};

// The pane around the table: keeps the last box state and podcast container state.
class FakeSidebarChromeUi : public timeline::SidebarChromeUi
{
public:
    void setRecapBoxState(const timeline::RecapBoxState& state) override
    {
        recapBox = state;
        recapBoxUpdates += 1;
    }
    void setPodcastContainerVisible(bool visible, double height) override
    {
        podcastVisible = visible;
        podcastHeight = height;
    }
    void animatePodcastContainer(bool visible, double height, double duration) override
    {
        podcastVisible = visible;
        podcastHeight = height;
        podcastAnimationDuration = duration;
        podcastAnimations += 1;
    }
    bool isPodcastContainerVisible() const override { return podcastVisible; }
    double podcastContainerHeight() const override { return podcastHeight; }

    timeline::RecapBoxState recapBox;
    int recapBoxUpdates = 0;
    bool podcastVisible = false;
    double podcastHeight = 0;
    double podcastAnimationDuration = 0;
    int podcastAnimations = 0;
};

} // namespace vl::test
