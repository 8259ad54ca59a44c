// Logs of other tools opened offline: they take the views' place (the bus
// monitor, the trace, the plot) until File > Back to Live; the live frames do
// not mix in meanwhile, and are not lost either: the views go on collecting
// them aside. The history of the channel across openings, reopenings and
// recoveries, marked in the trace. The real main window on the offscreen
// platform, on the simulated adapter's pseudo-terminal where a channel is open.
#include "monitor/busmonitor.h"
#include "monitor/monitorwindow.h"
#include "offline/logloader.h"
#include "offline/offlinelog.h"
#include "platform/profile.h"
#include "plot/plot.h"
#include "plot/plotcanvas.h"
#include "plot/plotwindow.h"
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"
#include "trace/trace.h"
#include "trace/tracemodel.h"
#include "trace/tracewindow.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 47; // the simulated adapter's

std::string ModelCell(const QAbstractItemModel& m, int row, int column)
{
    return m.data(m.index(row, column), Qt::DisplayRole).toString().toStdString();
}

// The monitor's rows as "ID count", sorted as text.
std::vector<std::string> MonitorRows(monitor::MonitorWindow& w)
{
    std::vector<std::string> rows;
    for (int r = 0; r < w.Proxy().rowCount(); ++r)
        rows.push_back(ModelCell(w.Proxy(), r, monitor::kColId) + " " + ModelCell(w.Proxy(), r, monitor::kColCount));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The trace's rows as "Dir ID Data", a marker's as "Channel: what happened".
std::vector<std::string> TraceRows(trace::TraceWindow& w)
{
    std::vector<std::string> rows;
    for (int r = 0; r < w.Model().rowCount(); ++r)
        rows.push_back(ModelCell(w.Model(), r, trace::kColKind) == "Channel"
                           ? "Channel: " + ModelCell(w.Model(), r, trace::kColData)
                           : ModelCell(w.Model(), r, trace::kColDir) + " " + ModelCell(w.Model(), r, trace::kColId) +
                                 " " + ModelCell(w.Model(), r, trace::kColData));
    return rows;
}

class OfflineTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The window with both views open.
    void OpenViews()
    {
        if (!dlg)
            Open();
        dlg->OnCmdMsg(ID_VIEW_MONITOR);
        dlg->OnCmdMsg(ID_VIEW_TRACE);
    }
    monitor::MonitorWindow& Monitor() { return *dlg->Monitor().Window(); }
    trace::TraceWindow& Trace() { return *dlg->Trace().Window(); }
    void Tick()
    {
        for (int k = 0; k < 3; ++k) { // the monitor's status line is written every third tick
            Monitor().Tick(monitor::Clock::now());
            Trace().Tick();
        }
    }

    QAction* MenuAction(const QString& text)
    {
        for (QAction* a : dlg->GetSafeHwnd()->findChild<QMenuBar*>()->findChildren<QAction*>())
            if (testsupport::MenuText(a) == text)
                return a;
        return nullptr;
    }

    QTemporaryDir m_dir;
};

} // namespace

