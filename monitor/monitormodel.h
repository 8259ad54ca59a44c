// The bus monitor's table: one row per identifier, kind and direction, fed frame by frame
// and shown to the view at display rate.
#pragma once

#include "dbc/codec.h"
#include "frame/canframe.h"

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stream {
class DatabaseSet;
}

namespace monitor {

using Clock = std::chrono::steady_clock;

enum Column {
    kColId,
    kColLength,
    kColByte0,
    kColText = kColByte0 + frame::kMaxLength,
    kColCount,
    kColPeriod,
    kColInterval,
    kColStamp,
    kColStampMs,
    kColHostTime,
    // From the databases loaded: shown only while one is.
    kColName,    // the message's name (placed beside the identifier)
    kColSignals, // the signals decoded, in short
    kColLate,    // how often it came later than 1.5 x its cycle time
    kColumns,
};
inline constexpr int kDatabaseColumns = 3; // kColName to kColLate
inline constexpr double kLateCycles = 1.5; // a frame this many cycle times after the one before is late

inline constexpr auto kFade = std::chrono::milliseconds(1000); // a changed byte's highlight fades out over this
inline constexpr auto kStaleAfter = std::chrono::seconds(2);   // a row greys out after this silence,
inline constexpr int kStalePeriods = 3;                        // or this many of its periods if longer
inline constexpr int kPeriodFrames = 16;                       // the period is the mean of this many intervals
inline constexpr auto kUnchangedAfter =
    std::chrono::seconds(5);                   // "hide unchanged" hides a row whose data held this long
inline constexpr int kSortRole = Qt::UserRole; // a number to sort a column by
// The adapter's stamps count ms and wrap: most at a minute, some only where 16
// bits end. A stamp past the minute tells the second kind.
inline constexpr uint32_t kStampWrapMinute = 60000;
inline constexpr uint32_t kStampWrap16Bits = 65536;
// Rows at most: a real bus has a few thousand identifiers, but a wrong bit rate
// or a broken node can make up any number; frames of identifiers past this are
// only counted (FramesPastCap), so memory and the view's work stay bounded.
inline constexpr int kMaxRows = 65536;

// Bits a frame takes on the bus, at worst: the nominal fields from start of
// frame to end of frame plus the 3-bit intermission, and a stuff bit for each 4
// bits of the stuffed part (start of frame to CRC), the usual worst-case bound.
//   standard, 8 bytes: 135     standard, 0 bytes: 55     extended, 8 bytes: 160
int FrameBits(bool extended, int dataBytes);

// One identifier of one kind as last heard.
struct Entry {
    frame::CanFrame last;
    uint64_t count = 0;
    // When each data byte last differed from the frame before; the clock's
    // epoch while it never has.
    std::array<Clock::time_point, frame::kMaxLength> changedAt{};
    // When its data (bytes or length) last differed from the frame before, or
    // its first frame came.
    Clock::time_point dataChangedAt{};
    // The intervals before the last frames, in ms, a ring for the mean.
    std::array<double, kPeriodFrames> intervals{};
    int intervalCount = 0; // how many of `intervals` are filled
    int intervalNext = 0;
    double lastIntervalMs = -1; // none yet
    double PeriodMs() const;    // -1 while there is no interval
    // Its message in the databases loaded, or null; found when the row is made
    // and again whenever the databases change.
    const dbc::Message* message = nullptr;
    uint64_t late = 0; // frames that came later than kLateCycles x the message's cycle time
};

class MonitorModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit MonitorModel(QObject* parent = nullptr);

    // Takes one frame: counts it on its row, notes which bytes changed. Runs
    // per frame inside the reply handler, so it only updates a map entry and
    // tells the view nothing; Publish does that.
    void Add(const frame::CanFrame& f);

    // Shows the view what changed since the last call, as of `now`: new rows,
    // rows heard again, highlights fading, rows going grey. Nothing while
    // paused. The window calls it at display rate.
    void Publish(Clock::time_point now);

    // Paused, the view keeps what it shows; frames are still counted, and
    // the next Publish after resuming brings all of it.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused; }

    // Forgets every row and count.
    void Clear();
    // Exchanges the rows and counts with `other` (the live story set aside
    // while a log is shown); each keeps its databases and its pause.
    void Swap(MonitorModel& other);

