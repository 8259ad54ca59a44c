// Faults and bad input: what a broken adapter, a vanishing device or a spoiled
// settings file does to the program. It must stay up, say what happened once,
// and carry on when things are good again.
#include "platform/portmap.h"
#include "serial/serportnumdlg.h"
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {
constexpr int kPort = 45;
}

class FaultTest : public WindowTest {
protected:
    void TearDown() override
    {
        dlg.reset();
        adapter.reset();
        WindowTest::TearDown();
    }

    // The window on the adapter's port, nothing opened yet.
    CQuillmoteDlg& OpenOnAdapter(sim::Options options = {})
    {
        adapter = std::make_unique<sim::SimAdapter>(std::move(options));
        EXPECT_TRUE(adapter->Start());
        adapter->RegisterPort(kPort);
        CQuillmoteDlg& w = Open();
        w.m_portNum = kPort;
        return w;
    }

    CQuillmoteDlg& OpenChannel(sim::Options options = {})
    {
        CQuillmoteDlg& w = OpenOnAdapter(std::move(options));
        w.OpenCanPort();
        EXPECT_TRUE(w.m_serial.IsOpen());
        EXPECT_TRUE(boxes.empty());
        return w;
    }

    // A frame from the adapter shows up: reception works.
    bool FrameGetsThrough(uint32_t id)
    {
        adapter->SendRaw(sim::FrameRecord(id, 2, {0x41, 0x42}, true, 0x1234));
        return PumpUntil([&] { return dlg->FindRow(static_cast<int>(id)) >= 0; });
    }

    std::unique_ptr<sim::SimAdapter> adapter;
};

TEST_F(FaultTest, GarbageOverLongLinesAndNulBytesDoNotStopReception)
{
    CQuillmoteDlg& w = OpenChannel();
    struct {
        const char* what;
        std::string bytes;
    } const junk[] = {
        {"printable garbage, no line end", std::string(450, 'q')},
        {"over-long line ending in CR", std::string(700, 'x') + "\r"},
        {"NUL bytes in a frame", std::string("t1232\0\0\0\0\r", 11)},
        {"NUL bytes alone", std::string(300, '\0')},
        {"binary noise",
         [] {
             std::string s;
             for (int i = 0; i < 1000; ++i)
                 s += static_cast<char>((i * 37 + 11) & 0xFF);
             return s;
         }()},
        {"short frame records", "t\rt12\rt1\r"}, // claim three rows, leave two
    };
    uint32_t id = 0x101;
    for (const auto& j : junk) {
        SCOPED_TRACE(j.what);
        if (w.m_list.GetItemCount() > 0)
            w.OnClearAll(); // malformed records claim rows too
        adapter->SendRaw(j.bytes);
        // Whatever it left in the buffer, the next good lines are received.
        adapter->SendRaw("\r");
        EXPECT_TRUE(FrameGetsThrough(id));
        ++id;
    }
    EXPECT_TRUE(w.m_serial.IsOpen());
    EXPECT_LE(g_rxLast, 198);
}

TEST_F(FaultTest, BellFloodEndsInAWorkingChannel)
{
    CQuillmoteDlg& w = OpenChannel();
    adapter->SendRaw(std::string(2000, '\a'));
    // Refusals in a row make the program close and reopen the channel; once the
    // flood is over the channel is open and answers again.
    ASSERT_TRUE(PumpUntil([&] { return adapter->Wire().find("C\r") != std::string::npos; }));
    PumpFor(500ms);
    ASSERT_TRUE(PumpUntil([&] { return w.m_replyState != kReplyPending; }));
    adapter->ClearWire();
    w.GetDlgItem(IDC_SEND_ID)->SetWindowText("123");
    w.GetDlgItem(IDC_SEND_DLC)->SetWindowText("1");
    w.GetDlgItem(IDC_SEND_B0)->SetWindowText("01");
    w.OnSend();
    ASSERT_TRUE(PumpUntil([&] { return adapter->Wire().find("t123101\r") != std::string::npos; }));
    ASSERT_TRUE(PumpUntil([&] { return w.m_replyState == kReplyAcknowledged; }));
    EXPECT_EQ(w.m_errorCount, 0);
    EXPECT_TRUE(w.m_serial.IsOpen());
}