// A small log of each dialect, opened offline: every classic frame in the
// monitor (counted) and the trace (in order, with the log's own times), the
// skipped lines counted with the first one's number in both windows' banners.
TEST_F(OfflineTest, EachDialectFillsTheMonitorAndTheTraceWithItsFramesAndTellsWhatWasSkipped)
{
    const struct {
        const char* name;
        std::string file, text;
        std::vector<std::string> monitor, trace;
        std::string relativeLast; // the trace's time of the last frame, relative to the first
        uint64_t frames;
        std::size_t skipped, firstSkipped;
    } cases[] = {
        {"candump -x with R and T, an error frame",
         "bus.log",
         "(1436509052.249713) can0 123#DEADBEEF R\n(1436509052.259713) can0 20000080#0000000000000000 R\n"
         "(1436509052.269713) can0 1ABCDEF0#05 T\n(1436509052.279713) can0 123#DEADBEEF R\n",
         {"123 2", "1ABCDEF0 X Tx 1"},
         {"Rx 123 DE AD BE EF", "Tx 1ABCDEF0 05", "Rx 123 DE AD BE EF"},
         "0.030000",
         3,
         1,
         2},
        {"candump with CRLF, a byte order mark, padded names, a remote frame and a CAN FD frame",
         "other.log",
         "\xEF\xBB\xBF(1.000000)  can0 7FF#R\r\n(1.5)  can0 123##1DEADBEEF\r\n(2.25) vcan1 100#01\r\n",
         {"100 1", "7FF R 1"},
         {"Rx 7FF ", "Rx 100 01"},
         "1.250000",
         2,
         1,
         2},
        {"ASC with a German date line, relative times, an error frame and a trailer",
         "bus.asc",
         "date Mi Dez 16 08:10:27.123 2026\nbase hex  timestamps relative\nno internal events logged\n"
         "Begin Triggerblock Mi Dez 16 08:10:27.123 2026\n   0.000000 Start of measurement\n"
         "   0.500000 1  680             Rx   d 3 51 02 3E\n   0.250000 1  ErrorFrame\n"
         "   0.250000 2  1ABCDEF0x       Tx   d 1 05  Length = 1 BitCount = 2 ID = 1\n"
         "   0.100000 1  680             Rx   r 2\nEnd TriggerBlock\n",
         {"1ABCDEF0 X Tx 1", "680 1", "680 R 1"},
         {"Rx 680 51 02 3E", "Tx 1ABCDEF0 05", "Rx 680 "},
         "0.600000",
         3,
         1,
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenViews();
        ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write(c.file, c.text)), nullptr))
            << dlg->Offline().Error();
        Tick();
        EXPECT_EQ(dlg->Offline().Frames(), c.frames);
        EXPECT_EQ(Monitor().Model().FramesHeard(), c.frames);
        EXPECT_EQ(MonitorRows(Monitor()), c.monitor);
        EXPECT_EQ(TraceRows(Trace()), c.trace);
        ASSERT_EQ(Trace().Model().rowCount(), static_cast<int>(c.trace.size()));
        EXPECT_EQ(Trace().Model().Ring().FrameAt(0).source, frame::Source::Log);
        Trace().SetTimeMode(trace::TimeMode::Relative);
        EXPECT_EQ(Trace().Model().TimeText(c.trace.size() - 1).toStdString(), c.relativeLast);
        Trace().SetTimeMode(trace::TimeMode::Absolute);
        const std::string banner = "Log: " + c.file + " \u2014 " + std::to_string(c.frames) + " frames (" +
                                   std::to_string(c.skipped) + " skipped, first at line " +
                                   std::to_string(c.firstSkipped) + ": ";
        EXPECT_EQ(Monitor().BannerText().toStdString().substr(0, banner.size()), banner)
            << Monitor().BannerText().toStdString();
        EXPECT_EQ(Trace().BannerText(), Monitor().BannerText());
        EXPECT_NE(Monitor().StatusText().toStdString().find("Log frames " + std::to_string(c.frames)),
                  std::string::npos)
            << Monitor().StatusText().toStdString();
        dlg.reset();
    }
}

