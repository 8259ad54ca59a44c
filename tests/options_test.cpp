// The opening's options (adapter time stamps, listen-only), reopening on changed
// settings, and the Send Frame dialog: the real main window (offscreen) against
// the simulated adapter on a pseudo-terminal, checking the wire, the adapter's
// state and what the window shows.
#include "send/sendframedlg.h"
#include "tests/adapterfixture.h"
#include "tests/testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

using namespace std::chrono_literals;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 43;

const std::string kTimeStampsRefused =
    "The adapter refused \"Z1\" (Adapter Time Stamps): the CAN channel opens without time stamps.";
const std::string kListenOnlyRefused = "The adapter refused \"L\" (Listen Only): the CAN channel is not open.";
const std::string kListenOnlyIsOn =
    "Listen Only is on: nothing was sent. Turn off Option > Listen Only to send frames.";
const std::string kChannelIsListenOnly =
    "The CAN channel is open listen-only: nothing was sent. Press Open CAN Port to reopen it for sending.";

} // namespace

class OptionsTest : public AdapterWindowTest {
protected:
    OptionsTest() : AdapterWindowTest(kPort) {}

    // The window on a strict adapter, its channel opened once with the defaults
    // (S4, O and the empty lines).
    CQuillmoteDlg& OpenChannelOnStrictAdapter()
    {
        sim::Options options;
        options.strict = true;
        StartAdapter(options);
        CQuillmoteDlg& w = OpenOnAdapter();
        ClickOpenCan();
        EXPECT_EQ(WireEndingWith("\r\r\r"), "S4\rO\r\r\r\r");
        return w;
    }

    // The menu item as the user chooses it: the menu bar's own action.
    QAction* MenuItem(const QString& text)
    {
        auto* bar = dlg->GetSafeHwnd()->findChild<QMenuBar*>();
        for (QAction* a : bar->findChildren<QAction*>())
            if (testsupport::MenuText(a) == text)
                return a;
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return nullptr;
    }
    void Choose(const QString& text)
    {
        if (QAction* a = MenuItem(text))
            a->trigger();
    }

    void ClickOpenCan() { static_cast<CButton*>(dlg->GetDlgItem(IDC_OPEN_CAN))->Click(); }

    // Everything the host wrote since the last clear, once `last` has arrived
    // (the adapter reads on its own thread), and after a short quiet spell in
    // which nothing more may come.
    std::string WireEndingWith(const std::string& last)
    {
        PumpUntil([&] {
            const std::string wire = adapter->Wire();
            return wire.size() >= last.size() && wire.compare(wire.size() - last.size(), last.size(), last) == 0;
        });
        PumpFor(150ms);
        return adapter->Wire();
    }

    bool WaitState(int state)
    {
        return PumpUntil([&] { return dlg->m_replyState == state; });
    }
};

// ------------------------------------------------------------ the opening

