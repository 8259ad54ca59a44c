/*
 * Turns a stream of CAN frames into a table with one row per identifier, frame kind and way. Add
 * updates the collecting rows in m_live and marks them dirty; Publish copies the dirty ones into
 * m_shown, which the Qt views read, and reports the cells that differ. A row has the same index in
 * both vectors, as new rows are only appended. Pausing holds back Publish but not Add, so the
 * shown rows freeze while collecting goes on. Highlights, greying and overdue marks are all
 * measured at m_shownAt, the time of the last Publish, so a redraw in between gives the same
 * colours.
 */
#include "monitor/monitormodel.h"

#include "record/logformat.h"
#include "stream/databaseset.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFontDatabase>
#include <algorithm>

namespace monitor {
namespace {

// Which way a frame went, as a row tells it apart: heard, sent, or refused.
constexpr int kWays = 3;
// A received frame gives 0 whatever its refused flag says. The result must stay below kWays, since
// it scales the index into the standard table and takes two bits of the extended key.
int Way(const frame::CanFrame& f)
{
    return f.direction == frame::Direction::Rx ? 0 : f.refused ? 2 : 1;
}
// For 11-bit identifiers this makes 2048 * 2 * 3 = 12288 slots.
constexpr int kStandardSlots = (frame::kMaxStandardId + 1) * 2 * kWays; // data and remote, each way
// Bits of a row's state. Publish keeps the last state of each row and compares it with the new one
// to find the cells whose colour changes.
constexpr uint8_t kHighlighted = 1;
constexpr uint8_t kGrey = 2;
constexpr uint8_t kLate = 4;
const QColor kLateColour(255, 205, 205); // the name and late count of a row overdue now
const QColor kChangeColour(255, 170, 0); // a changed byte, at full strength
const QColor kStaleColour(150, 150, 150);

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

QString Hex(uint32_t value, int digits)
{
    // Room for eight digits without a terminator, so digits must not exceed 8; the length comes
    // from the end pointer PutHex returns.
    char text[8];
    return QString::fromLatin1(text, frame::PutHex(text, value, digits) - text);
}

// A negative value stands for not known yet, as PeriodMs gives it, and leaves the cell empty.
QString Decimal(double ms)
{
    return ms < 0 ? QString() : QString::number(ms, 'f', 1);
}

} // namespace

// Length of a frame on the bus with the most stuff bits it can need, so loads summed from it are
// an upper bound. A standard frame with 8 bytes: 34 + 64 = 98 bits open to stuffing, 13 fixed, 97
// / 4 = 24 stuff bits, 135 in all; an extended one comes to 160.
int FrameBits(bool extended, int dataBytes)
{
    const int stuffed = (extended ? 54 : 34) + 8 * dataBytes; // start of frame to the end of the CRC
    const int fixed = 1 + 2 + 7 + 3;                          // CRC delimiter, ACK, end of frame, intermission
    // A stuff bit follows five equal bits and itself counts towards the next five, so the worst
    // case adds one for each four bits after the first.
    return stuffed + fixed + (stuffed - 1) / 4;
}

// Mean of the intervals kept, or -1 while the row has heard a single frame. Callers rely on the
// negative value: it leaves the cell empty and drops out of the max that sets the stale limit.
double Entry::PeriodMs() const
{
    if (intervalCount == 0)
        return -1;
    double sum = 0;
    // Slots fill from 0 upwards before the ring wraps, so the first intervalCount are valid; their
    // order does not matter to a mean.
    for (int k = 0; k < intervalCount; ++k)
        sum += intervals[static_cast<std::size_t>(k)];
    return sum / intervalCount;
}

// A slot of -1 means that no row exists yet for that identifier, kind and way.
MonitorModel::MonitorModel(QObject* parent)
    : QAbstractTableModel(parent), m_standardIndex(static_cast<std::size_t>(kStandardSlots), -1)
{}

// Finds the row of a frame, appending one to m_live for a new combination. Returns -1 when the
// frame would need a new row and kMaxRows are in use; known rows are still found then.
int MonitorModel::IndexOf(const frame::CanFrame& f)
{
    const bool full = m_live.size() >= static_cast<std::size_t>(kMaxRows);
    int* slot = nullptr;
    if (!f.extended) {
        // The mask keeps the index inside the table. Identifier 0x123 as a remote frame of way 2
        // lands at 291 + 2048 + 2 * 2 * 2048 = 10531.
        slot = &m_standardIndex[(f.id & frame::kMaxStandardId) + (f.remote ? frame::kMaxStandardId + 1 : 0) +
                                static_cast<std::size_t>(Way(f)) * 2 * (frame::kMaxStandardId + 1)];
    } else {
        // 29 bits of identifier leave the top three for the kind and the way.
        const uint32_t key = f.id | (f.remote ? 0x80000000u : 0u) | (static_cast<uint32_t>(Way(f)) << 29);
        if (full) { // looked up only: the index must not grow past the rows either
            const auto it = m_extIndex.find(key);
            return it == m_extIndex.end() ? -1 : it->second;
        }
        // A new key starts at -1 and gets its row number below; a known key keeps the one it has.
        slot = &m_extIndex.try_emplace(key, -1).first->second;
    }
    if (*slot < 0) {
        if (full)
            return -1;
        *slot = static_cast<int>(m_live.size());
        // m_dirty grows together with m_live, because Add uses one index for both.
        m_live.emplace_back();
        m_dirty.push_back(0);
    }
    return *slot;
}

// Takes in one frame, paused or not. It changes m_live, the totals and the dirty marks but emits
// no model signal, so its cost does not depend on the views; they learn of it at the next Publish.
void MonitorModel::Add(const frame::CanFrame& f)
{
    ++m_framesHeard;
    if (f.hostTime > m_latest)
        m_latest = f.hostTime;
    if (!f.refused) // a refused frame never took the bus
        m_bitsHeard += static_cast<uint64_t>(FrameBits(f.extended, f.DataSize()));
    // A single stamp this high proves that the adapter does not wrap at the minute. The wider
    // range then holds for all rows until Clear.
    if (f.hasTimeStamp && f.timeStamp >= kStampWrapMinute)
        m_stampWrap = kStampWrap16Bits;
    const int index = IndexOf(f);
    // A frame without a row is still in the totals of frames and bits above.
    if (index < 0) {
        ++m_framesPastCap;
        return;
    }
    Entry& e = m_live[static_cast<std::size_t>(index)];
    // The message is looked up once, on the row's first frame; later changes of the databases
    // reach the row through DatabasesChanged.
    if (e.count == 0 && m_databases)
        e.message = m_databases->Find(f);
    if (e.count > 0) {
        // The adapter's stamps are the bus's own clock, where the host's read
        // time is shared by all the frames of one read; they wrap, so the
        // host's time decides beyond half of their range.
        const double hostMs = Ms(f.hostTime - e.last.hostTime);
        double ms = hostMs;
        const uint32_t wrap = m_stampWrap;
        // Adding the range before subtracting keeps the unsigned difference from going below zero.
        // With a range of 60000, stamps 59990 and then 10 give (10 + 60000 - 59990) % 60000 = 20
        // ms.
        if (f.hasTimeStamp && e.last.hasTimeStamp && hostMs < wrap / 2.0)
            ms = static_cast<double>((f.timeStamp + wrap - e.last.timeStamp) % wrap);
        e.lastIntervalMs = ms;
        if (e.message && e.message->cycleTimeMs > 0 && ms > kLateCycles * e.message->cycleTimeMs) {
            ++e.late;
            ++m_lateFrames;
        }
        // A ring: once it is full, intervalNext points at the oldest interval, which is
        // overwritten.
        e.intervals[static_cast<std::size_t>(e.intervalNext)] = ms;
        e.intervalNext = (e.intervalNext + 1) % kPeriodFrames;
        e.intervalCount = std::min(e.intervalCount + 1, kPeriodFrames);

        const int now = f.DataSize();
        const int before = e.last.DataSize();
        // A different length counts as a change even when the bytes in common are equal. Going
        // from 2 bytes to 3 marks byte 2 as changed, while going from 3 to 2 marks no byte but
        // still moves dataChangedAt.
        bool changed = now != before;
        for (int k = 0; k < now; ++k)
            if (k >= before || f.data[static_cast<std::size_t>(k)] != e.last.data[static_cast<std::size_t>(k)]) {
                e.changedAt[static_cast<std::size_t>(k)] = f.hostTime;
                changed = true;
            }
        if (changed)
            e.dataChangedAt = f.hostTime;
    } else {
        // The first frame starts the unchanged time but leaves changedAt at zero, so a new row
        // does not light up in full.
        e.dataChangedAt = f.hostTime;
    }
    // Only now may the previous frame be replaced: the interval and the byte comparison above both
    // read it.
    e.last = f;
    ++e.count;
    // The flag puts a row in the list at most once, so the list never outgrows the rows however
    // many frames come between two Publishes.
    if (!m_dirty[static_cast<std::size_t>(index)]) {
        m_dirty[static_cast<std::size_t>(index)] = 1;
        m_dirtyList.push_back(index);
    }
}

// Works out the colours of a shown row from m_shown and m_shownAt, so Publish has to bring both up
// to date before calling it.
uint8_t MonitorModel::RowState(std::size_t row) const
{
    uint8_t state = 0;
    for (int k = 0; k < frame::kMaxLength; ++k)
        if (Highlight(static_cast<int>(row), k) > 0)
            state |= kHighlighted;
    if (Stale(static_cast<int>(row)))
        state |= kGrey;
    if (LateNow(static_cast<int>(row)))
        state |= kLate;
    return state;
}

// Brings the shown rows up to the collected ones and to the time now. The order matters: copy the
// rows, set m_shownAt, gather the rows to look at, compare their states, and only then emit. A
// paused call returns before touching the dirty list, so the first one after the pause catches up
// on everything.
void MonitorModel::Publish(Clock::time_point now)
{
    if (m_paused)
        return;
    const std::size_t shown = m_shown.size();
    // Rows are only ever appended to m_live, so the new ones are its tail and the indices already
    // shown stay right.
    if (m_live.size() > shown) {
        beginInsertRows({}, static_cast<int>(shown), static_cast<int>(m_live.size()) - 1);
        m_shown.insert(m_shown.end(), m_live.begin() + static_cast<std::ptrdiff_t>(shown), m_live.end());
        m_shownState.resize(m_live.size(), 0);
        m_columns.resize(m_live.size(), 0);
        m_visiting.resize(m_live.size(), 0);
        // The maximum means that no time is queued for the row.
        m_dueAt.resize(m_live.size(), Clock::time_point::max());
        endInsertRows();
    }
    // The rows looked at: those heard again or new, those fading, and those
    // whose time to go grey or overdue has come. A quiet row costs nothing
    // until then, however many rows there are.
    m_visit.clear();
    // A row can be dirty, fading and due at once; the flag lets it into the list a single time.
    const auto visit = [this](std::size_t r) {
        if (!m_visiting[r]) {
            m_visiting[r] = 1;
            m_visit.push_back(r);
        }
    };
    // Per row, the columns whose text or colour changes with this Publish.
    for (const int index : m_dirtyList) {
        const auto i = static_cast<std::size_t>(index);
        m_dirty[i] = 0;
        // New rows were copied whole just above. For the others the columns are compared before
        // the copy, which overwrites the old values.
        if (i < shown) {
            m_columns[i] = ChangedColumns(m_shown[i], m_live[i]);
            m_shown[i] = m_live[i];
        }
        visit(i);
    }
    m_dirtyList.clear();
    for (std::size_t r = shown; r < m_shown.size(); ++r)
        visit(r);
    // The time of the last Publish is kept so that FadingColumns can tell which bytes were
    // coloured then.
    const Clock::time_point before = m_shownAt;
    m_shownAt = now;
    if (now < before || m_recheckAll) {
        // The clock went back (another story), or the databases changed what is overdue.
        for (std::size_t r = 0; r < m_shown.size(); ++r)
            visit(r);
        m_recheckAll = false;
    } else {
        // Colour strength falls with time alone, so a highlighted row needs a visit even when no
        // frame came for it.
        for (const std::size_t r : m_fading)
            visit(r);
        while (!m_due.empty() && m_due.top().first <= now) {
            const auto [at, r] = m_due.top();
            m_due.pop();
            // An entry counts only while it matches the row's current due time. Queuing an earlier
            // time leaves the older entry in the queue, and it is dropped here when its turn
            // comes.
            if (m_dueAt[r] == at) {
                m_dueAt[r] = Clock::time_point::max();
                visit(r);
            }
        }
    }
    // Built anew below from the rows that are still highlighted.
    m_fading.clear();

    // Rows heard again change the values that changed; bytes that are or were
    // highlighted change colour as they fade; a row that goes grey or comes
    // back changes colour in every cell, the identifier's too. Only those cells
    // are told, so only they are drawn again (a busy bus changes a few cells of
    // many rows ten times a second). The identifier itself never changes, so
    // a view sorted or filtered by it has nothing to redo for the rest.
    for (const std::size_t r : m_visit) {
        const uint8_t state = RowState(r);
        const uint8_t previous = m_shownState[r];
        if ((state & kGrey) != (previous & kGrey))
            m_columns[r] = kAllColumns;
        else if ((state | previous) & kHighlighted)
            m_columns[r] |= FadingColumns(m_shown[r], before);
        // The difference catches both directions, becoming overdue and being heard again. The late
        // colour is drawn in these two columns alone.
        if ((state ^ previous) & kLate)
            m_columns[r] |= uint32_t{1} << kColName | uint32_t{1} << kColLate;
        m_shownState[r] = state;
        if (state & kHighlighted)
            m_fading.push_back(r);
        const Clock::time_point due = NextChange(r, state);
        // Only an earlier time is queued. A row heard again would have a later one, but its old
        // entry stays; when that comes up, the row is visited and its next time queued. A busy row
        // thus does not add an entry at each Publish.
        if (due < m_dueAt[r]) {
            m_dueAt[r] = due;
            m_due.push({due, r});
        }
    }
    // Consecutive rows with the same columns are told together.
    std::sort(m_visit.begin(), m_visit.end());
    // The sorting makes neighbouring rows adjacent in the list, which the search for runs needs.
    for (std::size_t k = 0; k < m_visit.size();) {
        const std::size_t r = m_visit[k];
        const uint32_t mask = m_columns[r];
        std::size_t next = k + 1;
        // Rows 4, 5 and 6 with equal masks become one run; a gap in the numbers or another mask
        // ends it.
        while (next < m_visit.size() && m_visit[next] == m_visit[next - 1] + 1 && m_columns[m_visit[next]] == mask)
            ++next;
        const std::size_t end = m_visit[next - 1];
        // dataChanged takes a rectangle, so the mask is split into runs of set bits: columns 2, 3
        // and 7 give two signals, one for 2 to 3 and one for 7. An empty mask gives none.
        for (int c = 0; c < kColumns;) {
            if (!(mask >> c & 1)) {
                ++c;
                continue;
            }
            int last = c;
            while (last + 1 < kColumns && (mask >> (last + 1) & 1))
                ++last;
            emit dataChanged(index(static_cast<int>(r), c), index(static_cast<int>(end), last));
            c = last + 1;
        }
        k = next;
    }
    // The next Publish adds bits to the masks and tests the visiting flags, so both must start
    // from zero.
    for (const std::size_t r : m_visit) {
        m_columns[r] = 0;
        m_visiting[r] = 0;
    }
}

// Earliest time at which the row's colour may change without a new frame, or the maximum when
// there is none to wait for.
Clock::time_point MonitorModel::NextChange(std::size_t row, uint8_t state) const
{
    // Just past the moment, so that a Publish then sees the change.
    const auto after = [](Clock::time_point from, double ms) {
        // Stale and LateNow compare with a strict greater-than, so at the exact limit they would
        // not yet see the change.
        return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)) +
               std::chrono::microseconds(1);
    };
    const Entry& e = m_shown[row];
    Clock::time_point due = Clock::time_point::max();
    // This must stay the same limit as in Stale, or rows would turn grey too late.
    if (!(state & kGrey))
        due = after(e.last.hostTime, std::max(Ms(kStaleAfter), kStalePeriods * e.PeriodMs()));
    if (!(state & kLate) && e.message && e.message->cycleTimeMs > 0)
        due = std::min(due, after(e.last.hostTime, kLateCycles * e.message->cycleTimeMs));
    return due;
}