// The absolute time column is the log's: a candump log's time since 1970; an
// ASC file's times from its date line.
TEST_F(OfflineTest, AbsoluteTimesAreTheLogsOwn)
{
    OpenViews();
    ASSERT_TRUE(dlg->Offline().Open(
        QString::fromStdString(Write("a.log", "(1436509052.249713) can0 123#01\n(1436509053.000001) can0 123#02\n")),
        nullptr));
    Tick();
    const QString expected =
        QDateTime::fromMSecsSinceEpoch(1436509052249).toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("713");
    EXPECT_EQ(Trace().Model().TimeText(0), expected);
    EXPECT_EQ(Trace().Model().Ring().At(1).wallUs, 1436509053000001);
    // The monitor's interval is the log's: 750.288 ms, however fast the file was read.
    EXPECT_EQ(ModelCell(Monitor().Proxy(), 0, monitor::kColInterval), "750.3");

    ASSERT_TRUE(dlg->Offline().Open(
        QString::fromStdString(Write("a.asc", "date Sam Sep 30 15:06:13.191 2017\nbase hex  timestamps absolute\n"
                                              "   1.500000 1  123             Rx   d 1 01\n")),
        nullptr));
    Tick();
    ASSERT_EQ(Trace().Model().rowCount(), 1);
    EXPECT_EQ(Trace().Model().TimeText(0).toStdString(), "15:06:14.691000");
    // On the date line's own date, so a copy as a candump line carries it.
    EXPECT_EQ(Trace().Model().Ring().At(0).wallUs,
              QDateTime(QDate(2017, 9, 30), QTime(15, 6, 14, 691)).toMSecsSinceEpoch() * 1000);

    // The same moment, however the line writes it; a month not known keeps the time of day.
    const int64_t expectedMicros = QDateTime(QDate(2026, 12, 16), QTime(15, 6, 13, 191)).toMSecsSinceEpoch() * 1000;
    for (const char* line : {"date Wed Dec 16 03:06:13.191 pm 2026", "date Mi Dez 16 15:06:13.191 2026",
                             "date Mi Dez 16 15:06:13.191000 2026", "date Wed Dec 16 15:06:13.191 2026"})
        EXPECT_EQ(offline::AscStartMicros(line), expectedMicros) << line;
    EXPECT_EQ(offline::AscStartMicros("date Fr M\xc3\xa4r 6 12:00:00.000 2026"),
              QDateTime(QDate(2026, 3, 6), QTime(12, 0)).toMSecsSinceEpoch() * 1000);
    EXPECT_EQ(offline::AscStartMicros("date ven. d\xc3\xa9"
                                      "c. 16 15:06:13.191 2026"),
              QDateTime(QDate(1970, 1, 2), QTime(15, 6, 13, 191)).toMSecsSinceEpoch() * 1000);
    EXPECT_EQ(offline::AscStartMicros("date unknown"), 0);
}

// While a log is shown the live frames reach neither view (the counters go
// on), but the views keep collecting them aside: File > Back to Live shows
// the live story whole, what came meanwhile included, and goes on with it.
TEST_F(OfflineTest, LiveFramesStayOutWhileALogIsShownAndBackToLiveShowsAllOfThem)
{
    OpenViews();
    QAction* back = MenuAction(QStringLiteral("Back to Live"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(MenuAction(QStringLiteral("Open Log...")), nullptr);
    EXPECT_FALSE(back->isEnabled());
    Feed("t1000\rt2001AA\r");
    Tick();
    ASSERT_EQ(TraceRows(Trace()), (std::vector<std::string>{"Rx 100 ", "Rx 200 AA"}));
    EXPECT_TRUE(Monitor().BannerText().isEmpty());

    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("x.log", "(1.0) can0 333#33\n")), nullptr));
    EXPECT_TRUE(back->isEnabled());
    Feed("t4001BB\rt5000\rt2001CC\r");
    Tick();
    EXPECT_EQ(TraceRows(Trace()), (std::vector<std::string>{"Rx 333 33"}));
    EXPECT_EQ(MonitorRows(Monitor()), (std::vector<std::string>{"333 1"}));
    EXPECT_EQ(dlg->Counts().Received(), 5u) << "the channel's counters still count";

    dlg->OnCmdMsg(ID_FILE_BACK_TO_LIVE);
    EXPECT_FALSE(back->isEnabled());
    Tick();
    EXPECT_EQ(TraceRows(Trace()),
              (std::vector<std::string>{"Rx 100 ", "Rx 200 AA", "Rx 400 BB", "Rx 500 ", "Rx 200 CC"}));
    EXPECT_EQ(MonitorRows(Monitor()), (std::vector<std::string>{"100 1", "200 2", "400 1", "500 1"}));
    EXPECT_EQ(Monitor().Model().FramesHeard(), 5u);
    EXPECT_TRUE(Monitor().BannerText().isEmpty());
    EXPECT_TRUE(Trace().BannerText().isEmpty());
    EXPECT_NE(Monitor().DetailsText().toStdString().find("Received 5"), std::string::npos);
    Feed("t6000\r");
    Tick();
    EXPECT_EQ(TraceRows(Trace()).back(), "Rx 600 ");
    EXPECT_EQ(MonitorRows(Monitor()).back(), "600 1");

    // A log shown again starts from nothing; the live story waits aside as before.
    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("y.log", "(1.0) can0 334#34\n")), nullptr));
    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("z.log", "(1.0) can0 335#35\n")), nullptr));
    Tick();
    EXPECT_EQ(TraceRows(Trace()), (std::vector<std::string>{"Rx 335 35"}));
    EXPECT_EQ(MonitorRows(Monitor()), (std::vector<std::string>{"335 1"}));
    // The user's Clear empties what is shown, the log's rows; the live ones wait.
    Trace().ClearAction().trigger();
    EXPECT_TRUE(TraceRows(Trace()).empty());
    dlg->OnCmdMsg(ID_FILE_BACK_TO_LIVE);
    Tick();
    EXPECT_EQ(TraceRows(Trace()).size(), 6u);
    EXPECT_EQ(MonitorRows(Monitor()).size(), 5u);
    Trace().ClearAction().trigger();
    EXPECT_TRUE(TraceRows(Trace()).empty());
    Feed("t7000\r");
    Tick();
    EXPECT_EQ(TraceRows(Trace()), (std::vector<std::string>{"Rx 700 "}));
}

