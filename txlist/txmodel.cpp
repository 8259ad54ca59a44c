#include "txlist/txmodel.h"

#include "stream/databaseset.h"
#include "txlist/transmitlist.h"

#include <QFont>

namespace txlist {

namespace {

// The digits are a minimum width: 1A with 3 digits gives 01A, and a longer value is not cut.
QString Hex(uint32_t v, int digits)
{
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

QString DataText(const frame::CanFrame& f)
{
    if (f.remote)
        return QStringLiteral("(remote)");
    QStringList bytes;
    for (int i = 0; i < f.length; ++i)
        bytes << Hex(f.data[static_cast<std::size_t>(i)], 2);
    return bytes.join(QLatin1Char(' '));
}

// Spaces go before the digits are paired, so "DEAD" and "DE AD" both give two bytes, and empty
// text gives length 0. The frame is written only once every pair has parsed.
bool ParseData(const QString& text, frame::CanFrame& f)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.size() % 2 != 0 || digits.size() > 16)
        return false;
    // Starts zeroed, so bytes past the new length do not keep old values.
    std::array<uint8_t, frame::kMaxLength> data{};
    for (int i = 0; i < digits.size() / 2; ++i) {
        bool ok = false;
        const uint v = digits.mid(2 * i, 2).toUInt(&ok, 16);
        if (!ok)
            return false;
        data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v);
    }
    f.data = data;
    f.length = static_cast<uint8_t>(digits.size() / 2);
    return true;
}

} // namespace

TxModel::TxModel(TransmitList& list, stream::DatabaseSet* databases, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_databases(databases)
{}

int TxModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_list.Rows().size());
}

int TxModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant TxModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Indexed by column number, so the names must stay in the order of the column constants.
    static const char* const kNames[kColumns] = {"On",           "ID",      "Message",   "29-bit", "Remote",
                                                 "Length",       "Data",    "Period ms", "Count",  "Sent",
                                                 "Acknowledged", "Refused", "Late ms"};
    return QString::fromLatin1(kNames[section]);
}

QVariant TxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TxRow& r = m_list.Rows()[static_cast<std::size_t>(index.row())];
    const TransmitList::RowStats& s = m_list.Stats(index.row());
    const frame::CanFrame& f = r.frame;
    if (role == Qt::CheckStateRole) {
        switch (index.column()) {
        case kOn: return r.enabled ? Qt::Checked : Qt::Unchecked;
        case kExtended: return f.extended ? Qt::Checked : Qt::Unchecked;
        case kRemote: return f.remote ? Qt::Checked : Qt::Unchecked;
        default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() >= kSent)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Bytes that generators or checksums change as they go out: in italics, and listed on hover.
    const bool generated = !r.generators.empty() || !r.checksums.empty();
    if (generated && index.column() == kData && role == Qt::FontRole) {
        QFont font;
        font.setItalic(true);
        return font;
    }
    if (generated && index.column() == kData && role == Qt::ToolTipRole) {
        QString tip = QStringLiteral("Changed in every frame as it goes out (Generators...):");
        for (const Generator& g : r.generators)
            tip += QLatin1Char('\n') + QString::fromStdString(FormatGenerator(g));
        for (const Checksum& c : r.checksums)
            tip += QLatin1Char('\n') + QString::fromStdString(FormatChecksum(c));
        return tip;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case kId: return f.extended ? Hex(f.id, 8) : Hex(f.id, 3);
    case kMessage: {
        const dbc::Message* m = m_databases ? m_databases->Find(f) : nullptr;
        return m ? QString::fromStdString(m->name) : QString();
    }
    case kLength: return f.length;
    case kData: return role == Qt::EditRole && f.remote ? QString() : DataText(f);
    case kPeriod: return r.periodMs;
    case kCount: return QString::number(r.countLimit);
    case kSent: return QString::number(s.sent);
    case kAcked: return QString::number(s.acknowledged);
    case kRefused: return QString::number(s.refused);
    case kLate: return s.lastLateMs < 0 ? QString() : QString::number(s.lastLateMs, 'f', 2);
    default: return {};
    }
}

// Columns from kSent on are counters and stay read-only. The check box columns get the checkable
// flag instead of the editable one, so no text editor opens on them.
Qt::ItemFlags TxModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.column() >= kSent)
        return f;
    if (m_list.Running()) {
        // The bytes may change while the rows are sent; nothing else.
        const bool remote = m_list.Rows()[static_cast<std::size_t>(index.row())].frame.remote;
        return index.column() == kData && !remote ? f | Qt::ItemIsEditable : f;
    }
    if (index.column() == kOn || index.column() == kExtended || index.column() == kRemote)
        return f | Qt::ItemIsUserCheckable;
    if (index.column() == kMessage)
        return f; // chosen in the Message box below the table
    return f | Qt::ItemIsEditable;
}

