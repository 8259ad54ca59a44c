// The bus monitor: its model on a clock the test sets, its window as painted
// on the offscreen platform, and its counters against the five-row table,
// fed directly and from the simulated adapter on a real pseudo-terminal.
#include "monitor/busmonitor.h"
#include "monitor/monitormodel.h"
#include "monitor/monitorwindow.h"
#include "platform/profile.h"
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using frame::CanFrame;
using monitor::Clock;
using monitor::MonitorModel;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 46; // the simulated adapter's

const Clock::time_point kT0 = Clock::time_point(100s); // any time but the clock's epoch

// A frame from its record line, heard at `t`.
CanFrame F(const std::string& line, Clock::time_point t)
{
    CanFrame f;
    EXPECT_EQ(frame::ParseFrame(line, f), frame::FrameError::None) << line;
    f.hostTime = t;
    return f;
}

QString Shown(const MonitorModel& m, int row, int column)
{
    return m.data(m.index(row, column)).toString();
}

// The row of an identifier text ("123", "00000123 X R"), -1 when none.
int RowOf(const MonitorModel& m, const QString& id)
{
    for (int r = 0; r < m.rowCount(); ++r)
        if (Shown(m, r, monitor::kColId) == id)
            return r;
    return -1;
}

} // namespace

TEST(MonitorModel, OneRowPerIdentifierAndKindWithItsCountAndValues)
{
    MonitorModel m;
    const char* const lines[] = {"t1232AB01\r",  "r1233\r",     "T000001231AA\r", "t1232AB02\r",
                                 "R000001234\r", "t1232AB03\r", "r1233\r",        "t7FF0\r"};
    for (const char* line : lines)
        m.Add(F(line, kT0));
    m.Publish(kT0);
    ASSERT_EQ(m.rowCount(), 5);
    struct Want {
        const char* id;
        const char* count;
        const char* length;
        const char* b0;
        const char* text;
    };
    const Want wants[] = {
        {"123", "3", "2", "AB", ".."},       {"123 R", "2", "R3", "", ""}, {"00000123 X", "1", "1", "AA", "."},
        {"00000123 X R", "1", "R4", "", ""}, {"7FF", "1", "0", "", ""},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.id);
        const int r = RowOf(m, w.id);
        ASSERT_GE(r, 0);
        EXPECT_EQ(Shown(m, r, monitor::kColCount), w.count);
        EXPECT_EQ(Shown(m, r, monitor::kColLength), w.length);
        EXPECT_EQ(Shown(m, r, monitor::kColByte0), w.b0);
        EXPECT_EQ(Shown(m, r, monitor::kColText), w.text);
    }
    // The last frame's bytes, and nothing past its length.
    const int r = RowOf(m, "123");
    EXPECT_EQ(Shown(m, r, monitor::kColByte0 + 1), "03");
    EXPECT_EQ(Shown(m, r, monitor::kColByte0 + 2), "");
    EXPECT_EQ(m.FramesHeard(), 8u);
}

// A frame we sent has rows of its own, apart from the same identifier heard,
// marked "Tx", and "Tx refused" when the adapter refused it; a refused one
// took no time on the bus.
TEST(MonitorModel, SentFramesHaveRowsOfTheirOwn)
{
    MonitorModel m;
    const auto sent = [](CanFrame f, bool refused) {
        f.direction = frame::Direction::Tx;
        f.refused = refused;
        return f;
    };
    m.Add(F("t1231AA\r", kT0));
    m.Add(sent(F("t1231BB\r", kT0), false));
    m.Add(sent(F("t1231CC\r", kT0), false));
    m.Add(sent(F("t1231DD\r", kT0), true));
    m.Add(sent(F("T1ABCDEF01EE\r", kT0), false));
    m.Add(F("T1ABCDEF01FF\r", kT0));
    m.Add(sent(F("r1232\r", kT0), true));
    m.Publish(kT0);
    const struct {
        const char* id;
        const char* count;
        const char* b0;
    } wants[] = {
        {"123", "1", "AA"},           {"123 Tx", "2", "CC"},     {"123 Tx refused", "1", "DD"},
        {"1ABCDEF0 X Tx", "1", "EE"}, {"1ABCDEF0 X", "1", "FF"}, {"123 R Tx refused", "1", ""},
    };
    ASSERT_EQ(m.rowCount(), 6);
    for (const auto& w : wants) {
        SCOPED_TRACE(w.id);
        const int r = RowOf(m, w.id);
        ASSERT_GE(r, 0);
        EXPECT_EQ(Shown(m, r, monitor::kColCount), w.count);
        EXPECT_EQ(Shown(m, r, monitor::kColByte0), w.b0);
    }
    EXPECT_EQ(m.FramesHeard(), 7u);
    EXPECT_EQ(m.BitsHeard(), 3u * monitor::FrameBits(false, 1) + 2u * monitor::FrameBits(true, 1));
}

TEST(MonitorModel, PeriodLastIntervalAndTimeStamps)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> frames; // record line, host ms after kT0
        const char* period;
        const char* last;
        const char* stamp;
        const char* stampMs;
    };
    const Case cases[] = {
        {"host times, no stamps",
         {{"t1000\r", 0}, {"t1000\r", 10}, {"t1000\r", 30}, {"t1000\r", 60}},
         "20.0",
         "30.0",
         "",
         ""},
        {"one frame: no interval yet", {{"t1000\r", 0}}, "", "", "", ""},
        // Frames of one read share its host time: the adapter's stamps tell the intervals.
        {"stamps, one read",
         {{"t100001F4\r", 0}, {"t1000020D\r", 0}, {"t1000023F\r", 0}},
         "37.5",
         "50.0",
         "023F",
         "575"},
        // Stamps wrap at 60000 ms.
        {"stamps across the wrap", {{"t1000EA56\r", 0}, {"t10000014\r", 30}}, "30.0", "30.0", "0014", "20"},
        // A silence longer than half the stamps' range: the host's time is right.
        {"long silence", {{"t10000064\r", 0}, {"t100000C8\r", 61000}}, "61000.0", "61000.0", "00C8", "200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorModel m;
        for (const auto& [line, ms] : c.frames)
            m.Add(F(line, kT0 + std::chrono::milliseconds(ms)));
        m.Publish(kT0 + 61s);
        ASSERT_EQ(m.rowCount(), 1);
        EXPECT_EQ(Shown(m, 0, monitor::kColPeriod), c.period);
        EXPECT_EQ(Shown(m, 0, monitor::kColInterval), c.last);
        EXPECT_EQ(Shown(m, 0, monitor::kColStamp), c.stamp);
        EXPECT_EQ(Shown(m, 0, monitor::kColStampMs), c.stampMs);
    }
}

// Adapters' stamps wrap at a minute or at 65,536 ms; a stamp past the minute
// tells which. A frame every 250 ms across the wrap keeps its period.
TEST(MonitorModel, IntervalsAcrossTheWrapOfEitherKindOfStamps)
{
    struct Case {
        uint32_t wrap;
        uint32_t first; // the first stamp
    };
    const Case cases[] = {{60000, 57000}, {65536, 62000}, {65536, 60000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap << " from " << c.first);
        MonitorModel m;
        for (int k = 0; k < 40; ++k) { // 10 s: the wrap comes in the middle
            char line[16];
            std::snprintf(line, sizeof line, "t1000%04X\r", (c.first + 250u * static_cast<uint32_t>(k)) % c.wrap);
            m.Add(F(line, kT0 + std::chrono::milliseconds(250 * k)));
            m.Publish(kT0 + std::chrono::milliseconds(250 * k));
            if (k > 0) {
                ASSERT_EQ(Shown(m, 0, monitor::kColInterval), "250.0") << "frame " << k;
                ASSERT_EQ(Shown(m, 0, monitor::kColPeriod), "250.0") << "frame " << k;
            }
        }
        EXPECT_EQ(m.StampWrap(), c.wrap);
    }
    // Frames read together share a host time: the stamps alone tell the intervals.
    MonitorModel m;
    for (const char* line : {"t1000FFF0\r", "t10000014\r", "t10000046\r"})
        m.Add(F(line, kT0));
    m.Publish(kT0);
    EXPECT_EQ(Shown(m, 0, monitor::kColInterval), "50.0");
    EXPECT_EQ(Shown(m, 0, monitor::kColPeriod), "43.0"); // (36 + 50) / 2
    m.Clear();                                           // a new start: the next adapter may be of the other kind
    EXPECT_EQ(m.StampWrap(), monitor::kStampWrapMinute);
}