TEST_F(OptionsTest, OptionsOffByDefaultLeaveTheOpeningAsItWas)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    EXPECT_FALSE(MenuItem("Adapter Time Stamps")->isChecked());
    EXPECT_FALSE(MenuItem("Listen Only")->isChecked());
    // Switched on and off again: no trace of them on the wire.
    Choose("Adapter Time Stamps");
    Choose("Listen Only");
    Choose("Adapter Time Stamps");
    Choose("Listen Only");
    ClickOpenCan();
    EXPECT_EQ(WireEndingWith("\r\r\r"), "S4\rO\r\r\r\r");
    EXPECT_EQ(adapter->TimeStamps(), std::nullopt);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 43 (OPEN), CAN Port (OPEN)");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OptionsTest, OptionsShapeTheOpening)
{
    struct Case {
        bool stamps;
        bool listenOnly;
        std::string wire;
    };
    const Case cases[] = {
        {true, false, "S4\rZ1\rO\r\r\r\r"},
        {false, true, "S4\rL\r\r\r\r"},
        {true, true, "S4\rZ1\rL\r\r\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        StartAdapter();
        CQuillmoteDlg& w = OpenOnAdapter();
        if (c.stamps)
            Choose("Adapter Time Stamps");
        if (c.listenOnly)
            Choose("Listen Only");
        EXPECT_EQ(MenuItem("Adapter Time Stamps")->isChecked(), c.stamps);
        EXPECT_EQ(MenuItem("Listen Only")->isChecked(), c.listenOnly);
        ClickOpenCan();
        EXPECT_EQ(WireEndingWith("\r\r\r"), c.wire);
        EXPECT_EQ(adapter->TimeStamps(), c.stamps ? std::optional<bool>(true) : std::nullopt);
        EXPECT_TRUE(adapter->ChannelOpen());
        EXPECT_EQ(adapter->ListenOnly(), c.listenOnly);
        EXPECT_EQ(w.m_canOpen, 1);
        EXPECT_EQ(w.m_replyState, kReplyAcknowledged);
        EXPECT_TRUE(boxes.empty());
        dlg.reset();
        adapter.reset();
        QFile::remove(QString::fromStdString(platform::ProfileFilePath())); // the options were saved
    }
}

// Frames the adapter would send without a stamp carry one once the option is
// on; switched off, the next opening switches them off again ("Z0"), since the
// adapter keeps what it was told.
TEST_F(OptionsTest, TimeStampsShowInTheTimeColumnAndGoAgain)
{
    sim::Options options;
    options.frames = {{0x321, 1, 20, false}};
    StartAdapter(options);
    CQuillmoteDlg& w = OpenOnAdapter();
    Choose("Adapter Time Stamps");
    ClickOpenCan();
    ASSERT_TRUE(PumpUntil([&] { return Cell(0, 0) == "321" && Cell(0, 10).size() == 4; }));

    Choose("Adapter Time Stamps");
    adapter->ClearWire();
    ClickOpenCan();
    EXPECT_EQ(WireEndingWith("\r\r\r"), "C\rS4\rZ0\rO\r\r\r\r");
    EXPECT_EQ(adapter->TimeStamps(), std::optional<bool>(false));
    // A fresh list, and the frames come without a stamp now.
    w.OnClearAll();
    // Under load two frames can come in one read: count at least three.
    ASSERT_TRUE(PumpUntil([&] { return Cell(0, 0) == "321" && std::atoi(Cell(0, 11).c_str()) >= 3; }));
    EXPECT_EQ(Cell(0, 10), "");

    // Once off, an opening without the option is the plain one again.
    adapter->ClearWire();
    w.CloseCanPort();
    ClickOpenCan();
    EXPECT_EQ(WireEndingWith("\r\r\r"), "C\rS4\rO\r\r\r\r");
    // Switched off on the open channel, the option said when it takes effect.
    EXPECT_EQ(boxes, std::vector<std::string>{"Adapter Time Stamps takes effect when the CAN channel is opened "
                                              "again.\n\nReopen the CAN channel now?"});
}

TEST_F(OptionsTest, RefusedTimeStampsAreToldOnceAndTheChannelOpensWithout)
{
    sim::Options options;
    options.mode = sim::Mode::RefuseOptions;
    StartAdapter(options);
    CQuillmoteDlg& w = OpenOnAdapter();
    Choose("Adapter Time Stamps");
    ClickOpenCan();
    EXPECT_EQ(WireEndingWith("\r\r\r"), "S4\rZ1\rO\r\r\r\r");
    EXPECT_EQ(boxes, std::vector<std::string>{kTimeStampsRefused});
    EXPECT_TRUE(adapter->ChannelOpen());
    EXPECT_EQ(w.m_canOpen, 1);
    EXPECT_EQ(w.m_errorCount, 0);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 43 (OPEN), CAN Port (OPEN)");
    EXPECT_EQ(PaintedLamp(), QColor(0, 255, 0));
    // The option stays as the user set it.
    EXPECT_TRUE(MenuItem("Adapter Time Stamps")->isChecked());
}

TEST_F(OptionsTest, RefusedListenOnlyLeavesTheChannelClosed)
{
    sim::Options options;
    options.mode = sim::Mode::RefuseOptions;
    StartAdapter(options);
    CQuillmoteDlg& w = OpenOnAdapter();
    Choose("Listen Only");
    ClickOpenCan();
    EXPECT_EQ(WireEndingWith("L\r"), "S4\rL\r"); // no empty lines, no "O" instead
    EXPECT_EQ(boxes, std::vector<std::string>{kListenOnlyRefused});
    EXPECT_FALSE(adapter->ChannelOpen());
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 43 (OPEN), CAN Port (CLOSED)");
    EXPECT_EQ(PaintedLamp(), QColor(255, 0, 0));
}

// ------------------------------------------------------------ reopening

// A strict adapter takes a new bit rate only while its channel is closed: the
// changed rate now closes the channel first, and is then in force.
TEST_F(OptionsTest, ChangedRateOnAnOpenChannelClosesAndReopensIt)
{
    CQuillmoteDlg& w = OpenChannelOnStrictAdapter();
    ASSERT_EQ(adapter->BitRate(), 4);

    // The rate as the user picks it: the CAN speed dialog.
    CDialog::SetModalHandler([](CDialog& d) {
        if (d.Template().id == IDD_CANSPEED) {
            static_cast<CButton*>(d.GetDlgItem(IDC_SPEED_500K))->Click();
            d.RaiseCommand(IDOK);
        } else {
            d.RaiseCommand(IDCANCEL);
        }
    });
    w.RaiseCommand(ID_SELECT_CANSPEED);
    ASSERT_EQ(w.m_canSpeed, 6);
    adapter->ClearWire();
    ClickOpenCan();
    EXPECT_EQ(WireEndingWith("\r\r\r"), "C\rS6\rO\r\r\r\r");
    EXPECT_EQ(adapter->BitRate(), 6);
    EXPECT_TRUE(adapter->ChannelOpen());
    EXPECT_EQ(w.m_canOpen, 1);
    EXPECT_EQ(w.m_replyState, kReplyAcknowledged);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 43 (OPEN), CAN Port (OPEN)");
    EXPECT_EQ(PaintedLamp(), QColor(0, 255, 0));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OptionsTest, ChangedOptionsOnAnOpenChannelCloseAndReopenIt)
{
    CQuillmoteDlg& w = OpenChannelOnStrictAdapter();

    struct Step {
        const char* choose;
        std::string wire;
    };
    const Step steps[] = {
        {"Listen Only", "C\rS4\rL\r\r\r\r"},
        {"Adapter Time Stamps", "C\rS4\rZ1\rL\r\r\r\r"},
        {"Listen Only", "C\rS4\rZ1\rO\r\r\r\r"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.wire);
        Choose(step.choose);
        adapter->ClearWire();
        ClickOpenCan();
        EXPECT_EQ(WireEndingWith("\r\r\r"), step.wire);
        EXPECT_TRUE(adapter->ChannelOpen());
        EXPECT_EQ(adapter->ListenOnly(), w.m_listenOnly != 0);
        EXPECT_EQ(w.m_replyState, kReplyAcknowledged);
    }
    EXPECT_EQ(adapter->TimeStamps(), std::optional<bool>(true));
    // Each change on the open channel said when it takes effect (answered No).
    EXPECT_EQ(boxes,
              (std::vector<std::string>{
                  "Listen Only takes effect when the CAN channel is opened again.\n\nReopen the CAN channel now?",
                  "Adapter Time Stamps takes effect when the CAN channel is opened again.\n\nReopen the CAN "
                  "channel now?",
                  "Listen Only takes effect when the CAN channel is opened again.\n\nReopen the CAN channel now?",
              }));
}

// Changed on an open channel, an option offers to reopen it: Yes reopens at
// once, No leaves the channel as it was opened. Changed back before reopening,
// or on a closed channel, it asks nothing.
TEST_F(OptionsTest, AnOptionChangedOnAnOpenChannelOffersToReopenIt)
{
    CQuillmoteDlg& w = OpenChannelOnStrictAdapter();
    int answer = IDNO;
    std::vector<UINT> flags;
    platform::SetMessageBoxHandler([&](const std::string& text, UINT type) {
        boxes.push_back(text);
        flags.push_back(type);
        return answer;
    });

    adapter->ClearWire();
    Choose("Listen Only");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(flags[0] & MB_YESNO, MB_YESNO);
    PumpFor(150ms);
    EXPECT_EQ(adapter->Wire(), ""); // No: nothing written
    EXPECT_FALSE(adapter->ListenOnly());

    Choose("Listen Only"); // back to what the channel was opened with
    EXPECT_EQ(boxes.size(), 1u);

    answer = IDYES;
    Choose("Adapter Time Stamps");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(WireEndingWith("\r\r\r"), "C\rS4\rZ1\rO\r\r\r\r");
    EXPECT_EQ(adapter->TimeStamps(), std::optional<bool>(true));
    EXPECT_TRUE(adapter->ChannelOpen());
    EXPECT_EQ(w.m_canOpen, 1);

    w.OnCmdMsg(ID_CLOSE_CANPORT);
    PumpFor(150ms);
    Choose("Listen Only");
    EXPECT_EQ(boxes.size(), 2u);
}

// With nothing changed the opening starts as it always did, with no close
// first; a strict adapter refuses the bit rate of an open channel, so the
// channel is closed and the bit rate asked for again.
TEST_F(OptionsTest, UnchangedSettingsRunThePlainOpeningAgain)
{
    CQuillmoteDlg& w = OpenChannelOnStrictAdapter();
    adapter->ClearWire();
    ClickOpenCan();
    EXPECT_EQ(WireEndingWith("\r\r\r"), "S4\rC\rS4\rO\r\r\r\r");
    EXPECT_TRUE(adapter->ChannelOpen());
    EXPECT_EQ(w.m_canOpen, 1);
    EXPECT_TRUE(boxes.empty());
}

// ------------------------------------------------------------ sending while listen-only

TEST_F(OptionsTest, SendBoxRefusesWhileListenOnly)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    Choose("Listen Only");
    ClickOpenCan();
    WireEndingWith("\r\r\r");
    w.GetDlgItem(IDC_SEND_ID)->SetWindowText("123");
    w.GetDlgItem(IDC_SEND_DLC)->SetWindowText("1");
    w.GetDlgItem(IDC_SEND_B0)->SetWindowText("AA");
    adapter->ClearWire();

    // Option on: refused, nothing written, the fields untouched.
    static_cast<CButton*>(w.GetDlgItem(IDC_SEND))->Click();
    EXPECT_EQ(boxes, std::vector<std::string>{kListenOnlyIsOn});
    // Option off but the channel still listen-only (reopening declined):
    // refused too, saying how to send.
    boxes.clear();
    Choose("Listen Only");
    EXPECT_EQ(boxes, std::vector<std::string>{"Listen Only takes effect when the CAN channel is opened again.\n\n"
                                              "Reopen the CAN channel now?"});
    boxes.clear();
    static_cast<CButton*>(w.GetDlgItem(IDC_SEND))->Click();
    EXPECT_EQ(boxes, std::vector<std::string>{kChannelIsListenOnly});
    PumpFor(200ms);
    EXPECT_EQ(adapter->Wire(), "");

    // Reopened for sending, the same fields go out.
    boxes.clear();
    ClickOpenCan();
    static_cast<CButton*>(w.GetDlgItem(IDC_SEND))->Click();
    EXPECT_EQ(WireEndingWith("t1231AA\r"), "C\rS4\rO\r\r\r\rt1231AA\r");
    ASSERT_TRUE(WaitState(kReplyAcknowledged));
    EXPECT_TRUE(boxes.empty());
}

