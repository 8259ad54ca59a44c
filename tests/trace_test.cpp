// The trace: its ring, its search, its model and window as painted on the
// offscreen platform, fed directly and from the simulated adapter on a real
// pseudo-terminal.
#include "platform/profile.h"
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"
#include "trace/trace.h"
#include "trace/tracemodel.h"
#include "trace/tracering.h"
#include "trace/tracesearch.h"
#include "trace/tracewindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using frame::CanFrame;
using testsupport::PumpUntil;
using trace::TraceModel;
using trace::TraceRing;

namespace {

constexpr int kPort = 46; // the simulated adapter's

// A frame from its record line, heard `ms` milliseconds after an arbitrary start.
CanFrame F(const std::string& line, int64_t ms = 0)
{
    CanFrame f;
    EXPECT_EQ(frame::ParseFrame(line, f), frame::FrameError::None) << line;
    f.hostTime = std::chrono::steady_clock::time_point(1000s + std::chrono::milliseconds(ms));
    f.hostWallTime = std::chrono::system_clock::time_point(1700000000s + std::chrono::milliseconds(ms));
    return f;
}

// Frame n of a numbered run: identifier 100 + n % 16, its number in the first four data bytes.
CanFrame Numbered(uint32_t n)
{
    CanFrame f;
    f.id = 0x100 + n % 16;
    f.length = 4;
    for (int k = 0; k < 4; ++k)
        f.data[static_cast<std::size_t>(k)] = static_cast<uint8_t>(n >> (8 * k));
    f.hostTime = std::chrono::steady_clock::time_point(std::chrono::microseconds(n));
    return f;
}

uint32_t NumberOf(const trace::TraceEntry& e)
{
    return e.data[0] | e.data[1] << 8 | e.data[2] << 16 | static_cast<uint32_t>(e.data[3]) << 24;
}

std::string Shown(const TraceModel& m, int row, int column)
{
    return m.data(m.index(row, column), Qt::DisplayRole).toString().toStdString();
}

} // namespace

TEST(TraceRing, CompactEntriesAMillionIn32MB)
{
    EXPECT_EQ(sizeof(trace::TraceEntry), 32u);
    EXPECT_EQ(TraceRing::BytesFor(trace::kDefaultCapacity), 32'000'000u);
    TraceRing ring;
    EXPECT_EQ(ring.Capacity(), trace::kDefaultCapacity);
}

TEST(TraceRing, KeepsTheNewestInOrderAcrossTheWrap)
{
    TraceRing ring(1000);
    for (uint32_t n = 0; n < 2500; ++n)
        ring.Push(Numbered(n));
    EXPECT_EQ(ring.Total(), 2500u);
    EXPECT_EQ(ring.Size(), 1000u);
    EXPECT_EQ(ring.First(), 1500u);
    for (uint64_t s = ring.First(); s < ring.Total(); ++s)
        ASSERT_EQ(NumberOf(ring.At(s)), s);
    // Relative times count from the very first frame, gone or not.
    EXPECT_EQ(ring.StartNs(), 0);
    ring.Clear();
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_EQ(ring.Total(), 0u);
}

// A ring of several storage blocks, the last one partial: the newest frames in
// order across block edges and the wrap, and a frame held never moves while the
// ring grows (growing copies nothing, so it cannot stall the UI thread).
TEST(TraceRing, ManyBlocksKeepTheNewestInOrderAndNeverMoveWhatTheyHold)
{
    const std::size_t capacity = 2 * TraceRing::kBlockEntries + 100;
    TraceRing ring(capacity);
    ring.Push(Numbered(0));
    const trace::TraceEntry* first = &ring.At(0);
    for (uint32_t n = 1; n < capacity; ++n)
        ring.Push(Numbered(n));
    EXPECT_EQ(&ring.At(0), first);
    EXPECT_EQ(NumberOf(ring.At(0)), 0u);
    EXPECT_EQ(ring.Size(), capacity);
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t total = static_cast<uint32_t>(3 * capacity + 7);
        for (uint32_t n = static_cast<uint32_t>(ring.Total()); n < total; ++n)
            ring.Push(Numbered(n));
        EXPECT_EQ(ring.Size(), capacity);
        EXPECT_EQ(ring.First(), total - capacity);
        for (uint64_t s = ring.First(); s < ring.Total(); ++s)
            ASSERT_EQ(NumberOf(ring.At(s)), s) << "pass " << pass;
        ring.Clear();
        EXPECT_EQ(ring.Size(), 0u);
    }
}

TEST(TraceRing, AFrameComesBackWithEveryField)
{
    CanFrame tx = F("t7FF2ABCD\r", 5);
    tx.direction = frame::Direction::Tx;
    tx.refused = true;
    CanFrame log = F("R1FFFFFFF4BEEF\r", 7);
    log.source = frame::Source::Log;
    const CanFrame frames[] = {F("t1232AB01\r"),     F("T1ABCDEF081122334455667788\r", 3), F("r1233\r"), tx, log,
                               F("t1231ff12ab\r", 9)};
    TraceRing ring(1000);
    for (const CanFrame& f : frames)
        ring.Push(f);
    for (std::size_t k = 0; k < std::size(frames); ++k) {
        const CanFrame back = ring.FrameAt(k);
        const CanFrame& f = frames[k];
        SCOPED_TRACE(frame::EncodeFrame(f));
        EXPECT_EQ(back.id, f.id);
        EXPECT_EQ(back.extended, f.extended);
        EXPECT_EQ(back.remote, f.remote);
        EXPECT_EQ(back.length, f.length);
        EXPECT_EQ(back.data, f.data);
        EXPECT_EQ(back.hasTimeStamp, f.hasTimeStamp);
        EXPECT_EQ(back.timeStamp, f.timeStamp);
        EXPECT_EQ(back.hostTime, f.hostTime);
        EXPECT_EQ(back.hostWallTime, f.hostWallTime);
        EXPECT_EQ(back.direction, f.direction);
        EXPECT_EQ(back.refused, f.refused);
        EXPECT_EQ(back.source, f.source);
    }
}