TEST(MonitorModel, PeriodIsTheMeanOfTheLastSixteenIntervals)
{
    MonitorModel m;
    int t = 0;
    m.Add(F("t1000\r", kT0));
    for (int k = 0; k < 10; ++k)
        m.Add(F("t1000\r", kT0 + std::chrono::milliseconds(t += 1000))); // slow at first
    for (int k = 0; k < 16; ++k)
        m.Add(F("t1000\r", kT0 + std::chrono::milliseconds(t += 10)));
    m.Publish(kT0 + std::chrono::milliseconds(t));
    EXPECT_EQ(Shown(m, 0, monitor::kColPeriod), "10.0");
}

TEST(MonitorModel, AChangedByteIsHighlightedAndFadesOverASecond)
{
    MonitorModel m;
    m.Add(F("t1233010203\r", kT0));
    m.Publish(kT0);
    EXPECT_EQ(m.Highlight(0, 0) + m.Highlight(0, 1) + m.Highlight(0, 2), 0) << "a first frame changes nothing";

    // Byte 1 changes and the frame grows by a byte: bytes 1 and 3 are new.
    const auto t1 = kT0 + 100ms;
    m.Add(F("t123401FF0309\r", t1));
    struct Step {
        Clock::duration after;
        double byte1;
    };
    const Step steps[] = {{0ms, 1.0}, {250ms, 0.75}, {500ms, 0.5}, {1000ms, 0.0}, {5000ms, 0.0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(s.after).count());
        m.Publish(t1 + s.after);
        EXPECT_NEAR(m.Highlight(0, 1), s.byte1, 1e-9);
        EXPECT_NEAR(m.Highlight(0, 3), s.byte1, 1e-9);
        EXPECT_EQ(m.Highlight(0, 0), 0);
        EXPECT_EQ(m.Highlight(0, 2), 0);
        const QVariant bg = m.data(m.index(0, monitor::kColByte0 + 1), Qt::BackgroundRole);
        if (s.byte1 > 0) {
            ASSERT_TRUE(bg.canConvert<QBrush>());
            EXPECT_NEAR(bg.value<QBrush>().color().alphaF(), s.byte1, 0.01);
        } else {
            EXPECT_FALSE(bg.isValid());
        }
        EXPECT_FALSE(m.data(m.index(0, monitor::kColByte0), Qt::BackgroundRole).isValid());
    }
}

// The cells a batch of dataChanged signals covers.
std::set<std::pair<int, int>> Cells(const QSignalSpy& changed)
{
    std::set<std::pair<int, int>> cells;
    for (const QList<QVariant>& args : changed) {
        const auto tl = args[0].value<QModelIndex>();
        const auto br = args[1].value<QModelIndex>();
        for (int r = tl.row(); r <= br.row(); ++r)
            for (int c = tl.column(); c <= br.column(); ++c)
                cells.insert({r, c});
    }
    return cells;
}

TEST(MonitorModel, TellsTheViewAtPublishOnlyAndOnlyWhatChanged)
{
    MonitorModel m;
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    for (int k = 0; k < 1000; ++k)
        m.Add(F(k % 2 ? "t1008AA00000000000000\r" : "t2008AA00000000000000\r", kT0));
    EXPECT_EQ(inserted.count(), 0) << "nothing per frame";
    EXPECT_EQ(changed.count(), 0) << "nothing per frame";
    EXPECT_EQ(m.rowCount(), 0) << "the view sees rows at Publish";

    m.Publish(kT0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    changed.clear();

    // Only row 1 (id 100) is heard again, with byte 0 changed: the cells whose
    // text changed, and no other (the identifier's least of all, so a sorted
    // view keeps its order).
    // (The frames here carry no wall time: the host time column stays.)
    m.Add(F("t1008BB00000000000000\r", kT0 + 50ms));
    m.Publish(kT0 + 60ms);
    using monitor::kColByte0;
    const std::set<std::pair<int, int>> expected = {{1, kColByte0},
                                                    {1, monitor::kColText},
                                                    {1, monitor::kColCount},
                                                    {1, monitor::kColPeriod},
                                                    {1, monitor::kColInterval}};
    EXPECT_EQ(Cells(changed), expected);

    // While the highlight fades its byte is repainted; once gone, no more.
    const std::set<std::pair<int, int>> fading = {{1, kColByte0}};
    changed.clear();
    m.Publish(kT0 + 600ms);
    EXPECT_EQ(Cells(changed), fading);
    changed.clear();
    m.Publish(kT0 + 1100ms);
    EXPECT_EQ(Cells(changed), fading) << "the last repaint, without highlight";
    changed.clear();
    m.Publish(kT0 + 1200ms);
    EXPECT_EQ(changed.count(), 0);
}

TEST(MonitorModel, ARowGreysOutAfterTwoSecondsOrThreePeriods)
{
    MonitorModel m;
    m.Add(F("t1000\r", kT0)); // one frame: no period
    m.Add(F("t2000\r", kT0)); // period 1500 ms: greys after 4.5 s
    m.Add(F("t2000\r", kT0 + 1500ms));
    m.Add(F("t2000\r", kT0 + 3000ms));
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    struct Step {
        Clock::duration at;
        bool grey100, grey200;
    };
    const Step steps[] = {{3000ms, true, false}, {7000ms, true, false}, {7600ms, true, true}};
    for (const Step& s : steps) {
        m.Publish(kT0 + s.at);
        EXPECT_EQ(m.Stale(RowOf(m, "100")), s.grey100);
        EXPECT_EQ(m.Stale(RowOf(m, "200")), s.grey200);
    }
    const QVariant fg = m.data(m.index(RowOf(m, "200"), monitor::kColId), Qt::ForegroundRole);
    ASSERT_TRUE(fg.canConvert<QBrush>());
    EXPECT_EQ(fg.value<QBrush>().color(), QColor(150, 150, 150));
    // Going grey repaints the whole row, identifier included.
    bool idColumnTold = false;
    for (const auto& args : changed)
        idColumnTold |= args[0].value<QModelIndex>().column() == monitor::kColId;
    EXPECT_TRUE(idColumnTold);
    // Heard again: no longer grey.
    m.Add(F("t2000\r", kT0 + 7700ms));
    m.Publish(kT0 + 7700ms);
    EXPECT_FALSE(m.Stale(RowOf(m, "200")));
}

// A Publish looks only at the rows heard, fading or due to go grey; quiet
// rows are told exactly when they go grey, whatever their periods, and a
// row heard again after going grey is told too.
TEST(MonitorModel, EveryRowIsToldWhenItGoesGreyOrComesBackAndNoOtherIs)
{
    MonitorModel m;
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    constexpr int kRows = 300;
    struct Source {
        Clock::duration first, period, until;
        Clock::duration next;
    };
    std::vector<Source> sources;
    for (int i = 0; i < kRows; ++i) {
        const Clock::duration first = (i % 7) * 100ms, period = (1 + i % 5) * 100ms;
        // Some fall silent, some come back after going grey.
        const Clock::duration until = 1s + (i % 13) * 300ms + (i % 3 == 0 ? 8s : 0s);
        sources.push_back({first, period, until, first});
    }
    std::vector<bool> grey(kRows, false);
    for (Clock::duration at = 0ms; at <= 16s; at += 100ms) {
        for (int i = 0; i < kRows; ++i) {
            Source& s = sources[static_cast<std::size_t>(i)];
            // Rows of i % 3 == 0 pause from 2 s to 8 s: long enough to go grey.
            while (s.next <= at && s.next <= s.until) {
                if (!(i % 3 == 0 && s.next > 2s && s.next < 8s)) {
                    char line[32];
                    std::snprintf(line, sizeof line, "t%03X1%02X\r", 0x100 + i, static_cast<int>(s.next / 100ms) & 0xFF);
                    m.Add(F(line, kT0 + s.next));
                }
                s.next += s.period;
            }
        }
        changed.clear();
        m.Publish(kT0 + at);
        std::set<int> told;
        for (const auto& [row, column] : Cells(changed))
            if (column == monitor::kColId)
                told.insert(row);
        std::set<int> flipped;
        for (int r = 0; r < m.rowCount(); ++r) {
            const auto k = static_cast<std::size_t>(r);
            if (k >= grey.size())
                grey.resize(k + 1, false);
            if (m.Stale(r) != grey[k])
                flipped.insert(r);
            grey[k] = m.Stale(r);
        }
        ASSERT_EQ(told, flipped) << "at " << std::chrono::duration_cast<std::chrono::milliseconds>(at).count()
                                 << " ms";
    }
    // Every row went grey once at least, and the ones that came back are shown again.
    int back = 0;
    for (int r = 0; r < m.rowCount(); ++r)
        back += !m.Stale(r);
    EXPECT_EQ(m.rowCount(), kRows);
    EXPECT_EQ(back, 0) << "all silent at the end";
}

// "Hide unchanged" asks whether a row's data (bytes or length) has held for
// five seconds; a first frame is a change, being heard again is not.
TEST(MonitorModel, DataUnchangedForFiveSeconds)
{
    MonitorModel m;
    m.Add(F("t1002AABB\r", kT0)); // the same all along
    m.Add(F("t2002AABB\r", kT0)); // byte 1 changes at 3 s
    m.Add(F("t3002AABB\r", kT0)); // grows by a byte at 3 s
    m.Add(F("t4002AABB\r", kT0)); // shrinks by a byte at 3 s
    m.Add(F("r7E02\r", kT0));     // remote: no data to change
    m.Add(F("t1002AABB\r", kT0 + 3s));
    m.Add(F("t2002AACC\r", kT0 + 3s));
    m.Add(F("t3003AABBCC\r", kT0 + 3s));
    m.Add(F("t4001AA\r", kT0 + 3s));
    m.Add(F("r7E02\r", kT0 + 3s));
    m.Add(F("t5001AA\r", kT0 + 4s)); // first heard at 4 s
    struct Step {
        Clock::duration at;
        std::vector<const char*> unchanged;
    };
    const Step steps[] = {
        {4999ms, {}},
        {5s, {"100", "7E0 R"}},
        {7999ms, {"100", "7E0 R"}},
        {8s, {"100", "200", "300", "400", "7E0 R"}},
        {9s, {"100", "200", "300", "400", "7E0 R", "500"}},
    };
    for (const Step& s : steps) {
        m.Publish(kT0 + s.at);
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count());
        for (const char* id : {"100", "200", "300", "400", "7E0 R", "500"}) {
            const bool want = std::find_if(s.unchanged.begin(), s.unchanged.end(),
                                           [&](const char* u) { return std::string(u) == id; }) != s.unchanged.end();
            EXPECT_EQ(m.Unchanged(RowOf(m, id)), want) << id;
        }
    }
}