// Cancel keeps what was read and says so; a file that cannot be read, or is
// no log, leaves the views as they were.
TEST_F(OfflineTest, CancelKeepsWhatWasReadAndAFileThatIsNoLogChangesNothing)
{
    std::string text;
    constexpr int kLines = 400000; // more than one block of the reader's
    for (int k = 0; k < kLines; ++k)
        text += "(" + std::to_string(k) + ".000000) can0 " + (k % 2 ? "123" : "456") + "#0102030405060708 R\n";
    const std::string path = Write("big.log", text);
    OpenViews();
    Feed("t1000\r");
    EXPECT_FALSE(dlg->Offline().Open(QString::fromStdString(Write("notes.txt", "hello\n")), nullptr));
    EXPECT_FALSE(dlg->Offline().Open(m_dir.filePath(QStringLiteral("missing.log")), nullptr));
    EXPECT_FALSE(dlg->Offline().Error().empty());
    Tick();
    EXPECT_EQ(TraceRows(Trace()), (std::vector<std::string>{"Rx 100 "})) << "still live";
    EXPECT_TRUE(Monitor().BannerText().isEmpty());

    dlg->Offline().cancelHook = [](uint64_t frames) { return frames >= 20000; };
    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(path), nullptr));
    Tick();
    EXPECT_TRUE(dlg->Offline().Cancelled());
    const uint64_t frames = dlg->Offline().Frames();
    EXPECT_GE(frames, 20000u);
    EXPECT_LT(frames, static_cast<uint64_t>(kLines));
    EXPECT_EQ(Monitor().Model().FramesHeard(), frames);
    EXPECT_EQ(dlg->Trace().Ring().Total(), frames);
    EXPECT_NE(Monitor().BannerText().toStdString().find("reading cancelled"), std::string::npos)
        << Monitor().BannerText().toStdString();

    dlg->Offline().cancelHook = nullptr;
    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(path), nullptr));
    EXPECT_FALSE(dlg->Offline().Cancelled());
    EXPECT_EQ(dlg->Offline().Frames(), static_cast<uint64_t>(kLines));
    EXPECT_EQ(Monitor().Model().FramesHeard(), static_cast<uint64_t>(kLines));
}

// A log longer than the trace holds: the monitor counts every frame, the
// trace keeps the last ones and says so.
TEST_F(OfflineTest, TheTraceKeepsTheLastFramesOfALongLogAndSaysSo)
{
    platform::WriteProfileInt(trace::kSettingsSection, "Frames", 1000);
    std::string text;
    for (int k = 0; k < 2500; ++k)
        text += "(" + std::to_string(k) + ".5) can0 " + std::to_string(100 + k % 7) + "#" + (k == 2499 ? "FF" : "00") +
                "\n";
    OpenViews();
    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("long.log", text)), nullptr));
    Tick();
    EXPECT_EQ(Monitor().Model().FramesHeard(), 2500u);
    EXPECT_EQ(Trace().Model().rowCount(), 1000);
    EXPECT_EQ(ModelCell(Trace().Model(), 999, trace::kColData), "FF");
    EXPECT_NE(Trace().StatusText().toStdString().find("the last 1,000 of the log's 2,500 frames"), std::string::npos)
        << Trace().StatusText().toStdString();
}