    // The databases that name rows and decode their signals (null: none). The
    // model does not hear changes itself: the window calls DatabasesChanged.
    void SetDatabases(const stream::DatabaseSet* databases);
    // Finds every row's message again and redraws what shows them.
    void DatabasesChanged();
    bool HasDatabases() const;
    // Frames that came late since the last Clear (see Entry::late).
    uint64_t LateFrames() const { return m_lateFrames; }
    // The row is overdue now, as of the last Publish: its message has a cycle
    // time and nothing came for kLateCycles of it.
    bool LateNow(int row) const;
    // The signals of a row's last frame, decoded now; none without a message.
    std::vector<dbc::DecodedSignal> Signals(int row) const;

    // Frames taken since the last Clear, and the bits they took on the bus.
    uint64_t FramesHeard() const { return m_framesHeard; }
    uint64_t BitsHeard() const { return m_bitsHeard; }
    // Of those, the frames of identifiers that found no row (kMaxRows were taken).
    uint64_t FramesPastCap() const { return m_framesPastCap; }
    // Where the adapter's stamps wrap, as learnt from the stamps heard since the last Clear.
    uint32_t StampWrap() const { return m_stampWrap; }
    // The latest host time among the frames since the last Clear: the "now"
    // of a log read offline, whose frames carry the log's own times.
    Clock::time_point Latest() const { return m_latest; }

    // The row's last frame as a recording's candump line, ending in "\n":
    // "(seconds.micro) IFACE ID#DATA R", with the host's wall time of the frame.
    QString CandumpLine(int row, std::string_view iface) const;
    // What a row shows: for tests and the copy action.
    const Entry& ShownEntry(int row) const { return m_shown[static_cast<std::size_t>(row)]; }
    // How strong a byte's highlight is now, 0 to 1.
    double Highlight(int row, int byte) const;
    bool Stale(int row) const;
    // Its data has not changed for kUnchangedAfter, as of the last Publish.
    bool Unchanged(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString IdText(const frame::CanFrame& f);
    // A signal's value as shown: its description, else the number and unit; "!" after one out of range.
    static QString ValueText(const dbc::DecodedSignal& d);
    // A message's comment, sender and cycle time, for its tooltip.
    static QString MessageTip(const dbc::Message& m);

private:
    int IndexOf(const frame::CanFrame& f); // -1 for a new identifier past the cap
    uint8_t RowState(std::size_t row) const;
    static constexpr uint32_t kAllColumns = (uint32_t{1} << kColumns) - 1;
    // The columns whose text differs between two states of a row.
    static uint32_t ChangedColumns(const Entry& was, const Entry& now);
    // The byte columns of a row highlighted at `before` or at m_shownAt.
    uint32_t FadingColumns(const Entry& e, Clock::time_point before) const;
    // When a row in `state` next goes grey or overdue with nothing heard; max when never.
    Clock::time_point NextChange(std::size_t row, uint8_t state) const;
    QString SignalsText(const Entry& e) const; // decoded here: only the rows painted pay for it

    std::vector<Entry> m_live;                    // in order of first arrival
    std::vector<int> m_standardIndex;             // by id, then remote: index into m_live, -1 when none
    std::unordered_map<uint32_t, int> m_extIndex; // extended ids (bit 31: remote; bits 29-30: sent, refused)
    std::vector<uint8_t> m_dirty;                 // per live entry: heard since the last Publish
    std::vector<int> m_dirtyList;
    uint64_t m_framesHeard = 0;
    uint64_t m_bitsHeard = 0;
    uint64_t m_framesPastCap = 0;
    uint64_t m_lateFrames = 0;
    const stream::DatabaseSet* m_databases = nullptr;
    mutable std::vector<dbc::DecodedSignal> m_decoded; // the painting's, kept for its storage
    uint32_t m_stampWrap = kStampWrapMinute;
    Clock::time_point m_latest{};
    std::vector<uint32_t> m_columns; // Publish's, per row, kept for its storage
    // The rows a Publish looks at, and the schedule of those it must look at
    // later: fading ones at every Publish, quiet ones when they go grey or
    // overdue (m_dueAt: the row's time in m_due, max when none).
    std::vector<std::size_t> m_visit;
    std::vector<uint8_t> m_visiting;
    std::vector<std::size_t> m_fading;
    using Due = std::pair<Clock::time_point, std::size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> m_due;
    std::vector<Clock::time_point> m_dueAt;
    bool m_recheckAll = false;

    // What the view shows: copies made at Publish, so a repaint between two
    // Publish calls, or while paused, shows the same.
    std::vector<Entry> m_shown;
    std::vector<uint8_t> m_shownState; // per row, at the last Publish: highlighted, stale (bits 0, 1)
    Clock::time_point m_shownAt{};
    bool m_paused = false;
};

} // namespace monitor