TEST(MonitorModel, AllStandardIdentifiersAndManyExtendedOnes)
{
    MonitorModel m;
    constexpr int kExtended = 5000;
    for (int round = 0; round < 2; ++round) {
        for (uint32_t id = 0; id <= frame::kMaxStandardId; ++id) {
            CanFrame f;
            f.id = id;
            f.length = 1;
            f.data[0] = static_cast<uint8_t>(round);
            f.hostTime = kT0;
            m.Add(f);
        }
        for (uint32_t k = 0; k < kExtended; ++k) {
            CanFrame f;
            f.id = 0x1FFFFFFF - k * 4099;
            f.extended = true;
            f.hostTime = kT0;
            m.Add(f);
        }
        m.Publish(kT0);
    }
    ASSERT_EQ(m.rowCount(), 2048 + kExtended);
    for (int r = 0; r < m.rowCount(); ++r)
        ASSERT_EQ(m.ShownEntry(r).count, 2u) << "row " << r;
    EXPECT_EQ(m.FramesHeard(), 2u * (2048 + kExtended));
}

// A stream of ever new identifiers (a wrong bit rate, a fuzzing node): rows
// stop at the cap, the frames of identifiers past it are counted, the rows
// there go on counting, and memory stays as it is however long it goes on.
TEST(MonitorModel, RowsStopAtTheCapAndMemoryStaysFlat)
{
    MonitorModel m;
    const auto ext = [](uint32_t id) {
        CanFrame f;
        f.id = id;
        f.extended = true;
        f.length = 1;
        f.hostTime = kT0;
        return f;
    };
    uint32_t next = 0;
    for (; next < static_cast<uint32_t>(monitor::kMaxRows); ++next)
        m.Add(ext(next));
    m.Publish(kT0);
    ASSERT_EQ(m.rowCount(), monitor::kMaxRows);
    EXPECT_EQ(m.FramesPastCap(), 0u);

    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd; // large blocks are mapped apart
    };
    const std::size_t before = heapInUse();
    constexpr uint32_t kMore = 300000;
    for (uint32_t k = 0; k < kMore; ++k)
        m.Add(ext(next++));
    CanFrame standard;
    standard.id = 0x123;
    standard.hostTime = kT0;
    m.Add(standard); // a new standard identifier finds no row either
    m.Add(ext(7));   // one that has a row is counted there
    m.Publish(kT0 + 100ms);
    const std::size_t after = heapInUse();
    EXPECT_EQ(m.rowCount(), monitor::kMaxRows);
    EXPECT_EQ(m.FramesPastCap(), kMore + 1u);
    EXPECT_EQ(m.FramesHeard(), monitor::kMaxRows + kMore + 2u);
    EXPECT_EQ(m.ShownEntry(7).count, 2u);
    // Several hundred bytes a row before the cap; past it, nothing per identifier.
    EXPECT_LT(after, before + 1024 * 1024) << "heap grew from " << before << " to " << after;

    m.Clear();
    EXPECT_EQ(m.FramesPastCap(), 0u);
    m.Add(standard);
    m.Publish(kT0 + 200ms);
    EXPECT_EQ(m.rowCount(), 1);
}

TEST(MonitorModel, PauseFreezesWhatIsShownWhileCountingGoesOnAndClearForgets)
{
    MonitorModel m;
    m.Add(F("t1001AA\r", kT0));
    m.Publish(kT0);
    m.SetPaused(true);
    m.Add(F("t1001BB\r", kT0 + 10ms));
    m.Add(F("t2000\r", kT0 + 10ms));
    m.Publish(kT0 + 20ms);
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(Shown(m, 0, monitor::kColByte0), "AA");
    EXPECT_EQ(Shown(m, 0, monitor::kColCount), "1");
    EXPECT_EQ(m.FramesHeard(), 3u) << "counted while paused";
    m.SetPaused(false);
    m.Publish(kT0 + 30ms);
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(Shown(m, 0, monitor::kColByte0), "BB");
    EXPECT_EQ(Shown(m, 0, monitor::kColCount), "2");

    m.Clear();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.FramesHeard(), 0u);
    m.Add(F("t1001CC\r", kT0 + 40ms));
    m.Publish(kT0 + 40ms);
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(Shown(m, 0, monitor::kColCount), "1") << "counting starts again";
    EXPECT_EQ(m.Highlight(0, 0), 0) << "no frame before it since the clear";
}