TEST_F(FaultTest, HangUpInTheMiddleOfAFloodClosesThePortAndTellsOnce)
{
    CQuillmoteDlg& w = OpenChannel();
    adapter->Flood({0x100, 0x200, 0x300, 0x400, 0x500}, 8, true, 50'000'000);
    ASSERT_TRUE(PumpUntil([&] { return w.m_rows[0].count > 1000; }));

    // The UI keeps its timers while the flood runs and when the device goes.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    adapter->HangUp();
    ASSERT_TRUE(PumpUntil([&] { return !w.m_serial.IsOpen(); }));
    PumpFor(300ms);
    EXPECT_GT(ticks, 0);
    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find("gone away"), std::string::npos) << boxes[0];
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 45 (CLOSED), CAN Port (CLOSED)");
    EXPECT_EQ(CSerialCom::RunningThreads(), 0);

    // The device comes back (under the same number): the user opens it again.
    ASSERT_TRUE(adapter->Start());
    w.OnCmdMsg(ID_COMPORT_OPEN);
    EXPECT_TRUE(w.m_serial.IsOpen());
    w.OpenCanPort();
    EXPECT_EQ(w.m_canOpen, 1);
    w.OnClearAll(); // the flood's five identifiers fill the table
    EXPECT_TRUE(FrameGetsThrough(0x7AA));
    EXPECT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
}

TEST_F(FaultTest, LateAnswerGivesOneMessageAndThenAcknowledges)
{
    CQuillmoteDlg& w = OpenChannel();
    adapter->SetAnswerDelay(1600);
    w.GetDlgItem(IDC_SEND_ID)->SetWindowText("321");
    w.GetDlgItem(IDC_SEND_DLC)->SetWindowText("1");
    w.GetDlgItem(IDC_SEND_B0)->SetWindowText("02");
    w.OnSend();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    // The late answer still arrives and is taken; the message is not repeated.
    ASSERT_TRUE(PumpUntil([&] { return w.m_replyState == kReplyAcknowledged; }));
    PumpFor(1200ms);
    EXPECT_EQ(boxes, std::vector<std::string>{"Error in sending CAN message"});
}

TEST_F(FaultTest, PortPathsThatAreNoSerialDeviceFailToOpen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("plain-file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a tty");
    }
    const std::string paths[] = {file.toStdString(), dir.path().toStdString(), dir.filePath("missing").toStdString()};
    CQuillmoteDlg& w = Open();
    int n = 60;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        platform::MapPort(n, path);
        w.m_portNum = n;
        boxes.clear();
        w.OnCmdMsg(ID_COMPORT_OPEN);
        EXPECT_EQ(boxes,
                  (std::vector<std::string>{"Cannot open com port", Format("Could not open serial port %d", n)}));
        EXPECT_FALSE(w.m_serial.IsOpen());
        ++n;
    }
    // The file is as it was: nothing was written to it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not a tty"));
}

TEST_F(FaultTest, UnreadableSettingsGiveDefaults)
{
    // The settings file is a directory: nothing can be read from or written to it.
    const QString path = QString::fromStdString(platform::ProfileFilePath());
    QDir().mkpath(path);
    ASSERT_TRUE(QFileInfo(path).isDir());
    {
        CQuillmoteDlg& w = Open();
        EXPECT_EQ(w.m_portNum, 0);
        EXPECT_EQ(w.m_canSpeed, 4);
        EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 0 (CLOSED), CAN Port (CLOSED)");
        w.m_canSpeed = 7;
        dlg.reset(); // the writes at shut-down fail silently
    }
    EXPECT_TRUE(boxes.empty());
    QDir(path).removeRecursively();
}

// ---------------------------------------------- the device goes during a nested loop
// Dialogs, message boxes and waits for answers run loops of their own, in which the
// device can go away. What follows such a loop must look at the port again.

TEST_F(FaultTest, DeviceGoneWhileTheLineSettingsDialogIsUp)
{
    CQuillmoteDlg& w = OpenChannel();
    bool shown = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        shown = true;
        adapter->HangUp(); // unplugged while the dialog is up; the message comes over it
        EXPECT_TRUE(PumpUntil([&] { return !w.m_serial.IsOpen(); }));
        d.EndDialog(IDOK); // then the user confirms
    });
    w.OnCmdMsg(ID_COMPORT_PARAMETERS);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(w.m_serial.IsOpen());
    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find("gone away"), std::string::npos);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 45 (CLOSED), CAN Port (CLOSED)");
}