TEST(TraceSearch, IdentifiersAndDataPatternsWithWildcards)
{
    TraceRing ring(1000);
    const char* const lines[] = {"t1234123456AB\r", "t7DF3AA1234\r", "T18DAF110312FF34\r",
                                 "t1232FF34\r",     "r1234\r",       "t0000\r"};
    for (const char* line : lines)
        ring.Push(F(line));
    struct Case {
        const char* query;
        std::vector<uint64_t> matches; // frame numbers
    };
    const Case cases[] = {
        {"123", {0, 3, 4}},      {"7df", {1}}, {"18DAF110", {2}}, {"0", {5}},
        {"12 ?? 34", {2}},       // 12 FF 34; 12 34 has no byte between
        {"12 34", {0, 1}},       // anywhere in the data
        {"?? 34", {0, 1, 2, 3}}, // a byte then 34
        {"FF ", {2, 3}},         // one byte, as a pattern
        {"?? ?? ?? ?? ??", {}},  // longer than any data here
        {"34 56 ab", {0}},       // case does not matter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto q = trace::TraceQuery::Parse(c.query);
        ASSERT_TRUE(q);
        std::vector<uint64_t> got;
        for (uint64_t s = 0; s < ring.Total(); ++s)
            if (q->Matches(ring.At(s)))
                got.push_back(s);
        EXPECT_EQ(got, c.matches);
    }
    for (const char* bad : {"", "  ", "12 3", "G1", "123456789", "3FFFFFFF", "12 ?? 3x", "1 2 3 4 5 6 7 8 9"})
        EXPECT_FALSE(trace::TraceQuery::Parse(bad)) << bad;
}

TEST(TraceSearch, NextAndPreviousWrapAround)
{
    TraceRing ring(1000);
    for (uint32_t n = 0; n < 1300; ++n) // the ring holds 300..1299
        ring.Push(Numbered(n));
    const auto q = trace::TraceQuery::Parse("105"); // every 16th: 309, 325, ..., 1285
    ASSERT_TRUE(q);
    EXPECT_EQ(trace::FindFrame(ring, *q, 309, true), 325u);
    EXPECT_EQ(trace::FindFrame(ring, *q, 325, false), 309u);
    EXPECT_EQ(trace::FindFrame(ring, *q, 1285, true), 309u) << "past the newest, on from the oldest";
    EXPECT_EQ(trace::FindFrame(ring, *q, 309, false), 1285u) << "before the oldest, on from the newest";
    EXPECT_EQ(trace::FindFrame(ring, *q, 5, true), 309u) << "from no frame held: the first";
    EXPECT_EQ(trace::FindFrame(ring, *q, 5, false), 1285u) << "backwards from none: the last";
    const auto none = trace::TraceQuery::Parse("200");
    EXPECT_FALSE(trace::FindFrame(ring, *none, 309, true));
}

TEST(TraceModel, RowsComeAtRefreshAndGoWhenTheRingWraps)
{
    TraceRing ring(1000);
    TraceModel m(ring);
    for (uint32_t n = 0; n < 600; ++n)
        ring.Push(Numbered(n));
    EXPECT_EQ(m.rowCount(), 0) << "nothing until the refresh";
    m.Refresh();
    ASSERT_EQ(m.rowCount(), 600);
    EXPECT_EQ(Shown(m, 0, trace::kColData), "00 00 00 00");
    EXPECT_EQ(Shown(m, 599, trace::kColData), "57 02 00 00");
    EXPECT_EQ(Shown(m, 599, trace::kColId), "107");

    for (uint32_t n = 600; n < 1500; ++n)
        ring.Push(Numbered(n));
    std::vector<std::pair<int, int>> removed, inserted;
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) {
        removed.push_back({a, b});
    });
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) {
        inserted.push_back({a, b});
    });
    QObject::connect(&m, &QAbstractItemModel::modelReset,
                     [] { ADD_FAILURE() << "no reset: a reset loses the view's place"; });
    m.Refresh();
    // The 500 rows of the frames let go show the next 500; only the rest are new rows.
    EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{}));
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{600, 999}}));
    ASSERT_EQ(m.rowCount(), 1000);
    EXPECT_EQ(m.SeqOf(0), 500u);
    EXPECT_EQ(NumberOf(ring.At(m.SeqOf(0))), 500u);
    EXPECT_EQ(Shown(m, 0, trace::kColData), "F4 01 00 00");
    EXPECT_EQ(Shown(m, 999, trace::kColData), "DB 05 00 00");

    // Paused (drop only): the newest are not appended, but what the ring let go goes.
    for (uint32_t n = 1500; n < 1700; ++n)
        ring.Push(Numbered(n));
    m.Refresh(true);
    EXPECT_EQ(m.rowCount(), 800);
    EXPECT_EQ(m.SeqOf(0), 700u);
    // Frames that came and went between refreshes were never rows.
    for (uint32_t n = 1700; n < 5000; ++n)
        ring.Push(Numbered(n));
    m.Refresh();
    EXPECT_EQ(m.rowCount(), 1000);
    EXPECT_EQ(m.SeqOf(0), 4000u);
}

