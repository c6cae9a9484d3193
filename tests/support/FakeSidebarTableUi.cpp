/*
 * Keeps a row count and one selected row in place of real widgets, and tells the delegate when the
 * selection changes. The count is refreshed by reloadData alone, so rows the delegate adds later
 * are out of range until then.
 */
#include "support/FakeSidebarTableUi.h"

namespace vl::test {

void FakeSidebarTableUi::setDelegate(std::weak_ptr<timeline::SidebarTableDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void FakeSidebarTableUi::reloadData()
{
    reloads += 1;
    auto delegate = m_delegate.lock();
    // A delegate that is gone counts as zero rows, which also clears a selection.
    m_rowCount = delegate ? delegate->numberOfRows() : 0;
    if (m_selectedRow >= m_rowCount) {
        m_selectedRow = -1;
        reportSelectionChange();
    }
    if (onReload) {
        onReload();
    }
}

void FakeSidebarTableUi::reloadRows(const std::vector<int64_t>& rows)
{
    for (int64_t row : rows) {
        if (row >= 0 && row < m_rowCount) {
            reloadedRows.push_back(row);
        }
    }
}

void FakeSidebarTableUi::selectRow(int64_t row)
{
    // Choosing the selected row again is not a change, so nothing is counted or reported.
    if (row < 0 || row >= m_rowCount || row == m_selectedRow) {
        return;
    }
    m_selectedRow = row;
    reportSelectionChange();
}

void FakeSidebarTableUi::deselectAll()
{
    if (m_selectedRow < 0) {
        return;
    }
    m_selectedRow = -1;
    reportSelectionChange();
}

bool FakeSidebarTableUi::grabFocus()
{
    hasFocus = inWindow;
    return hasFocus;
}

void FakeSidebarTableUi::reportSelectionChange()
{
    selectionChanges += 1;
    if (auto delegate = m_delegate.lock()) {
        delegate->tableViewSelectionDidChange();
    }
}

} // namespace vl::test