TEST_F(FaultTest, DeviceGoneWhileAnOpeningWaitsStopsTheOpening)
{
    // A silent adapter: the bit-rate line times out, and while that message is
    // up the device is unplugged.
    sim::Options silent;
    silent.mode = sim::Mode::Silent;
    CQuillmoteDlg& w = OpenOnAdapter(silent);
    platform::SetMessageBoxHandler([&](const std::string& text, UINT) {
        boxes.push_back(text);
        if (boxes.size() == 1) {
            adapter->HangUp();
            EXPECT_TRUE(PumpUntil([&] { return !w.m_serial.IsOpen(); }));
        }
        return IDOK;
    });
    w.OnCmdMsg(IDC_OPEN_CAN);
    PumpFor(1500ms); // no timer of the abandoned opening may still go off
    ASSERT_EQ(boxes.size(), 2u) << testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0], "Error in sending CAN message");
    EXPECT_NE(boxes[1].find("gone away"), std::string::npos);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 45 (CLOSED), CAN Port (CLOSED)");
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(PaintedLamp(), QColor(255, 0, 0));
}

TEST_F(FaultTest, DeviceGoneWhileASendWaitsForThePreviousAnswerDropsIt)
{
    CQuillmoteDlg& w = OpenChannel();
    adapter->SetMode(sim::Mode::Silent);
    w.SendCommand("t1001AA"); // unanswered: the next send waits for it
    QTimer::singleShot(200, [&] { adapter->HangUp(); });
    w.SendCommand("t2001BB");
    PumpFor(1500ms);
    // One message; the port is not opened again behind the user's back.
    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find("gone away"), std::string::npos);
    EXPECT_FALSE(w.m_serial.IsOpen());
    EXPECT_EQ(adapter->Wire().find("t2001BB"), std::string::npos);
}

TEST_F(FaultTest, ClosingTheWindowWhileAnOpeningWaitsEndsTheOpeningQuietly)
{
    sim::Options silent;
    silent.mode = sim::Mode::Silent;
    CQuillmoteDlg& w = OpenOnAdapter(silent);
    QTimer::singleShot(200, [&] { w.OnCmdMsg(IDCANCEL); }); // the Close button, inside the wait
    w.OnCmdMsg(IDC_OPEN_CAN);
    EXPECT_FALSE(w.IsWindowVisible());
    PumpFor(1500ms);
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
    EXPECT_EQ(adapter->Wire(), "S4\r"); // nothing after the bit-rate line
}

// ---------------------------------------------- a device this user may not open

namespace {

// Root opens any device whatever its mode, so as root the test runs again in a
// child process as the unprivileged user nobody (setpriv, from util-linux).
void RunAgainAsNobody()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "running as root, which ignores file modes, and setpriv is missing to run as another user";
    const testing::TestInfo* me = testing::UnitTest::GetInstance()->current_test_info();
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QStringList asNobody = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")};
    // The build may sit in a folder only root may enter (the sanitizers' option
    // files beside it too): then nobody cannot run the test.
    if (QProcess::execute(setpriv, asNobody + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                                          QStringLiteral("test -r \"$0\""), program}) != 0)
        GTEST_SKIP() << "running as root, which ignores file modes, and user nobody cannot read "
                     << program.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent")); // nobody's own
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));                      // root's, not for nobody
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        setpriv,
        asNobody + QStringList{program, QStringLiteral("--gtest_filter=%1.%2").arg(me->test_suite_name(), me->name())});
    ASSERT_TRUE(child.waitForFinished(-1)) << child.errorString().toStdString();
    const std::string out = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
}

} // namespace

TEST_F(FaultTest, DeviceWithoutPermissionFailsToOpenAndThePortDialogSaysWhy)
{
    if (::geteuid() == 0) {
        RunAgainAsNobody();
        return;
    }
    // A real serial device this user may not open, as a device of the group
    // dialout is to a user outside it: a pseudo-terminal of ours, mode 000.
    testsupport::PtyPair pty;
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0) << std::strerror(errno);
    constexpr int n = 64;
    platform::MapPort(n, pty.SlavePath());
    CQuillmoteDlg& w = Open();
    w.m_portNum = n;
    w.OnCmdMsg(ID_COMPORT_OPEN);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot open com port", Format("Could not open serial port %d", n)}));
    EXPECT_FALSE(w.m_serial.IsOpen());

    // The port number dialog, opened next, names the device and the reason.
    std::string hint;
    CDialog::SetModalHandler([&](CDialog& d) {
        hint = d.GetDlgItem(CSerPortNumDlg::kDeviceHintId)->GetWindowText();
        d.RaiseCommand(IDCANCEL);
    });
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    EXPECT_NE(hint.find(Format("COM%d = %s", n, pty.SlavePath().c_str())), std::string::npos) << hint;
    EXPECT_NE(hint.find("no permission"), std::string::npos) << hint;
    EXPECT_NE(hint.find("dialout"), std::string::npos) << hint;
}