// Filtered, the rows are the matching frames only, found as frames come (one
// look at each), dropped as the ring lets them go; the ring keeps them all.
TEST(TraceModel, AFilterShowsOnlyTheMatchingFramesAndFollowsTheRing)
{
    TraceRing ring(1000);
    TraceModel m(ring);
    for (uint32_t n = 0; n < 600; ++n)
        ring.Push(Numbered(n)); // identifiers 100 to 10F in turn
    m.Refresh();
    ASSERT_EQ(m.rowCount(), 600);
    m.SetFilter(*frame::IdFilter::Parse("100-103 !102"));
    EXPECT_TRUE(m.Filtering());
    const auto matching = [&](uint64_t from, uint64_t to) {
        std::vector<uint64_t> seqs;
        for (uint64_t s = from; s < to; ++s)
            if (s % 16 == 0 || s % 16 == 1 || s % 16 == 3)
                seqs.push_back(s);
        return seqs;
    };
    const auto rows = [&] {
        std::vector<uint64_t> seqs;
        for (int r = 0; r < m.rowCount(); ++r) {
            seqs.push_back(m.SeqOf(r));
            EXPECT_EQ(m.RowOf(m.SeqOf(r)), r);
        }
        return seqs;
    };
    EXPECT_EQ(rows(), matching(0, 600));
    EXPECT_EQ(Shown(m, 2, trace::kColId), "103");
    EXPECT_EQ(m.RowAtOrAfter(0), 0);
    EXPECT_EQ(m.RowAtOrAfter(2), 2) << "102 hidden: the row of frame 3";
    EXPECT_EQ(m.RowAtOrAfter(600), m.rowCount());
    EXPECT_EQ(m.RowOf(2), -1) << "frame 2 is 102: hidden";
    EXPECT_EQ(m.SeqOf(m.rowCount()), UINT64_MAX);

    std::vector<std::pair<int, int>> removed, inserted;
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) {
        removed.push_back({a, b});
    });
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) {
        inserted.push_back({a, b});
    });
    int resets = 0;
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // 900 more: the ring lets the first 500 go; only the matching new ones are rows.
    for (uint32_t n = 600; n < 1500; ++n)
        ring.Push(Numbered(n));
    m.Refresh();
    // The rows of the matches let go show the next ones; only the rest are new rows.
    const std::size_t before = matching(0, 600).size();
    const std::size_t gone = matching(0, 500).size();
    EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{}));
    EXPECT_EQ(inserted,
              (std::vector<std::pair<int, int>>{
                  {static_cast<int>(before), static_cast<int>(before - gone + matching(600, 1500).size()) - 1}}));
    EXPECT_EQ(rows(), matching(500, 1500));
    // Nothing new, nothing done.
    m.Refresh();
    EXPECT_EQ(inserted.size(), 1u);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(resets, 0);

    // Paused (drop only): nothing appended, the dropped go.
    for (uint32_t n = 1500; n < 1700; ++n)
        ring.Push(Numbered(n));
    m.Refresh(true);
    EXPECT_EQ(rows(), matching(700, 1500));
    // A new filter while paused looks again at the frames looked at, not at the new ones.
    m.SetFilter(*frame::IdFilter::Parse("10F"));
    std::vector<uint64_t> want;
    for (uint64_t s = 700; s < 1500; ++s)
        if (s % 16 == 15)
            want.push_back(s);
    EXPECT_EQ(rows(), want);
    // No filter: every frame looked at, then the rest at the next refresh.
    m.SetFilter(frame::IdFilter());
    EXPECT_FALSE(m.Filtering());
    EXPECT_EQ(m.rowCount(), 800);
    EXPECT_EQ(m.SeqOf(0), 700u);
    m.Refresh();
    EXPECT_EQ(m.rowCount(), 1000);
    EXPECT_EQ(m.SeqOf(999), 1699u);

    // Cleared ring, filtered: rows start again with the frames that come.
    m.SetFilter(*frame::IdFilter::Parse("!100"));
    ring.Clear();
    m.Refresh();
    EXPECT_EQ(m.rowCount(), 0);
    for (uint32_t n = 0; n < 32; ++n)
        ring.Push(Numbered(n));
    m.Refresh();
    EXPECT_EQ(m.rowCount(), 30);
    EXPECT_EQ(m.SeqOf(0), 1u);
}