// Compares two versions of a row and returns a mask in which bit c stands for column c. The name
// is left out because only DatabasesChanged can alter it for an existing row, and that tells the
// views itself.
uint32_t MonitorModel::ChangedColumns(const Entry& was, const Entry& now)
{
    const frame::CanFrame& a = was.last;
    const frame::CanFrame& b = now.last;
    uint32_t mask = 0;
    const auto mark = [&mask](int column) { mask |= uint32_t{1} << column; };
    if (a.length != b.length || a.remote != b.remote)
        mark(kColLength);
    for (int k = 0; k < frame::kMaxLength; ++k) {
        // A byte that appears or vanishes counts like one with a new value, since its cell gets or
        // loses its text.
        const bool shownA = k < a.DataSize(), shownB = k < b.DataSize();
        if (shownA != shownB ||
            (shownA && a.data[static_cast<std::size_t>(k)] != b.data[static_cast<std::size_t>(k)])) {
            mark(kColByte0 + k);
            mark(kColText);
            if (now.message)
                mark(kColSignals);
        }
    }
    if (was.count != now.count)
        mark(kColCount);
    if (was.late != now.late)
        mark(kColLate);
    // Compared at full precision although the cell shows one decimal; a tiny difference costs a
    // redraw and nothing more.
    if (was.PeriodMs() != now.PeriodMs())
        mark(kColPeriod);
    if (was.lastIntervalMs != now.lastIntervalMs)
        mark(kColInterval);
    if (a.hasTimeStamp != b.hasTimeStamp || a.timeStamp != b.timeStamp) {
        mark(kColStamp);
        mark(kColStampMs);
    }
    if (a.hostWallTime != b.hostWallTime)
        mark(kColHostTime);
    // What a highlight starts on is among the bytes above.
    return mask;
}