// The trace's table starts again when its ring does, even when the new
// story has as many frames as the old by the time it looks: its delta times
// are not the old story's.
TEST(OfflineTraceModel, ARingClearedAndRefilledBetweenTwoRefreshesIsANewStory)
{
    trace::TraceRing ring(1000);
    const auto push = [&](int64_t ms) {
        frame::CanFrame f;
        f.id = 0x100;
        f.hostTime = std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
        ring.Push(f);
    };
    push(0);
    push(10);
    trace::TraceModel model(ring);
    model.SetTimeMode(trace::TimeMode::Delta);
    model.Refresh();
    ASSERT_EQ(model.TimeText(1).toStdString(), "0.010000");
    ring.Clear();
    push(0);
    push(30);
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.TimeText(1).toStdString(), "0.030000");
}

// A log read while the plot is closed and nothing is chosen costs the plot
// nothing (it does not listen, it keeps no frames); opened afterwards, it
// learns the log's identifiers from the trace's history, and a signal chosen
// gets its values from there on the log's own times. A clearing of the plot
// is not undone by a signal chosen after it.
TEST_F(OfflineTest, APlotOpenedAfterALogWasReadTakesItsPastFromTheTrace)
{
    Open();
    plot::Plot& p = dlg->Plot();
    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("late.log", "(1436509052.250000) can0 456#01\n"
                                                                             "(1436509053.000000) can0 123#07\n"
                                                                             "(1436509053.750000) can0 456#05\n")),
                                    nullptr));
    EXPECT_FALSE(p.Listening()) << "nothing chosen, nothing shown";
    dlg->OnCmdMsg(ID_VIEW_PLOT);
    p.Window().Tick();
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("456: byte 0"), true)) << "the identifiers learned when shown";
    const plot::Series& s = p.Data().Chosen()[0]->series;
    ASSERT_EQ(s.Size(), 2u);
    EXPECT_DOUBLE_EQ(s.At(0).t, 0.0);
    EXPECT_EQ(s.At(0).v, 1);
    EXPECT_NEAR(s.At(1).t, 1.5, 1e-6);
    EXPECT_EQ(s.At(1).v, 5);

    p.Window().Tick();
    for (QAction* a : p.Window().findChildren<QAction*>())
        if (a->text() == QStringLiteral("Clear"))
            a->trigger();
    EXPECT_TRUE(s.Empty());
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("123: byte 0"), true));
    EXPECT_TRUE(p.Data().Chosen()[1]->series.Empty()) << "cleared: the history before it is not the plot's";
}

// A log opened offline is plotted on its own times, from 0 at its first frame
// (not where the live samples left off), while the live frames stay out. Its
// frames come once: a signal chosen after it was read, with the plot closed
// meanwhile, still gets them. Back to Live brings the live samples back,
// those that came meanwhile included.
TEST_F(OfflineTest, ALogIsPlottedOnItsOwnTimesAndBackToLiveBringsTheLiveSamplesBack)
{
    Open();
    dlg->OnCmdMsg(ID_VIEW_PLOT);
    plot::Plot& p = dlg->Plot();
    Feed("t1231AA\r");
    p.Window().Tick();
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("123: byte 0"), true));
    for (int k = 0; k < 3; ++k) {
        Feed("t1231BB\r");
        std::this_thread::sleep_for(20ms);
    }
    const plot::Series& s = p.Data().Chosen()[0]->series;
    ASSERT_EQ(s.Size(), 4u) << "the frame before the choice comes from the trace's history";
    dlg->OnCmdMsg(ID_VIEW_PLOT);
    ASSERT_FALSE(p.IsOpen());

    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("p.log", "(1436509052.250000) can0 123#01\n"
                                                                          "(1436509053.000000) can0 456#07\n"
                                                                          "(1436509053.750000) can0 123#05\n"
                                                                          "(1436509082.000000) can0 123#09\n")),
                                    nullptr));
    Feed("t1231CC\r"); // live: stays out of the log's plot
    const auto samples = [](const plot::Series& series) {
        std::vector<std::pair<double, double>> got;
        for (std::size_t i = 0; i < series.Size(); ++i)
            got.emplace_back(std::round(series.At(i).t * 1e6) / 1e6, series.At(i).v);
        return got;
    };
    EXPECT_EQ(samples(s), (std::vector<std::pair<double, double>>{{0.0, 1.0}, {1.5, 5.0}, {29.75, 9.0}}));

    dlg->OnCmdMsg(ID_VIEW_PLOT);
    p.Window().Tick();
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("456: byte 0"), true)) << "learned from the log when shown";
    ASSERT_EQ(p.Data().Chosen().size(), 2u);
    EXPECT_EQ(samples(p.Data().Chosen()[1]->series), (std::vector<std::pair<double, double>>{{0.75, 7.0}}));
    p.Window().Tick();
    const plot::TimeAxis axis = p.Window().Canvas().Axis(p.Window().Canvas().size());
    EXPECT_NEAR(axis.t1, std::max(29.75, p.Window().Canvas().Span()), 1e-6) << "follows to the log's last frame";

    dlg->OnCmdMsg(ID_FILE_BACK_TO_LIVE);
    ASSERT_EQ(s.Size(), 5u) << "the live samples, the one that came while the log was shown included";
    EXPECT_EQ(s.At(0).v, 0xAA);
    EXPECT_EQ(s.Newest().v, 0xCC);
    Feed("t1231DD\r");
    ASSERT_EQ(s.Size(), 6u);
    EXPECT_EQ(s.Newest().v, 0xDD);
    EXPECT_EQ(p.Data().Chosen()[1]->series.Size(), 0u) << "the log's samples went";
}