// ------------------------------------------------------------ settings

TEST_F(OptionsTest, OptionsAreKeptInTheSettings)
{
    Open();
    Choose("Adapter Time Stamps");
    Choose("Listen Only");
    dlg.reset();
    {
        QSettings settings(QString::fromStdString(platform::ProfileFilePath()), QSettings::IniFormat);
        EXPECT_EQ(settings.value("CANPort/AdapterTimeStamps").toInt(), 1);
        EXPECT_EQ(settings.value("CANPort/ListenOnly").toInt(), 1);
    }
    CQuillmoteDlg& w = Open();
    EXPECT_TRUE(MenuItem("Adapter Time Stamps")->isChecked());
    EXPECT_TRUE(MenuItem("Listen Only")->isChecked());
    EXPECT_EQ(w.m_adapterTimeStamps, 1);
    EXPECT_EQ(w.m_listenOnly, 1);
    Choose("Listen Only");
    dlg.reset();
    QSettings settings(QString::fromStdString(platform::ProfileFilePath()), QSettings::IniFormat);
    EXPECT_EQ(settings.value("CANPort/AdapterTimeStamps").toInt(), 1);
    EXPECT_EQ(settings.value("CANPort/ListenOnly").toInt(), 0);
}

// ------------------------------------------------------------ the Send Frame dialog