uint32_t MonitorModel::FadingColumns(const Entry& e, Clock::time_point before) const
{
    // A byte highlighted at the last Publish or now: its colour changes.
    uint32_t mask = 0;
    for (int k = 0; k < frame::kMaxLength; ++k) {
        const Clock::time_point at = e.changedAt[static_cast<std::size_t>(k)];
        // A zero time means the byte never changed. The test against the last Publish covers a
        // highlight that ran out since: changed at t, shown at t + 0.9 kFade and again at t + 1.1
        // kFade, the byte is reported once more and so loses its colour.
        if (at != Clock::time_point{} && (at + kFade > before || at + kFade > m_shownAt))
            mask |= uint32_t{1} << (kColByte0 + k);
    }
    return mask;
}

// Nothing is redrawn here; the setting takes effect at the next Publish.
void MonitorModel::SetPaused(bool paused)
{
    m_paused = paused;
}

// Drops all rows and totals but keeps the databases and the paused setting. The standard index is
// refilled with -1 instead of emptied, because IndexOf uses its slots without checking the size.
void MonitorModel::Clear()
{
    beginResetModel();
    m_live.clear();
    std::fill(m_standardIndex.begin(), m_standardIndex.end(), -1);
    m_extIndex.clear();
    m_dirty.clear();
    m_dirtyList.clear();
    m_shown.clear();
    m_shownState.clear();
    m_columns.clear();
    m_visiting.clear();
    m_dueAt.clear();
    m_due = {};
    m_fading.clear();
    m_framesHeard = 0;
    m_bitsHeard = 0;
    m_framesPastCap = 0;
    m_lateFrames = 0;
    m_stampWrap = kStampWrapMinute;
    m_latest = {};
    endResetModel();
}

