/*
 * Presents the frames of a ring buffer as the rows of a Qt table, addressing every frame by its
 * running sequence number. Without a filter the rows are one unbroken run of numbers held as a
 * start and a count; with one they are an ascending list of matching numbers. The ring fills and
 * drops frames on its own, so the rows stay as they were until Refresh compares the ring with what
 * was last looked at and reports the difference to the view as shifts, removals and insertions.
 * Cell texts are made on demand from the ring entry behind the row.
 */
#include "trace/tracemodel.h"

#include "stream/databaseset.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <algorithm>

namespace trace {

namespace {

// Marks a cached delta as "no earlier frame found"; 0 can't serve, since two frames may carry the
// same time.
constexpr int64_t kNoPrevious = INT64_MIN;

// For example 5'000'042'000 ns is 5'000'042 us and gives "5.000042"; the padding to six digits
// keeps the zeros after the point.
QString Seconds(int64_t ns)
{
    // Microseconds, as the candump lines have them.
    const int64_t us = ns / 1000;
    return QStringLiteral("%1.%2").arg(us / 1'000'000).arg(us % 1'000'000, 6, 10, QLatin1Char('0'));
}

} // namespace

// Starts with no rows even if the ring already holds frames: m_looked stands at the oldest one, so
// the first Refresh that isn't dropOnly brings them in.
TraceModel::TraceModel(const TraceRing& ring, QObject* parent) : QAbstractTableModel(parent), m_ring(ring)
{
    m_first = ring.First();
    m_looked = m_first;
    m_ringFirst = m_first;
    m_clears = ring.Clears();
}

// With dropOnly, rows whose frames have left the ring go but new frames are not taken in; m_looked
// stays before them, so a later full Refresh still finds them.
void TraceModel::Refresh(bool dropOnly)
{
    const uint64_t first = m_ring.First();
    const uint64_t total = m_ring.Total();
    // The clear count catches a ring that was cleared and has since filled past m_looked, which
    // the totals alone would miss. After the reset the code runs on, and whatever the ring holds
    // now is inserted as new rows.
    if (m_ring.Clears() != m_clears || total < m_looked) {
        // The ring was cleared.
        beginResetModel();
        m_first = first;
        m_rows = 0;
        m_matches.clear();
        m_looked = first;
        m_ringFirst = first;
        m_clears = m_ring.Clears();
        m_deltas.clear();
        endResetModel();
    }
    // The rows whose frames the ring let go, from the top.
    std::size_t gone = 0;
    // The matches ascend, so the scan can stop at the first one the ring still holds.
    if (Filtering()) {
        while (gone < m_matches.size() && m_matches[gone] < first)
            ++gone;
    } else if (first > m_first) {
        gone = static_cast<std::size_t>(std::min<uint64_t>(first - m_first, static_cast<uint64_t>(m_rows)));
    }
    if (first > m_looked)
        m_looked = first; // frames that came and went between two refreshes are never shown
    if (!Filtering() && m_rows == 0)
        m_first = m_looked;
    // The rows to come: the frames since the last look (those the filter matches).
    std::size_t added = 0;
    m_fresh.clear();
    m_freshUsed = 0;
    if (!dropOnly && total > m_looked) {
        if (Filtering()) {
            for (uint64_t seq = m_looked; seq < total; ++seq)
                if (Shown(m_ring.At(seq)))
                    m_fresh.push_back(seq);
            m_looked = total;
            added = m_fresh.size();
        } else {
            // m_looked isn't moved here, unlike in the filtered branch: AppendRows moves it along
            // with the row count.
            added = static_cast<std::size_t>(total - m_looked);
        }
    }
    // A full ring drops as many as come: the rows stay, each now shows the
    // frame `shift` rows further on, and what the view holds on to (the
    // selection, the current row) follows its frame. Removing and inserting
    // rows instead costs the table's header a walk over every row.
    const std::size_t shift = std::min(gone, added);
    // With 10 rows gone and 4 added, 4 are shifted and 6 then removed; with 4 gone and 10 added, 4
    // are shifted and 6 inserted. If the shift is refused, both counts stay whole and the removal
    // and insertion below do all the work.
    if (shift > 0 && ShiftRows(static_cast<int>(shift))) {
        gone -= shift;
        added -= shift;
    }
    if (gone > 0) {
        beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
        DropRows(gone);
        endRemoveRows();
    }
    if (added > 0) {
        const int rows = rowCount();
        beginInsertRows({}, rows, rows + static_cast<int>(added) - 1);
        AppendRows(added);
        endInsertRows();
    }
    // Deltas are kept per sequence number, so those of dropped frames must go or the cache would
    // grow without end. The walk over it is skipped while the oldest frame is unchanged.
    if (first > m_ringFirst)
        std::erase_if(m_deltas, [first](const auto& d) { return d.first < first; });
    m_ringFirst = first;
}

// Changes the bookkeeping only; the caller tells the view. n must not exceed the current row
// count.
void TraceModel::DropRows(std::size_t n)
{
    if (Filtering()) {
        m_matches.erase(m_matches.begin(), m_matches.begin() + static_cast<std::ptrdiff_t>(n));
        return;
    }
    m_first += n;
    m_rows -= static_cast<int>(n);
    // Frames may have been skipped between the old rows and m_looked. With rows 0 to 99 and a ring
    // that now starts at 500, dropping all 100 leaves m_first at 100, while the next row appended
    // is frame 500.
    if (m_rows == 0)
        m_first = m_looked;
}

// Like DropRows, leaves telling the view to the caller. A filtered Refresh may call it twice, for
// the shift and for the rest, and m_freshUsed makes the second call go on where the first stopped.
void TraceModel::AppendRows(std::size_t n)
{
    if (Filtering()) {
        const auto from = m_fresh.begin() + static_cast<std::ptrdiff_t>(m_freshUsed);
        m_matches.insert(m_matches.end(), from, from + static_cast<std::ptrdiff_t>(n));
        m_freshUsed += n;
        return;
    }
    m_rows += static_cast<int>(n);
    m_looked += n;
}

// Drops and appends equally many rows, so the row count stays the same and no insertion or removal
// is signalled. Returns false, with nothing changed, if a persistent index lies in the rows to be
// dropped.
bool TraceModel::ShiftRows(int shift)
{
    // An index held on a row whose frame goes (a selection reaching the
    // oldest rows) is left to the removal, which trims it as a view expects.
    const QModelIndexList held = persistentIndexList();
    for (const QModelIndex& index : held)
        if (index.row() < shift)
            return false;
    DropRows(static_cast<std::size_t>(shift));
    AppendRows(static_cast<std::size_t>(shift));
    if (!held.isEmpty()) {
        QModelIndexList moved;
        moved.reserve(held.size());
        // Frames move up by `shift` rows, so an index on row 7 goes to row 4 after a shift of 3
        // and still names the same frame.
        for (const QModelIndex& index : held)
            moved.push_back(this->index(index.row() - shift, index.column()));
        changePersistentIndexList(held, moved);
    }
    emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
    return true;
}

// Rebuilds the rows from frames already looked at, up to m_looked and not to the ring's end; newer
// ones arrive with the next Refresh. Cached deltas stay valid, as they don't depend on the filter.
void TraceModel::SetFilter(const frame::IdFilter& filter)
{
    beginResetModel();
    m_filter = filter;
    const uint64_t first = m_ring.First();
    m_looked = std::max(m_looked, first);
    m_matches.clear();
    if (Filtering()) {
        for (uint64_t seq = first; seq < m_looked; ++seq) {
            if (Shown(m_ring.At(seq)))
                m_matches.push_back(seq);
        }
    } else {
        // m_first and m_rows aren't kept up while a filter is on, so they are set afresh from the
        // ring.
        m_first = first;
        m_rows = static_cast<int>(m_looked - first);
    }
    endResetModel();
}

void TraceModel::SetTimeMode(TimeMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (rowCount() > 0)
        emit dataChanged(index(0, kColTime), index(rowCount() - 1, kColTime), {Qt::DisplayRole});
}

// Gives -1 for a frame that has no row. With matches 10, 14 and 20, frame 14 is row 1 and frame 15
// has none.
int TraceModel::RowOf(uint64_t seq) const
{
    if (Filtering()) {
        const auto at = std::lower_bound(m_matches.begin(), m_matches.end(), seq);
        return at != m_matches.end() && *at == seq ? static_cast<int>(at - m_matches.begin()) : -1;
    }
    if (seq < m_first || seq >= m_first + static_cast<uint64_t>(m_rows))
        return -1;
    return static_cast<int>(seq - m_first);
}

// Gives the row count when no shown frame is that late: with matches 10, 14 and 20, frame 15 gives
// row 2 and frame 21 gives 3. Callers must expect a row one past the last.
int TraceModel::RowAtOrAfter(uint64_t seq) const
{
    if (Filtering())
        return static_cast<int>(std::lower_bound(m_matches.begin(), m_matches.end(), seq) - m_matches.begin());
    if (seq <= m_first)
        return 0;
    return static_cast<int>(std::min<uint64_t>(seq - m_first, static_cast<uint64_t>(m_rows)));
}

QString TraceModel::TimeText(uint64_t seq) const
{
    const TraceEntry& e = m_ring.At(seq);
    switch (m_mode) {
    case TimeMode::Absolute:
        // Qt's format ends at milliseconds, so the last three digits are added by hand: 1'234'567
        // us gives ".234" and then "567".
        return QDateTime::fromMSecsSinceEpoch(e.wallUs / 1000).toString(QStringLiteral("HH:mm:ss.zzz")) +
               QStringLiteral("%1").arg(e.wallUs % 1000, 3, 10, QLatin1Char('0'));
    case TimeMode::Relative: return Seconds(e.hostNs - m_ring.StartNs());
    case TimeMode::Delta: {
        if (IsMarker(e))
            return {};
        // The look back goes through the whole ring, not just the shown rows, so a filter doesn't
        // change a delta. A search that finds nothing is cached too, since it is the costliest,
        // running to the oldest frame.
        auto found = m_deltas.find(seq);
        if (found == m_deltas.end()) {
            // Periodic traffic repeats an identifier within a few hundred
            // frames; a rare one costs one look back, remembered.
            int64_t delta = kNoPrevious;
            const uint32_t key = KeyOf(e);
            for (uint64_t s = seq; s > m_ring.First();) {
                --s;
                const TraceEntry& p = m_ring.At(s);
                if (KeyOf(p) == key && !IsMarker(p)) {
                    delta = e.hostNs - p.hostNs;
                    break;
                }
            }
            found = m_deltas.emplace(seq, delta).first;
        }
        return found->second == kNoPrevious ? QString() : Seconds(found->second);
    }
    }
    return {};
}

int TraceModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return Filtering() ? static_cast<int>(m_matches.size()) : m_rows;
}

int TraceModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant TraceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const uint64_t seq = SeqOf(index.row());
    // Also covers rows whose frames the ring has dropped since the last Refresh; At must not be
    // asked for those.
    if (seq < m_ring.First() || seq >= m_ring.Total())
        return {}; // the ring was cleared since the last Refresh
    const TraceEntry& e = m_ring.At(seq);
    if (IsMarker(e))
        return MarkerData(seq, index.column(), role);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(
            (index.column() == kColTime || index.column() == kColLength ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case kColTime: return TimeText(seq);
    case kColDir:
        return IsSent(e) ? (IsRefused(e) ? QStringLiteral("Tx refused") : QStringLiteral("Tx")) : QStringLiteral("Rx");
    case kColId: {
        // Room for the eight digits of an extended identifier without a terminating NUL; the
        // length is passed along instead.
        char text[8];
        return QString::fromLatin1(text, frame::PutHex(text, IdOf(e), IsExtended(e) ? 8 : 3) - text);
    }
    case kColKind:
        return IsExtended(e) ? (IsRemote(e) ? QStringLiteral("Ext RTR") : QStringLiteral("Ext"))
                             : (IsRemote(e) ? QStringLiteral("Std RTR") : QStringLiteral("Std"));
    case kColLength: return LengthOf(e);
    case kColData: {
        // Two digits a byte and a space before each but the first, so n bytes take 3n - 1
        // characters.
        char text[3 * frame::kMaxLength];
        int n = 0;
        for (int k = 0; k < DataSizeOf(e); ++k) {
            if (k)
                text[n++] = ' ';
            frame::PutHexByte(text + n, e.data[k]);
            n += 2;
        }
        return QString::fromLatin1(text, n);
    }
    case kColAscii: {
        char text[frame::kMaxLength];
        const int n = DataSizeOf(e);
        // Bytes outside printable ASCII become dots, so 41 00 7F reads "A..".
        for (int k = 0; k < n; ++k)
            text[k] = e.data[k] >= 0x20 && e.data[k] < 0x7F ? static_cast<char>(e.data[k]) : '.';
        return QString::fromLatin1(text, n);
    }
    case kColName: {
        if (!m_databases)
            return {};
        // The lookup gets a frame with just the identifier and its kind filled in, so the name
        // can't depend on the data.
        frame::CanFrame f;
        f.id = IdOf(e);
        f.extended = IsExtended(e);
        const dbc::Message* m = m_databases->Find(f);
        return m ? QString::fromStdString(m->name) : QString();
    }
    default: return {};
    }
}