TEST(TransmitRecord, BuildsEachKindAndSaysWhatIsWrong)
{
    struct Case {
        const char* id;
        bool extended;
        bool remote;
        int length;
        const char* data;
        std::string record; // empty: refused
        std::string message;
    };
    const Case cases[] = {
        {"7df", false, false, 2, "01ab", "t7DF201AB", ""},
        {"7df", false, false, 2, " 01 AB ", "t7DF201AB", ""},
        {"5", false, false, 1, "0f", "t00510F", ""},
        {"123", false, false, 0, "", "t1230", ""},
        {"1abcde", true, false, 1, "ff", "T001ABCDE1FF", ""},
        {"0", true, false, 8, "0102030405060708", "T0000000080102030405060708", ""},
        {"7DF", false, true, 8, "", "r7DF8", ""},
        {"1FFFFFFF", true, true, 0, "", "R1FFFFFFF0", ""},
        {"000000123", false, false, 0, "", "t1230", ""}, // leading zeros are no digits too many
        {"", false, false, 0, "", "", "Identifier: type it in hex digits (0-9, A-F)."},
        {"12g", false, false, 0, "", "", "Identifier: type it in hex digits (0-9, A-F)."},
        // Each bound exactly, and one past it.
        {"7FF", false, false, 0, "", "t7FF0", ""},
        {"800", false, false, 0, "", "", "Identifier: at most 7FF for a standard frame (check Extended for 29 bits)."},
        {"800", true, false, 0, "", "T000008000", ""},
        {"1FFFFFFF", true, false, 1, "AA", "T1FFFFFFF1AA", ""},
        {"20000000", true, false, 0, "", "", "Identifier: at most 1FFFFFFF for an extended frame."},
        {"20000000", true, true, 0, "", "", "Identifier: at most 1FFFFFFF for an extended frame."},
        {"FFFFFFFFFFFFFFFFFFFF", true, false, 0, "", "", "Identifier: at most 1FFFFFFF for an extended frame."},
        {"7DF", false, false, 2, "1 ab", "", "Data: type hex digits, two for each byte."},
        {"7DF", false, false, 1, "0x", "", "Data: type hex digits, two for each byte."},
        {"7DF", false, false, 2, "01", "", "Data: 1 byte typed, but the length is 2."},
        {"7DF", false, false, 0, "0102", "", "Data: 2 bytes typed, but the length is 0."},
        {"7DF", false, true, 1, "00", "", "A remote frame carries no data: clear the data field."},
        {"7DF", false, false, 9, "", "", "Length: 0 to 8."},
    };
    for (const Case& c : cases) {
        std::string record = "untouched";
        const std::string message = send::MakeTransmitRecord(c.id, c.extended, c.remote, c.length, c.data, record);
        EXPECT_EQ(message, c.message) << c.id << " " << c.data;
        EXPECT_EQ(record, c.message.empty() ? c.record : "untouched") << c.id << " " << c.data;
    }
}