void MonitorModel::Swap(MonitorModel& other)
{
    // The rows change in both models, so both resets stay open until the exchange is done.
    beginResetModel();
    other.beginResetModel();
    std::swap(m_live, other.m_live);
    std::swap(m_standardIndex, other.m_standardIndex);
    std::swap(m_extIndex, other.m_extIndex);
    std::swap(m_dirty, other.m_dirty);
    std::swap(m_dirtyList, other.m_dirtyList);
    std::swap(m_framesHeard, other.m_framesHeard);
    std::swap(m_bitsHeard, other.m_bitsHeard);
    std::swap(m_framesPastCap, other.m_framesPastCap);
    std::swap(m_lateFrames, other.m_lateFrames);
    std::swap(m_stampWrap, other.m_stampWrap);
    std::swap(m_latest, other.m_latest);
    std::swap(m_shown, other.m_shown);
    std::swap(m_shownState, other.m_shownState);
    std::swap(m_shownAt, other.m_shownAt);
    other.endResetModel();
    endResetModel();
}

// The set is borrowed, not owned, and must live as long as it is used here; null means no
// databases.
void MonitorModel::SetDatabases(const stream::DatabaseSet* databases)
{
    m_databases = databases;
    DatabasesChanged();
}

bool MonitorModel::HasDatabases() const
{
    return m_databases && !m_databases->Empty();
}

