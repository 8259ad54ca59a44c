// CAN databases in the program: opened from the File menu, kept in the
// settings and read again at start; the bus monitor names messages, decodes
// the selected row's signals and marks messages that come late.
#include "tests/testsupport.h"
#include "tests/windowfixture.h"

#include "dbc/reader.h"
#include "monitor/busmonitor.h"
#include "monitor/monitorwindow.h"
#include "platform/filedialog.h"
#include "platform/openfiles.h"
#include "plot/plot.h"
#include "plot/plotwindow.h"
#include "stream/databaseset.h"
#include "trace/trace.h"
#include "trace/tracewindow.h"

#include <QBrush>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <iterator>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One database covers the cases the tests need. Message 256 is 0x100 with a 100 ms cycle. Speed is
// big-endian in bytes 0 and 1, Temp is a signed byte 2, and Gear is the low four bits of byte 3,
// with named values and a 0 to 0 range that flags nothing. 2566844672 is 0x98FEF100: bit 31 says
// extended, which leaves identifier 0x18FEF100. Expected texts all over these tests are worked out
// from these factors, offsets and ranges.
const char* const kEngineDbc = R"(VERSION ""
BU_: ECU Dash
BO_ 256 Engine: 4 ECU
 SG_ Speed : 7|16@0+ (0.01,0) [0|300] "km/h" Dash
 SG_ Temp : 16|8@1- (0.5,-40) [-40|100] "degC" Dash
 SG_ Gear : 24|4@1+ (1,0) [0|0] "" Dash
BO_ 2566844672 Diag: 1 ECU
 SG_ Code : 0|8@1+ (1,0) [0|0] "" Dash
CM_ SG_ 256 Speed "Vehicle speed";
CM_ BO_ 256 "Engine data";
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 10000;
BA_DEF_DEF_ "GenMsgCycleTime" 0;
BA_ "GenMsgCycleTime" BO_ 256 100;
VAL_ 256 Gear 0 "P" 1 "R" 2 "N" 3 "D" ;
)";

// Answers the program's open dialog from `choice` and records each title in `asked`, so a test
// sets `choice` before it sends the menu command. The databases are real files in a directory of
// the test's own.
class DatabaseTest : public WindowTest {
protected:
    // The base fixture comes first. The handler holds `this`, so it reads `choice` when the dialog
    // is asked for, not when it is installed; a test may change the answer between two commands.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        platform::SetOpenFilesHandler([this](const std::string& title, const std::vector<std::string>& filters) {
            asked.push_back(title);
            EXPECT_EQ(filters.front(), "CAN database (*.dbc)");
            return choice;
        });
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The handler refers to this fixture and must not outlive it. This also removes the one
        // that the CSV export test puts in its place, which refers to that test's local variables.
        platform::SetOpenFilesHandler(nullptr);
    }

    // Binary mode keeps the bytes as given, so line and column numbers in error messages hold. The
    // temporary stream closes at the end of its statement, so the file is complete before its path
    // is returned. A second call with the same name replaces the file.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Searches the whole menu bar anew on each call, so it also works after the window was closed
    // and opened again. Gives null when no entry has that text; a test that relies on an entry
    // asserts it once before using it.
    QAction* MenuAction(const QString& text)
    {
        for (QAction* a : dlg->GetSafeHwnd()->findChild<QMenuBar*>()->findChildren<QAction*>())
            if (testsupport::MenuText(a) == text)
                return a;
        return nullptr;
    }

    // The paths in the order the set holds them, compared whole, so an extra or a missing database
    // fails the test too.
    std::vector<std::string> LoadedPaths()
    {
        std::vector<std::string> paths;
        for (const auto& d : dlg->Databases()->Databases())
            paths.push_back(d->path);
        return paths;
    }

    // Removed with its files when the fixture is destroyed, which is after TearDown has run.
    QTemporaryDir dir;
    std::vector<std::string> choice; // what the open dialog answers
    std::vector<std::string> asked;
};