// A file with no frame in it (any text file, whatever its name or its first
// line) is refused with a message before anything changes: the views stay
// live with what they had. A log whose first frame comes only after more than
// a block of the reader's is taken.
TEST_F(OfflineTest, AFileWithoutFramesIsRefusedAndTheViewsStayAsTheyWere)
{
    OpenViews();
    QAction* back = MenuAction(QStringLiteral("Back to Live"));
    ASSERT_NE(back, nullptr);
    Feed("t1000\rt2001AA\r");
    Tick();
    const std::vector<std::string> trace = TraceRows(Trace()), monitor = MonitorRows(Monitor());
    ASSERT_EQ(trace.size(), 2u);
    const struct {
        const char* name;
        std::string text;
        std::string message; // how it begins
    } cases[] = {
        {"notes.log", "Shopping list\nmilk\nbread\n",
         "notes.log holds no CAN frames: the views are left as they were. 3 "
         "lines were skipped, the first at line 1: "},
        {"empty.log", "", "empty.log holds no CAN frames: the views are left as they were."},
        {"comment.asc", "// not a measurement\nbase hex\n", "comment.asc holds no CAN frames"},
        {"paren.txt", "(see the other file)\n", "paren.txt holds no CAN frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(dlg->Offline().Open(QString::fromStdString(Write(c.name, c.text)), nullptr));
        EXPECT_EQ(dlg->Offline().Error().substr(0, c.message.size()), c.message) << dlg->Offline().Error();
        EXPECT_TRUE(dlg->Views().Live());
        EXPECT_FALSE(back->isEnabled());
        Tick();
        EXPECT_EQ(TraceRows(Trace()), trace);
        EXPECT_EQ(MonitorRows(Monitor()), monitor);
        EXPECT_TRUE(Monitor().BannerText().isEmpty());
    }

    std::string late(1200000, 'x');
    for (std::size_t at = 79; at < late.size(); at += 80)
        late[at] = '\n';
    late += "\n(1.5) can0 333#33\n";
    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("late.log", late)), nullptr))
        << dlg->Offline().Error();
    Tick();
    EXPECT_EQ(TraceRows(Trace()), (std::vector<std::string>{"Rx 333 33"}));
    EXPECT_TRUE(back->isEnabled());
}

// The live channel's story across the user's openings and the program's own:
// against the simulated adapter, with the views open.
class HistoryTest : public OfflineTest {
protected:
    void SetUp() override
    {
        OfflineTest::SetUp();
        m_adapter = std::make_unique<sim::SimAdapter>();
        ASSERT_TRUE(m_adapter->Start());
        m_adapter->RegisterPort(kPort);
        Open();
        dlg->m_portNum = kPort;
        OpenViews();
        dlg->OnCmdMsg(IDC_OPEN_CAN);
        ASSERT_TRUE(m_adapter->ChannelOpen());
    }
    void TearDown() override
    {
        dlg.reset();
        m_adapter.reset();
        OfflineTest::TearDown();
    }

