// The windows beside the main one as a whole: the main window's keys work in
// each of them, a recording shows in each status line, the status lines follow
// the changes of state, and each window finds a place of its own on a first
// start and keeps it across a restart.
#include "tests/adapterfixture.h"
#include "tests/testsupport.h"

#include "monitor/busmonitor.h"
#include "monitor/monitorwindow.h"
#include "platform/filedialog.h"
#include "platform/screenfit.h"
#include "platform/viewwindow.h"
#include "plot/plot.h"
#include "plot/plotwindow.h"
#include "send/sendframedlg.h"
#include "trace/trace.h"
#include "trace/tracewindow.h"
#include "txlist/transmit.h"
#include "txlist/txwindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 83; // the simulated adapter's

class ViewWindowsTest : public AdapterWindowTest {
protected:
    ViewWindowsTest() : AdapterWindowTest(kPort) {}

    void SetUp() override
    {
        AdapterWindowTest::SetUp();
        CDialog::SetModalHandler([this](CDialog& d) {
            dialogs.push_back(d.Template().id);
            d.RaiseCommand(IDCANCEL);
        });
        platform::SetSaveFileHandler([this](const std::string& title, const std::vector<std::string>&, int,
                                            const std::string&) -> std::optional<platform::SaveFileChoice> {
            asked.push_back(title);
            return std::nullopt;
        });
    }

    void TearDown() override
    {
        platform::SetSaveFileHandler(nullptr);
        AdapterWindowTest::TearDown();
    }

    enum View { kMonitor, kTrace, kPlot, kList };
    static constexpr View kViews[] = {kMonitor, kTrace, kPlot, kList};
    static const char* Name(View v)
    {
        static const char* const names[] = {"monitor", "trace", "plot", "transmit list"};
        return names[v];
    }

    void OpenView(View v)
    {
        switch (v) {
        case kMonitor: dlg->Monitor().Open(); break;
        case kTrace: dlg->Trace().Open(); break;
        case kPlot: dlg->Plot().Open(); break;
        case kList: dlg->Transmit().OpenList(); break;
        }
    }
    QWidget* Window(View v)
    {
        switch (v) {
        case kMonitor: return dlg->Monitor().Window();
        case kTrace: return dlg->Trace().Window();
        case kPlot: return &dlg->Plot().Window();
        case kList: return &dlg->Transmit().ListWindow();
        }
        return nullptr;
    }
    bool IsOpen(View v)
    {
        switch (v) {
        case kMonitor: return dlg->Monitor().IsOpen();
        case kTrace: return dlg->Trace().IsOpen();
        case kPlot: return dlg->Plot().IsOpen();
        case kList: return dlg->Transmit().ListWindow().isVisible();
        }
        return false;
    }

    // A key pressed in `v`'s window, as the user presses it there.
    void Press(View v, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* w = Window(v);
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            ADD_FAILURE() << "the " << Name(v) << " is not active";
        QTest::keyClick(w, key, mods);
    }

    // The title of the modal window `key` brings up in `v` (closed at once), empty when none came.
    QString ModalFrom(View v, Qt::Key key, Qt::KeyboardModifiers mods)
    {
        QString title;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                title = modal->windowTitle();
                modal->close();
            }
        });
        poll.start(20);
        Press(v, key, mods);
        PumpFor(50ms);
        return title;
    }

    std::vector<int> dialogs;
    std::vector<std::string> asked;
};