// As a recording writes them: the interface given, the direction field last.
TEST(MonitorModel, CandumpLines)
{
    struct Case {
        const char* record;
        bool sent;
        const char* iface;
        const char* want;
    };
    const Case cases[] = {
        {"t1234DEADBEEF\r", false, "can0", "(1700000000.012345) can0 123#DEADBEEF R\n"},
        {"t0010\r", false, "can0", "(1700000000.012345) can0 001# R\n"},
        {"T1ABCDEF02A0B1\r", false, "vcan1", "(1700000000.012345) vcan1 1ABCDEF0#A0B1 R\n"},
        {"r7FF0\r", false, "can0", "(1700000000.012345) can0 7FF#R R\n"},
        {"R000000014\r", false, "can0", "(1700000000.012345) can0 00000001#R4 R\n"},
        {"t12320102BEEF\r", false, "can0", "(1700000000.012345) can0 123#0102 R\n"}, // the stamp is not data
        {"t1231AA\r", true, "can1", "(1700000000.012345) can1 123#AA T\n"},
    };
    for (const Case& c : cases) {
        MonitorModel m;
        CanFrame f = F(c.record, kT0);
        f.hostWallTime = std::chrono::system_clock::time_point(1700000000012345us);
        if (c.sent)
            f.direction = frame::Direction::Tx;
        m.Add(f);
        m.Publish(kT0);
        EXPECT_EQ(m.CandumpLine(0, c.iface).toStdString(), c.want);
    }
}

TEST(MonitorModel, FrameBitsWithWorstCaseStuffing)
{
    EXPECT_EQ(monitor::FrameBits(false, 8), 135);
    EXPECT_EQ(monitor::FrameBits(false, 0), 55);
    EXPECT_EQ(monitor::FrameBits(true, 8), 160);
    EXPECT_EQ(monitor::FrameBits(true, 0), 80);
}

// The window, on the offscreen platform, in a real main window.
class MonitorWindowTest : public WindowTest {
protected:
    monitor::MonitorWindow& OpenMonitor()
    {
        if (!dlg)
            Open();
        dlg->OnCmdMsg(ID_VIEW_MONITOR);
        monitor::MonitorWindow* w = dlg->Monitor().Window();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(dlg->Monitor().IsOpen());
        return *w;
    }

    // The window on the adapter's port with the monitor open, then the channel
    // opened as the button does.
    monitor::MonitorWindow& OpenMonitorOnAdapter(sim::SimAdapter& adapter)
    {
        EXPECT_TRUE(adapter.Start());
        adapter.RegisterPort(kPort);
        Open();
        dlg->m_portNum = kPort;
        monitor::MonitorWindow& w = OpenMonitor();
        dlg->OnCmdMsg(IDC_OPEN_CAN);
        return w;
    }

    QStringList ShownIds(monitor::MonitorWindow& w)
    {
        QStringList ids;
        for (int r = 0; r < w.Proxy().rowCount(); ++r)
            ids << w.Proxy().index(r, monitor::kColId).data().toString();
        return ids;
    }

    // Shortcuts reach the active window only.
    static bool Activate(QWidget* w)
    {
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    }

    QAction* MenuAction(const QString& text)
    {
        for (QAction* a : dlg->GetSafeHwnd()->findChild<QMenuBar*>()->findChildren<QAction*>())
            if (testsupport::MenuText(a) == text)
                return a;
        return nullptr;
    }
};

