/*
 * Imitates a sidebar table in memory, counting reloads and selection changes. Rows are checked
 * against the count from the last reloadData, so a test must reload before it can select anything.
 */
#include "support/FakeSidebarTable.h"

namespace vl::test {

void FakeSidebarTable::setDelegate(std::weak_ptr<timeline::SidebarTableDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void FakeSidebarTable::reloadData()
{
    reloads += 1;
    auto delegate = m_delegate.lock();
    m_rowCount = delegate ? delegate->numberOfRows() : 0;
    // When three rows remain, a selection on row 3 is cleared and reported, while row 2 stays
    // selected silently.
    if (m_selectedRow >= m_rowCount) {
        m_selectedRow = -1;
        reportSelectionChange();
    }
    if (onReload) {
        onReload();
    }
}

void FakeSidebarTable::reloadRows(const std::vector<int64_t>& rows)
{
    for (int64_t row : rows) {
        if (row >= 0 && row < m_rowCount) {
            reloadedRows.push_back(row);
        }
    }
}

void FakeSidebarTable::selectRow(int64_t row)
{
    if (row < 0 || row >= m_rowCount || row == m_selectedRow) {
        return;
    }
    m_selectedRow = row;
    reportSelectionChange();
}

void FakeSidebarTable::deselectAll()
{
    if (m_selectedRow < 0) {
        return;
    }
    m_selectedRow = -1;
    reportSelectionChange();
}

bool FakeSidebarTable::grabFocus()
{
    hasFocus = inWindow;
    return hasFocus;
}

void FakeSidebarTable::reportSelectionChange()
{
    selectionChanges += 1;
    // The weak pointer lets the delegate go away first; the change is still counted.
    if (auto delegate = m_delegate.lock()) {
        delegate->tableViewSelectionDidChange();
    }
}

} // namespace vl::test