// A full ring lets go as many frames as come: the rows stay and move on to
// newer frames, and the selection, the current row and any index held stay on
// their frames, filtered or not; a selection of frames let go is dropped.
TEST(TraceModel, AFullRingMovesItsRowsOnAndWhatTheViewHoldsStaysOnItsFrames)
{
    TraceRing ring(1000);
    TraceModel m(ring);
    QItemSelectionModel selection(&m);
    const auto rowsAreTheRing = [&](auto matches) {
        std::vector<uint64_t> want, got;
        for (uint64_t s = ring.First(); s < ring.Total(); ++s)
            if (matches(s))
                want.push_back(s);
        for (int r = 0; r < m.rowCount(); ++r) {
            got.push_back(m.SeqOf(r));
            // What the row shows is its frame's.
            EXPECT_EQ(Shown(m, r, trace::kColData).substr(0, 5),
                      QStringLiteral("%1 %2")
                          .arg(m.SeqOf(r) & 0xFF, 2, 16, QLatin1Char('0'))
                          .arg(m.SeqOf(r) >> 8 & 0xFF, 2, 16, QLatin1Char('0'))
                          .toUpper()
                          .toStdString())
                << "row " << r;
        }
        EXPECT_EQ(got, want);
    };
    const auto selectedSeqs = [&] {
        std::vector<uint64_t> seqs;
        for (const QModelIndex& i : selection.selectedRows())
            seqs.push_back(m.SeqOf(i.row()));
        std::sort(seqs.begin(), seqs.end());
        return seqs;
    };
    const auto all = [](uint64_t) { return true; };
    int removals = 0;
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [&] { ++removals; });

    for (uint32_t n = 0; n < 1000; ++n)
        ring.Push(Numbered(n));
    m.Refresh();
    selection.select(QItemSelection(m.index(400, 0), m.index(409, trace::kColumns - 1)), QItemSelectionModel::Select);
    selection.setCurrentIndex(m.index(405, trace::kColId), QItemSelectionModel::NoUpdate);
    const QPersistentModelIndex held = m.index(700, trace::kColData);
    for (uint32_t n = 1000; n < 1250; ++n)
        ring.Push(Numbered(n));
    m.Refresh();
    EXPECT_EQ(removals, 0);
    ASSERT_EQ(m.rowCount(), 1000);
    rowsAreTheRing(all);
    std::vector<uint64_t> want;
    for (uint64_t s = 400; s < 410; ++s)
        want.push_back(s);
    EXPECT_EQ(selectedSeqs(), want);
    EXPECT_EQ(m.SeqOf(selection.currentIndex().row()), 405u);
    EXPECT_EQ(selection.currentIndex().column(), trace::kColId);
    EXPECT_EQ(m.SeqOf(held.row()), 700u);
    EXPECT_EQ(held.column(), trace::kColData);

    // Paused: nothing comes, the rows of frames let go are removed.
    for (uint32_t n = 1250; n < 1300; ++n)
        ring.Push(Numbered(n));
    m.Refresh(true);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(m.rowCount(), 950);
    EXPECT_EQ(m.SeqOf(0), 300u);
    EXPECT_EQ(selectedSeqs(), want);
    m.Refresh();
    rowsAreTheRing(all);
    EXPECT_EQ(selectedSeqs(), want);

    // The selected frames are let go: the selection goes with them, never onto other frames.
    for (uint32_t n = 1300; n < 1405; ++n)
        ring.Push(Numbered(n));
    m.Refresh();
    rowsAreTheRing(all);
    EXPECT_EQ(selectedSeqs(), (std::vector<uint64_t>{405, 406, 407, 408, 409}));
    EXPECT_EQ(m.SeqOf(selection.currentIndex().row()), 405u);
    for (uint32_t n = 1405; n < 1500; ++n)
        ring.Push(Numbered(n));
    m.Refresh();
    rowsAreTheRing(all);
    EXPECT_EQ(selectedSeqs(), std::vector<uint64_t>{});
    EXPECT_TRUE(!selection.currentIndex().isValid() || m.SeqOf(selection.currentIndex().row()) >= 500u);
    EXPECT_EQ(m.SeqOf(held.row()), 700u);

    // Filtered: as many or fewer or more matches come than go, in turn.
    const auto shown = [](uint64_t s) { return s % 16 == 0 || s % 16 == 1 || s % 16 == 3; };
    m.SetFilter(*frame::IdFilter::Parse("100-103 !102"));
    rowsAreTheRing(shown);
    const int row = m.RowOf(1201);
    ASSERT_GE(row, 0);
    selection.setCurrentIndex(m.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const int removalsBefore = removals;
    uint32_t n = 1500;
    for (const int count : {160, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 13, 3, 160, 7})
        for (int k = 0; k < count; ++k, ++n) {
            ring.Push(Numbered(n));
            if (k + 1 == count) {
                m.Refresh();
                rowsAreTheRing(shown);
                EXPECT_EQ(selectedSeqs(), std::vector<uint64_t>{1201}) << "after " << n;
                EXPECT_EQ(m.SeqOf(selection.currentIndex().row()), 1201u);
            }
        }
    EXPECT_GT(removals, removalsBefore) << "fewer matches came than went at least once";
}

