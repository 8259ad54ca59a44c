/*
 * Puts button and list controls on top of Qt widgets. CListCtrl passes its calls to the ListModel
 * found when the view is attached. The model stores cells as 8-bit strings and converts them only
 * when a view asks. A write merely marks its cell in a 64-bit mask per row and starts a 100 ms
 * timer; Flush later turns the masks into dataChanged signals. Masks and the dirty row range go by
 * position, so whatever shifts rows or columns flushes first, while Clear discards them.
 */
#include "platform/controls.h"

#include "platform/dispatcher_p.h"
#include "platform/latin1_p.h"
#include "platform/trace.h"
#include "platform/widgets_p.h"

#include <QAbstractButton>
#include <QTableView>
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

// ---------------------------------------------------------------- buttons

int CButton::GetCheck() const
{
    auto* b = qobject_cast<QAbstractButton*>(m_widget);
    return b && b->isChecked() ? 1 : 0;
}

void CButton::SetCheck(int check)
{
    auto* b = qobject_cast<QAbstractButton*>(m_widget);
    if (!b)
        return;
    // An exclusive radio button cannot be cleared while exclusive.
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    // Only 1 ticks; every other value clears.
    b->setChecked(check == 1);
    b->setAutoExclusive(exclusive);
}

void CButton::Click()
{
    if (auto* b = qobject_cast<QAbstractButton*>(m_widget))
        b->click();
}

// ---------------------------------------------------------------- list model

namespace platform {

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent)
{
    m_flush.setInterval(100); // ten times a second: as fast as anyone reads a changing number
    m_flush.setSingleShot(true);
    QObject::connect(&m_flush, &QTimer::timeout, this, [this] { Flush(); });
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children, so a valid parent has no rows; the column count follows the same
    // rule.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(headings.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && m_centred[static_cast<std::size_t>(index.column())])
        return int(Qt::AlignCenter);
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return headings[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole && m_centred[static_cast<std::size_t>(section)])
        return int(Qt::AlignCenter);
    return {};
}

int ListModel::AddColumn(int index, const QString& heading, bool centred)
{
    // Out-of-range places are pulled in: with three columns, -1 becomes 0 and 99 becomes 3, which
    // appends.
    index = std::clamp(index, 0, columnCount());
    Flush(); // the dirty bits name columns by place
    beginInsertColumns({}, index, index);
    headings.insert(headings.begin() + index, heading);
    m_centred.insert(m_centred.begin() + index, centred);
    // Each row gets an empty cell at the same place and so stays as long as headings. HasCell
    // compares with headings alone and relies on this.
    for (auto& row : m_rows)
        row.insert(row.begin() + index, std::string());
    endInsertColumns();
    return index;
}

int ListModel::InsertRow(int index, std::string_view text)
{
    // An index equal to the row count is valid and appends.
    if (index < 0 || index > rowCount())
        return -1;
    // Must run before the rows move, as the pending range and masks still use the old row numbers.
    Flush();
    if (ViewTraceEnabled())
        TraceView("insert " + std::to_string(index));
    beginInsertRows({}, index, index);
    // m_dirtyCells runs parallel to m_rows, one mask per row; both change inside the same
    // begin/end pair.
    m_dirtyCells.insert(m_dirtyCells.begin() + index, 0);
    std::vector<std::string> row(headings.size());
    if (!row.empty())
        row[0] = text;
    m_rows.insert(m_rows.begin() + index, std::move(row));
    endInsertRows();
    return index;
}

bool ListModel::HasCell(int row, int column) const
{
    // The casts turn a negative index into a huge one, so a single comparison rejects it too.
    return static_cast<std::size_t>(row) < m_rows.size() && static_cast<std::size_t>(column) < headings.size();
}