    // The adapter sends `records`; true once the trace holds `frames` frames in all.
    bool Receive(const std::string& records, std::size_t frames)
    {
        m_adapter->SendRaw(records);
        return PumpUntil([&] {
            std::size_t n = 0;
            trace::TraceRing& ring = dlg->Trace().LiveRing();
            for (uint64_t s = ring.First(); s < ring.Total(); ++s)
                n += trace::IsMarker(ring.At(s)) ? 0 : 1;
            return n == frames;
        });
    }

    std::vector<std::string> Markers()
    {
        std::vector<std::string> markers;
        for (const std::string& row : TraceRows(Trace()))
            if (row.rfind("Channel: ", 0) == 0)
                markers.push_back(row.substr(9));
        return markers;
    }

    std::unique_ptr<sim::SimAdapter> m_adapter;
};

// Open Log while frames come: the live trace, monitor and plot go on
// collecting, and Back to Live shows everything the channel brought.
TEST_F(HistoryTest, OpenLogKeepsTheLiveTraceMonitorAndPlotGoingAndBackToLiveShowsAllOfIt)
{
    dlg->OnCmdMsg(ID_VIEW_PLOT);
    plot::Plot& p = dlg->Plot();
    ASSERT_TRUE(Receive("t1231AA\r", 1));
    p.Window().Tick();
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("123: byte 0"), true));
    ASSERT_TRUE(Receive("t123101\rt4560\r", 3));

    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("x.log", "(1.0) can0 333#33\n")), nullptr));
    ASSERT_TRUE(Receive("t123102\rt7890\r", 5));
    Tick();
    EXPECT_EQ(TraceRows(Trace()), (std::vector<std::string>{"Rx 333 33"}));
    EXPECT_EQ(MonitorRows(Monitor()), (std::vector<std::string>{"333 1"}));
    EXPECT_TRUE(p.Data().Chosen()[0]->series.Empty()) << "the log has no frame of 123";

    dlg->OnCmdMsg(ID_FILE_BACK_TO_LIVE);
    Tick();
    const std::vector<std::string> rows = TraceRows(Trace());
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].rfind("Channel: Opened at 125 kbit/s", 0), 0u) << rows[0];
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()),
              (std::vector<std::string>{"Rx 123 AA", "Rx 123 01", "Rx 456 ", "Rx 123 02", "Rx 789 "}));
    EXPECT_EQ(MonitorRows(Monitor()), (std::vector<std::string>{"123 3", "456 1", "789 1"}));
    const plot::Series& s = p.Data().Chosen()[0]->series;
    ASSERT_EQ(s.Size(), 3u) << "the frame before the choice from the trace's history, and the live ones";
    EXPECT_EQ(s.At(0).v, 0xAA);
    EXPECT_EQ(s.At(1).v, 1);
    EXPECT_EQ(s.At(2).v, 2);
    EXPECT_GE(s.At(2).t, s.At(1).t);
}

// The plot's history is the trace's shown ring: its marker rows are no
// frames (the time axis starts at the first frame, not at the opening), a
// signal chosen while a log is shown gets its live past from the live ring at
// Back to Live, on the live time axis, and the plot's Clear before the log
// still holds for it.
TEST_F(HistoryTest, ASignalChosenWhileALogIsShownGetsItsLivePastAtBackToLive)
{
    dlg->OnCmdMsg(ID_VIEW_PLOT);
    plot::Plot& p = dlg->Plot();
    ASSERT_TRUE(Receive("t2002AA01\r", 1));
    p.Window().Tick();
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("200: byte 0"), true));
    const plot::Series& first = p.Data().Chosen()[0]->series;
    ASSERT_EQ(first.Size(), 1u);
    EXPECT_DOUBLE_EQ(first.At(0).t, 0.0) << "the axis starts at the first frame, not at the marker before it";
    p.Clear();
    ASSERT_TRUE(Receive("t2002CC03\r", 2));

    ASSERT_TRUE(dlg->Offline().Open(QString::fromStdString(Write("x.log", "(1.0) can0 333#33\n")), nullptr));
    ASSERT_TRUE(Receive("t2002BB02\r", 3));
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("200: byte 1"), true));
    ASSERT_EQ(p.Data().Chosen().size(), 2u);
    const plot::Series& second = p.Data().Chosen()[1]->series;
    EXPECT_TRUE(second.Empty()) << "the log has no frame of 200";

    dlg->OnCmdMsg(ID_FILE_BACK_TO_LIVE);
    const auto values = [](const plot::Series& series) {
        std::vector<double> got;
        for (std::size_t i = 0; i < series.Size(); ++i)
            got.push_back(series.At(i).v);
        return got;
    };
    EXPECT_EQ(values(first), (std::vector<double>{0xCC, 0xBB}));
    EXPECT_EQ(values(second), (std::vector<double>{3, 2})) << "from the live ring, since the plot's Clear";
    ASSERT_EQ(second.Size(), first.Size());
    for (std::size_t i = 0; i < first.Size(); ++i)
        EXPECT_DOUBLE_EQ(second.At(i).t, first.At(i).t) << "one time axis";
}