TEST(TraceModel, TimeModes)
{
    TraceRing ring(1000);
    ring.Push(F("t1230\r", 0));
    ring.Push(F("t4560\r", 250));
    ring.Push(F("t1230\r", 1500));
    ring.Push(F("T000001230\r", 1600)); // another identifier than 123: 29-bit
    ring.Push(F("t1230\r", 1601));
    TraceModel m(ring);
    m.Refresh();
    const QString local = QDateTime::fromMSecsSinceEpoch(1700000000000).toString("HH:mm:ss");
    struct Case {
        trace::TimeMode mode;
        int row;
        QString text;
    };
    const Case cases[] = {
        {trace::TimeMode::Absolute, 0, local + ".000000"},
        {trace::TimeMode::Absolute, 2, QDateTime::fromMSecsSinceEpoch(1700000001500).toString("HH:mm:ss.zzz") + "000"},
        {trace::TimeMode::Relative, 0, "0.000000"},
        {trace::TimeMode::Relative, 1, "0.250000"},
        {trace::TimeMode::Relative, 4, "1.601000"},
        {trace::TimeMode::Delta, 0, ""},         // no earlier 123
        {trace::TimeMode::Delta, 1, ""},         // no earlier 456
        {trace::TimeMode::Delta, 2, "1.500000"}, // to frame 0, past 456
        {trace::TimeMode::Delta, 3, ""},         // 29-bit 123 is not 123
        {trace::TimeMode::Delta, 4, "0.101000"}, // to frame 2, past the 29-bit one
    };
    for (const Case& c : cases) {
        m.SetTimeMode(c.mode);
        EXPECT_EQ(Shown(m, c.row, trace::kColTime), c.text.toStdString())
            << static_cast<int>(c.mode) << " row " << c.row;
    }
}

TEST(TraceModel, Columns)
{
    TraceRing ring(1000);
    CanFrame tx = F("t7FF3414243\r");
    tx.direction = frame::Direction::Tx;
    CanFrame refused = tx;
    refused.refused = true;
    for (const CanFrame& f : {F("t12320A7F\r"), F("T1ABCDEF00\r"), F("r1233\r"), F("R000000054\r"), tx, refused})
        ring.Push(f);
    TraceModel m(ring);
    m.Refresh();
    const char* const want[][6] = {
        {"Rx", "123", "Std", "2", "0A 7F", ".."},     {"Rx", "1ABCDEF0", "Ext", "0", "", ""},
        {"Rx", "123", "Std RTR", "3", "", ""},        {"Rx", "00000005", "Ext RTR", "4", "", ""},
        {"Tx", "7FF", "Std", "3", "41 42 43", "ABC"}, {"Tx refused", "7FF", "Std", "3", "41 42 43", "ABC"},
    };
    for (int r = 0; r < 6; ++r)
        for (int c = trace::kColDir; c <= trace::kColAscii; ++c)
            EXPECT_EQ(Shown(m, r, c), want[r][c - 1]) << "row " << r << " column " << c;
}

class TraceWindowTest : public WindowTest {
protected:
    trace::TraceWindow& OpenTrace()
    {
        if (!dlg)
            Open();
        dlg->OnCmdMsg(ID_VIEW_TRACE);
        trace::TraceWindow* w = dlg->Trace().Window();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(dlg->Trace().IsOpen());
        return *w;
    }

    static bool Activate(QWidget* w)
    {
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    }

    // The frame number in the top row the view shows.
    static uint64_t TopSeq(trace::TraceWindow& w)
    {
        const QModelIndex top = w.View().indexAt(QPoint(2, 2));
        EXPECT_TRUE(top.isValid());
        return w.Model().SeqOf(top.row());
    }
};