// To be called after each change to the set, since the rows hold plain pointers to its messages.
// Shown rows are updated too, so it works during a pause. Late counts gathered so far stay as they
// are.
void MonitorModel::DatabasesChanged()
{
    // No message found before may be used now: it may be gone with its database.
    for (std::vector<Entry>* rows : {&m_live, &m_shown})
        for (Entry& e : *rows)
            e.message = m_databases && e.count > 0 ? m_databases->Find(e.last) : nullptr;
    m_recheckAll = true; // what is overdue, and when, is the messages' to say
    if (!m_shown.empty())
        emit dataChanged(index(0, kColName), index(static_cast<int>(m_shown.size()) - 1, kColLate));
}

// Tells whether the silence since the last frame is already too long, where Entry::late counts the
// gaps that a frame has ended.
bool MonitorModel::LateNow(int row) const
{
    const Entry& e = m_shown[static_cast<std::size_t>(row)];
    // Frames this program sends stop when the user stops them: none is overdue.
    return e.message && e.message->cycleTimeMs > 0 && e.last.direction == frame::Direction::Rx &&
           Ms(m_shownAt - e.last.hostTime) > kLateCycles * e.message->cycleTimeMs;
}

std::vector<dbc::DecodedSignal> MonitorModel::Signals(int row) const
{
    const Entry& e = m_shown[static_cast<std::size_t>(row)];
    if (!e.message)
        return {};
    return dbc::DecodeMessage(*e.message, e.last.data.data(), e.last.DataSize());
}

