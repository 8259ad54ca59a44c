// The message table: five rows, one per CAN identifier, kept in step with the list view.
#include "app/quillmotedlg.h"

void CQuillmoteDlg::SetupColumns()
{
    m_list.InsertColumn(0, "pid", 60, true);
    m_list.InsertColumn(1, "DLC", 35, true);
    for (int k = 0; k < 8; ++k)
        m_list.InsertColumn(k + 2, Format("byte %d", k), 45, true);
    m_list.InsertColumn(10, "time", 55, true);
    m_list.SetItemCount(kRowCount);
    for (CanRow& row : m_rows)
        row = CanRow{};
    m_list.InsertColumn(11, "x used", 65, true);
}

int CQuillmoteDlg::FindRow(int id)
{
    for (int i = 0; i < kRowCount; ++i) {
        if (m_rows[i].id == -1)
            return -1; // used entries are contiguous: the first free one ends the search
        if (m_rows[i].id == id)
            return i;
    }
    return -1;
}

int CQuillmoteDlg::AddRow(int id)
{
    if (m_sortCheck.GetCheck() != 1) {
        for (int i = 0; i < kRowCount; ++i) {
            if (m_rows[i].id == -1) {
                m_rows[i] = {0, id};
                m_list.InsertItem(i, "new");
                return i;
            }
            if (m_rows[i].id == id)
                return i;
        }
        return -1;
    }

    int i = 0;
    while (i < kRowCount && m_rows[i].id != -1 && m_rows[i].id < id)
        ++i;
    if (i == kRowCount)
        return -1;
    const bool wasFull = m_rows[kRowCount - 1].id != -1;
    for (int j = kRowCount - 1; j > i; --j)
        m_rows[j] = m_rows[j - 1];
    m_rows[i] = {0, id};
    m_list.InsertItem(i, "new");
    // The last entry has left the table: its list item goes too, so the list
    // never shows a row that nothing updates.
    if (wasFull)
        m_list.DeleteItem(kRowCount);
    return i;
}

void CQuillmoteDlg::OnClearAll()
{
    for (CanRow& row : m_rows)
        row = CanRow{};
    m_list.DeleteAllItems();
}