TEST_F(DatabaseTest, TheFileMenuOpensDatabasesKeepsThemAndReadsThemAgainAtStart)
{
    const std::string good = Write("engine.dbc", kEngineDbc);
    const std::string bad = Write("broken.dbc", "VERSION \"\"\nBO_ 1 A: 8 N\n SG_ S : 0|8@3+ (1,0) [0|0] \"\" N\n");
    Open();
    ASSERT_NE(MenuAction("Open Database..."), nullptr);
    EXPECT_FALSE(MenuAction("Close Database")->isEnabled());

    choice = {good, bad};
    dlg->OnCmdMsg(ID_FILE_OPEN_DATABASE);
    EXPECT_EQ(asked, (std::vector<std::string>{"Open Database"}));
    // One box for one choice: the broken one is said, with where and what,
    // and nothing of it is loaded; then what was loaded, with its counts.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot load the database:\n" + bad +
                            ":3:14: expected 0 (Motorola, big-endian) or 1 (Intel, little-endian) after '@', found "
                            "the number 3\n\nLoaded " +
                            good + ": 2 messages, 4 signals");
    EXPECT_EQ(LoadedPaths(), (std::vector<std::string>{good}));
    EXPECT_TRUE(MenuAction("Close Database")->isEnabled());
    EXPECT_EQ(platform::GetProfileString("Database", "Files", ""), good + "\n");

    // Read again at the next start.
    dlg.reset();
    boxes.clear();
    Open();
    EXPECT_EQ(LoadedPaths(), (std::vector<std::string>{good}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(MenuAction("Close Database")->isEnabled());

    // Closed, it stays closed at the next start.
    dlg->OnCmdMsg(ID_FILE_CLOSE_DATABASE);
    EXPECT_TRUE(LoadedPaths().empty());
    EXPECT_FALSE(MenuAction("Close Database")->isEnabled());
    dlg.reset();
    Open();
    EXPECT_TRUE(LoadedPaths().empty());

    // A kept file that no longer reads is said once at start, then forgotten.
    choice = {good};
    dlg->OnCmdMsg(ID_FILE_OPEN_DATABASE);
    ASSERT_EQ(LoadedPaths().size(), 1u);
    dlg.reset();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(good)));
    boxes.clear();
    Open();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot load the database:\n" + good + ": cannot be opened (No such file or directory)");
    EXPECT_TRUE(LoadedPaths().empty());
    EXPECT_EQ(platform::GetProfileString("Database", "Files", "none"), "none");
}