// Clearing lastError first ties any text in it to this edit. A refusal without a text, such as a
// role or column that takes no edits, returns false without a repaint.
bool TxModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    lastError.clear();
    const bool taken = Edit(index, value, role);
    if (!taken && !lastError.isEmpty())
        emit dataChanged(index, index); // the cell shows what it held, the window says why
    return taken;
}

bool TxModel::Edit(const QModelIndex& index, const QVariant& value, int role)
{
    // Repeats the running limit of flags, because setData can be called without asking flags
    // first.
    if (!index.isValid() || (m_list.Running() && (role != Qt::EditRole || index.column() != kData)))
        return false;
    TxRow r = m_list.Rows()[static_cast<std::size_t>(index.row())];
    frame::CanFrame& f = r.frame;
    const QString text = value.toString().trimmed();
    bool ok = true;
    if (role == Qt::CheckStateRole) {
        const bool on = value.toInt() == Qt::Checked;
        switch (index.column()) {
        case kOn: r.enabled = on; break;
        case kExtended:
            // Unticking 29-bit must not leave an identifier that 11 bits cannot hold: 7FF passes,
            // 800 is refused. Going the other way, the box has to be ticked before a larger
            // identifier is typed.
            if (!on && f.id > frame::kMaxStandardId) {
                lastError = QStringLiteral("The identifier is above 7FF: it needs 29 bits.");
                return false;
            }
            f.extended = on;
            break;
        case kRemote:
            f.remote = on;
            // A remote frame carries no data, so the bytes are cleared while the length stays.
            // Unticking later does not bring them back.
            if (on)
                f.data = {};
            break;
        default: return false;
        }
    } else if (role == Qt::EditRole) {
        switch (index.column()) {
        case kId: {
            const uint v = text.toUInt(&ok, 16);
            if (!ok || v > (f.extended ? frame::kMaxExtendedId : frame::kMaxStandardId)) {
                lastError = f.extended ? QStringLiteral("The identifier must be hex, 0 to 1FFFFFFF.")
                                       : QStringLiteral("The identifier must be hex, 0 to 7FF (tick 29-bit for more).");
                return false;
            }
            f.id = v;
            break;
        }
        case kLength: {
            const int n = text.toInt(&ok);
            if (!ok || n < 0 || n > frame::kMaxLength) {
                lastError = QStringLiteral("The length must be 0 to 8.");
                return false;
            }
            f.length = static_cast<uint8_t>(n);
            // Bytes cut off are zeroed so they cannot reappear: DE AD BE EF shortened to 2 and set
            // back to 4 reads DE AD 00 00.
            for (std::size_t i = f.length; i < f.data.size(); ++i)
                f.data[i] = 0;
            break;
        }
        case kData:
            // The text sets the length too: typing three bytes into a stopped row of four makes it
            // a row of three.
            if (!ParseData(text, f)) {
                lastError = QStringLiteral("The data must be up to 8 bytes in hex, e.g. \"DE AD BE EF\".");
                return false;
            }
            break;
        case kPeriod: {
            const int ms = text.toInt(&ok);
            if (!ok || ms < 0 || ms > 3600000) {
                lastError = QStringLiteral("The period must be 0 (by hand only) to 3600000 ms.");
                return false;
            }
            r.periodMs = ms;
            break;
        }
        case kCount: {
            const qulonglong n = text.toULongLong(&ok);
            if (!ok) {
                lastError = QStringLiteral("The count must be 0 (no limit) or more.");
                return false;
            }
            r.countLimit = n;
            break;
        }
        default: return false;
        }
    } else {
        return false;
    }
    // SetData compares the new frame with the one in the list, so text of another length is
    // refused here: a row of 4 bytes given 3 asks for "4 bytes". SetRow would refuse any change
    // while running.
    if (m_list.Running()) {
        const int length = m_list.Rows()[static_cast<std::size_t>(index.row())].frame.length;
        if (!m_list.SetData(index.row(), f)) {
            lastError = QStringLiteral("While the list runs only the bytes change: type %1 (or stop the list).")
                            .arg(length == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(length));
            return false;
        }
    } else if (!m_list.SetRow(index.row(), r)) {
        return false;
    }
    m_list.SaveSettings(); // kept as it is edited: a crash loses no edit
    // The whole row is repainted because one edit can alter other cells: new data changes Length,
    // a new identifier changes Message.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumns - 1));
    return true;
}

// The rows live in the list, so nothing is swapped between the two calls; they make attached views
// read everything again, the row count included.
void TxModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// Repaints existing cells only. When rows are added or removed, Reset is the one that tells the
// views.
void TxModel::RowsChanged()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

void TxModel::RefreshCounters()
{
    // Limited to the counter columns and the display role, so frequent refreshes leave the
    // editable cells alone. With no rows there would be no valid last index to name.
    if (rowCount() > 0)
        emit dataChanged(index(0, kSent), index(rowCount() - 1, kLate), {Qt::DisplayRole});
}

} // namespace txlist
