#include "platform/controls.h"

#include "platform/dispatcher_p.h"
#include "platform/widgets_p.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QRadioButton>
#include <QTableView>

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
    m_flush.setInterval(40); // display rate
    m_flush.setSingleShot(true);
    QObject::connect(&m_flush, &QTimer::timeout, this, [this] { Flush(); });
}

int ListModel::rowCount(const QModelIndex& parent) const
{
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
    index = std::clamp(index, 0, columnCount());
    beginInsertColumns({}, index, index);
    headings.insert(headings.begin() + index, heading);
    m_centred.insert(m_centred.begin() + index, centred);
    for (auto& row : m_rows)
        row.insert(row.begin() + index, QString());
    endInsertColumns();
    return index;
}

int ListModel::InsertRow(int index, const QString& text)
{
    if (index < 0 || index > rowCount())
        return -1;
    Flush();
    beginInsertRows({}, index, index);
    std::vector<QString> row(headings.size());
    if (!row.empty())
        row[0] = text;
    m_rows.insert(m_rows.begin() + index, std::move(row));
    endInsertRows();
    return index;
}

bool ListModel::SetText(int row, int column, const char* text, int length)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return false;
    QString& cell = m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // Skip writes that change nothing: a steady stream costs no view updates.
    // A text of the same length is written in place: a flood costs no allocation.
    if (cell.size() == length) {
        const QChar* old = cell.constData();
        int i = 0;
        while (i < length && old[i].unicode() == static_cast<unsigned char>(text[i]))
            ++i;
        if (i == length)
            return true;
        QChar* out = cell.data();
        for (; i < length; ++i)
            out[i] = QChar(static_cast<unsigned char>(text[i]));
    } else {
        cell = QString::fromLatin1(text, length);
    }
    if (m_dirtyTop < 0 || row < m_dirtyTop)
        m_dirtyTop = row;
    if (row > m_dirtyBottom)
        m_dirtyBottom = row;
    if (!m_flush.isActive())
        m_flush.start();
    return true;
}

QString ListModel::Text(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

bool ListModel::RemoveRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    Flush();
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    return true;
}

void ListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_dirtyTop = m_dirtyBottom = -1;
    m_flush.stop();
    endResetModel();
}

void ListModel::Flush()
{
    m_flush.stop();
    if (m_dirtyTop < 0)
        return;
    const int top = std::min(m_dirtyTop, rowCount() - 1);
    const int bottom = std::min(m_dirtyBottom, rowCount() - 1);
    m_dirtyTop = m_dirtyBottom = -1;
    if (top >= 0 && bottom >= top)
        emit dataChanged(index(top, 0), index(bottom, columnCount() - 1), {Qt::DisplayRole});
}

} // namespace platform

// ---------------------------------------------------------------- list control

namespace {

platform::ListModel* ModelOf(QWidget* w)
{
    auto* view = qobject_cast<QTableView*>(w);
    return view ? static_cast<platform::ListModel*>(view->model()) : nullptr;
}

} // namespace

int CListCtrl::InsertColumn(int index, const std::string& heading, int width, bool centred)
{
    auto* model = ModelOf(m_widget);
    if (!model)
        return -1;
    const int at = model->AddColumn(index, QString::fromLatin1(heading.c_str()), centred);
    static_cast<QTableView*>(m_widget)->setColumnWidth(at, width);
    return at;
}

int CListCtrl::GetColumnCount() const
{
    auto* model = ModelOf(m_widget);
    return model ? model->columnCount() : 0;
}

std::string CListCtrl::GetColumnHeading(int index) const
{
    auto* model = ModelOf(m_widget);
    if (!model || index < 0 || index >= model->columnCount())
        return {};
    return model->headings[static_cast<std::size_t>(index)].toStdString();
}

int CListCtrl::GetColumnWidth(int index) const
{
    auto* view = qobject_cast<QTableView*>(m_widget);
    return view ? view->columnWidth(index) : 0;
}

void CListCtrl::SetItemCount(int) {}

int CListCtrl::InsertItem(int index, const std::string& text)
{
    auto* model = ModelOf(m_widget);
    return model ? model->InsertRow(index, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))) : -1;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const std::string& text)
{
    auto* model = ModelOf(m_widget);
    return model && model->SetText(item, subItem, text.data(), static_cast<int>(text.size())) ? TRUE : FALSE;
}

std::string CListCtrl::GetItemText(int item, int subItem) const
{
    auto* model = ModelOf(m_widget);
    if (!model)
        return {};
    const QByteArray b = model->Text(item, subItem).toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

int CListCtrl::GetItemCount() const
{
    auto* model = ModelOf(m_widget);
    return model ? model->rowCount() : 0;
}

BOOL CListCtrl::DeleteItem(int item)
{
    auto* model = ModelOf(m_widget);
    return model && model->RemoveRow(item) ? TRUE : FALSE;
}

BOOL CListCtrl::DeleteAllItems()
{
    auto* model = ModelOf(m_widget);
    if (!model)
        return FALSE;
    model->Clear();
    return TRUE;
}

// ---------------------------------------------------------------- pump

void PumpMessage()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void InitPlatform()
{
    platform::EnsureNotificationWaker();
}