// Strength of a byte's change colour, falling evenly from 1 to 0 over kFade: a quarter of that
// time after the change it is 0.75.
double MonitorModel::Highlight(int row, int byte) const
{
    const Entry& e = m_shown[static_cast<std::size_t>(row)];
    const Clock::time_point at = e.changedAt[static_cast<std::size_t>(byte)];
    // Covers a byte that the last frame no longer has as well as one that never changed.
    if (byte >= e.last.DataSize() || at == Clock::time_point{})
        return 0;
    // A frame's host time can lie after the time given to Publish; the strength then stays at 1
    // instead of rising above it.
    if (m_shownAt <= at)
        return 1;
    const double left = 1.0 - Ms(m_shownAt - at) / Ms(kFade);
    return std::max(0.0, left);
}

bool MonitorModel::Stale(int row) const
{
    const Entry& e = m_shown[static_cast<std::size_t>(row)];
    const double period = e.PeriodMs();
    // A slow periodic row is given several of its own periods before it turns grey. With one frame
    // heard the period is -1, so kStaleAfter decides.
    const double limit = std::max(Ms(kStaleAfter), kStalePeriods * period);
    return Ms(m_shownAt - e.last.hostTime) > limit;
}

// Measured from the last change of the data, not from the last frame: a row still being heard with
// the same bytes counts as unchanged.
bool MonitorModel::Unchanged(int row) const
{
    return m_shownAt - m_shown[static_cast<std::size_t>(row)].dataChangedAt >= kUnchangedAfter;
}

int MonitorModel::rowCount(const QModelIndex& parent) const
{
    // Qt also asks for the children of a cell, and a table has none.
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int MonitorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

// A value description replaces both number and unit. Without one, a value formatted as 130 with
// the unit km/h that is out of range reads "130 km/h!".
QString MonitorModel::ValueText(const dbc::DecodedSignal& d)
{
    QString text;
    if (d.description) {
        text = QString::fromStdString(*d.description);
    } else {
        text = QString::fromStdString(dbc::FormatValue(*d.signal, d.value));
        if (!d.signal->unit.empty())
            text += QLatin1Char(' ') + QString::fromStdString(d.signal->unit);
    }
    if (d.outOfRange)
        text += QLatin1Char('!');
    return text;
}

// Sender, cycle time and comment are each left out when the message does not give them.
QString MonitorModel::MessageTip(const dbc::Message& m)
{
    QString tip = QString::fromStdString(m.name);
    if (!m.sender.empty())
        tip += QStringLiteral(", sent by ") + QString::fromStdString(m.sender);
    if (m.cycleTimeMs > 0)
        tip += QStringLiteral(", every %1 ms").arg(m.cycleTimeMs);
    if (!m.comment.empty())
        tip += QStringLiteral("\n") + QString::fromStdString(m.comment);
    return tip;
}

QString MonitorModel::SignalsText(const Entry& e) const
{
    if (!e.message)
        return {};
    // m_decoded is a buffer shared by all calls and overwritten by each, so its contents hold only
    // until the next one.
    dbc::DecodeMessage(*e.message, e.last.data.data(), e.last.DataSize(), m_decoded);
    QString text;
    for (const dbc::DecodedSignal& d : m_decoded) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QString::fromStdString(d.signal->name) + QLatin1Char('=') + ValueText(d);
    }
    return text;
}

