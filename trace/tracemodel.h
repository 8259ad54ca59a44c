// The trace as a table: one row per frame held in the ring, oldest first.
// Rows are appended and dropped in batches by Refresh, at display rate, never
// per frame; a cell's text is made only when the view asks for it. Once the
// ring is full the row count stays and the rows move on to newer frames, so a
// refresh costs the same whatever the ring's size.
#pragma once

#include "trace/tracering.h"

#include "frame/idfilter.h"

#include <QAbstractTableModel>
#include <deque>
#include <unordered_map>
#include <vector>

namespace stream {
class DatabaseSet;
}

namespace trace {

// kColName: the message's name in the databases loaded, shown beside the identifier while one is.
enum Column { kColTime, kColDir, kColId, kColKind, kColLength, kColData, kColAscii, kColName, kColumns };
enum class TimeMode { Absolute, Relative, Delta };

class TraceModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TraceModel(const TraceRing& ring, QObject* parent = nullptr);

    // Drops the rows whose frames the ring no longer holds, then, unless
    // `dropOnly`, appends the frames that came since the last call (those the
    // filter matches).
    void Refresh(bool dropOnly = false);
    // Rows for only the frames `filter` matches; the ring keeps them all. The
    // frames already looked at are looked at again under the new filter; those
    // that came since are left to Refresh.
    void SetFilter(const frame::IdFilter& filter);
    bool Filtering() const { return !m_filter.MatchesAll(); }
    void SetTimeMode(TimeMode mode);
    TimeMode GetTimeMode() const { return m_mode; }
    // The databases that name the frames (null: none); looked up per row painted.
    void SetDatabases(const stream::DatabaseSet* databases) { m_databases = databases; }

    // The frame number of a row (UINT64_MAX for a row not there while
    // filtering), and the row of a frame number (-1 when not shown).
    uint64_t SeqOf(int row) const
    {
        if (!Filtering())
            return m_first + static_cast<uint64_t>(row);
        return row >= 0 && static_cast<std::size_t>(row) < m_matches.size() ? m_matches[static_cast<std::size_t>(row)]
                                                                            : UINT64_MAX;
    }
    int RowOf(uint64_t seq) const;
    // The first row whose frame number is `seq` or later; rowCount() when none.
    int RowAtOrAfter(uint64_t seq) const;
    const TraceRing& Ring() const { return m_ring; }

    // The time cell's text of a frame, in the mode chosen.
    QString TimeText(uint64_t seq) const;
    // What a marker row says: what happened to the channel, the rate and options in force.
    static QString MarkerText(const TraceEntry& e);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Rows the ring let go, from the top; rows for frames that came, at the end.
    void DropRows(std::size_t n);
    void AppendRows(std::size_t n);
    // Each row shows the frame `shift` rows on, the count unchanged; false
    // (nothing done) when the view holds an index on a row that goes.
    bool ShiftRows(int shift);

    bool Shown(const TraceEntry& e) const; // by the filter
    QVariant MarkerData(uint64_t seq, int column, int role) const;
    const TraceRing& m_ring;
    TimeMode m_mode = TimeMode::Absolute;
    frame::IdFilter m_filter;
    // Without a filter the rows are the frames m_first to m_first + m_rows - 1;
    // with one, the frames of m_matches, in order. Either way the frames
    // before m_looked have been looked at, and those after not yet: a refresh
    // looks only at what came since, so a flood costs one filter test a frame.
    const stream::DatabaseSet* m_databases = nullptr;
    uint64_t m_first = 0;  // frame number of row 0
    uint64_t m_clears = 0; // the ring's Clears() as of the last Refresh
    int m_rows = 0;
    std::deque<uint64_t> m_matches;
    uint64_t m_looked = 0;
    uint64_t m_ringFirst = 0;      // the ring's first frame at the last refresh
    std::vector<uint64_t> m_fresh; // matches found by a refresh, kept for its room
    std::size_t m_freshUsed = 0;   // of them, those appended so far

    // Delta times found by looking back, by frame number: the rows in view ask
    // again at every repaint.
    mutable std::unordered_map<uint64_t, int64_t> m_deltas;
};

} // namespace trace