class SendFrameTest : public OptionsTest {
protected:
    CSendFrameDlg& ShowDialog()
    {
        Choose("Send Frame...");
        CSendFrameDlg* d = dlg->SendFrameDialog();
        if (!d)
            throw std::runtime_error("the Send Frame dialog did not open");
        EXPECT_TRUE(d->isVisible());
        return *d;
    }

    void Fill(CSendFrameDlg& d, const char* id, bool extended, bool remote, int length, const char* data)
    {
        d.IdEdit()->setText(id);
        d.ExtendedBox()->setChecked(extended);
        d.RemoteBox()->setChecked(remote);
        d.LengthBox()->setValue(length);
        d.DataEdit()->setText(data);
    }
};

TEST_F(SendFrameTest, SendsEachKindThroughTheCommandChannel)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    CSendFrameDlg& d = ShowDialog();
    struct Case {
        const char* id;
        bool extended;
        bool remote;
        int length;
        const char* data;
        std::string record;
    };
    const Case cases[] = {
        {"7df", false, false, 2, "01 ab", "t7DF201AB"},
        {"7ff", false, false, 1, "00", "t7FF100"}, // the standard bound itself
        {"123", false, false, 0, "", "t1230"},
        {"1abcde", true, false, 3, "ff0011", "T001ABCDE3FF0011"},
        {"7DF", false, true, 8, "", "r7DF8"},
        {"1FFFFFFF", true, true, 0, "", "R1FFFFFFF0"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        adapter->ClearWire();
        Fill(d, c.id, c.extended, c.remote, c.length, c.data);
        d.SendButton()->click();
        // The first send opens the channel first, as the send box's does.
        const std::string opening = first ? "S4\rO\r\r\r\r" : "";
        EXPECT_EQ(WireEndingWith(c.record + "\r"), opening + c.record + "\r");
        ASSERT_TRUE(WaitState(kReplyAcknowledged)); // "z" or "Z" from the adapter
        EXPECT_EQ(d.StatusLabel()->text().toStdString(), "Sent " + c.record + ".");
        first = false;
    }
    EXPECT_EQ(PaintedLamp(), QColor(0, 255, 0));
    EXPECT_EQ(w.m_errorCount, 0);
    EXPECT_TRUE(boxes.empty());
}

