// The trace as a table: one row per frame held in the ring, oldest first.
// Rows are appended and dropped in batches by Refresh, at display rate, never
// per frame; a cell's text is made only when the view asks for it.
#pragma once

#include "trace/tracering.h"

#include <QAbstractTableModel>
#include <unordered_map>

namespace trace {

enum Column { kColTime, kColDir, kColId, kColKind, kColLength, kColData, kColAscii, kColumns };
enum class TimeMode { Absolute, Relative, Delta };

class TraceModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TraceModel(const TraceRing& ring, QObject* parent = nullptr);

    // Drops the rows whose frames the ring no longer holds, then, unless
    // `dropOnly`, appends the frames that came since the last call.
    void Refresh(bool dropOnly = false);
    void SetTimeMode(TimeMode mode);
    TimeMode GetTimeMode() const { return m_mode; }

    // The frame number of a row, and the row of a frame number (-1 when not shown).
    uint64_t SeqOf(int row) const { return m_first + static_cast<uint64_t>(row); }
    int RowOf(uint64_t seq) const;
    uint64_t FirstSeq() const { return m_first; }
    const TraceRing& Ring() const { return m_ring; }

    // The time cell's text of a frame, in the mode chosen.
    QString TimeText(uint64_t seq) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const TraceRing& m_ring;
    TimeMode m_mode = TimeMode::Absolute;
    uint64_t m_first = 0;  // frame number of row 0
    uint64_t m_clears = 0; // the ring's Clears() as of the last Refresh
    int m_rows = 0;
    // Delta times found by looking back, by frame number: the rows in view ask
    // again at every repaint.
    mutable std::unordered_map<uint64_t, int64_t> m_deltas;
};

} // namespace trace
