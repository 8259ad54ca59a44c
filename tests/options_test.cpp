// The opening's options (adapter time stamps, listen-only), reopening on changed
// settings, and the Send Frame dialog: the real main window (offscreen) against
// the simulated adapter on a pseudo-terminal, checking the wire, the adapter's
// state and what the window shows.
#include "dbc/codec.h"
#include "dbc/reader.h"
#include "send/sendframedlg.h"
#include "tests/adapterfixture.h"
#include "tests/signaleditdriver.h"
#include "tests/testsupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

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
std::string SpeedTakesEffect(const std::string& label)
{
    return "CAN speed " + label + " takes effect when the CAN channel is opened again.\n\nReopen the CAN channel now?";
}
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
    // The dialog's OK offered the reopening, answered No by the test's boxes.
    EXPECT_EQ(boxes, std::vector<std::string>{SpeedTakesEffect("500K bps")});
}

// A rate chosen while the channel is open offers the reopening as an option
// does: No leaves the channel at its rate, and the rate in force (which the
// views compute the load against) stays the one it was opened with; Yes
// reopens it at once at the new rate.
TEST_F(OptionsTest, ARateChosenOnAnOpenChannelOffersToReopenItAndTheOldRateStaysInForce)
{
    CQuillmoteDlg& w = OpenChannelOnStrictAdapter();
    const stream::Channel& channel = w;
    ASSERT_EQ(channel.BitRate(), 125000);
    int answer = IDNO;
    platform::SetMessageBoxHandler([&](const std::string& text, UINT type) {
        boxes.push_back(text);
        EXPECT_EQ(type & MB_YESNO, MB_YESNO);
        return answer;
    });
    int button = IDC_SPEED_500K;
    CDialog::SetModalHandler([&](CDialog& d) {
        static_cast<CButton*>(d.GetDlgItem(button))->Click();
        d.RaiseCommand(IDOK);
    });

    adapter->ClearWire();
    w.RaiseCommand(ID_SELECT_CANSPEED);
    EXPECT_EQ(boxes, std::vector<std::string>{SpeedTakesEffect("500K bps")});
    EXPECT_EQ(w.m_canSpeed, 6);
    PumpFor(150ms);
    EXPECT_EQ(adapter->Wire(), ""); // No: nothing written
    EXPECT_EQ(adapter->BitRate(), 4);
    EXPECT_EQ(channel.BitRate(), 125000);

    // Chosen back before reopening: nothing to ask.
    button = IDC_SPEED_125K;
    w.RaiseCommand(ID_SELECT_CANSPEED);
    EXPECT_EQ(boxes.size(), 1u);

    answer = IDYES;
    button = IDC_SPEED_83K;
    w.RaiseCommand(ID_SELECT_CANSPEED);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], SpeedTakesEffect("83K bps"));
    EXPECT_EQ(WireEndingWith("\r\r\r"), "C\rs051C\rO\r\r\r\r");
    EXPECT_TRUE(adapter->ChannelOpen());
    EXPECT_EQ(channel.BitRate(), 83333);

    // Closed, the rate in force is the one the next opening asks for.
    w.OnCmdMsg(ID_CLOSE_CANPORT);
    button = IDC_SPEED_1M;
    w.RaiseCommand(ID_SELECT_CANSPEED);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(channel.BitRate(), 1000000);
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
        // The typing rules: spaces part bytes of one or two digits, a longer
        // group is pairs, an odd one is refused.
        {"7DF", false, false, 2, "1 ab", "t7DF201AB", ""},
        {"7DF", false, false, 2, "1 2", "t7DF20102", ""},
        {"7DF", false, false, 2, "0102", "t7DF20102", ""},
        {"7DF", false, false, 3, "1 02 3", "t7DF3010203", ""},
        {"7DF", false, false, 3, "010203", "t7DF3010203", ""},
        {"7DF", false, false, 4, "\t0102 f\t0 ", "t7DF401020F00", ""},
        {"7DF", false, false, 3, "01 0203", "t7DF3010203", ""},
        {"7DF", false, false, 2, "012", "",
         "Data: \"012\" is an odd number of digits: type two for each byte, or put spaces between the bytes."},
        {"7DF", false, false, 3, "01 02030", "",
         "Data: \"02030\" is an odd number of digits: type two for each byte, or put spaces between the bytes."},
        {"7DF", false, false, 1, "123", "",
         "Data: \"123\" is an odd number of digits: type two for each byte, or put spaces between the bytes."},
        {"7DF", false, false, 8, "1 2 3 4 5 6 7 8 9", "", "Data: 9 bytes typed, but the length is 8."},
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
        std::string status; // the frame that went out, as this program writes frames
    };
    const Case cases[] = {
        {"7df", false, false, 2, "01 ab", "t7DF201AB", "Sent 7DF [2] 01 AB"},
        {"7ff", false, false, 1, "00", "t7FF100", "Sent 7FF [1] 00"}, // the standard bound itself
        {"123", false, false, 0, "", "t1230", "Sent 123 [0]"},
        {"5", false, false, 1, "1",
         "t0051"
         "01",
         "Sent 005 [1] 01"},
        {"18daf110", true, false, 3, "2 10 3", "T18DAF1103021003", "Sent 18DAF110x [3] 02 10 03"},
        {"1abcde", true, false, 3, "ff0011", "T001ABCDE3FF0011", "Sent 001ABCDEx [3] FF 00 11"},
        {"7DF", false, true, 8, "", "r7DF8", "Sent 7DF [8] R"},
        {"1FFFFFFF", true, true, 0, "", "R1FFFFFFF0", "Sent 1FFFFFFFx [0] R"},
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
        EXPECT_EQ(d.StatusLabel()->text().toStdString(), c.status);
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

// Typed like a user: the length follows the bytes until he sets it; then it is
// his, and a mismatch is told, not mended.
TEST_F(SendFrameTest, TheLengthFollowsTheDataUntilTheUserSetsIt)
{
    Open();
    CSendFrameDlg& d = ShowDialog();
    struct Step {
        const char* typed; // appended to the data field
        int length;
    };
    const Step steps[] = {{"1", 1}, {" 2", 2}, {" 0304", 4}, {"0", 4} /* odd run: stays */, {"5", 5}};
    for (const Step& step : steps) {
        QTest::keyClicks(d.DataEdit(), step.typed);
        EXPECT_EQ(d.LengthBox()->value(), step.length) << d.DataEdit()->text().toStdString();
    }
    QTest::keyClick(d.LengthBox(), Qt::Key_Down); // the user's own length now
    EXPECT_EQ(d.LengthBox()->value(), 4);
    QTest::keyClicks(d.DataEdit(), " 6");
    EXPECT_EQ(d.LengthBox()->value(), 4);
    d.IdEdit()->setText("123");
    d.SendButton()->click();
    EXPECT_EQ(d.StatusLabel()->text().toStdString(), "Data: 6 bytes typed, but the length is 4.");

    // Remote: the data field is greyed and the length is left to the user.
    d.RemoteBox()->setChecked(true);
    EXPECT_FALSE(d.DataEdit()->isEnabled());
}

// The frames sent come back with Up and Down in the identifier field, across a
// new window (the settings keep them), newest first, each filling every field.
TEST_F(SendFrameTest, HistoryComesBackWithUpAndDownAcrossRestarts)
{
    StartAdapter();
    OpenOnAdapter();
    {
        CSendFrameDlg& d = ShowDialog();
        struct Typed {
            const char* id;
            bool extended;
            bool remote;
            int length;
            const char* data;
        };
        const Typed sent[] = {{"123", false, false, 2, "1 2"},
                              {"18daf110", true, false, 3, "021003"},
                              {"7df", false, true, 8, ""},
                              {"123", false, false, 2, "01 02"}}; // again: moves to the newest place
        for (const Typed& t : sent) {
            Fill(d, t.id, t.extended, t.remote, t.length, t.data);
            d.SendButton()->click();
            ASSERT_TRUE(PumpUntil([&] { return d.StatusLabel()->text().startsWith("Sent"); }));
            d.StatusLabel()->clear();
        }
    }
    dlg.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OpenOnAdapter();
    CSendFrameDlg& d = ShowDialog();
    d.IdEdit()->setFocus();
    auto fields = [&] {
        return d.IdEdit()->text().toStdString() + (d.ExtendedBox()->isChecked() ? " ext" : "") +
               (d.RemoteBox()->isChecked() ? " remote" : "") + " [" + std::to_string(d.LengthBox()->value()) + "] " +
               d.DataEdit()->text().toStdString();
    };
    const std::pair<Qt::Key, std::string> presses[] = {
        {Qt::Key_Up, "123 [2] 01 02"},
        {Qt::Key_Up, "7DF remote [8] "},
        {Qt::Key_Up, "18DAF110 ext [3] 02 10 03"},
        {Qt::Key_Up, "18DAF110 ext [3] 02 10 03"}, // the oldest: it stays
        {Qt::Key_Down, "7DF remote [8] "},
        {Qt::Key_Down, "123 [2] 01 02"},
    };
    for (const auto& [key, shown] : presses) {
        QTest::keyClick(d.IdEdit(), key);
        EXPECT_EQ(fields(), shown);
    }
    // A recalled frame sends as it was.
    QTest::keyClick(d.IdEdit(), Qt::Key_Up);
    adapter->ClearWire();
    d.SendButton()->click();
    EXPECT_EQ(WireEndingWith("r7DF8\r"), "S4\rO\r\r\r\rr7DF8\r");
}

// The settings hold the last 50 frames: the oldest goes when a new one comes.
TEST_F(SendFrameTest, HistoryKeepsTheLastFifty)
{
    std::string records;
    for (int i = 0; i < CSendFrameDlg::kHistorySize; ++i)
        records += (i ? " t" : "t") + frame::HexText(static_cast<uint32_t>(i), 3) + "0";
    platform::WriteProfileString("SendFrame", "History", records);
    StartAdapter();
    OpenOnAdapter();
    CSendFrameDlg& d = ShowDialog();
    ASSERT_EQ(d.History().size(), 50u);
    Fill(d, "7ff", false, false, 0, "");
    d.SendButton()->click();
    ASSERT_TRUE(PumpUntil([&] { return d.StatusLabel()->text().startsWith("Sent"); }));
    const std::string kept = platform::GetProfileString("SendFrame", "History", "");
    EXPECT_EQ(kept, records.substr(records.find(' ') + 1) + " t7FF0");
    EXPECT_EQ(d.History().size(), 50u);
}

// ------------------------------------------------------------ sending by value

class SendByValueTest : public SendFrameTest {
protected:
    // The dialog open before the database comes: it lists it all the same.
    CSendFrameDlg& ShowWithDatabase()
    {
        StartAdapter();
        OpenOnAdapter();
        CSendFrameDlg& d = ShowDialog();
        dbc::ReadError error;
        EXPECT_TRUE(dbc::Read(kSendByValueDbc, "send.dbc", db, error)) << error.Text();
        dlg->Databases()->Add(std::make_shared<dbc::Database>(db));
        // Keys go where the focus is: the dialog is the active window, as the user's is.
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        return d;
    }

    SignalEditDriver By(CSendFrameDlg& d) { return {*d.Signals()}; }

    std::string Bytes(const std::vector<uint8_t>& bytes)
    {
        std::string text;
        for (const uint8_t b : bytes)
            text += (text.empty() ? "" : " ") + frame::HexText(b, 2);
        return text;
    }

    dbc::Database db;
};

TEST_F(SendByValueTest, AMessageChosenByNameGivesItsStartBytesAndItsSignals)
{
    CSendFrameDlg& d = ShowWithDatabase();
    SignalEditDriver by = By(d);
    ASSERT_TRUE(by.Box()->isEnabled());
    by.ChooseMessage("Engine");
    EXPECT_EQ(d.IdEdit()->text().toStdString(), "100");
    EXPECT_FALSE(d.ExtendedBox()->isChecked());
    EXPECT_EQ(d.LengthBox()->value(), 4);
    // Speed starts at raw 1234 (04 D2), Gear at 3 ("D").
    EXPECT_EQ(d.DataEdit()->text().toStdString(), "04 D2 00 03");
    EXPECT_EQ(by.Rows(), "Speed=12.34 Gear=D ");
    EXPECT_EQ(by.Table()->item(by.Row("Speed"), signaledit::SignalEditor::kColUnit)->text(), "km/h");
    EXPECT_EQ(by.Table()->item(by.Row("Speed"), signaledit::SignalEditor::kColRange)->text(), "0.00 .. 300.00");

    by.ChooseMessage("Pages");
    EXPECT_EQ(d.IdEdit()->text().toStdString(), "18FEF100");
    EXPECT_TRUE(d.ExtendedBox()->isChecked());
    EXPECT_EQ(d.LengthBox()->value(), 3);
    EXPECT_EQ(d.DataEdit()->text().toStdString(), "00 00 00");

    // Part of a name, Enter in the completion's list: the first it lists. Enter
    // there chooses; it never sends.
    by.Box()->lineEdit()->selectAll();
    QTest::keyClicks(by.Box(), "gin");
    QAbstractItemView* completions = by.Box()->completer()->popup();
    ASSERT_TRUE(completions->isVisible());
    QTest::keyClick(completions, Qt::Key_Return);
    EXPECT_EQ(by.Box()->currentText().toStdString(), "Engine");
    EXPECT_EQ(d.IdEdit()->text().toStdString(), "100");
    by.ChooseMessage("Nothing");
    EXPECT_EQ(d.StatusLabel()->text().toStdString(), "No message is named \"Nothing\".");
    PumpFor(200ms);
    EXPECT_EQ(adapter->Wire(), "");
}

TEST_F(SendByValueTest, EditedValuesAreEncodedAsTheCodecDoesAndUncoveredBitsStay)
{
    CSendFrameDlg& d = ShowWithDatabase();
    SignalEditDriver by = By(d);
    by.ChooseMessage("Engine");
    const dbc::Message& engine = *db.FindByFileId(256);
    // Bits no signal covers: byte 2 and the high nibble of byte 3.
    d.DataEdit()->setText("04 D2 AA F3");
    EXPECT_EQ(by.Rows(), "Speed=12.34 Gear=D "); // read again from the bytes
    std::vector<uint8_t> expected{0x04, 0xD2, 0xAA, 0xF3};

    by.Type("Speed", "299.99");
    ASSERT_TRUE(dbc::EncodeSignal(*engine.FindSignal("Speed"), 299.99, expected.data(), 4));
    EXPECT_EQ(d.DataEdit()->text().toStdString(), Bytes(expected));
    EXPECT_EQ(by.Value("Speed"), "299.99");

    by.Type("Gear", "N");
    ASSERT_TRUE(dbc::EncodeSignalByName(*engine.FindSignal("Gear"), "N", expected.data(), 4));
    EXPECT_EQ(d.DataEdit()->text().toStdString(), Bytes(expected));
    EXPECT_EQ(Bytes(expected), "75 2F AA F2"); // the codec's answer, checked once by hand
    EXPECT_EQ(by.Value("Gear"), "N");

    // What cannot be encoded is marked and told; the bytes stay.
    by.Type("Speed", "700");
    EXPECT_EQ(d.DataEdit()->text().toStdString(), Bytes(expected));
    EXPECT_EQ(d.StatusLabel()->text().toStdString(), "Speed: 700 cannot be encoded: beyond what its 16 bits hold.");
    EXPECT_EQ(by.Table()->item(by.Row("Speed"), signaledit::SignalEditor::kColValue)->toolTip(),
              d.StatusLabel()->text());
    by.Type("Gear", "Reverse");
    EXPECT_EQ(d.StatusLabel()->text().toStdString(), "Gear: \"Reverse\" is not a number nor one of its value names.");
    EXPECT_EQ(d.DataEdit()->text().toStdString(), Bytes(expected));

    // The bytes go out as shown.
    adapter->ClearWire();
    d.SendButton()->click();
    EXPECT_EQ(WireEndingWith("t1004752FAAF2\r"), "S4\rO\r\r\r\rt1004752FAAF2\r");
}

TEST_F(SendByValueTest, TheMultiplexorsValueSelectsTheSignalsShown)
{
    CSendFrameDlg& d = ShowWithDatabase();
    SignalEditDriver by = By(d);
    by.ChooseMessage("Pages");
    EXPECT_EQ(by.Rows(), "Page=0 PageA=0 ");
    by.Type("Page", "1");
    EXPECT_EQ(by.Rows(), "Page=1 PageB=-10.0 ");
    by.Type("PageB", "-9.5");
    EXPECT_EQ(d.DataEdit()->text().toStdString(), "01 01 00");
    d.DataEdit()->setText("00 34 12");
    EXPECT_EQ(by.Rows(), "Page=0 PageA=4660 ");
}

// By keyboard only, as a user fills a frame in: the message typed, Tab to the
// values, typed without F2 and taken with Tab from value to value (names and
// numbers mixed), then Alt+I and Enter send; again with F2 and Enter in a
// value-name cell.
TEST_F(SendByValueTest, ValuesTypedOneAfterAnotherByKeyboardAreTakenAndSent)
{
    CSendFrameDlg& d = ShowWithDatabase();
    SignalEditDriver by = By(d);
    ASSERT_NO_FATAL_FAILURE(by.Activate());
    QTest::keyClick(&d, Qt::Key_M, Qt::AltModifier);
    ASSERT_TRUE(by.Focus() == by.Box() || by.Focus() == by.Box()->lineEdit());
    by.Keys("Lamps");
    by.Box()->completer()->popup()->hide();
    by.Key(Qt::Key_Return);
    ASSERT_EQ(d.IdEdit()->text().toStdString(), "200");
    ASSERT_NO_FATAL_FAILURE(by.Activate());
    by.Key(Qt::Key_Tab);
    ASSERT_EQ(by.Focus(), by.Table());
    EXPECT_EQ(by.Table()->currentRow(), by.Row("Left"));

    // No F2: the first key opens the editor and is kept.
    by.Keys("On");
    EXPECT_EQ(by.Editing(), by.Row("Left"));
    by.Key(Qt::Key_Tab);
    EXPECT_EQ(by.Editing(), by.Row("Right")) << "Tab goes on to the next signal's value";
    by.Keys("Blink");
    by.Key(Qt::Key_Tab);
    EXPECT_EQ(by.Editing(), by.Row("Level"));
    by.Keys("42.5");
    by.Key(Qt::Key_Return);
    EXPECT_EQ(by.Editing(), -1);
    EXPECT_EQ(by.Focus(), by.Table());
    EXPECT_EQ(by.Rows(), "Left=On Right=Blink Level=42.5 ");
    EXPECT_EQ(d.DataEdit()->text().toStdString(), "09 55"); // 1 | 2 << 2, 85
    EXPECT_EQ(d.StatusLabel()->text(), "");

    // Alt+I leaves the values for the identifier, and Enter there sends.
    adapter->ClearWire();
    by.Key(Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(by.Focus(), d.IdEdit());
    by.Key(Qt::Key_Return);
    EXPECT_EQ(WireEndingWith("t20020955\r"), "S4\rO\r\r\r\rt20020955\r");

    // Back to the values, up to the first, F2 there, a name and Enter; a number
    // into a value-name cell.
    QTest::keyClick(&d, Qt::Key_M, Qt::AltModifier);
    by.Key(Qt::Key_Tab);
    ASSERT_EQ(by.Focus(), by.Table());
    by.Key(Qt::Key_Up);
    by.Key(Qt::Key_Up);
    ASSERT_EQ(by.Table()->currentRow(), by.Row("Left"));
    by.Key(Qt::Key_F2);
    ASSERT_EQ(by.Editing(), by.Row("Left"));
    by.Keys("Off");
    by.Key(Qt::Key_Return);
    by.Key(Qt::Key_Down);
    by.Keys("1");
    by.Key(Qt::Key_Return);
    EXPECT_EQ(by.Rows(), "Left=Off Right=On Level=42.5 ");
    adapter->ClearWire();
    by.Key(Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(by.Focus(), d.IdEdit());
    by.Key(Qt::Key_Return);
    EXPECT_EQ(WireEndingWith("t20020455\r"), "t20020455\r");
    // Tab past the last value leaves the table.
    QTest::keyClick(&d, Qt::Key_M, Qt::AltModifier);
    by.Key(Qt::Key_Tab);
    by.Key(Qt::Key_Down);
    by.Key(Qt::Key_Down);
    by.Key(Qt::Key_Tab);
    EXPECT_NE(by.Focus(), by.Table());
    EXPECT_EQ(by.Editing(), -1);
}

// Esc drops the edit it is in, in a value and in the message box, and the
// dialog stays; Esc with no edit under way closes it, as a dialog's does.
TEST_F(SendByValueTest, EscDropsAnEditAndClosesTheDialogOnlyWhenNoneIsUnderWay)
{
    CSendFrameDlg& d = ShowWithDatabase();
    SignalEditDriver by = By(d);
    by.ChooseMessage("Lamps");
    ASSERT_NO_FATAL_FAILURE(by.Click("Right"));
    by.Keys("Blink");
    by.Key(Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(by.Editing(), -1);
    EXPECT_EQ(by.Value("Right"), "Off");
    ASSERT_NO_FATAL_FAILURE(by.Click("Level"));
    by.Keys("7");
    by.Key(Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(by.Value("Level"), "0.0");
    EXPECT_EQ(d.DataEdit()->text().toStdString(), "00 00");

    by.ExpectEscDropsATypedNameThenCloses(d);
}

// Nested multiplexors: each value typed into a multiplexor brings the signals
// it selects, and what goes on the wire holds every multiplexor's value, so
// the signal edited last is in the frame sent.
TEST_F(SendByValueTest, NestedMultiplexorsBringTheSignalsTheySelect)
{
    CSendFrameDlg& d = ShowWithDatabase();
    dbc::Database nested;
    dbc::ReadError error;
    ASSERT_TRUE(dbc::Read("BO_ 300 Ext: 3 N\n"
                          " SG_ Page M : 0|4@1+ (1,0) [0|0] \"\" X\n"
                          " SG_ Sub m1M : 4|4@1+ (1,0) [0|0] \"\" X\n"
                          " SG_ P2 m2 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                          " SG_ Leaf m3 : 8|16@1+ (1,0) [0|0] \"\" X\n"
                          "SG_MUL_VAL_ 300 Sub Page 1-1;\nSG_MUL_VAL_ 300 P2 Page 2-2;\n"
                          "SG_MUL_VAL_ 300 Leaf Sub 3-5;\n",
                          "nested.dbc", nested, error))
        << error.Text();
    dlg->Databases()->Add(std::make_shared<dbc::Database>(nested));
    SignalEditDriver by = By(d);
    by.ChooseMessage("Ext");
    EXPECT_EQ(by.Rows(), "Page=0 ");
    by.Type("Page", "2");
    EXPECT_EQ(by.Rows(), "Page=2 P2=0 ");
    by.Type("Page", "1");
    EXPECT_EQ(by.Rows(), "Page=1 Sub=0 ");
    by.Type("Sub", "4");
    EXPECT_EQ(by.Rows(), "Page=1 Sub=4 Leaf=0 ");
    by.Type("Leaf", "4660");
    EXPECT_EQ(by.Rows(), "Page=1 Sub=4 Leaf=4660 ");
    EXPECT_EQ(d.DataEdit()->text().toStdString(), "41 34 12");
    adapter->ClearWire();
    d.SendButton()->click();
    EXPECT_EQ(WireEndingWith("t12C3413412\r"), "S4\rO\r\r\r\rt12C3413412\r");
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