TEST_F(MonitorWindowTest, OpensFromTheViewMenuWithItsShortcutAndHearsFramesWhetherShownOrNot)
{
    Open();
    QAction* item = MenuAction("Bus Monitor");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+M"));
    ASSERT_TRUE(Activate(dlg->GetSafeHwnd()));
    QTest::keyClick(dlg->GetSafeHwnd(), Qt::Key_M, Qt::ControlModifier);
    ASSERT_TRUE(dlg->Monitor().IsOpen()) << "Ctrl+M in the main window opens it";
    EXPECT_TRUE(item->isChecked());
    monitor::MonitorWindow& w = *dlg->Monitor().Window();
    EXPECT_EQ(w.windowTitle(), "Bus Monitor");

    Feed("t1000\r");
    w.Tick(Clock::now());
    EXPECT_EQ(w.Model().FramesHeard(), 1u);
    // Esc closes it; closed, it still takes frames, and shows them when opened again.
    ASSERT_TRUE(Activate(&w));
    QTest::keyClick(&w.View(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->Monitor().IsOpen());
    EXPECT_FALSE(item->isChecked());
    Feed("t1000\r");
    EXPECT_EQ(w.Model().FramesHeard(), 2u);
    OpenMonitor();
    w.Tick(Clock::now());
    EXPECT_EQ(Shown(w.Model(), RowOf(w.Model(), "100"), monitor::kColCount), "2");
}

// Opened two seconds after the channel, the monitor shows every frame since
// the opening, not only those after it was shown.
TEST_F(MonitorWindowTest, OpenedLateItShowsTheFramesSinceTheChannelOpened)
{
    sim::Options options;
    options.frames = sim::ManyIds(3, 2, 10); // 100..102, counters in their first two bytes
    sim::SimAdapter adapter(options);
    ASSERT_TRUE(adapter.Start());
    adapter.RegisterPort(kPort);
    Open();
    dlg->m_portNum = kPort;
    dlg->OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_TRUE(adapter.ChannelOpen());
    testsupport::PumpFor(2s);
    monitor::MonitorWindow& w = OpenMonitor();
    dlg->CloseCanPort();
    testsupport::PumpFor(200ms); // what was on its way before the close
    w.Tick(Clock::now());

    const MonitorModel& m = w.Model();
    EXPECT_GT(dlg->Counts().Received(), 300u); // 2 s of 3 frames each 10 ms
    EXPECT_EQ(m.FramesHeard(), dlg->Counts().Received());
    ASSERT_EQ(m.rowCount(), 3);
    for (int r = 0; r < m.rowCount(); ++r) {
        const monitor::Entry& e = m.ShownEntry(r);
        // The adapter's counter in the bytes tells how many it sent of each.
        EXPECT_EQ(e.count, (e.last.data[0] | (e.last.data[1] << 8)) + 1u) << MonitorModel::IdText(e.last).toStdString();
        EXPECT_EQ(Shown(m, r, monitor::kColCount), QString::number(e.count));
    }
}

TEST_F(MonitorWindowTest, SortByAnyColumnAndFilterByIdentifier)
{
    monitor::MonitorWindow& w = OpenMonitor();
    Feed("t7E00\rt1000\rt1000\rt1000\rT17E000000\rt0170\rt0170\r");
    w.Tick(Clock::now());
    EXPECT_EQ(ShownIds(w), (QStringList{"017", "100", "7E0", "17E00000 X"})) << "by identifier at first";

    w.View().sortByColumn(monitor::kColCount, Qt::DescendingOrder);
    EXPECT_EQ(ShownIds(w), (QStringList{"100", "017", "7E0", "17E00000 X"}));

    w.View().sortByColumn(monitor::kColId, Qt::AscendingOrder);
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(&w.Filter(), "!100");
    EXPECT_EQ(ShownIds(w), (QStringList{"017", "7E0", "17E00000 X"}));
    // New frames of a filtered-out identifier stay out; a matching new one comes in.
    Feed("t1000\rt27E0\r");
    w.Tick(Clock::now());
    EXPECT_EQ(ShownIds(w), (QStringList{"017", "27E", "7E0", "17E00000 X"}));
}

// Typed into the field as a user does: the rows shown, the status line's
// count of them, the error under the field, and Esc.
TEST_F(MonitorWindowTest, TheFilterFieldReadsIdentifiersRangesAndExclusions)
{
    monitor::MonitorWindow& w = OpenMonitor();
    Feed("t1000\rt1050\rt10F0\rt1100\rt7DF0\rt7E00\rr7E00\rT18DAF1100\rT18DAF2000\rT000001000\r");
    w.Tick(Clock::now());
    ASSERT_EQ(w.Model().rowCount(), 10);
    ASSERT_TRUE(Activate(&w));
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(w.Filter().hasFocus());

    struct Step {
        const char* typed;
        QStringList ids;
    };
    const Step steps[] = {
        {"100-10F, 7DF", {"100", "105", "10F", "7DF"}},
        {"100-10F, 7DF !105", {"100", "10F", "7DF"}},
        {"7E0", {"7E0", "7E0 R"}},
        {"18DAF1xx", {"18DAF110 X"}},
        {"100x", {"00000100 X"}},
        {"100", {"100"}},
        {"!7xx !18DAF200", {"100", "105", "10F", "110", "00000100 X", "18DAF110 X"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        w.Filter().selectAll();
        QTest::keyClicks(&w.Filter(), s.typed);
        EXPECT_EQ(ShownIds(w), s.ids);
        EXPECT_TRUE(w.FilterError().isHidden());
        const std::string rows = "Rows " + std::to_string(s.ids.size()) + " of 10 |";
        EXPECT_NE(w.StatusText().toStdString().find(rows), std::string::npos) << w.StatusText().toStdString();
    }

    // Half a range: the error in words under the field, the rows as the last
    // text read left them.
    w.Filter().selectAll();
    QTest::keyClicks(&w.Filter(), "100-");
    EXPECT_FALSE(w.FilterError().isHidden());
    EXPECT_TRUE(w.FilterError().text().startsWith("Column 5: expected the identifier that ends the range"))
        << w.FilterError().text().toStdString();
    EXPECT_EQ(ShownIds(w), (QStringList{"100"}));
    // And it is painted: red text where the label is, between the tool bar and the table.
    const QImage shot = w.grab().toImage();
    const QRect label = w.FilterError().geometry();
    ASSERT_TRUE(label.isValid());
    EXPECT_LT(label.bottom(), w.View().geometry().top());
    int red = 0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x) {
            const QColor c = shot.pixelColor(x * shot.width() / w.width(), y * shot.height() / w.height());
            red += c.red() > 120 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(red, 20) << "no red text painted in the error label";
    QTest::keyClicks(&w.Filter(), "1FF");
    EXPECT_TRUE(w.FilterError().isHidden());
    EXPECT_EQ(ShownIds(w), (QStringList{"100", "105", "10F", "110"}));

    // Ctrl+Shift+H reaches the window from the field: the field has no use for it.
    QTest::keyClick(&w.Filter(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.HideUnchangedAction().isChecked());
    QTest::keyClick(&w.Filter(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w.HideUnchangedAction().isChecked());

    // Esc in the field clears it, and the window stays; after a text it cannot read too.
    QTest::keyClick(&w.Filter(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->Monitor().IsOpen());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Filter().text(), "");
    EXPECT_EQ(w.Proxy().rowCount(), 10);
    EXPECT_NE(w.StatusText().toStdString().find("Rows 10 of 10 |"), std::string::npos);
    QTest::keyClicks(&w.Filter(), "7DF-");
    ASSERT_FALSE(w.FilterError().isHidden());
    QTest::keyClick(&w.Filter(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->Monitor().IsOpen());
    EXPECT_TRUE(w.FilterError().isHidden());
    EXPECT_EQ(w.Proxy().rowCount(), 10);
    // Esc anywhere else still closes it.
    w.View().setFocus();
    QTest::keyClick(&w.View(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->Monitor().IsOpen());
}

// A row that falls silent has unchanged data too: it goes at five seconds,
// though nothing about it is redrawn then; heard with new data, it is back.
TEST_F(MonitorWindowTest, HideUnchangedHidesASilentRowAndShowsItWhenItsDataChanges)
{
    monitor::MonitorWindow& w = OpenMonitor();
    const Clock::time_point t0 = Clock::now();
    dlg->m_serial.m_chunkReadAt = t0;
    Feed("t1001AA\rt2001BB\r");
    w.HideUnchangedAction().trigger();
    struct Step {
        Clock::duration at;
        const char* feed; // heard at that moment
        QStringList ids;
    };
    const Step steps[] = {
        {1s, "t2001BC\r", {"100", "200"}},
        {3s, "", {"100", "200"}}, // both grey by now, still shown
        {5500ms, "", {"200"}},
        {6500ms, "t1001AA\r", {}}, // 100 heard, but its data is the same; 200 held since 1 s
        {8s, "t1001AB\r", {"100"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count());
        dlg->m_serial.m_chunkReadAt = t0 + s.at;
        Feed(s.feed);
        w.Tick(t0 + s.at);
        EXPECT_EQ(ShownIds(w), s.ids);
    }
}

// From the simulated adapter on a real pseudo-terminal: identifiers whose data
// changes and identifiers whose data stays; with "hide unchanged", the second
// kind go once their data has held for five seconds, and the first stay.
TEST_F(MonitorWindowTest, HideUnchangedHidesRowsWhoseDataHeldFiveSeconds)
{
    sim::Options options;
    const auto periodic = [](uint32_t id, bool extended, sim::Pattern pattern) {
        sim::PeriodicFrame f;
        f.id = id;
        f.extended = extended;
        f.periodMs = 50;
        f.pattern = pattern;
        return f;
    };
    options.frames = {periodic(0x100, false, sim::Pattern::Counter), periodic(0x200, false, sim::Pattern::Fixed),
                      periodic(0x300, false, sim::Pattern::Rolling), periodic(0x18DAF110, true, sim::Pattern::Fixed),
                      periodic(0x18DAF111, true, sim::Pattern::Counter)};
    sim::SimAdapter adapter(options);
    monitor::MonitorWindow& w = OpenMonitorOnAdapter(adapter);
    ASSERT_TRUE(PumpUntil([&] {
        w.Tick(Clock::now());
        return w.Model().rowCount() == 5;
    }));
    // When the rows of fixed data were first heard: their data has held since.
    const Clock::time_point heldSince = std::max(w.Model().ShownEntry(RowOf(w.Model(), "200")).dataChangedAt,
                                                 w.Model().ShownEntry(RowOf(w.Model(), "18DAF110 X")).dataChangedAt);
    w.HideUnchangedAction().trigger();
    ASSERT_TRUE(w.HideUnchangedAction().isChecked());
    const QStringList all = {"100", "200", "300", "18DAF110 X", "18DAF111 X"};
    if (Clock::now() - heldSince < monitor::kUnchangedAfter - 1s) { // unless the machine was that slow
        EXPECT_EQ(ShownIds(w), all) << "new rows: their data has not held long yet";
    }

    // The window's own refresh moves on; the rows of fixed data go after five seconds.
    const QStringList changing = {"100", "300", "18DAF111 X"};
    ASSERT_TRUE(PumpUntil([&] { return ShownIds(w) == changing; }, 15s)) << ShownIds(w).join(", ").toStdString();
    EXPECT_GE(Clock::now() - heldSince, monitor::kUnchangedAfter) << "hidden before their data held";
    testsupport::PumpFor(500ms);
    EXPECT_EQ(ShownIds(w), changing) << "the rows whose data changes stay";
    for (int k = 0; k < 3; ++k) // the status line is written every third tick
        w.Tick(Clock::now());
    EXPECT_NE(w.StatusText().toStdString().find("Rows 3 of 5 |"), std::string::npos) << w.StatusText().toStdString();
    // The filter narrows what is left.
    w.Filter().setText("!100");
    EXPECT_EQ(ShownIds(w), (QStringList{"300", "18DAF111 X"}));
    w.Filter().clear();
    // Switched off, every row is back.
    w.HideUnchangedAction().trigger();
    EXPECT_EQ(ShownIds(w), all);
    dlg->CloseCanPort();
}

TEST_F(MonitorWindowTest, CopiesTheSelectedRowsAsCandumpLinesAndAsShown)
{
    platform::WriteProfileString("Recording", "Interface", "vcan1");
    monitor::MonitorWindow& w = OpenMonitor();
    dlg->m_serial.m_chunkReadAtWall = std::chrono::system_clock::time_point(1700000000500000us);
    Feed("t2002AABB\rr1232\rT1ABCDEF0101\rt1001CC\r");
    w.Tick(Clock::now());
    ASSERT_TRUE(Activate(&w));
    w.View().setFocus();
    w.View().selectAll();
    QApplication::clipboard()->clear();
    QTest::keyClick(&w.View(), Qt::Key_C, Qt::ControlModifier);
    // As a recording writes them: the interface set for recordings, the direction field.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "(1700000000.500000) vcan1 100#CC R\n"
                                                               "(1700000000.500000) vcan1 123#R2 R\n"
                                                               "(1700000000.500000) vcan1 200#AABB R\n"
                                                               "(1700000000.500000) vcan1 1ABCDEF0#01 R\n");

    // As shown, for a spreadsheet: the header, then the cells of each row.
    QTest::keyClick(&w.View(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith("ID\tLen\tB0\tB1\tB2\t")) << lines[0].toStdString();
    const QStringList row = lines[3].split('\t');
    ASSERT_EQ(row.size(), monitor::kColumns - monitor::kDatabaseColumns); // none loaded: theirs are hidden
    EXPECT_EQ(row[monitor::kColId], "200");
    EXPECT_EQ(row[monitor::kColByte0], "AA");
    EXPECT_EQ(row[monitor::kColByte0 + 1], "BB");
    EXPECT_EQ(row[monitor::kColByte0 + 2], "");
    EXPECT_EQ(row[monitor::kColCount], "1");
}

// What the user sees: the painted cell of a changed byte carries the
// highlight colour, the unchanged byte beside it does not.
TEST_F(MonitorWindowTest, AChangedByteIsPaintedHighlighted)
{
    monitor::MonitorWindow& w = OpenMonitor();
    dlg->m_serial.m_chunkReadAt = Clock::now();
    Feed("t1003112233\r");
    w.Tick(Clock::now());
    dlg->m_serial.m_chunkReadAt = Clock::now();
    Feed("t1003119933\r");
    w.Tick(dlg->m_serial.m_chunkReadAt); // the moment it came: the highlight at full strength
    QTableView& v = w.View();
    const QImage shot = v.viewport()->grab().toImage();
    auto cellColour = [&](int column) {
        const QRect cell = v.visualRect(w.Proxy().index(0, column));
        // A corner of the cell: the background, clear of the text.
        return shot.pixelColor(cell.topLeft() + QPoint(2, 2));
    };
    const QColor changed = cellColour(monitor::kColByte0 + 1);
    const QColor same = cellColour(monitor::kColByte0);
    EXPECT_GT(changed.red(), 200);
    EXPECT_GT(changed.green(), 120);
    EXPECT_LT(changed.blue(), 100) << "orange";
    EXPECT_GT(same.blue(), 200) << "the view's plain background";
}

// Every line of the four record kinds is counted once by kind as a frame
// (received: what the monitor and a recording get) or not a frame; and once
// by what the five-row table made of it: shown, hidden by the filter, hidden
// as the table is full, not counted (no length digit), not a frame (its
// identifier is not three hex digits), or of a kind the table never shows.
// Among them line noise that begins with a record letter, and remote records
// that carry the data digits of their length.
TEST_F(MonitorWindowTest, CountersAddUpPerKind)
{
    Open();
    dlg->m_filterLow = 0x100;
    dlg->m_filterHigh = 0x1FF;
    monitor::MonitorWindow& w = OpenMonitor();
    Feed("t1002AABB\rtH8f Z s8(?)\r\rt0501FF\rT1ABCDEF03112233BEEF\rz\rr1233\rt1018010203040506070812AB\r\a"
         "R000000000\rTq#9!\rt1020\rZ\rt12\rr30C5DB2ECD49FD\rt103x\rR1A718A6B3C57B59\rt1048DEADBEEF01020304\r"
         "r~x\rt7FF0\rt1051ee\rR1A718A6B2A870\rt1061cc0001\rt1002AABC\rt1009\r\a");
    const RxCounts c = dlg->Counts();
    const uint64_t frames[RxCounts::kKinds] = {9, 1, 2, 3};
    const uint64_t notFrames[RxCounts::kKinds] = {4, 1, 1, 0}; // t: "tH8f", "t12", "t103x", "t1009"
    for (int k = 0; k < RxCounts::kKinds; ++k) {
        EXPECT_EQ(c.received[k], frames[k]) << "kind " << k;
        EXPECT_EQ(c.notFrames[k], notFrames[k]) << "kind " << k;
    }
    EXPECT_EQ(c.tableShown, 6u);     // 100 three times (the last "t1009"), 101, 102, 104
    EXPECT_EQ(c.tableFiltered, 2u);  // 050, 7FF
    EXPECT_EQ(c.tableFull, 2u);      // 105, 106
    EXPECT_EQ(c.tableUncounted, 1u); // "t103x": a row for 103, but no length digit
    EXPECT_EQ(c.tableNotFrame, 2u);  // "tH8f", "t12"
    EXPECT_EQ(c.tableOtherKind, 8u);
    EXPECT_EQ(c.refused, 2u);
    EXPECT_EQ(c.received[RxCounts::kStd] + c.notFrames[RxCounts::kStd],
              c.tableShown + c.tableFiltered + c.tableFull + c.tableUncounted + c.tableNotFrame);
    EXPECT_EQ(c.Received() + c.NotFrames() - c.received[RxCounts::kStd] - c.notFrames[RxCounts::kStd],
              c.tableOtherKind);
    // The table agrees: its "x used" counts sum to what was shown.
    int used = 0;
    for (int r = 0; r < dlg->m_list.GetItemCount(); ++r)
        used += std::stoi("0" + Cell(r, 11));
    EXPECT_EQ(used, static_cast<int>(c.tableShown));

    w.Tick(Clock::now());
    const std::string status = w.DetailsText().toStdString();
    EXPECT_NE(status.find("Received 15 (t 9, T 1, r 2, R 3) | Not frames 6 (t 4, T 1, r 1, R 0)\n"), std::string::npos)
        << status;
    EXPECT_NE(status.find("shown 6, hidden by filter 2, hidden as full 2, not counted 1, not a frame 2, not shown "
                          "(only standard data frames) 8"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("Refused (BELL) 2"), std::string::npos) << status;
    // At a glance only what is read there (the rows, the rate, the load, the
    // errors while there are any); every counter one step away, in the pane
    // Details shows and in the status line's tooltip.
    const QString glance = w.StatusText();
    EXPECT_TRUE(glance.startsWith("Rows 13 of 13 | Frames/s ")) << glance.toStdString();
    EXPECT_TRUE(glance.endsWith(" | Errors: 6 not frames, 2 refused (BELL)")) << glance.toStdString();
    EXPECT_FALSE(glance.contains("Received")) << glance.toStdString();
    EXPECT_TRUE(w.Details().isHidden());
    w.DetailsAction().trigger();
    EXPECT_FALSE(w.Details().isHidden());
    EXPECT_EQ(w.Details().text(), w.DetailsText());
    QLabel* line = nullptr;
    for (QLabel* label : w.findChildren<QLabel*>())
        if (label->accessibleName() == "Counters")
            line = label;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), glance);
    EXPECT_TRUE(line->toolTip().startsWith(w.DetailsText())) << line->toolTip().toStdString();
    // The monitor has every frame counted as received, and no other.
    const MonitorModel& m = w.Model();
    EXPECT_EQ(m.FramesHeard(), c.Received());
    uint64_t sum = 0;
    for (int r = 0; r < m.rowCount(); ++r)
        sum += m.ShownEntry(r).count;
    EXPECT_EQ(sum, c.Received());
    // Remote frames whatever digits follow their length; four after a length
    // of 2 are its data, as this adapter was not asked for stamps.
    EXPECT_EQ(Shown(m, RowOf(m, "30C R"), monitor::kColLength), "R5");
    const int r2 = RowOf(m, "1A718A6B X R");
    ASSERT_GE(r2, 0);
    EXPECT_EQ(Shown(m, r2, monitor::kColCount), "2");
    EXPECT_EQ(Shown(m, r2, monitor::kColLength), "R2");
    EXPECT_EQ(Shown(m, r2, monitor::kColStamp), "");
}

// Line noise that begins with "t" gets no row in the five-row table: its
// identifier is not three hex digits.
TEST_F(MonitorWindowTest, ALineThatIsNotAFrameGetsNoRowInTheFiveRowTable)
{
    Open();
    Feed("tH8f Z s8(?)\rt12\rt 230\rt1G30\rt\rt7fG\r");
    EXPECT_EQ(dlg->m_list.GetItemCount(), 0);
    EXPECT_EQ(dlg->Counts().tableNotFrame, 6u);
    EXPECT_EQ(dlg->Counts().notFrames[RxCounts::kStd], 6u);
    // A record with three hex digits of identifier is decoded as ever, frame or not.
    Feed("t7fA9\rt1230\r");
    ASSERT_EQ(dlg->m_list.GetItemCount(), 2);
    EXPECT_EQ(Cell(0, 0), "7fA");
    EXPECT_EQ(Cell(1, 0), "123");
    EXPECT_EQ(dlg->Counts().tableNotFrame, 6u);
    EXPECT_EQ(dlg->Counts().notFrames[RxCounts::kStd], 7u);
    EXPECT_EQ(dlg->Counts().received[RxCounts::kStd], 1u);
}

// On a real pseudo-terminal: more identifiers than the table has rows, some
// outside its filter, 29-bit and remote frames. Each frame's counter bytes
// tell how many the adapter sent of it, so every row's count is checked
// exactly; and the counters add up.
TEST_F(MonitorWindowTest, CountersAndRowsAgainstTheSimulatedAdapter)
{
    sim::Options options;
    options.frames = sim::ManyIds(12, 8, 5); // 100..10B, 8 bytes each 5 ms
    sim::PeriodicFrame ext;
    ext.id = 0x18DAF110;
    ext.extended = true;
    ext.periodMs = 7;
    ext.pattern = sim::Pattern::Counter;
    sim::PeriodicFrame rtr;
    rtr.id = 0x7E0;
    rtr.remote = true;
    rtr.length = 2;
    rtr.periodMs = 11;
    sim::PeriodicFrame extRtr = rtr;
    extRtr.id = 0x1FFFFFFF;
    extRtr.extended = true;
    options.frames.push_back(ext);
    options.frames.push_back(rtr);
    options.frames.push_back(extRtr);
    sim::SimAdapter adapter(options);
    monitor::MonitorWindow& w = OpenMonitorOnAdapter(adapter);
    dlg->m_filterLow = 0x000;
    dlg->m_filterHigh = 0x107; // 108..10B are filtered out; 105..107 find the table full
    ASSERT_TRUE(PumpUntil([&] { return dlg->Counts().Received() >= 3000; }));
    dlg->CloseCanPort();
    testsupport::PumpFor(200ms); // what was on its way before the close
    w.Tick(Clock::now());

    const RxCounts c = dlg->Counts();
    EXPECT_EQ(c.received[RxCounts::kStd], c.tableShown + c.tableFiltered + c.tableFull + c.tableUncounted);
    EXPECT_EQ(c.Received() - c.received[RxCounts::kStd], c.tableOtherKind);
    EXPECT_GT(c.tableShown, 0u);
    EXPECT_GT(c.tableFiltered, 0u);
    EXPECT_GT(c.tableFull, 0u);
    EXPECT_EQ(c.tableUncounted, 0u);
    EXPECT_EQ(c.NotFrames(), 0u);
    EXPECT_GT(c.received[RxCounts::kExt], 0u);
    EXPECT_GT(c.received[RxCounts::kStdRemote], 0u);
    EXPECT_GT(c.received[RxCounts::kExtRemote], 0u);
    EXPECT_EQ(c.overflows, 0u);

    // The monitor opened before the channel: it heard every frame the counters did.
    const MonitorModel& m = w.Model();
    EXPECT_EQ(m.FramesHeard(), c.Received());
    ASSERT_EQ(m.rowCount(), 15);
    uint64_t sum = 0;
    for (int r = 0; r < m.rowCount(); ++r) {
        const monitor::Entry& e = m.ShownEntry(r);
        sum += e.count;
        if (!e.last.remote) {
            const uint64_t sent = (e.last.data[0] | (e.last.data[1] << 8)) + 1u;
            EXPECT_EQ(e.count, sent) << MonitorModel::IdText(e.last).toStdString();
        }
    }
    EXPECT_EQ(sum, c.Received());
}

// Frames sent from the send box: a row "123 Tx" apart from the "123" heard,
// a refused one on a row "123 Tx refused", and the status line counts them
// apart from the frames heard.
TEST_F(MonitorWindowTest, SentFramesShowAsRowsOfTheirOwnAndAreCountedApart)
{
    sim::SimAdapter adapter;
    std::atomic<bool> refuse{false};
    adapter.SetAnswerHook([&](const std::string& line) -> std::optional<std::string> {
        if (refuse && !line.empty() && line[0] == 't')
            return std::string("\a");
        return std::nullopt;
    });
    monitor::MonitorWindow& w = OpenMonitorOnAdapter(adapter);
    ASSERT_TRUE(adapter.ChannelOpen());
    adapter.SendRaw("t1231AA\r");
    const auto send = [&](const char* b0) {
        dlg->GetDlgItem(IDC_SEND_ID)->SetWindowText("123");
        dlg->GetDlgItem(IDC_SEND_DLC)->SetWindowText("1");
        dlg->GetDlgItem(IDC_SEND_B0)->SetWindowText(b0);
        dlg->OnCmdMsg(IDC_SEND);
    };
    send("BB");
    send("CC");
    ASSERT_TRUE(PumpUntil([&] { return dlg->Counts().transmitted == 2 && dlg->Counts().Received() == 1; }));
    refuse = true;
    send("DD");
    ASSERT_TRUE(PumpUntil([&] { return dlg->Counts().transmitRefused == 1; }));
    for (int k = 0; k < 3; ++k) // the status line is written every third tick
        w.Tick(Clock::now());

    EXPECT_EQ(ShownIds(w).size(), 3);
    const MonitorModel& m = w.Model();
    const struct {
        const char* id;
        const char* count;
        const char* b0;
    } wants[] = {{"123", "1", "AA"}, {"123 Tx", "2", "CC"}, {"123 Tx refused", "1", "DD"}};
    for (const auto& want : wants) {
        SCOPED_TRACE(want.id);
        const int r = RowOf(m, want.id);
        ASSERT_GE(r, 0);
        EXPECT_EQ(Shown(m, r, monitor::kColCount), want.count);
        EXPECT_EQ(Shown(m, r, monitor::kColByte0), want.b0);
    }
    const std::string status = w.DetailsText().toStdString();
    EXPECT_NE(status.find("Received 1 (t 1, T 0, r 0, R 0)"), std::string::npos) << status;
    EXPECT_NE(status.find("| Sent 2, refused 1 |"), std::string::npos) << status;
    // The five-row table shows only the frame heard.
    EXPECT_EQ(dlg->m_list.GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 11), "1");
}

// The status line names the frames of identifiers past the row cap.
TEST_F(MonitorWindowTest, FramesPastTheRowCapAreCountedInTheStatusLine)
{
    monitor::MonitorWindow& w = OpenMonitor();
    std::string records;
    for (uint32_t id = 0; id < static_cast<uint32_t>(monitor::kMaxRows) + 100; ++id) {
        char record[16];
        std::snprintf(record, sizeof record, "T%08X0\r", id);
        records += record;
    }
    Feed(records);
    w.Tick(Clock::now());
    EXPECT_EQ(w.Model().rowCount(), monitor::kMaxRows);
    const std::string status = w.DetailsText().toStdString();
    EXPECT_NE(status.find("Received 65,636 (t 0, T 65,636, r 0, R 0)"), std::string::npos) << status;
    EXPECT_NE(status.find("Rows 65,536 of 65,536 | Past the row cap (65,536) 100"), std::string::npos) << status;
    // Frames the monitor cannot show are lost to the eye: named at a glance.
    EXPECT_EQ(w.StatusText().toStdString(), "Rows 65,536 of 65,536 | Frames/s 0 | Bus load 0.0 % of 125 kbit/s | "
                                            "Past the row cap 100");
}

// An adapter whose stamps wrap at 65,536 ms, on a real pseudo-terminal: the
// frame every 100 ms keeps its period across the wrap.
TEST_F(MonitorWindowTest, StampsThatWrapAt16BitsFromTheSimulatedAdapter)
{
    sim::Options options;
    options.frames = {{0x123, 1, 100, true}};
    options.stampWrap = 65536;
    options.stampStartMs = 65536 - 600;
    sim::SimAdapter adapter(options);
    monitor::MonitorWindow& w = OpenMonitorOnAdapter(adapter);
    // Until the stamps have wrapped, and a few frames after.
    ASSERT_TRUE(PumpUntil([&] {
        w.Tick(Clock::now());
        const MonitorModel& m = w.Model();
        return m.rowCount() == 1 && m.ShownEntry(0).last.timeStamp < 60000 && m.ShownEntry(0).count >= 8;
    }));
    const monitor::Entry& e = w.Model().ShownEntry(0);
    EXPECT_EQ(w.Model().StampWrap(), 65536u);
    // The mean covers the wrap; any hitch of the machine is far from these bounds.
    EXPECT_GT(e.PeriodMs(), 10);
    EXPECT_LT(e.PeriodMs(), 1000);
    EXPECT_LT(e.lastIntervalMs, 1000);
}

// The counters start again from 0 when the user opens the channel again,
// after frames and a receive buffer that overflowed.
TEST_F(MonitorWindowTest, CountersStartAgainWhenTheUserOpensTheChannel)
{
    sim::SimAdapter adapter;
    monitor::MonitorWindow& w = OpenMonitorOnAdapter(adapter);
    ASSERT_TRUE(adapter.ChannelOpen());
    std::string frames;
    for (int k = 0; k < 10; ++k)
        frames += "t1230\r";
    adapter.SendRaw(frames + "r7E02\rT123456781AA\rt12\r");
    ASSERT_TRUE(PumpUntil([&] { return dlg->Counts().Received() == 12; }));
    adapter.SendRaw(std::string(250, 'x')); // no end of line: more than the receive buffer holds
    adapter.SendRaw("\r");
    ASSERT_TRUE(PumpUntil([&] { return dlg->Counts().overflows >= 1; }));
    w.Tick(Clock::now());
    EXPECT_NE(w.DetailsText().toStdString().find("Received 12 (t 10, T 1, r 1, R 0) | Not frames 1"), std::string::npos)
        << w.DetailsText().toStdString();

    dlg->OnCmdMsg(IDC_OPEN_CAN); // pressed again: the channel opens anew
    const RxCounts c = dlg->Counts();
    EXPECT_EQ(c.Received(), 0u);
    EXPECT_EQ(c.NotFrames(), 0u);
    EXPECT_EQ(c.tableShown + c.tableFiltered + c.tableFull + c.tableUncounted + c.tableNotFrame + c.tableOtherKind, 0u);
    EXPECT_EQ(c.overflows, 0u);
    adapter.SendRaw("t1230\rt4561AA\r");
    ASSERT_TRUE(PumpUntil([&] { return dlg->Counts().Received() == 2; }));
    for (int k = 0; k < 3; ++k) // the status line is written every third tick
        w.Tick(Clock::now());
    const std::string status = w.DetailsText().toStdString();
    EXPECT_NE(status.find("Received 2 (t 2, T 0, r 0, R 0) | Not frames 0"), std::string::npos) << status;
    EXPECT_NE(status.find("Overflows 0"), std::string::npos) << status;
    EXPECT_FALSE(w.StatusText().contains("Errors")) << w.StatusText().toStdString(); // none since the opening
}

TEST_F(MonitorWindowTest, RememberedAcrossARestart)
{
    {
        monitor::MonitorWindow& w = OpenMonitor();
        w.resize(700, 333);
        w.View().setColumnWidth(monitor::kColText, 97);
        w.View().sortByColumn(monitor::kColCount, Qt::DescendingOrder);
    }
    dlg.reset(); // the program ends with the monitor open
    Open();
    ASSERT_TRUE(dlg->Monitor().IsOpen()) << "open again at start";
    monitor::MonitorWindow& w = *dlg->Monitor().Window();
    EXPECT_EQ(w.size(), QSize(700, 333));
    EXPECT_EQ(w.View().columnWidth(monitor::kColText), 97);
    EXPECT_EQ(w.View().horizontalHeader()->sortIndicatorSection(), monitor::kColCount);
    EXPECT_EQ(w.View().horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    dlg->OnCmdMsg(ID_VIEW_MONITOR); // closed before the end
    EXPECT_FALSE(dlg->Monitor().IsOpen());
    dlg.reset();
    Open();
    EXPECT_FALSE(dlg->Monitor().IsOpen());
}

// The status line's frames a second and bus load over the last second; a load
// past 100 % says what it most likely means; listen-only is shown while it is.
TEST_F(MonitorWindowTest, StatusLineGivesFramesASecondTheLoadAndListenOnly)
{
    struct Case {
        int32_t speed; // 0: 10 kbit/s, 4: 125 kbit/s
        bool overloaded;
    };
    monitor::MonitorWindow& w = OpenMonitor();
    // Times of our own, an hour ahead of the window's own ticks.
    Clock::time_point t0 = Clock::now() + std::chrono::hours(1);
    for (const Case c : {Case{4, false}, Case{0, true}}) {
        SCOPED_TRACE(c.speed);
        dlg->m_canSpeed = c.speed;
        t0 += std::chrono::seconds(10);
        for (int k = 0; k < monitor::kStatusEvery; ++k) // the status line is sampled every third tick
            w.Tick(t0);
        std::string frames;
        for (int k = 0; k < 300; ++k)
            frames += "t1230\r";
        Feed(frames);
        for (int k = 0; k < monitor::kStatusEvery; ++k)
            w.Tick(t0 + std::chrono::seconds(1));
        const std::string status = w.StatusText().toStdString();
        EXPECT_NE(status.find("| Frames/s 300 |"), std::string::npos) << status;
        // 300 frames of length 0 are about 14,000 bits on the bus (with stuffing).
        EXPECT_NE(status.find(c.overloaded ? "% of 10 kbit/s" : "% of 125 kbit/s"), std::string::npos) << status;
        EXPECT_EQ(status.find("the bit rate chosen is probably not the bus's") != std::string::npos, c.overloaded)
            << status;
        EXPECT_EQ(status.find("Listen only"), std::string::npos) << status;
    }
}

TEST_F(MonitorWindowTest, StatusLineSaysListenOnlyWhileTheChannelIsOpenSo)
{
    sim::SimAdapter adapter;
    ASSERT_TRUE(adapter.Start());
    adapter.RegisterPort(kPort);
    Open();
    dlg->m_portNum = kPort;
    dlg->m_listenOnly = 1;
    monitor::MonitorWindow& w = OpenMonitor();
    EXPECT_EQ(w.StatusText().toStdString().find("Listen only"), std::string::npos);
    dlg->OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_TRUE(adapter.ChannelOpen());
    EXPECT_TRUE(adapter.ListenOnly());
    EXPECT_NE(w.StatusText().toStdString().find("| Listen only"), std::string::npos) << w.StatusText().toStdString();
    dlg->OnCmdMsg(ID_CLOSE_CANPORT);
    EXPECT_EQ(w.StatusText().toStdString().find("Listen only"), std::string::npos) << w.StatusText().toStdString();
}