bool TraceModel::Shown(const TraceEntry& e) const
{
    // What happened to the channel stays in view whatever identifiers are chosen.
    return IsMarker(e) || m_filter.Matches(IdOf(e), IsExtended(e));
}

QString TraceModel::MarkerText(const TraceEntry& e)
{
    return QString::fromStdString(stream::Describe(EventOf(e)));
}

QVariant TraceModel::MarkerData(uint64_t seq, int column, int role) const
{
    const TraceEntry& e = m_ring.At(seq);
    // One row across the columns as far as it can: the time, "Channel" as the
    // kind, and what happened with the rate and options in force as the data.
    switch (role) {
    case Qt::DisplayRole:
        // In delta mode this is blank, as TimeText gives markers no delta.
        if (column == kColTime)
            return TimeText(seq);
        if (column == kColKind)
            return QStringLiteral("Channel");
        if (column == kColData)
            return MarkerText(e);
        return {};
    case Qt::ToolTipRole: return MarkerText(e);
    case Qt::BackgroundRole: return QBrush(QColor(0xdd, 0xe8, 0xf8));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((column == kColTime ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    default: return {};
    }
}

QVariant TraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[kColumns] = {"Time", "Dir", "ID", "Kind", "Len", "Data", "ASCII", "Name"};
    if (section == kColTime)
        return m_mode == TimeMode::Absolute   ? QStringLiteral("Time")
               : m_mode == TimeMode::Relative ? QStringLiteral("Time (s)")
                                              : QStringLiteral("Delta (s)");
    return section >= 0 && section < kColumns ? QString::fromLatin1(names[section]) : QVariant();
}

} // namespace trace