// A refusing adapter's BELL counts like any other refusal: four in a row
// close and reopen the channel (the reopening is refused too).
TEST_F(SendFrameTest, RefusedRecordsCountTowardTheRecovery)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    CSendFrameDlg& d = ShowDialog();
    adapter->SetMode(sim::Mode::RefuseAll);
    adapter->ClearWire();
    Fill(d, "1abcde", true, false, 0, "");
    for (int i = 0; i < 4; ++i) {
        d.SendButton()->click();
        ASSERT_TRUE(WaitState(kReplyFailed));
    }
    EXPECT_TRUE(PumpUntil([&] { return adapter->Wire().find("C\rS4\rC\rS4\r") != std::string::npos; }));
    EXPECT_EQ(adapter->Wire(), "T001ABCDE0\rT001ABCDE0\rT001ABCDE0\rT001ABCDE0\rC\rS4\rC\rS4\r");
}

TEST_F(SendFrameTest, RefusalsAreShownInTheDialogAndNothingIsSent)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    CSendFrameDlg& d = ShowDialog();

    Fill(d, "800", false, false, 0, "");
    d.SendButton()->click();
    EXPECT_EQ(d.StatusLabel()->text().toStdString(),
              "Identifier: at most 7FF for a standard frame (check Extended for 29 bits).");
    // A remote frame: its data field is greyed and what it holds is not sent.
    Fill(d, "123", false, true, 2, "AABB");
    EXPECT_FALSE(d.DataEdit()->isEnabled());
    Fill(d, "123", false, false, 2, "AA");
    d.SendButton()->click();
    EXPECT_EQ(d.StatusLabel()->text().toStdString(), "Data: 1 byte typed, but the length is 2.");
    PumpFor(200ms);
    EXPECT_EQ(adapter->Wire(), ""); // not even the port was opened for them

    Choose("Listen Only");
    Fill(d, "123", false, false, 1, "AA");
    d.SendButton()->click();
    EXPECT_EQ(d.StatusLabel()->text().toStdString(), kListenOnlyIsOn);
    PumpFor(200ms);
    EXPECT_EQ(adapter->Wire(), "");
    EXPECT_TRUE(boxes.empty()); // told in the dialog, not in a box
    EXPECT_EQ(w.m_canOpen, 0);
}

TEST_F(SendFrameTest, ClosingTheWindowWithTheDialogOpenIsClean)
{
    Open();
    QPointer<CSendFrameDlg> d(&ShowDialog());
    dlg.reset();
    ASSERT_FALSE(d.isNull());
    EXPECT_FALSE(d->isVisible());
    // Deleted by the event loop (as the application's own loop does it).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
}