// A standard frame 0x123 that was sent and refused reads "123 Tx refused"; the marks tell apart
// rows that share an identifier.
QString MonitorModel::IdText(const frame::CanFrame& f)
{
    QString text = f.extended ? Hex(f.id, 8) + QStringLiteral(" X") : Hex(f.id, 3);
    if (f.remote)
        text += QStringLiteral(" R");
    if (f.direction == frame::Direction::Tx)
        text += f.refused ? QStringLiteral(" Tx refused") : QStringLiteral(" Tx");
    return text;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_shown.size()))
        return {};
    const int row = index.row();
    const int column = index.column();
    const Entry& e = m_shown[static_cast<std::size_t>(row)];
    const frame::CanFrame& f = e.last;
    const int size = f.DataSize();

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case kColId: return IdText(f);
        case kColLength: return f.remote ? QStringLiteral("R%1").arg(f.length) : QString::number(f.length);
        case kColText: {
            QString text;
            for (int k = 0; k < size; ++k) {
                const uint8_t b = f.data[static_cast<std::size_t>(k)];
                // Printable ASCII only: 0x41 shows as A, 0x00 as a dot.
                text += (b >= 0x20 && b <= 0x7E) ? QChar(b) : QChar('.');
            }
            return text;
        }
        case kColCount: return QString::number(e.count);
        case kColPeriod: return Decimal(e.PeriodMs());
        case kColInterval: return Decimal(e.lastIntervalMs);
        case kColStamp: return f.hasTimeStamp ? Hex(f.timeStamp, 4) : QString();
        case kColStampMs: return f.hasTimeStamp ? QString::number(f.timeStamp) : QString();
        case kColName: return e.message ? QString::fromStdString(e.message->name) : QString();
        case kColSignals: return SignalsText(e);
        case kColLate: return e.message && e.message->cycleTimeMs > 0 ? QString::number(e.late) : QString();
        case kColHostTime:
            return QDateTime::fromMSecsSinceEpoch(
                       std::chrono::duration_cast<std::chrono::milliseconds>(f.hostWallTime.time_since_epoch()).count())
                .toString(QStringLiteral("HH:mm:ss.zzz"));
        default:
            if (column >= kColByte0 && column < kColByte0 + size)
                return Hex(f.data[static_cast<std::size_t>(column - kColByte0)], 2);
            return {};
        }
    // Numbers are returned as numbers, so that 10 sorts after 9. Missing values are -1 and come
    // before all real ones in ascending order.
    case kSortRole:
        switch (column) {
        // Standard 0x123 gives 0x246 and its remote frame 0x247, while extended 0x123 gives
        // 0x100000246. The way is not in the key, so heard and sent rows of one identifier compare
        // equal.
        case kColId:
            // Standard before extended, by identifier, a remote frame right after the data frame of its identifier.
            return (static_cast<qulonglong>(f.extended) << 31 | f.id) << 1 | static_cast<qulonglong>(f.remote);
        case kColLength: return f.length;
        case kColText: return data(index, Qt::DisplayRole);
        case kColCount: return static_cast<qulonglong>(e.count);
        case kColPeriod: return e.PeriodMs();
        case kColInterval: return e.lastIntervalMs;
        case kColStamp:
        case kColStampMs: return f.hasTimeStamp ? static_cast<int>(f.timeStamp) : -1;
        // Sorted by the clock's ticks, as the text shown holds no date and would start over at
        // midnight.
        case kColHostTime: return static_cast<qlonglong>(f.hostTime.time_since_epoch().count());
        case kColName:
        case kColSignals: return data(index, Qt::DisplayRole);
        case kColLate: return static_cast<qulonglong>(e.late);
        default:
            if (column >= kColByte0 && column < kColByte0 + size)
                return f.data[static_cast<std::size_t>(column - kColByte0)];
            return -1;
        }
    case Qt::BackgroundRole:
        if (column >= kColByte0 && column < kColByte0 + frame::kMaxLength) {
            const double strength = Highlight(row, column - kColByte0);
            if (strength > 0) {
                QColor c = kChangeColour;
                // The strength goes into the alpha, so a fading byte blends into the background
                // behind it.
                c.setAlphaF(static_cast<float>(strength));
                return QBrush(c);
            }
        }
        if ((column == kColName || column == kColLate) && LateNow(row))
            return QBrush(kLateColour);
        return {};
    case Qt::ForegroundRole:
        // Applies to any column, which is why Publish reports whole rows when they turn grey or
        // come back.
        if (Stale(row))
            return QBrush(kStaleColour);
        return {};
    case Qt::TextAlignmentRole:
        if (column == kColId || column == kColText || column == kColName || column == kColSignals)
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        if (column == kColId)
            return QStringLiteral("X: 29-bit identifier, R: remote frame");
        if (column == kColName && e.message)
            return MessageTip(*e.message);
        if (column == kColLate && e.message && e.message->cycleTimeMs > 0)
            return QStringLiteral("Cycle time %1 ms: %2 frames came later than %3 ms after the one before%4")
                .arg(e.message->cycleTimeMs)
                .arg(e.late)
                .arg(kLateCycles * e.message->cycleTimeMs)
                .arg(LateNow(row) ? QStringLiteral("; overdue now") : QString());
        if (column == kColSignals && e.message)
            return data(index, Qt::DisplayRole).toString().replace(QStringLiteral(", "), QStringLiteral("\n"));
        return {};
    default: return {};
    }
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case kColId: return QStringLiteral("ID");
        case kColLength: return QStringLiteral("Len");
        case kColText: return QStringLiteral("Text");
        case kColCount: return QStringLiteral("Count");
        case kColPeriod: return QStringLiteral("Period ms");
        case kColInterval: return QStringLiteral("Last ms");
        case kColStamp: return QStringLiteral("Stamp");
        case kColStampMs: return QStringLiteral("Stamp ms");
        case kColHostTime: return QStringLiteral("Host time");
        case kColName: return QStringLiteral("Name");
        case kColSignals: return QStringLiteral("Signals");
        case kColLate: return QStringLiteral("Late");
        default:
            if (section >= kColByte0 && section < kColByte0 + frame::kMaxLength)
                return QStringLiteral("B%1").arg(section - kColByte0);
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case kColId: return QStringLiteral("Identifier in hex; X: 29-bit, R: remote frame");
        case kColLength: return QStringLiteral("Data length (R: the length a remote frame asks for)");
        case kColText: return QStringLiteral("The data bytes as text (. for a byte that is not printable)");
        case kColCount: return QStringLiteral("Frames of this identifier and kind");
        case kColPeriod: return QStringLiteral("Mean interval of the last %1 frames, ms").arg(kPeriodFrames);
        case kColInterval: return QStringLiteral("Interval before the last frame, ms");
        case kColStamp: return QStringLiteral("The adapter's time stamp as received (hex)");
        case kColStampMs:
            return QStringLiteral("The adapter's time stamp in ms (0 to 59999, or to 65535 on adapters whose stamps "
                                  "wrap there)");
        case kColHostTime: return QStringLiteral("When the host received the last frame");
        case kColName: return QStringLiteral("The message's name in the databases loaded");
        case kColSignals:
            return QStringLiteral("The last frame's signals: the value description where there is one, else the "
                                  "value and unit; ! marks a value outside the signal's minimum to maximum");
        case kColLate:
            return QStringLiteral("Frames that came later than %1 x the message's cycle time (GenMsgCycleTime); red "
                                  "while one is overdue")
                .arg(kLateCycles);
        default: return {};
        }
    }
    return {};
}

// Formats the frame as last shown, so during a pause the line matches the screen. The row is not
// checked and must be below rowCount().
QString MonitorModel::CandumpLine(int row, std::string_view iface) const
{
    const frame::CanFrame& f = m_shown[static_cast<std::size_t>(row)].last;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(f.hostWallTime.time_since_epoch()).count();
    char line[record::kMaxLineSize];
    return QString::fromLatin1(line, static_cast<qsizetype>(record::FormatCandumpLine(f, us, iface, line)));
}

} // namespace monitor