bool ListModel::SetText(int row, int column, const char* text, int length)
{
    if (!HasCell(row, column))
        return false;
    std::string& cell = m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // Skip writes that change nothing: a steady stream costs no view updates. A
    // text of the same length is written in place.
    const auto n = static_cast<std::size_t>(length);
    if (cell.size() == n) {
        // Cells hold a few characters: a loop beats a call of memcmp, which
        // under a flood was the handler's largest single cost.
        char* const stored = cell.data();
        // Finds the first differing character. Writing "12A4" over "1234" stops at k = 2 and
        // copies just "A4"; equal texts reach k == n and leave the cell unmarked.
        std::size_t k = 0;
        while (k < n && stored[k] == text[k])
            ++k;
        if (k == n)
            return true;
        std::memcpy(stored + k, text + k, n - k);
    } else {
        cell.assign(text, n);
    }
    MarkDirty(row, column);
    return true;
}

void ListModel::MarkDirty(int row, int column)
{
    // Columns from 63 on share the top bit, since the mask has only 64. Flush widens that bit to
    // all of them.
    m_dirtyCells[static_cast<std::size_t>(row)] |= uint64_t{1} << std::min(column, 63);
    // The refresh timer runs exactly while something is dirty.
    if (m_dirtyTop < 0) {
        m_dirtyTop = m_dirtyBottom = row;
        m_flush.start();
    } else if (row < m_dirtyTop) {
        m_dirtyTop = row;
    } else if (row > m_dirtyBottom) {
        m_dirtyBottom = row;
    }
}

void ListModel::ClearTexts(int row, int first, int last)
{
    if (row < 0 || row >= rowCount())
        return;
    std::vector<std::string>& cells = m_rows[static_cast<std::size_t>(row)];
    // Both ends are clamped to the cells the row has, so a caller may pass a large last to mean
    // "to the end".
    last = std::min(last, static_cast<int>(cells.size()) - 1);
    for (int column = std::max(first, 0); column <= last; ++column) {
        std::string& cell = cells[static_cast<std::size_t>(column)];
        // Cells that are already empty are not marked and cause no repaint.
        if (!cell.empty()) {
            cell.clear();
            MarkDirty(row, column);
        }
    }
}

QString ListModel::Text(int row, int column) const
{
    if (!HasCell(row, column))
        return {};
    const std::string& cell = m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    return ToQString(cell);
}

std::string ListModel::Latin1Text(int row, int column) const
{
    if (!HasCell(row, column))
        return {};
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

bool ListModel::RemoveRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    Flush();
    if (ViewTraceEnabled())
        TraceView("remove " + std::to_string(row));
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    m_dirtyCells.erase(m_dirtyCells.begin() + row);
    endRemoveRows();
    return true;
}

void ListModel::Clear()
{
    if (ViewTraceEnabled())
        TraceView("clear");
    // The reset makes the views read everything anew, so pending changes are dropped, not flushed.
    // A range left behind would name rows that are gone.
    beginResetModel();
    m_rows.clear();
    m_dirtyCells.clear();
    m_dirtyTop = m_dirtyBottom = -1;
    m_flush.stop();
    endResetModel();
}

void ListModel::Flush()
{
    // Flush is also called directly before inserts and removals, so the timer may still be
    // running.
    m_flush.stop();
    if (m_dirtyTop < 0)
        return;
    const int top = std::min(m_dirtyTop, rowCount() - 1);
    const int bottom = std::min(m_dirtyBottom, rowCount() - 1);
    // Cleared before the signals go out: a write made by a listener then finds no range, starts a
    // new one and restarts the timer.
    m_dirtyTop = m_dirtyBottom = -1;
    if (top < 0 || bottom < top)
        return;
    // One look at the category per flush: off, the view trace costs nothing more.
    if (ViewTraceEnabled())
        TraceRows(top, bottom);
    const int columns = columnCount();
    for (int row = top; row <= bottom; ++row) {
        // Takes the mask and zeroes it in one step. Rows inside the range that were never written
        // have a zero mask and emit nothing.
        uint64_t cells = std::exchange(m_dirtyCells[static_cast<std::size_t>(row)], 0);
        while (cells) {
            // Visits the set bits from the lowest up: mask 10 (binary 1010) gives column 1,
            // becomes 8, gives column 3, becomes 0.
            const int column = std::countr_zero(cells);
            cells &= cells - 1;
            // With 70 columns, bit 63 reports columns 63 to 69. With exactly 64 it means column 63
            // alone and takes the other branch.
            if (column == 63 && columns > 64) // the bit that stands for the rest
                emit dataChanged(index(row, 63), index(row, columns - 1), {Qt::DisplayRole});
            else
                emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
        }
    }
}