// A reopening asked for by the user (an option's box answered Yes, Open CAN
// Port with another bit rate, Open CAN Port after the device came back)
// keeps the trace and the monitor, and each is marked in the trace with the
// rate and options in force; only the counters start again.
TEST_F(HistoryTest, ReopeningsKeepTheViewsAndAreMarkedWithTheRateAndOptionsInForce)
{
    platform::SetMessageBoxHandler([this](const std::string& text, UINT type) {
        boxes.push_back(text);
        return (type & MB_YESNO) == MB_YESNO ? IDYES : IDOK;
    });
    ASSERT_TRUE(Receive("t1000\rt2001AA\r", 2));
    dlg->OnCmdMsg(ID_LISTEN_ONLY);
    ASSERT_TRUE(m_adapter->ListenOnly());
    EXPECT_EQ(dlg->Counts().Received(), 0u) << "the user's reopening starts the counters again";
    ASSERT_TRUE(Receive("t2001BB\r", 3));

    dlg->m_canSpeed = 6; // 500K, chosen in the speed dialog
    dlg->OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_TRUE(Receive("t3000\r", 4));

    m_adapter->HangUp();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty() && boxes.back().find("has gone away") != std::string::npos; }));
    ASSERT_TRUE(m_adapter->Start());
    dlg->OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_TRUE(m_adapter->ChannelOpen());
    ASSERT_TRUE(Receive("t4000\r", 5));
    Tick();

    EXPECT_EQ(Markers(), (std::vector<std::string>{
                             "Opened at 125 kbit/s",
                             "Reopened at 125 kbit/s, Listen Only",
                             "Reopened at 500 kbit/s (was 125 kbit/s), Listen Only",
                             "The device went away: the serial port and the CAN channel are closed",
                             "Opened at 500 kbit/s, Listen Only",
                         }));
    std::vector<std::string> frames;
    for (const std::string& row : TraceRows(Trace()))
        if (row.rfind("Channel: ", 0) != 0)
            frames.push_back(row);
    EXPECT_EQ(frames, (std::vector<std::string>{"Rx 100 ", "Rx 200 AA", "Rx 200 BB", "Rx 300 ", "Rx 400 "}));
    EXPECT_EQ(MonitorRows(Monitor()), (std::vector<std::string>{"100 1", "200 2", "300 1", "400 1"}));
    EXPECT_EQ(dlg->Counts().Received(), 1u);
}

// The program's own reopening after the adapter refused four lines in a row
// keeps the views and the counters, and is marked in the trace.
TEST_F(HistoryTest, ARecoveryKeepsTheViewsAndTheCountersAndIsMarked)
{
    ASSERT_TRUE(Receive("t1000\rt2001AA\r", 2));
    for (int k = 0; k < 4; ++k)
        m_adapter->SendRaw("\a");
    ASSERT_TRUE(PumpUntil([&] { return dlg->Counts().recoveries == 1 && Markers().size() == 2; })) << Markers().size();
    ASSERT_TRUE(PumpUntil([&] { return m_adapter->ChannelOpen(); }));
    ASSERT_TRUE(Receive("t3000\r", 3));
    Tick();
    const std::vector<std::string> markers = Markers();
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[1], "Recovered (closed and reopened after refusals) at 125 kbit/s");
    EXPECT_EQ(MonitorRows(Monitor()), (std::vector<std::string>{"100 1", "200 1", "300 1"}));
    EXPECT_EQ(dlg->Counts().Received(), 3u) << "a recovery goes on counting";
}