// Every key of the main window's menus, and F1, pressed in each view window:
// the main window's own command runs, as it would from its menu.
TEST_F(ViewWindowsTest, TheMainWindowsKeysRunItsCommandsFromEveryViewWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartAdapter());
    OpenOnAdapter();
    for (const View v : kViews) {
        SCOPED_TRACE(Name(v));
        OpenView(v);
        ASSERT_TRUE(IsOpen(v));

        adapter->ClearWire();
        Press(v, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier); // Open CAN Port
        EXPECT_TRUE(adapter->WaitForWire("O\r", 5s)) << adapter->Wire();
        EXPECT_TRUE(PumpUntil([&] { return dlg->m_canOpen != 0; }));
        adapter->ClearWire();
        Press(v, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); // Close CAN Port
        EXPECT_TRUE(adapter->WaitForWire("C\r", 5s)) << adapter->Wire();
        EXPECT_TRUE(PumpUntil([&] { return dlg->m_canOpen == 0; }));

        asked.clear();
        Press(v, Qt::Key_R, Qt::ControlModifier); // Record to File...
        EXPECT_EQ(asked, std::vector<std::string>{"Record to File"});
        dialogs.clear();
        Press(v, Qt::Key_F1); // the About box
        EXPECT_EQ(dialogs, std::vector<int>{IDD_ABOUTBOX});
        EXPECT_EQ(ModalFrom(v, Qt::Key_O, Qt::ControlModifier), "Open Log");

        // The other windows open from it; its own key is its own business.
        const std::pair<View, std::pair<Qt::Key, Qt::KeyboardModifiers>> toggles[] = {
            {kMonitor, {Qt::Key_M, Qt::ControlModifier}},
            {kTrace, {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier}},
            {kPlot, {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier}},
            {kList, {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier}}};
        for (const auto& [other, key] : toggles) {
            if (other == v)
                continue;
            Press(v, key.first, key.second);
            EXPECT_TRUE(IsOpen(other)) << "from the " << Name(v) << ": " << Name(other);
            Window(other)->close();
        }
        EXPECT_TRUE(dialogs.empty() || dialogs == std::vector<int>{IDD_ABOUTBOX});
        Window(v)->close();
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A key the window has a command of its own on stays the window's; the main
// window's others still work there. A greyed menu item does nothing from a view either.
TEST_F(ViewWindowsTest, AWindowsOwnKeysStayItsOwnAndAGreyedCommandDoesNothing)
{
    Open();
    dlg->Trace().Open();
    Press(kTrace, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(dlg->Trace().Window()->Filter().hasFocus()); // the trace's filter, not Send Frame
    EXPECT_TRUE(dlg->SendFrameDialog() == nullptr || !dlg->SendFrameDialog()->isVisible());
    dlg->Monitor().Open();
    Press(kMonitor, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(dlg->SendFrameDialog(), nullptr);
    EXPECT_TRUE(dlg->SendFrameDialog()->isVisible());
    dlg->SendFrameDialog()->hide();

    QTemporaryDir dir;
    ASSERT_TRUE(dlg->StartRecording(dir.filePath("a.log").toStdString(), record::LogFormat::Candump));
    Press(kMonitor, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(asked.empty()) << "Record to File is greyed while recording";
    dlg->OnStopRecording();
    Press(kMonitor, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(asked, std::vector<std::string>{"Record to File"});
}

// While a recording runs, every view's status line carries a mark that names
// the file; it goes when the recording stops.
TEST_F(ViewWindowsTest, ARecordingShowsAsAMarkInEveryViewsStatusLine)
{
    Open();
    for (const View v : kViews)
        OpenView(v);
    const auto marks = [&] {
        std::string shown;
        for (const View v : kViews) {
            const QLabel* mark = platform::RecordingMarkOf(Window(v));
            shown += std::string(Name(v)) + ": " +
                     (mark && mark->isVisible() ? mark->text().toStdString() : std::string("-")) + "\n";
        }
        return shown;
    };
    EXPECT_EQ(marks(), "monitor: -\ntrace: -\nplot: -\ntransmit list: -\n");
    QTemporaryDir dir;
    ASSERT_TRUE(dlg->StartRecording(dir.filePath("drive.log").toStdString(), record::LogFormat::Candump));
    EXPECT_EQ(marks(), "monitor: \u25CF REC drive.log\ntrace: \u25CF REC drive.log\nplot: \u25CF REC drive.log\n"
                       "transmit list: \u25CF REC drive.log\n");
    EXPECT_TRUE(platform::RecordingMarkOf(Window(kTrace))->toolTip().contains(dir.filePath("drive.log")));
    dlg->OnStopRecording();
    EXPECT_EQ(marks(), "monitor: -\ntrace: -\nplot: -\ntransmit list: -\n");
}

// On a first start the views open beside the main window or cascaded, each
// where the others leave its title bar in sight, all on the screen.
TEST_F(ViewWindowsTest, OnAFirstStartTheViewsOpenApartFromEachOtherOnTheScreen)
{
    Open();
    PumpFor(20ms);
    const QRect area = dlg->GetSafeHwnd()->screen()->availableGeometry();
    std::vector<QRect> frames{platform::FrameGeometry(dlg->GetSafeHwnd())};
    for (const View v : {kMonitor, kTrace, kPlot}) {
        OpenView(v);
        PumpFor(20ms);
        const QRect frame = platform::FrameGeometry(Window(v));
        EXPECT_TRUE(area.contains(frame)) << Name(v);
        for (const QRect& other : frames)
            EXPECT_GE((frame.topLeft() - other.topLeft()).manhattanLength(), 20)
                << Name(v) << " at " << frame.x() << "," << frame.y() << " over another at " << other.x() << ","
                << other.y();
        frames.push_back(frame);
    }
    // Placed so once: where the user puts one then is where it opens next time.
    Window(kTrace)->move(area.topLeft() + QPoint(30, 150));
    PumpFor(20ms);
    const QPoint moved = platform::FrameGeometry(Window(kTrace)).topLeft();
    dlg.reset();
    Open();
    PumpFor(20ms);
    ASSERT_TRUE(dlg->Trace().IsOpen());
    EXPECT_EQ(platform::FrameGeometry(Window(kTrace)).topLeft(), moved);
}

// A window minimised when the program ends keeps the size and place it had
// before; one minimised from maximised comes back maximised.
TEST_F(ViewWindowsTest, AViewMinimisedAtExitKeepsItsSizeAndPlace)
{
    Open();
    OpenView(kPlot);
    OpenView(kMonitor);
    PumpFor(20ms);
    Window(kPlot)->setGeometry(QRect(QPoint(120, 90), QSize(640, 420)));
    Window(kMonitor)->showMaximized();
    PumpFor(20ms);
    Window(kPlot)->showMinimized();
    Window(kMonitor)->showMinimized();
    PumpFor(20ms);
    dlg.reset();
    Open();
    PumpFor(20ms);
    ASSERT_TRUE(dlg->Plot().IsOpen());
    EXPECT_EQ(Window(kPlot)->size(), QSize(640, 420));
    EXPECT_EQ(Window(kPlot)->geometry().topLeft(), QPoint(120, 90));
    ASSERT_TRUE(dlg->Monitor().IsOpen());
    EXPECT_TRUE(Window(kMonitor)->isMaximized());
}

// The status lines say what is, after every change of state: a find that
// found nothing is not news once its text or the filter changed; the
// monitor's clear shows at once, not at its next count.
TEST_F(ViewWindowsTest, StatusTextsFollowTheChangesOfState)
{
    Open();
    dlg->Trace().Open();
    trace::TraceWindow& trace = *dlg->Trace().Window();
    Feed("t1001AA\rt2003123456\r");
    trace.Tick();
    trace.Find().setText("7DF");
    EXPECT_FALSE(trace.FindNext(true));
    EXPECT_TRUE(trace.StatusText().contains("No frame matches \"7DF\"")) << trace.StatusText().toStdString();
    trace.Find().setText("7D");
    EXPECT_FALSE(trace.StatusText().contains("No frame matches")) << trace.StatusText().toStdString();
    EXPECT_FALSE(trace.FindNext(true));
    trace.Filter().setText("100");
    EXPECT_FALSE(trace.StatusText().contains("No frame matches")) << trace.StatusText().toStdString();

    dlg->Monitor().Open();
    monitor::MonitorWindow& monitor = *dlg->Monitor().Window();
    monitor.Tick(std::chrono::steady_clock::now());
    QLabel* line = nullptr;
    for (QLabel* label : monitor.findChildren<QLabel*>())
        if (label->accessibleName() == "Counters")
            line = label;
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith("Rows 2 of 2")) << line->text().toStdString();
    Feed("t3001CC\r");
    for (int k = 0; k < 3; ++k)
        monitor.Tick(std::chrono::steady_clock::now());
    EXPECT_TRUE(line->text().startsWith("Rows 3 of 3")) << line->text().toStdString();
    monitor.ClearAction().trigger();
    EXPECT_TRUE(line->text().startsWith("Rows 0 of 0")) << line->text().toStdString();
}

} // namespace