// Many kept files that no longer read (a folder moved away): one message at
// start lists them, the first ten by name and the rest as a count.
TEST_F(DatabaseTest, ManyKeptFilesThatNoLongerReadAreSaidInOneMessage)
{
    const std::string good = Write("engine.dbc", kEngineDbc);
    std::string kept = good + "\n";
    for (int i = 0; i < 50; ++i)
        kept += dir.filePath(QString("gone%1.dbc").arg(i)).toStdString() + "\n";
    platform::WriteProfileString("Database", "Files", kept);
    Open();
    ASSERT_EQ(boxes.size(), 1u);
    std::string want = "Cannot load 50 databases:";
    for (int i = 0; i < 10; ++i)
        want += "\n" + dir.filePath(QString("gone%1.dbc").arg(i)).toStdString() +
                ": cannot be opened (No such file or directory)";
    EXPECT_EQ(boxes[0], want + "\n... and 40 more.");
    EXPECT_EQ(LoadedPaths(), (std::vector<std::string>{good}));
    EXPECT_EQ(platform::GetProfileString("Database", "Files", ""), good + "\n");

    // Two chosen at once in File > Open Database...: one message too.
    boxes.clear();
    choice = {dir.filePath("a.dbc").toStdString(), dir.filePath("b.dbc").toStdString()};
    dlg->OnCmdMsg(ID_FILE_OPEN_DATABASE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Cannot load 2 databases:\n" + choice[0], 0), 0u) << boxes[0];
}

// What the reading adjusted or skipped is listed after File > Open Database...,
// with its lines, for every file chosen; a start that reads them again says nothing.
TEST_F(DatabaseTest, OpenDatabaseListsEachFilesCountsAndWarnings)
{
    const std::string field = Write("field.dbc", "BO_ 100 A: 8 N extra\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                                 "BO_ 284295168 B: 8 N\n SG_ T : 0|8@1+ (1,0) [0|0] \"\" X\n");
    const std::string engine = Write("engine.dbc", kEngineDbc);
    Open();
    choice = {field, engine};
    dlg->OnCmdMsg(ID_FILE_OPEN_DATABASE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Loaded " + field +
                            ": 2 messages, 2 signals; 2 warnings:\n"
                            "  line 1: column 16: 'extra' is not DBC here: skipped to the end of its line\n"
                            "  line 3: 1 message with an identifier above 7FF written without the extended bit (B): "
                            "taken as 29-bit\n\n"
                            "Loaded " + engine + ": 2 messages, 4 signals");
    EXPECT_NE(dlg->Databases()->Find(frame::CanFrame{.id = 0x10F20000, .extended = true}), nullptr);
    dlg.reset();
    boxes.clear();
    Open();
    EXPECT_EQ(LoadedPaths().size(), 2u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DatabaseTest, TheMonitorNamesMessagesAndShowsTheSelectedRowsSignals)
{
    Open();
    dlg->OnCmdMsg(ID_VIEW_MONITOR);
    monitor::MonitorWindow& w = *dlg->Monitor().Window();
    QTableView& view = w.View();
    // No database: neither its columns nor the signal pane show.
    EXPECT_TRUE(view.isColumnHidden(monitor::kColName));
    EXPECT_TRUE(w.SignalPane().isHidden());

    // Speed 0x3039 = 12345 x 0.01; Temp 0xB4 = -76 x 0.5 - 40 = -78, under its minimum; Gear 3 "D".
    Feed("t10043039B403\rt1011FF\rT98FEF1001AA\rT18FEF10012A\r");
    // Opened after the frames came in: rows that already exist must get their names and signals
    // too, not just those of later frames.
    EXPECT_TRUE(dlg->OpenDatabase(Write("engine.dbc", kEngineDbc)));
    w.Tick(Clock::now());
    EXPECT_FALSE(view.isColumnHidden(monitor::kColName));
    // The visual index is the place on the screen, which can differ from the model's column number
    // once a header section has been moved.
    EXPECT_EQ(view.horizontalHeader()->visualIndex(monitor::kColName), monitor::kColId + 1); // beside the identifier
    EXPECT_FALSE(w.SignalPane().isHidden());

    // Looks the row up by its identifier through the proxy, since the order shown need not be the
    // model's. A missing row gives a text of its own, so it cannot pass for the empty cell that
    // some checks expect.
    const auto cell = [&](const QString& id, int column) {
        for (int r = 0; r < w.Proxy().rowCount(); ++r)
            if (w.Proxy().index(r, monitor::kColId).data().toString() == id)
                return w.Proxy().index(r, column).data().toString();
        return QStringLiteral("no row ") + id;
    };
    EXPECT_EQ(cell("100", monitor::kColName), "Engine");
    // The "!" marks a value outside its range: -78 is under Temp's minimum of -40, while 123.45
    // lies within 0 to 300. Gear shows its named value here instead of the number.
    EXPECT_EQ(cell("100", monitor::kColSignals), "Speed=123.45 km/h, Temp=-78.0 degC!, Gear=D");
    EXPECT_EQ(cell("101", monitor::kColName), "");            // not in the database
    EXPECT_EQ(cell("18FEF100 X", monitor::kColName), "Diag"); // 29 bits: bit 31 in the file
    EXPECT_EQ(cell("18FEF100 X", monitor::kColSignals), "Code=42");

    // The selected row's signals in the pane, out-of-range values in red, comments as tooltips.
    for (int r = 0; r < w.Proxy().rowCount(); ++r)
        if (w.Proxy().index(r, monitor::kColId).data().toString() == "100")
            view.setCurrentIndex(w.Proxy().index(r, monitor::kColId));
    QTreeWidget& pane = w.SignalPane();
    ASSERT_EQ(pane.topLevelItemCount(), 3);
    const auto row = [&](int k) {
        QStringList texts;
        for (int c = 0; c < 5; ++c)
            texts << pane.topLevelItem(k)->text(c);
        return texts.join('|').toStdString();
    };
    // The columns are name, value, unit, raw value in decimal and hex, and named value. For Temp
    // the decimal is signed but the hex shows the bits of the field, so -76 stands beside 0xB4.
    // Gear keeps its number in the value column and has "D" in the last.
    EXPECT_EQ(row(0), "Speed|123.45|km/h|12345 (0x3039)|");
    EXPECT_EQ(row(1), "Temp|-78.0|degC|-76 (0xB4)|");
    EXPECT_EQ(row(2), "Gear|3||3 (0x3)|D");
    EXPECT_EQ(pane.topLevelItem(0)->toolTip(0).toStdString(), "Vehicle speed\nRange 0 to 300");
    EXPECT_EQ(pane.topLevelItem(1)->foreground(1).color(), QColor(190, 0, 0));
    EXPECT_NE(pane.topLevelItem(0)->foreground(1).color(), QColor(190, 0, 0));

    // A new frame shows at the next refresh.
    Feed("t1004000A0001\r");
    // The selection has not changed, so the pane has to follow the row's newest frame by itself.
    // Bytes 00 0A give 10 x 0.01 = 0.10, and Gear 1 is "R".
    w.Tick(Clock::now());
    EXPECT_EQ(row(0), "Speed|0.10|km/h|10 (0xA)|");
    EXPECT_EQ(row(2), "Gear|1||1 (0x1)|R");

    // Closed, the names go at once (nothing of the database is left in use).
    dlg->OnCmdMsg(ID_FILE_CLOSE_DATABASE);
    EXPECT_TRUE(view.isColumnHidden(monitor::kColName));
    EXPECT_TRUE(w.SignalPane().isHidden());
    EXPECT_EQ(cell("100", monitor::kColName), "");
    // Checked before the next Tick: an entry still pointing to its message would refer to a
    // database that has been closed.
    EXPECT_EQ(w.Model().ShownEntry(0).message, nullptr);
    w.Tick(Clock::now());
    EXPECT_EQ(pane.topLevelItemCount(), 0);
}

TEST_F(DatabaseTest, TheTraceShowsTheSelectedFramesMessageAndSignals)
{
    Open();
    dlg->OnCmdMsg(ID_VIEW_TRACE);
    trace::TraceWindow& w = *dlg->Trace().Window();
    EXPECT_TRUE(w.SignalPane().isHidden()); // no database
    Feed("t10043039B403\rt1011FF\rt1004000A0001\r");
    w.Tick();
    // Opening the database brings up the pane at once, without another Tick, though the frames
    // were traced before. No row is selected yet, so the title asks for a choice.
    EXPECT_TRUE(dlg->OpenDatabase(Write("engine.dbc", kEngineDbc)));
    EXPECT_FALSE(w.SignalPane().isHidden());
    EXPECT_EQ(w.SignalTitle().text(), "Select a frame to see its signals");

    // Reads the pane afresh at each call, so the same lambda serves for every selection made
    // below.
    const auto rows = [&] {
        std::vector<std::string> texts;
        for (int k = 0; k < w.SignalPane().topLevelItemCount(); ++k) {
            QStringList cells;
            for (int c = 0; c < 5; ++c)
                cells << w.SignalPane().topLevelItem(k)->text(c);
            texts.push_back(cells.join('|').toStdString());
        }
        return texts;
    };
    // The name beside the identifier, for the messages the database has.
    EXPECT_FALSE(w.View().isColumnHidden(trace::kColName));
    EXPECT_EQ(w.View().horizontalHeader()->visualIndex(trace::kColName), trace::kColId + 1);
    EXPECT_EQ(w.Model().index(0, trace::kColName).data().toString(), "Engine");
    EXPECT_EQ(w.Model().index(1, trace::kColName).data().toString(), "");
    w.View().setCurrentIndex(w.Model().index(0, trace::kColId));
    EXPECT_EQ(w.SignalTitle().text(), "100 Engine");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Speed|123.45|km/h|12345 (0x3039)|", "Temp|-78.0|degC|-76 (0xB4)|",
                                                "Gear|3||3 (0x3)|D"}));
    EXPECT_EQ(w.SignalPane().topLevelItem(1)->foreground(1).color(), QColor(190, 0, 0));
    w.View().setCurrentIndex(w.Model().index(1, trace::kColId));
    EXPECT_EQ(w.SignalTitle().text(), "101: not in the databases loaded");
    EXPECT_TRUE(rows().empty());
    // The trace keeps one row per frame, so the second frame of 100 is row 2 with its own values,
    // where the monitor would have updated its single row.
    w.View().setCurrentIndex(w.Model().index(2, trace::kColId));
    EXPECT_EQ(rows()[2], "Gear|1||1 (0x1)|R");

    // Ctrl+C in the pane copies its lines as text, those selected or all.
    EXPECT_EQ(w.SignalsAsText(), QStringLiteral("Speed\t0.10\tkm/h\t10 (0xA)\t\nTemp\t-40.0\tdegC\t0 (0x0)\t\n"
                                                "Gear\t1\t\t1 (0x1)\tR\n"));
    EXPECT_EQ(w.SignalPane().contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(w.SignalPane().actions().contains(&w.CopySignalsAction()));
    w.activateWindow();
    // Focus and shortcuts work only in an active window, so the test stops here if it never
    // becomes one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.SignalPane().setFocus();
    w.SignalPane().topLevelItem(1)->setSelected(true);
    QTest::keyClick(&w.SignalPane(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Temp\t-40.0\tdegC\t0 (0x0)\t\n"));

    dlg->OnCmdMsg(ID_FILE_CLOSE_DATABASE);
    EXPECT_TRUE(w.SignalPane().isHidden());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(w.View().isColumnHidden(trace::kColName));
    EXPECT_EQ(w.Model().index(0, trace::kColName).data().toString(), "");
}

// The monitor's row of a known message plots that message's signals, from
// the context menu or by a key; the action is greyed on a row the databases
// do not know.
TEST_F(DatabaseTest, AMonitorRowPlotsItsMessagesSignals)
{
    Open();
    dlg->OnCmdMsg(ID_VIEW_MONITOR);
    monitor::MonitorWindow& w = *dlg->Monitor().Window();
    QTableView& view = w.View();
    Feed("t10043039B403\rt1011FF\r");
    ASSERT_TRUE(dlg->OpenDatabase(Write("engine.dbc", kEngineDbc)));
    w.Tick(Clock::now());
    const auto select = [&](const QString& id) {
        for (int r = 0; r < w.Proxy().rowCount(); ++r)
            if (w.Proxy().index(r, monitor::kColId).data().toString() == id)
                view.setCurrentIndex(w.Proxy().index(r, monitor::kColId));
    };
    QAction& action = w.PlotSignalsAction();
    EXPECT_EQ(view.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(view.actions().contains(&action)) << "in the table's context menu";
    select("101");
    EXPECT_FALSE(action.isEnabled()) << "not in the database";
    select("100");
    EXPECT_TRUE(action.isEnabled());

    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    view.setFocus();
    // Taken from the action itself, so the test holds when another shortcut is assigned.
    const QKeyCombination key = action.shortcut()[0];
    QTest::keyClick(&view, key.key(), key.keyboardModifiers());
    plot::Plot& p = dlg->Plot();
    ASSERT_TRUE(p.IsOpen());
    std::vector<std::string> chosen;
    for (const auto& c : p.Data().Chosen())
        chosen.push_back(c->signal.name);
    // In the order of the database, each named by message and signal.
    EXPECT_EQ(chosen, (std::vector<std::string>{"Engine.Speed", "Engine.Temp", "Engine.Gear"}));
    EXPECT_EQ(p.Window().List().findItems(QStringLiteral("Engine.Speed"), Qt::MatchExactly).front()->checkState(),
              Qt::Checked)
        << "checked in the list, as if chosen there";
    Feed("t1004000A0001\r");
    // Only the frame fed after the signals were chosen is in the series; the one from before the
    // plot was opened is not. It arrives without a Tick of the monitor.
    ASSERT_EQ(p.Data().Chosen()[0]->series.Size(), 1u);
    EXPECT_DOUBLE_EQ(p.Data().Chosen()[0]->series.Newest().v, 0.1);

    select("101");
    p.Close();
    // The plot was closed first, so an action that still ran would show by opening it again.
    QTest::keyClick(&view, key.key(), key.keyboardModifiers());
    EXPECT_FALSE(p.IsOpen()) << "greyed: the key does nothing";
}

// The signal pane copies its selected lines, or all of them, tab-separated
// as shown, by Ctrl+C there and by its context menu; Ctrl+C in the table
// still copies rows.
TEST_F(DatabaseTest, TheMonitorsSignalPaneCopiesItsLinesAsText)
{
    Open();
    dlg->OnCmdMsg(ID_VIEW_MONITOR);
    monitor::MonitorWindow& w = *dlg->Monitor().Window();
    Feed("t10043039B403\r");
    ASSERT_TRUE(dlg->OpenDatabase(Write("engine.dbc", kEngineDbc)));
    w.Tick(Clock::now());
    w.View().setCurrentIndex(w.Proxy().index(0, monitor::kColId));
    QTreeWidget& pane = w.SignalPane();
    ASSERT_EQ(pane.topLevelItemCount(), 3);
    const QString all = QStringLiteral("Speed\t123.45\tkm/h\t12345 (0x3039)\t\n"
                                       "Temp\t-78.0\tdegC\t-76 (0xB4)\t\n"
                                       "Gear\t3\t\t3 (0x3)\tD\n");
    EXPECT_EQ(w.SignalsAsText(), all);
    EXPECT_EQ(pane.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(pane.actions().contains(&w.CopySignalsAction()));

    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    pane.setFocus();
    // Selected from the bottom up on purpose: the copied lines must come in the order shown, Speed
    // before Gear, not in the order of selection.
    pane.topLevelItem(2)->setSelected(true);
    pane.topLevelItem(0)->setSelected(true);
    // Emptied so that text left from earlier cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Speed\t123.45\tkm/h\t12345 (0x3039)\t\nGear\t3\t\t3 (0x3)\tD\n"));

    w.View().setFocus();
    w.View().selectionModel()->select(w.Proxy().index(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_FALSE(w.SelectedAsCandump().isEmpty());
    QTest::keyClick(&w.View(), Qt::Key_C, Qt::ControlModifier);
    // Only the end is compared, as the start of the line varies from run to run. The clipboard
    // held signal lines until now, so this also shows that the table's own copy ran.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral(" 100#3039B403 R\n")))
        << QGuiApplication::clipboard()->text().toStdString();
}

// File > Export Signals to CSV...: a log chosen, then the CSV's name (".csv"
// added when none is typed); without a database it says so and asks nothing.
TEST_F(DatabaseTest, TheFileMenuExportsALogsSignalsAsCsv)
{
    const std::string log = Write("drive.log", "(10.000000) can0 100#3039B403\n(10.500000) can0 101#01\n"
                                               "(11.250000) can0 100#000A0001\n");
    Open();
    ASSERT_NE(MenuAction("Export Signals to CSV..."), nullptr);
    std::vector<std::string> titles;
    // Replaces the fixture's handler, which expects the filter of the database dialog and would
    // fail on a log.
    platform::SetOpenFilesHandler([&](const std::string& title, const std::vector<std::string>&) {
        titles.push_back(title);
        return std::vector<std::string>{log};
    });
    const std::string target = dir.filePath(QStringLiteral("signals")).toStdString();
    platform::SetSaveFileHandler([&](const std::string& title, const std::vector<std::string>& filters, int,
                                     const std::string&) -> std::optional<platform::SaveFileChoice> {
        titles.push_back(title);
        EXPECT_EQ(filters.front(), "CSV (*.csv)");
        return platform::SaveFileChoice{target};
    });
    dlg->OnCmdMsg(ID_FILE_EXPORT_SIGNALS);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "No CAN database is loaded to decode the signals: open one with File > Open Database...");
    EXPECT_TRUE(titles.empty());

    ASSERT_TRUE(dlg->OpenDatabase(Write("engine.dbc", kEngineDbc)));
    dlg->OnCmdMsg(ID_FILE_EXPORT_SIGNALS);
    // TearDown resets only the open handler. This one refers to local variables of the test, so it
    // has to go before they do.
    platform::SetSaveFileHandler(nullptr);
    EXPECT_EQ(titles, (std::vector<std::string>{"Export Signals", "Export Signals to CSV"}));
    EXPECT_EQ(boxes.size(), 1u);
    std::ifstream in(target + ".csv", std::ios::binary);
    // The extra parentheses round the first argument keep this from being read as a function
    // declaration.
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Frame 101 is in no database and gives no line, and Diag gets no column since the log has
    // none of its frames. Values are plain numbers, without units or named values: Gear is 3, not
    // "D".
    EXPECT_EQ(csv, "time_s,message,Engine.Speed,Engine.Temp,Engine.Gear\n"
                   "10.000000,Engine,123.45,-78,3\n"
                   "11.250000,Engine,0.1,-40,1\n");
}

// Late: a message with a cycle time whose frame comes more than 1.5 cycles
// after the one before is counted; while none has come for that long, the row is marked.
TEST(MonitorLate, FramesLaterThanOneAndAHalfCyclesAreCountedAndTheOverdueRowMarked)
{
    dbc::Database db;
    dbc::ReadError error;
    ASSERT_TRUE(dbc::Read(kEngineDbc, "engine.dbc", db, error)) << error.Text();
    stream::DatabaseSet set;
    set.Add(std::make_shared<dbc::Database>(std::move(db)));
    monitor::MonitorModel model;
    model.SetDatabases(&set);

    const Clock::time_point t0 = Clock::now();
    const auto frame = [&](uint32_t id, Clock::duration at) {
        frame::CanFrame f;
        f.id = id;
        f.length = 4;
        f.hostTime = t0 + at;
        model.Add(f);
    };
    frame(0x100, 0ms);
    frame(0x100, 100ms);
    frame(0x100, 250ms); // 150 ms: 1.5 cycles, not later than that
    frame(0x100, 401ms); // 151 ms: late
    frame(0x101, 0ms);   // no cycle time: never late
    frame(0x101, 900ms);
    model.Publish(t0 + 500ms);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.LateFrames(), 1u);
    EXPECT_EQ(model.data(model.index(0, monitor::kColLate)).toString(), "1");
    EXPECT_EQ(model.data(model.index(1, monitor::kColLate)).toString(), "");
    EXPECT_FALSE(model.LateNow(0));
    EXPECT_FALSE(model.data(model.index(0, monitor::kColName), Qt::BackgroundRole).isValid());

    // Nothing for more than 150 ms: overdue, the name and count shown on red.
    QList<QModelIndex> told;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        for (int c = a.column(); c <= b.column(); ++c)
            told << model.index(a.row(), c);
    });
    model.Publish(t0 + 552ms);
    EXPECT_TRUE(model.LateNow(0));
    EXPECT_TRUE(told.contains(model.index(0, monitor::kColName)));
    EXPECT_EQ(model.data(model.index(0, monitor::kColName), Qt::BackgroundRole).value<QBrush>().color(),
              QColor(255, 205, 205));
    EXPECT_FALSE(model.LateNow(1));
    // It comes: counted late, and no longer overdue.
    frame(0x100, 600ms);
    model.Publish(t0 + 610ms);
    EXPECT_FALSE(model.LateNow(0));
    EXPECT_EQ(model.LateFrames(), 2u);
    EXPECT_EQ(model.data(model.index(0, monitor::kColLate)).toString(), "2");

    // The same message sent by this program (the transmit list) and then
    // stopped, sent and refused: its rows are never overdue.
    for (const bool refused : {false, true}) {
        frame::CanFrame f;
        f.id = 0x100;
        f.length = 4;
        f.direction = frame::Direction::Tx;
        f.refused = refused;
        f.hostTime = t0 + 700ms;
        model.Add(f);
    }
    model.Publish(t0 + 2000ms);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(model.LateNow(0)) << "the frames heard are";
    for (const int row : {2, 3}) {
        EXPECT_FALSE(model.LateNow(row)) << row;
        EXPECT_FALSE(model.data(model.index(row, monitor::kColName), Qt::BackgroundRole).isValid()) << row;
    }
}

} // namespace