void ListModel::TraceRows(int top, int bottom) const
{
    // "row N" and the row's cells, tab-separated: cells hold no tabs.
    std::string line;
    // Writes every row of the range with all its cells, including rows in between that did not
    // change.
    for (int row = top; row <= bottom; ++row) {
        line = "row " + std::to_string(row);
        for (const std::string& cell : m_rows[static_cast<std::size_t>(row)]) {
            line += '\t';
            line += cell;
        }
        TraceView(line);
    }
}

} // namespace platform

// ---------------------------------------------------------------- list control

void CListCtrl::Attach(QWidget* widget)
{
    CWnd::Attach(widget);
    auto* view = qobject_cast<QTableView*>(widget);
    // The cast is unchecked: a QTableView bound here must carry a ListModel or no model. For any
    // other widget m_model is null and the list calls return their empty results.
    m_model = view ? static_cast<platform::ListModel*>(view->model()) : nullptr;
}

void CListCtrl::Detach()
{
    CWnd::Detach();
    m_model = nullptr;
}

int CListCtrl::InsertColumn(int index, const std::string& heading, int width, bool centred)
{
    if (!m_model)
        return -1;
    const int at = m_model->AddColumn(index, QString::fromLatin1(heading.c_str()), centred);
    // Uses the place AddColumn returned, which may differ from the index asked for. A non-null
    // m_model implies that the widget is a QTableView.
    static_cast<QTableView*>(m_widget)->setColumnWidth(at, width);
    return at;
}

int CListCtrl::GetColumnCount() const
{
    return m_model ? m_model->columnCount() : 0;
}

std::string CListCtrl::GetColumnHeading(int index) const
{
    if (!m_model || index < 0 || index >= m_model->columnCount())
        return {};
    return m_model->headings[static_cast<std::size_t>(index)].toStdString();
}

int CListCtrl::GetColumnWidth(int index) const
{
    auto* view = qobject_cast<QTableView*>(m_widget);
    return view ? view->columnWidth(index) : 0;
}

// Rows live in a vector that grows as items are inserted, so the announced count needs no action.
void CListCtrl::SetItemCount(int) {}

int CListCtrl::InsertItem(int index, const std::string& text)
{
    return m_model ? m_model->InsertRow(index, text) : -1;
}

BOOL CListCtrl::SetItemText(int item, int subItem, std::string_view text)
{
    // TRUE also when the text was already there; FALSE means no model or no such cell.
    return m_model && m_model->SetText(item, subItem, text.data(), static_cast<int>(text.size())) ? TRUE : FALSE;
}

void CListCtrl::ClearItemTexts(int item, int first, int last)
{
    if (m_model)
        m_model->ClearTexts(item, first, last);
}

std::string CListCtrl::GetItemText(int item, int subItem) const
{
    if (!m_model)
        return {};
    // Reads the stored cell, so a text just set is returned even before the view has been told of
    // it.
    return m_model->Latin1Text(item, subItem);
}

int CListCtrl::GetItemCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

BOOL CListCtrl::DeleteItem(int item)
{
    return m_model && m_model->RemoveRow(item) ? TRUE : FALSE;
}

BOOL CListCtrl::DeleteAllItems()
{
    if (!m_model)
        return FALSE;
    m_model->Clear();
    return TRUE;
}