TEST_F(TraceWindowTest, OpensFromTheViewMenuAndCollectsWhetherShownOrNot)
{
    Open();
    Feed("t1000\rt2001AA\r");
    QAction* item = nullptr;
    for (QAction* a : dlg->GetSafeHwnd()->findChild<QMenuBar*>()->findChildren<QAction*>())
        if (testsupport::MenuText(a) == "Trace")
            item = a;
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(Activate(dlg->GetSafeHwnd()));
    QTest::keyClick(dlg->GetSafeHwnd(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(dlg->Trace().IsOpen());
    EXPECT_TRUE(item->isChecked());
    trace::TraceWindow& w = *dlg->Trace().Window();
    w.Tick();
    ASSERT_EQ(w.Model().rowCount(), 2) << "frames from before the window was opened";
    EXPECT_EQ(Shown(w.Model(), 1, trace::kColData), "AA");
    EXPECT_TRUE(w.StatusText().contains("2 frames of 1,000,000 (32 MB)")) << w.StatusText().toStdString();
    ASSERT_TRUE(Activate(&w));
    // Esc in the Find field clears it; the window stays.
    w.Find().setFocus();
    QTest::keyClicks(&w.Find(), "7DF");
    QTest::keyClick(&w.Find(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->Trace().IsOpen());
    EXPECT_EQ(w.Find().text(), "");
    QTest::keyClick(&w.View(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->Trace().IsOpen());
    EXPECT_FALSE(item->isChecked());
    Feed("t3000\r");
    EXPECT_EQ(dlg->Trace().Ring().Total(), 3u) << "closed, it still collects";
}

TEST_F(TraceWindowTest, FollowsTheNewestUntilScrolledBackThenStaysOnItsFrameAsOldOnesGo)
{
    platform::WriteProfileInt("Trace", "Frames", 1000);
    trace::TraceWindow& w = OpenTrace();
    TraceRing& ring = dlg->Trace().Ring();
    ASSERT_EQ(ring.Capacity(), 1000u);
    for (uint32_t n = 0; n < 500; ++n)
        ring.Push(Numbered(n));
    w.Tick();
    QApplication::processEvents();
    EXPECT_TRUE(w.Following());
    const QModelIndex bottom = w.View().indexAt(QPoint(2, w.View().viewport()->height() - 3));
    ASSERT_TRUE(bottom.isValid());
    EXPECT_EQ(w.Model().SeqOf(bottom.row()), 499u) << "the newest in view";

    // The user scrolls back: the view stays on its frames while more come and the ring wraps.
    w.View().verticalScrollBar()->setValue(300);
    EXPECT_FALSE(w.Following());
    const uint64_t top = TopSeq(w);
    EXPECT_EQ(top, 300u);
    for (uint32_t n = 500; n < 1200; ++n) // 200 of the oldest go
        ring.Push(Numbered(n));
    w.Tick();
    QApplication::processEvents();
    EXPECT_EQ(w.Model().SeqOf(0), 200u);
    EXPECT_EQ(TopSeq(w), 300u) << "the same frame at the top";
    EXPECT_FALSE(w.Following());
    EXPECT_TRUE(w.StatusText().contains("scrolled back")) << w.StatusText().toStdString();

    // Back at the bottom, it follows again.
    w.View().scrollToBottom();
    EXPECT_TRUE(w.Following());
    for (uint32_t n = 1200; n < 1300; ++n)
        ring.Push(Numbered(n));
    w.Tick();
    QApplication::processEvents();
    const QModelIndex last = w.View().indexAt(QPoint(2, w.View().viewport()->height() - 3));
    ASSERT_TRUE(last.isValid());
    EXPECT_EQ(w.Model().SeqOf(last.row()), 1299u);

    // Paused, nothing new is appended.
    w.PauseAction().trigger();
    for (uint32_t n = 1300; n < 1310; ++n)
        ring.Push(Numbered(n));
    w.Tick();
    EXPECT_EQ(w.Model().SeqOf(w.Model().rowCount() - 1), 1299u);
    EXPECT_TRUE(w.StatusText().contains("paused"));
    w.PauseAction().trigger();
    EXPECT_EQ(w.Model().SeqOf(w.Model().rowCount() - 1), 1309u);
}

// With the ring full the rows move on to newer frames: scrolled back, the
// frame at the top and the one selected stay where the user sees them,
// filtered or not; following, the newest is at the bottom.
TEST_F(TraceWindowTest, AFullRingKeepsTheFramesTheUserLooksAtInPlace)
{
    platform::WriteProfileInt("Trace", "Frames", 1000);
    trace::TraceWindow& w = OpenTrace();
    TraceRing& ring = dlg->Trace().Ring();
    uint32_t n = 0;
    const auto push = [&](uint32_t count) {
        for (const uint32_t end = n + count; n < end; ++n)
            ring.Push(Numbered(n));
        w.Tick();
        QApplication::processEvents();
    };
    const auto selected = [&] {
        const QModelIndexList rows = w.View().selectionModel()->selectedRows();
        return rows.size() == 1 ? w.Model().SeqOf(rows[0].row()) : UINT64_MAX;
    };
    push(1500);
    ASSERT_EQ(w.Model().rowCount(), 1000);
    // The view puts its current row on the first when it takes the focus:
    // that frame goes as any other, and the rows still only move on.
    int removals = 0;
    QObject::connect(&w.Model(), &QAbstractItemModel::rowsRemoved, [&] { ++removals; });
    w.View().selectionModel()->setCurrentIndex(w.Model().index(0, 0), QItemSelectionModel::NoUpdate);
    push(48);
    push(48);
    EXPECT_EQ(removals, 0);
    EXPECT_FALSE(w.View().currentIndex().isValid());
    for (const char* filter : {"", "100-107"}) {
        w.Filter().setText(QString::fromLatin1(filter));
        const int rows = w.Model().rowCount();
        w.View().verticalScrollBar()->setValue(rows / 2);
        ASSERT_FALSE(w.Following());
        const uint64_t top = TopSeq(w);
        const int row = w.Model().RowOf(top) + 2;
        const uint64_t seq = w.Model().SeqOf(row);
        w.View().selectionModel()->setCurrentIndex(w.Model().index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QRect place = w.View().visualRect(w.Model().index(row, 0));
        for (const uint32_t count : {48u, 100u, 5u}) {
            push(count);
            if (!*filter) {
                EXPECT_EQ(w.Model().rowCount(), rows);
            }
            EXPECT_EQ(TopSeq(w), top) << filter << ": the same frame at the top";
            EXPECT_EQ(selected(), seq) << filter << ": the same frame selected";
            EXPECT_EQ(w.Model().SeqOf(w.View().currentIndex().row()), seq) << filter;
            EXPECT_EQ(w.View().visualRect(w.View().currentIndex()), place) << filter << ": in the same place";
            EXPECT_EQ(NumberOf(ring.At(TopSeq(w))), top) << filter;
        }
        w.View().scrollToBottom();
        push(16);
        const QModelIndex last = w.View().indexAt(QPoint(2, w.View().viewport()->height() - 3));
        ASSERT_TRUE(last.isValid());
        EXPECT_EQ(last.row(), w.Model().rowCount() - 1);
        uint32_t newest = n - 1;
        while (*filter && newest % 16 > 7)
            --newest;
        EXPECT_EQ(NumberOf(ring.At(w.Model().SeqOf(last.row()))), newest) << filter;
    }
}

TEST_F(TraceWindowTest, FindWithTheKeyboardNextPreviousAndNothingFound)
{
    trace::TraceWindow& w = OpenTrace();
    Feed("t1001AA\rt2003123456\rt1001BB\rt3003129934\r");
    w.Tick();
    ASSERT_TRUE(Activate(&w));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w.Find().hasFocus()) << "Ctrl+F goes to the find field";
    QTest::keyClicks(&w.Find(), "12 ?? 34");
    QTest::keyClick(&w.Find(), Qt::Key_Return);
    EXPECT_EQ(w.View().currentIndex().row(), 3) << "12 99 34; 12 34 56 has no byte between";
    QTest::keyClick(&w.Find(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&w.Find(), "100");
    QTest::keyClick(&w.Find(), Qt::Key_F3);
    EXPECT_EQ(w.View().currentIndex().row(), 0) << "past the last, on from the first";
    QTest::keyClick(&w.Find(), Qt::Key_F3);
    EXPECT_EQ(w.View().currentIndex().row(), 2);
    QTest::keyClick(&w.Find(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(w.View().currentIndex().row(), 0);
    QTest::keyClick(&w.Find(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&w.Find(), "7DF");
    QTest::keyClick(&w.Find(), Qt::Key_F3);
    EXPECT_EQ(w.View().currentIndex().row(), 0) << "stays";
    EXPECT_TRUE(w.StatusText().contains("No frame matches \"7DF\"")) << w.StatusText().toStdString();
}

TEST_F(TraceWindowTest, CopiesTheSelectedRowsAsCandumpLines)
{
    platform::WriteProfileString("Recording", "Interface", "vcan1");
    trace::TraceWindow& w = OpenTrace();
    dlg->m_serial.m_chunkReadAtWall = std::chrono::system_clock::time_point(1700000000500000us);
    Feed("t2002AABB\rr1232\rT1ABCDEF0101\rt1001CC\r");
    w.Tick();
    ASSERT_TRUE(Activate(&w));
    w.View().setFocus();
    w.View().selectRow(3);
    w.View().selectionModel()->select(w.Model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.View().selectionModel()->select(w.Model().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    QTest::keyClick(&w.View(), Qt::Key_C, Qt::ControlModifier);
    // As a recording writes them, with the direction field.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "(1700000000.500000) vcan1 200#AABB R\n"
                                                               "(1700000000.500000) vcan1 1ABCDEF0#01 R\n"
                                                               "(1700000000.500000) vcan1 100#CC R\n");
}

// Scrolled back, a new filter keeps the view at the same place in the frames'
// order: the top row is the first shown frame from the one at the top before.
TEST_F(TraceWindowTest, AFilterTypedWhileScrolledBackKeepsThePlace)
{
    platform::WriteProfileInt("Trace", "Frames", 1000);
    trace::TraceWindow& w = OpenTrace();
    TraceRing& ring = dlg->Trace().Ring();
    for (uint32_t n = 0; n < 1000; ++n)
        ring.Push(Numbered(n)); // identifiers 100 to 10F in turn
    w.Tick();
    QApplication::processEvents();
    w.View().verticalScrollBar()->setValue(300);
    ASSERT_FALSE(w.Following());
    ASSERT_EQ(TopSeq(w), 300u); // 10C
    w.Filter().setText("100-107");
    QApplication::processEvents();
    EXPECT_EQ(TopSeq(w), 304u) << "the first of 100 to 107 from frame 300 on";
    EXPECT_FALSE(w.Following());
    w.Filter().clear();
    QApplication::processEvents();
    EXPECT_EQ(TopSeq(w), 304u);
}

// The copy and the recording write the same interface name: one the candump
// tools cannot take as one is "can0" in both.
TEST_F(TraceWindowTest, CopyTakesTheInterfaceNameAsARecordingDoes)
{
    platform::WriteProfileString("Recording", "Interface", "my can");
    trace::TraceWindow& w = OpenTrace();
    dlg->m_serial.m_chunkReadAtWall = std::chrono::system_clock::time_point(1700000000500000us);
    Feed("t1001CC\r");
    w.Tick();
    w.View().selectAll();
    EXPECT_EQ(w.SelectedAsCandump().toStdString(), "(1700000000.500000) can0 100#CC R\n");
}

// The monitor's filter language in the trace: typed in its field, the rows are
// the matching frames (and those that come later); find and copy see only
// them; a text it cannot read is said under the field and changes nothing; Esc
// clears the field and leaves the window open.
TEST_F(TraceWindowTest, TheFilterFieldHidesTheFramesItDoesNotMatch)
{
    trace::TraceWindow& w = OpenTrace();
    dlg->m_serial.m_chunkReadAtWall = std::chrono::system_clock::time_point(1700000000500000us);
    Feed("t1001AA\rt7DF0\rt2003123456\rT18DAF1101BB\rt7DF1CC\rt1001DD\r");
    w.Tick();
    ASSERT_TRUE(Activate(&w));
    const auto shownIds = [&] {
        // The rows the view paints, top to bottom.
        QApplication::processEvents();
        std::vector<std::string> ids;
        for (int y = 2; y < w.View().viewport()->height(); y += w.View().verticalHeader()->defaultSectionSize()) {
            const QModelIndex at = w.View().indexAt(QPoint(2, y));
            if (!at.isValid())
                break;
            ids.push_back(Shown(w.Model(), at.row(), trace::kColId));
        }
        return ids;
    };
    EXPECT_EQ(shownIds().size(), 6u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(w.Filter().hasFocus()) << "Ctrl+Shift+F goes to the filter field";
    QTest::keyClicks(&w.Filter(), "!7DF");
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"100", "200", "18DAF110", "100"}));
    EXPECT_TRUE(w.StatusText().startsWith("Rows 4 of 6 ")) << w.StatusText().toStdString();
    EXPECT_EQ(dlg->Trace().Ring().Size(), 6u) << "the ring keeps them all";

    // Frames that come later are filtered as they come.
    Feed("t7DF0\rt3000\r");
    w.Tick();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"100", "200", "18DAF110", "100", "300"}));
    EXPECT_TRUE(w.StatusText().startsWith("Rows 5 of 8 ")) << w.StatusText().toStdString();

    // Copy: the rows shown.
    w.View().setFocus();
    w.View().selectAll();
    QApplication::clipboard()->clear();
    QTest::keyClick(&w.View(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "(1700000000.500000) can0 100#AA R\n"
                                                               "(1700000000.500000) can0 200#123456 R\n"
                                                               "(1700000000.500000) can0 18DAF110#BB R\n"
                                                               "(1700000000.500000) can0 100#DD R\n"
                                                               "(1700000000.500000) can0 300# R\n");
    // Find: among the rows shown.
    w.View().setCurrentIndex(w.Model().index(0, 0));
    w.Find().setText("7DF");
    EXPECT_FALSE(w.FindNext(true)) << "7DF is held but not shown";
    w.Find().setText("100");
    EXPECT_TRUE(w.FindNext(true));
    EXPECT_EQ(w.View().currentIndex().row(), 3);
    w.Find().setText("300");
    EXPECT_TRUE(w.FindNext(true));
    EXPECT_EQ(w.View().currentIndex().row(), 4);

    // Not readable: said under the field; the rows stay.
    w.Filter().setFocus();
    w.Filter().setText("!7DF 100-");
    EXPECT_TRUE(w.FilterError().isVisible());
    EXPECT_EQ(w.FilterError().text().toStdString(),
              "Column 10: expected the identifier that ends the range (the rows shown are those of the last filter "
              "read)");
    EXPECT_EQ(shownIds().size(), 5u);

    // Esc clears the filter and does not close the window; the current frame stays current.
    QTest::keyClick(&w.Filter(), Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Filter().text().isEmpty());
    EXPECT_FALSE(w.FilterError().isVisible());
    EXPECT_EQ(shownIds().size(), 8u);
    EXPECT_TRUE(w.StatusText().startsWith("Rows 8 of 8 ")) << w.StatusText().toStdString();
    EXPECT_EQ(w.Model().SeqOf(w.View().currentIndex().row()), 7u) << "300 is still the current frame";
    // Esc again, with the field empty, still does not close the window.
    QTest::keyClick(&w.Filter(), Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(TraceWindowTest, EveryFrameFromTheSimulatedAdapterInOrder)
{
    sim::Options options;
    options.frames = sim::ManyIds(4, 8, 2);
    sim::SimAdapter adapter(options);
    ASSERT_TRUE(adapter.Start());
    adapter.RegisterPort(kPort);
    Open();
    dlg->m_portNum = kPort;
    trace::TraceWindow& w = OpenTrace();
    w.SetTimeMode(trace::TimeMode::Delta);
    dlg->OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_TRUE(PumpUntil([&] { return dlg->Counts().Received() >= 1000; }));
    dlg->CloseCanPort();
    testsupport::PumpFor(200ms);
    w.Tick();
    const TraceRing& ring = dlg->Trace().Ring();
    // The frames, after the opening's marker; the closing's comes among the
    // last (frames on their way when "C" went out still come after it).
    ASSERT_GE(ring.Total(), 2u);
    EXPECT_EQ(ring.Total(), dlg->Counts().Received() + 2);
    EXPECT_EQ(w.Model().rowCount(), static_cast<int>(ring.Total()));
    EXPECT_EQ(trace::EventOf(ring.At(0)).kind, stream::ChannelEvent::Kind::Opened);
    // Each identifier's counter goes up by one from frame to frame.
    std::map<uint32_t, uint32_t> next;
    int closings = 0;
    for (uint64_t s = 1; s < ring.Total(); ++s) {
        const trace::TraceEntry& e = ring.At(s);
        if (trace::IsMarker(e)) {
            EXPECT_EQ(trace::EventOf(e).kind, stream::ChannelEvent::Kind::Closed);
            ++closings;
            continue;
        }
        const uint32_t counter = e.data[0] | e.data[1] << 8;
        auto found = next.find(trace::IdOf(e));
        if (found != next.end()) {
            ASSERT_EQ(counter, found->second) << "frame " << s;
        }
        next[trace::IdOf(e)] = counter + 1;
    }
    EXPECT_EQ(next.size(), 4u);
    EXPECT_EQ(closings, 1);
    // The last row is in view, and its delta (empty on a marker) is a time:
    // frames read together share their host time, so on a slow machine it can be 0.
    const QModelIndex bottom = w.View().indexAt(QPoint(2, w.View().viewport()->height() - 3));
    ASSERT_TRUE(bottom.isValid());
    EXPECT_EQ(bottom.row(), w.Model().rowCount() - 1);
    const int lastFrame = trace::IsMarker(ring.At(ring.Total() - 1)) ? bottom.row() - 1 : bottom.row();
    bool ok = false;
    const double delta = QString::fromStdString(Shown(w.Model(), lastFrame, trace::kColTime)).toDouble(&ok);
    EXPECT_TRUE(ok);
    EXPECT_GE(delta, 0.0);
    EXPECT_LT(delta, 1.0);
}
