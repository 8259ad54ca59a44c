// The transmit list and the log player on the real main window (offscreen)
// against the simulated adapter on a pseudo-terminal: what goes on the wire,
// how each answer is counted, and when the sending stops.
#include "dbc/codec.h"
#include "dbc/reader.h"
#include "platform/screenfit.h"
#include "tests/signaleditdriver.h"
#include "tests/testsupport.h"
#include "tests/txfixture.h"
#include "txlist/logplayer.h"
#include "txlist/playerwindow.h"
#include "txlist/transmit.h"
#include "txlist/transmitlist.h"
#include "txlist/txmodel.h"
#include "txlist/txwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

using namespace std::chrono_literals;
using testsupport::Occurrences;
using testsupport::PumpFor;
using testsupport::PumpUntil;
using txlist::TxRow;

namespace {

constexpr int kPort = 81;

TxRow Row(uint32_t id, std::vector<uint8_t> data, int periodMs, uint64_t count = 0, bool extended = false)
{
    TxRow r;
    r.frame.id = id;
    r.frame.extended = extended;
    r.frame.length = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), r.frame.data.begin());
    r.periodMs = periodMs;
    r.countLimit = count;
    return r;
}

} // namespace

class TxListTest : public TransmitWindowTest {
protected:
    TxListTest() : TransmitWindowTest(kPort) {}

    CQuillmoteDlg& OpenChannel(sim::Options options = {}, sim::SimAdapter::AnswerHook hook = {})
    {
        return TransmitWindowTest::OpenChannel(921600, std::move(options), std::move(hook));
    }

    txlist::TransmitList& List() { return dlg->Transmit().List(); }

    // Frames put on the stream as sent (or refused), as their records.
    std::vector<frame::CanFrame> sent;
    void ListenToSent()
    {
        dlg->AddFrameListener([this](const frame::CanFrame& f) {
            if (f.direction == frame::Direction::Tx)
                sent.push_back(f);
        });
    }

    bool Quiet()
    {
        return PumpUntil([&] { return !List().Running() && dlg->TransmitsOutstanding() == 0; }, 20s);
    }
};

TEST_F(TxListTest, RowsSendTheirCountsAndEveryAnswerIsCountedOnItsRow)
{
    CQuillmoteDlg& w = OpenChannel();
    ListenToSent();
    ASSERT_TRUE(List().SetRows(
        {Row(0x123, {1, 2, 3, 4, 5, 6, 7, 8}, 20, 10), Row(0x1ABCDEF0, {0xAA}, 30, 5, true), Row(0x7FF, {}, 0)}));
    ASSERT_TRUE(List().Start());
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(messages, std::vector<std::string>{});
    const std::string wire = adapter->Wire();
    EXPECT_EQ(Occurrences(wire, "t12380102030405060708\r"), 10) << wire;
    EXPECT_EQ(Occurrences(wire, "T1ABCDEF01AA\r"), 5) << wire;
    EXPECT_EQ(Occurrences(wire, "t7FF0\r"), 0) << "a row without a period is sent by hand only";
    const uint64_t expected[3][3] = {{10, 10, 0}, {5, 5, 0}, {0, 0, 0}};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(List().Stats(r).sent, expected[r][0]);
        EXPECT_EQ(List().Stats(r).acknowledged, expected[r][1]);
        EXPECT_EQ(List().Stats(r).refused, expected[r][2]);
    }
    EXPECT_EQ(w.Counts().transmitted, 15u);
    EXPECT_EQ(sent.size(), 15u);

    // Send Once: the row without a period goes, once, and its answer is counted.
    adapter->ClearWire();
    ASSERT_TRUE(List().SendOnce({2}));
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(adapter->Wire(), "t7FF0\r");
    EXPECT_EQ(List().Stats(2).acknowledged, 1u);
    ASSERT_EQ(sent.size(), 16u);
    EXPECT_EQ(frame::EncodeFrame(sent.back()), "t7FF0\r");
    EXPECT_FALSE(sent.back().refused);
}

TEST_F(TxListTest, RefusalsAreCountedOnTheirRowsAndFourInARowStopTheListOnce)
{
    sim::Options options;
    options.refuseEveryNthTransmit = 3;
    CQuillmoteDlg& w = OpenChannel(options);
    ListenToSent();
    ASSERT_TRUE(List().SetRows({Row(0x100, {1}, 10, 9)}));
    ASSERT_TRUE(List().Start());
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(List().Stats(0).sent, 9u);
    EXPECT_EQ(List().Stats(0).acknowledged, 6u);
    EXPECT_EQ(List().Stats(0).refused, 3u);
    EXPECT_EQ(w.Counts().transmitRefused, 3u);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const frame::CanFrame& f) { return f.refused; }), 3);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_EQ(w.Counts().recoveries, 0u);

    // Now every line is refused: four in a row stop the list with one message,
    // and the channel's recovery closes and tries to reopen it.
    adapter->SetMode(sim::Mode::RefuseAll);
    adapter->ClearWire();
    ASSERT_TRUE(List().SetRows({Row(0x100, {1}, 10), Row(0x200, {2}, 10)}));
    ASSERT_TRUE(List().Start());
    ASSERT_TRUE(PumpUntil([&] { return !List().Running(); }));
    ASSERT_TRUE(PumpUntil([&] { return w.Counts().recoveries == 1 && w.m_canOpen == 0; }, 20s));
    PumpFor(500ms);
    EXPECT_EQ(messages,
              std::vector<std::string>{"The adapter refused four frames in a row: the transmit list has stopped."});
    EXPECT_GE(List().Stats(0).refused + List().Stats(1).refused, 4u);
    EXPECT_EQ(List().Stats(0).acknowledged + List().Stats(1).acknowledged, 0u);
    // Nothing of the list after the recovery's close.
    const std::string wire = adapter->Wire();
    const std::size_t close = wire.find("C\r");
    ASSERT_NE(close, std::string::npos) << wire;
    EXPECT_EQ(wire.substr(close).find('t'), std::string::npos) << wire;
    EXPECT_EQ(boxes,
              std::vector<std::string>{"The adapter refused the bit rate (\"S4\"): the CAN channel is not open."});
}

TEST_F(TxListTest, ListenOnlyAClosedChannelOrASilentAdapterStopTheListWithOneMessage)
{
    const struct {
        const char* what;
        std::function<void()> act;
        std::string message;
        bool blocks = true; // the channel can send no more
    } cases[] = {
        {"Listen Only", [this] { dlg->OnCmdMsg(ID_LISTEN_ONLY); }, "The transmit list has stopped: Listen Only is on."},
        {"Close CAN Port", [this] { dlg->OnCmdMsg(ID_CLOSE_CANPORT); },
         "The transmit list has stopped: the CAN channel is closed."},
        {"the adapter falls silent", [this] { adapter->SetMode(sim::Mode::Silent); },
         "The transmit list has stopped: the adapter did not answer within a second.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        boxes.clear();
        OpenChannel();
        ASSERT_TRUE(List().SetRows({Row(0x100, {1, 2}, 10), Row(0x101, {3}, 10)}));
        ASSERT_TRUE(List().Start());
        ASSERT_TRUE(PumpUntil([&] { return List().Stats(1).acknowledged >= 5; }));
        c.act();
        ASSERT_TRUE(PumpUntil([&] { return !List().Running(); }));
        adapter->ClearWire();
        PumpFor(300ms);
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_EQ(Occurrences(adapter->Wire(), "t100"), 0) << "nothing goes out after the stop";
        EXPECT_EQ(dlg->TransmitsOutstanding(), 0u);
        // Not started again behind the user's back, nor may it start now (a
        // silent adapter's channel is open as far as anyone can tell).
        const bool blocked = !dlg->TransmitBlocked().empty();
        EXPECT_EQ(blocked, c.blocks);
        if (blocked) {
            EXPECT_FALSE(List().Start());
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_NE(messages.back().find("The transmit list cannot start: "), std::string::npos) << messages.back();
        }
        dlg.reset();
        adapter.reset();
    }
}

// The device pulled out while the list and the player both write a record
// every millisecond: so a write finds the device gone, before or after the
// receive thread does. One message says so (the channel's); each writer keeps
// its reason in its own window. Then the port opens again on the device
// plugged back in, and both send again, every record answered.
TEST_F(TxListTest, AnUnplugWhileTheListAndThePlayerWriteGivesOneMessageAndTheyStartAgainAfterTheReplug)
{
    std::string log;
    for (int i = 0; i < 5000; ++i)
        log += "(" + std::to_string(1000 + i / 1000) + "." + std::to_string(100000 + i % 1000 * 1000).substr(1) +
               ") can0 321#" + std::to_string(10 + i % 90) + "\n";
    // A box is modal: while the user reads it, events run (the device's loss,
    // the writers' timers, answers).
    platform::SetMessageBoxHandler([this](const std::string& text, UINT) {
        boxes.push_back(text);
        PumpFor(100ms);
        return IDOK;
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        boxes.clear();
        messages.clear();
        CQuillmoteDlg& w = round == 0 ? OpenChannel() : *dlg;
        if (round > 0) {
            ASSERT_TRUE(adapter->Start()); // plugged back in: the same port number
            w.OnCmdMsg(IDC_OPEN_CAN);
            ASSERT_EQ(w.m_canOpen, 1);
        }
        txlist::LogPlayer& p = w.Transmit().Player();
        p.LoadText(log, record::LogFormat::Candump);
        ASSERT_TRUE(List().SetRows({Row(0x100, {1, 2}, 1)}));
        ASSERT_TRUE(List().Start());
        ASSERT_TRUE(p.Play());
        ASSERT_TRUE(PumpUntil([&] { return List().Stats(0).acknowledged >= 20 && p.Acknowledged() >= 20; }));
        adapter->HangUp();
        ASSERT_TRUE(PumpUntil([&] { return !List().Running() && p.GetState() == txlist::LogPlayer::State::Idle; }));
        PumpFor(200ms);
        EXPECT_EQ(boxes, std::vector<std::string>{"The device of serial port 81 has gone away; the port is closed. Open "
                                                  "it again when the device is back."});
        EXPECT_EQ(messages, std::vector<std::string>{});
        EXPECT_EQ(List().LastMessage(), "The transmit list has stopped: the device of the serial port has gone away.");
        EXPECT_EQ(p.LastMessage(), "Playing the log has stopped: the device of the serial port has gone away.");
        EXPECT_EQ(w.TransmitsOutstanding(), 0u);
        EXPECT_FALSE(w.m_serial.IsOpen());
    }
    // The queue the losses emptied carries every answer again.
    boxes.clear();
    ASSERT_TRUE(adapter->Start());
    dlg->OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_TRUE(List().SetRows({Row(0x100, {1, 2}, 1, 50)}));
    ASSERT_TRUE(List().Start());
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(List().Stats(0).acknowledged, 50u);
    EXPECT_EQ(boxes, std::vector<std::string>{});
}

// The send box's lines go between the list's records: each answer reaches the
// line it belongs to, so refusals of the send box's records (the odd data
// bytes) land on them and the list's counters stay exact.
TEST_F(TxListTest, TheSendBoxTakesTurnsWithARunningListAndEachAnswerGoesToItsWriter)
{
    // Answers come late, so that the list's records and the send box's line
    // would overlap on the line if either did not wait for the other.
    sim::Options slow;
    slow.answerDelayMs = 4;
    CQuillmoteDlg& w = OpenChannel(slow, [](const std::string& line) -> std::optional<std::string> {
        if (line.rfind("t5551", 0) == 0 && (line.back() - '0') % 2 == 1)
            return std::string("\a");
        return std::nullopt;
    });
    ListenToSent();
    ASSERT_TRUE(List().SetRows({Row(0x100, {1, 2, 3, 4, 5, 6, 7, 8}, 5), Row(0x101, {9}, 3)}));
    ASSERT_TRUE(List().Start());
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(PumpUntil([&] { return List().Stats(0).sent >= static_cast<uint64_t>(5 * i); }));
        w.GetDlgItem(IDC_SEND_ID)->SetWindowText("555");
        w.GetDlgItem(IDC_SEND_DLC)->SetWindowText("1");
        w.GetDlgItem(IDC_SEND_B0)->SetWindowText(Format("%02d", i));
        w.OnSend();
    }
    PumpFor(200ms);
    List().Stop();
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_EQ(messages, std::vector<std::string>{});
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(List().Stats(r).refused, 0u);
        EXPECT_EQ(List().Stats(r).acknowledged, List().Stats(r).sent);
    }
    std::vector<std::string> box;
    for (const frame::CanFrame& f : sent) {
        if (f.id == 0x555)
            box.push_back(frame::EncodeFrame(f) + (f.refused ? " refused" : ""));
    }
    EXPECT_EQ(box, (std::vector<std::string>{"t555101\r refused", "t555102\r", "t555103\r refused", "t555104\r",
                                             "t555105\r refused", "t555106\r"}));
    EXPECT_EQ(w.Counts().transmitted, List().Stats(0).sent + List().Stats(1).sent + 3);
    EXPECT_EQ(w.Counts().recoveries, 0u);
}

TEST_F(TxListTest, TheListIsKeptInTheSettingsAndStartsOnlyWhenTheLineCarriesIt)
{
    {
        CQuillmoteDlg& w = OpenChannel();
        (void)w;
        ASSERT_TRUE(List().SetRows({Row(0x123, {1, 2}, 100, 7), Row(0x1ABCDEF0, {}, 0, 0, true)}));
        dlg.reset(); // the window saves as it goes
    }
    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    ASSERT_EQ(List().Rows().size(), 2u);
    EXPECT_EQ(txlist::FormatRow(List().Rows()[0]), "123 2 0102 100 7 on");
    EXPECT_EQ(txlist::FormatRow(List().Rows()[1]), "1ABCDEF0x 0 - 0 0 on");

    // At 9600 baud ten 8-byte rows at 10 ms are far too many.
    platform::WriteProfileInt("ComPort", "BaudRate", 9600);
    w.OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_EQ(w.m_canOpen, 1);
    std::vector<TxRow> rows;
    for (uint32_t i = 0; i < 10; ++i)
        rows.push_back(Row(0x100 + i, {1, 2, 3, 4, 5, 6, 7, 8}, 10));
    ASSERT_TRUE(List().SetRows(rows));
    adapter->ClearWire();
    EXPECT_FALSE(List().Start());
    EXPECT_EQ(messages, std::vector<std::string>{"The transmit list needs 2292 % of the serial line (9600 baud), more "
                                                 "than 90 %: lengthen the periods or disable rows."});
    PumpFor(100ms);
    EXPECT_EQ(adapter->Wire(), "");
}

// Settings edited by hand or by another program: a row count far beyond the
// rows there reads only the rows a list holds. Files loaded: CR-only lines
// read as lines, and a file without rows leaves the list (and the settings)
// as they were. A list of the most rows loads and is kept in the settings.
TEST_F(TxListTest, TheListReadsOnlyTheRowsThereAndALoadNeverEmptiesIt)
{
    platform::WriteProfileInt("TransmitList", "Rows", 2147483647);
    platform::WriteProfileString("TransmitList", "Row0", "123 2 0102 100 7 on");
    platform::WriteProfileString("TransmitList", "Row1", "456 0 - 0 0 off");
    CQuillmoteDlg& w = Open();
    ASSERT_EQ(List().Rows().size(), 2u);
    txlist::TxWindow& win = w.Transmit().ListWindow();

    QTemporaryDir dir;
    const auto write = [&](const char* name, const std::string& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return dir.filePath(name);
    };
    EXPECT_FALSE(win.LoadFile(write("empty.txl", "# nothing here\n")));
    EXPECT_EQ(win.Status().text().toStdString(),
              dir.filePath("empty.txl").toStdString() + ": The file holds no rows; the list stays as it was.");
    EXPECT_EQ(List().Rows().size(), 2u);
    EXPECT_EQ(platform::GetProfileString("TransmitList", "Row1", ""), "456 0 - 0 0 off");

    ASSERT_TRUE(win.LoadFile(write("mac.txl", "# old editor\r7FF 1 AA 20 0 on\r1ABCDEF0x 0 - 0 0 on\r")));
    ASSERT_EQ(List().Rows().size(), 2u);
    EXPECT_EQ(txlist::FormatRow(List().Rows()[0]), "7FF 1 AA 20 0 on");
    EXPECT_EQ(platform::GetProfileInt("TransmitList", "Rows", 0), 2);
    EXPECT_EQ(platform::GetProfileString("TransmitList", "Row0", ""), "7FF 1 AA 20 0 on");

    std::string full;
    for (int i = 0; i < txlist::kMaxRows; ++i)
        full += txlist::FormatRow(Row(static_cast<uint32_t>(i % 0x800), {1}, 100)) + "\n";
    ASSERT_TRUE(win.LoadFile(write("full.txl", full)));
    EXPECT_EQ(List().Rows().size(), static_cast<std::size_t>(txlist::kMaxRows));
    EXPECT_EQ(platform::GetProfileString("TransmitList", "Row9999", ""), "70F 1 01 100 0 on");
    ASSERT_TRUE(win.LoadFile(dir.filePath("mac.txl")));
    EXPECT_EQ(platform::GetProfileKeys("TransmitList").size(), 3u) << "the longer list's rows are gone";
}

// The window as the user sees it: opened from the Option menu, a row added,
// started with F5's command, its Sent count painted rising.
TEST_F(TxListTest, TheWindowShowsTheSentCountRising)
{
    CQuillmoteDlg& w = OpenChannel();
    w.OnCmdMsg(ID_TRANSMIT_LIST);
    txlist::TxWindow& win = w.Transmit().ListWindow();
    ASSERT_TRUE(win.isVisible());
    const int before = win.Model().rowCount();
    win.Button("Add")->click();
    ASSERT_EQ(win.Model().rowCount(), before + 1);
    const int row = before;
    QAbstractItemModel& m = *win.View().model();
    ASSERT_TRUE(m.setData(m.index(row, txlist::TxModel::kPeriod), "10", Qt::EditRole));
    win.ToggleAll();
    ASSERT_TRUE(List().Running());
    EXPECT_FALSE(win.Button("Add")->isEnabled());
    const auto shown = [&] { return m.data(m.index(row, txlist::TxModel::kSent)).toString().toULongLong(); };
    ASSERT_TRUE(PumpUntil([&] { return shown() >= 3; }));
    const uint64_t first = shown();
    ASSERT_TRUE(PumpUntil([&] { return shown() > first + 5; }));
    win.Button("Stop All")->click();
    EXPECT_FALSE(List().Running());
    EXPECT_EQ(win.Status().text(), "Stopped.");
    EXPECT_GT(Occurrences(adapter->Wire(), "t1008"), 5);
}

// Sending by value: a row chosen by message name, its signals edited as
// values and encoded into its bytes, the bits no signal covers kept.
TEST_F(TxListTest, ARowChosenByMessageNameIsEditedByValueAndSentAsEncoded)
{
    CQuillmoteDlg& w = OpenChannel();
    dbc::Database db;
    dbc::ReadError error;
    ASSERT_TRUE(dbc::Read(kSendByValueDbc, "send.dbc", db, error)) << error.Text();
    w.Databases()->Add(std::make_shared<dbc::Database>(db));
    const dbc::Message& engine = *db.FindByFileId(256);
    w.OnCmdMsg(ID_TRANSMIT_LIST);
    txlist::TxWindow& win = w.Transmit().ListWindow();
    ASSERT_NE(win.Signals(), nullptr);
    SignalEditDriver by{*win.Signals()};
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    QAbstractItemModel& m = *win.View().model();
    const auto cell = [&](int row, int column) { return m.data(m.index(row, column)).toString().toStdString(); };

    // Nothing selected: the message comes as a new row, at its start values and its cycle time.
    ASSERT_EQ(m.rowCount(), 0);
    by.ChooseMessage("engi");
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(txlist::FormatRow(List().Rows()[0]), "100 4 04D20003 50 0 on");
    EXPECT_EQ(cell(0, txlist::TxModel::kMessage), "Engine");
    EXPECT_EQ(by.Rows(), "Speed=12.34 Gear=D ");
    EXPECT_EQ(win.View().selectionModel()->selectedRows().size(), 1);

    // Bits no signal covers (byte 2, the high nibble of byte 3) typed into the
    // Data cell stay through the signals' edits; the values are read again from them.
    ASSERT_TRUE(m.setData(m.index(0, txlist::TxModel::kData), "04 D2 AA F3", Qt::EditRole));
    EXPECT_EQ(by.Rows(), "Speed=12.34 Gear=D ");
    std::vector<uint8_t> expected{0x04, 0xD2, 0xAA, 0xF3};
    by.Type("Speed", "299.99");
    by.Type("Gear", "N");
    ASSERT_TRUE(dbc::EncodeSignal(*engine.FindSignal("Speed"), 299.99, expected.data(), 4));
    ASSERT_TRUE(dbc::EncodeSignalByName(*engine.FindSignal("Gear"), "N", expected.data(), 4));
    EXPECT_EQ(cell(0, txlist::TxModel::kData), "75 2F AA F2");
    EXPECT_EQ(std::vector<uint8_t>(List().Rows()[0].frame.data.begin(), List().Rows()[0].frame.data.begin() + 4),
              expected);
    EXPECT_EQ(by.Rows(), "Speed=299.99 Gear=N ");
    by.Type("Speed", "700");
    EXPECT_EQ(win.Status().text().toStdString(), "Speed: 700 cannot be encoded: beyond what its 16 bits hold.");
    EXPECT_EQ(cell(0, txlist::TxModel::kData), "75 2F AA F2");

    // What the row holds goes out, and is kept for the next start.
    win.Button("Send Once")->click();
    ASSERT_TRUE(PumpUntil([&] { return List().Stats(0).acknowledged == 1; }));
    EXPECT_EQ(adapter->Wire(), "t1004752FAAF2\r");
    {
        txlist::TransmitList kept(w);
        kept.LoadSettings();
        ASSERT_EQ(kept.Rows().size(), 1u);
        EXPECT_EQ(txlist::FormatRow(kept.Rows()[0]), "100 4 752FAAF2 50 0 on");
    }

    // A row selected: the message chosen replaces its frame, not its period or
    // count; no row is added. Its multiplexor selects the signals shown.
    win.Button("Add")->click();
    ASSERT_EQ(m.rowCount(), 2);
    ASSERT_TRUE(m.setData(m.index(1, txlist::TxModel::kCount), "3", Qt::EditRole));
    EXPECT_EQ(by.Rows(), "Speed=0.00 Gear=P ") << "Add's identifier 100 is Engine's";
    by.ChooseMessage("Pages");
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(txlist::FormatRow(List().Rows()[1]), "18FEF100x 3 000000 100 3 on");
    by.Type("Page", "1");
    EXPECT_EQ(by.Rows(), "Page=1 PageB=-10.0 ");
    by.Type("PageB", "-9.5");
    EXPECT_EQ(cell(1, txlist::TxModel::kData), "01 01 00");

    // Selecting another row shows its message and values.
    win.View().selectRow(0);
    EXPECT_EQ(by.Box()->currentText(), "Engine");
    EXPECT_EQ(by.Rows(), "Speed=299.99 Gear=N ");
    // Several rows: none to edit.
    win.View().selectAll();
    EXPECT_FALSE(by.Table()->isVisibleTo(&win));

    // While the list runs, no message is chosen, but a value typed goes out
    // in the row's next frames; the row keeps its length.
    win.View().selectRow(0);
    ASSERT_TRUE(m.setData(m.index(1, txlist::TxModel::kOn), Qt::Unchecked, Qt::CheckStateRole));
    adapter->ClearWire();
    win.Button("Start All")->click();
    ASSERT_TRUE(List().Running());
    ASSERT_TRUE(PumpUntil([&] { return !by.Box()->isEnabled(); }));
    EXPECT_EQ(by.Box()->currentText(), "Engine") << "the selection stays through the start";
    ASSERT_TRUE(PumpUntil([&] { return adapter->Wire().find("t1004752FAAF2\r") != std::string::npos; }));
    by.Type("Speed", "100"); // raw 10000: 27 10
    EXPECT_TRUE(List().Running());
    EXPECT_EQ(win.Status().text(), "Running.") << "a value taken leaves the list's news";
    // Alt+M, with no message to choose, goes to the values.
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    win.View().setFocus();
    QTest::keyClick(&win.View(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), by.Table());
    EXPECT_EQ(cell(0, txlist::TxModel::kData), "27 10 AA F2");
    ASSERT_TRUE(PumpUntil([&] { return adapter->Wire().find("t10042710AAF2\r") != std::string::npos; }));
    EXPECT_EQ(by.Rows(), "Speed=100.00 Gear=N ");
    // The Data cell too, at the same length only.
    EXPECT_TRUE(m.flags(m.index(0, txlist::TxModel::kData)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(0, txlist::TxModel::kId)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.setData(m.index(0, txlist::TxModel::kData), "01 02", Qt::EditRole));
    EXPECT_EQ(win.Status().text().toStdString(),
              "While the list runs only the bytes change: type 4 bytes (or stop the list).");
    ASSERT_TRUE(m.setData(m.index(0, txlist::TxModel::kData), "01 02 03 04", Qt::EditRole));
    ASSERT_TRUE(PumpUntil([&] { return adapter->Wire().find("t100401020304\r") != std::string::npos; }));
    win.Button("Stop All")->click();
    ASSERT_TRUE(PumpUntil([&] { return by.Box()->isEnabled(); }));
    EXPECT_EQ(Occurrences(adapter->Wire(), "T18FEF100"), 0) << "the row switched off";

    // A cell's edit refused says why, and the cell keeps its value.
    EXPECT_FALSE(m.setData(m.index(0, txlist::TxModel::kId), "800", Qt::EditRole));
    EXPECT_EQ(win.Status().text().toStdString(), "The identifier must be hex, 0 to 7FF (tick 29-bit for more).");
    EXPECT_EQ(cell(0, txlist::TxModel::kId), "100");

    // The database closed: the names go, the rows stay.
    w.Databases()->Clear();
    EXPECT_EQ(cell(0, txlist::TxModel::kMessage), "");
    EXPECT_FALSE(by.Box()->isEnabled());
    EXPECT_EQ(m.rowCount(), 2);
}

// By mouse, several signals one after another, names and numbers mixed: each
// click edits the value clicked, whichever had the focus before; a name picked
// from a value's list is taken at once. Esc drops the
// edit it is in (a value's, the row table's, the message box's) and the window
// stays; Esc from the window itself closes it.
TEST_F(TxListTest, ValuesClickedOneAfterAnotherAreTakenAndEscDropsOnlyTheEdit)
{
    CQuillmoteDlg& w = OpenChannel();
    dbc::Database db;
    dbc::ReadError error;
    ASSERT_TRUE(dbc::Read(kSendByValueDbc, "send.dbc", db, error)) << error.Text();
    w.Databases()->Add(std::make_shared<dbc::Database>(db));
    w.OnCmdMsg(ID_TRANSMIT_LIST);
    txlist::TxWindow& win = w.Transmit().ListWindow();
    SignalEditDriver by{*win.Signals()};
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    by.ChooseMessage("Lamps");
    ASSERT_EQ(List().Rows().size(), 1u);
    const auto bytes = [&] { return txlist::FormatRow(List().Rows()[0]); };

    const struct {
        const char* signal;
        const char* typed;
        const char* rows;
        const char* row;
    } steps[] = {
        {"Right", "On", "Left=Off Right=On Level=0.0 ", "200 2 0400 100 0 on"},
        {"Left", "Blink", "Left=Blink Right=On Level=0.0 ", "200 2 0600 100 0 on"},
        {"Level", "10", "Left=Blink Right=On Level=10.0 ", "200 2 0614 100 0 on"},
        {"Right", "2", "Left=Blink Right=Blink Level=10.0 ", "200 2 0A14 100 0 on"},
        {"Left", "off", "Left=Off Right=Blink Level=10.0 ", "200 2 0814 100 0 on"},
        {"Level", "99.5", "Left=Off Right=Blink Level=99.5 ", "200 2 08C7 100 0 on"},
    };
    for (const auto& step : steps) {
        ASSERT_NO_FATAL_FAILURE(by.Type(step.signal, step.typed)) << step.signal;
        EXPECT_EQ(by.Rows(), step.rows) << step.signal << " " << step.typed;
        EXPECT_EQ(bytes(), step.row) << step.signal << " " << step.typed;
    }
    // A name picked with the mouse from the value's list is taken at once.
    ASSERT_NO_FATAL_FAILURE(by.Click("Left"));
    auto* names = qobject_cast<QComboBox*>(by.Table()->indexWidget(by.Table()->model()->index(by.Row("Left"), 1)));
    ASSERT_NE(names, nullptr);
    names->showPopup();
    ASSERT_TRUE(PumpUntil([&] { return names->view()->isVisible(); }));
    const QModelIndex on = names->model()->index(names->findText("On"), 0);
    QTest::mouseClick(names->view()->viewport(), Qt::LeftButton, {}, names->view()->visualRect(on).center());
    ASSERT_TRUE(PumpUntil([&] { return by.Editing() == -1; }));
    EXPECT_EQ(by.Rows(), "Left=On Right=Blink Level=99.5 ");
    EXPECT_EQ(bytes(), "200 2 09C7 100 0 on");
    // The offscreen platform leaves no window active once the list has gone.
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(by.Activate());
    // A click elsewhere takes the value being typed, as Enter does.
    ASSERT_NO_FATAL_FAILURE(by.Click("Right"));
    by.Keys("Off");
    ASSERT_NO_FATAL_FAILURE(by.Click("Level"));
    EXPECT_EQ(by.Value("Right"), "Off");
    by.Keys("1");
    by.Key(Qt::Key_Tab); // past the last value: out of the table
    EXPECT_EQ(by.Editing(), -1);
    EXPECT_NE(by.Focus(), by.Table());
    EXPECT_EQ(by.Rows(), "Left=On Right=Off Level=1.0 ");

    // Esc in a value's editor, in the row table's and in the message box while typing.
    ASSERT_NO_FATAL_FAILURE(by.Click("Left"));
    by.Keys("Blink");
    by.Key(Qt::Key_Escape);
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(by.Value("Left"), "On");
    ASSERT_NO_FATAL_FAILURE(by.Click("Level"));
    by.Keys("5");
    by.Key(Qt::Key_Escape);
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(bytes(), "200 2 0102 100 0 on");
    win.View().setFocus();
    win.View().setCurrentIndex(win.View().model()->index(0, txlist::TxModel::kPeriod));
    by.Key(Qt::Key_F2);
    by.Keys("5");
    by.Key(Qt::Key_Escape);
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(bytes(), "200 2 0102 100 0 on");
    by.ExpectEscDropsATypedNameThenCloses(win);
}

// The window keeps the place and size the user gave it: closed and opened
// again, and in the next window made from the settings (the next start).
TEST_F(TxListTest, TheWindowComesBackWhereTheUserLeftIt)
{
    CQuillmoteDlg& w = OpenChannel();
    w.OnCmdMsg(ID_TRANSMIT_LIST);
    txlist::TxWindow& win = w.Transmit().ListWindow();
    ASSERT_TRUE(win.isVisible());
    win.setGeometry(60, 50, 500, 300);
    const QPoint frame = platform::FrameGeometry(&win).topLeft();
    win.close();
    EXPECT_EQ(platform::GetProfileInt("TransmitList", "X", -1), frame.x());
    EXPECT_EQ(platform::GetProfileInt("TransmitList", "Y", -1), frame.y());
    EXPECT_EQ(platform::GetProfileInt("TransmitList", "Width", -1), 500);
    EXPECT_EQ(platform::GetProfileInt("TransmitList", "Height", -1), 300);
    w.OnCmdMsg(ID_TRANSMIT_LIST);
    EXPECT_EQ(win.geometry(), QRect(60, 50, 500, 300));
    win.close();
    txlist::TxWindow next(List(), w.Databases());
    next.show();
    EXPECT_EQ(next.geometry(), QRect(60, 50, 500, 300));
}

namespace {

// Two classic frames heard, two sent, a CAN FD frame and an error frame.
const char* const kLog = "(1000.000000) can0 123#01 R\n"
                         "(1000.050000) can0 456#02 T\n"
                         "(1000.060000) can0 123##1DEADBEEF\n"
                         "(1000.100000) can0 1ABCDEF0#0303 R\n"
                         "(1000.100000) can0 20000080#0000000000000000\n"
                         "(1000.200000) can0 7FF#R T\n";

} // namespace

TEST_F(TxListTest, APlayedLogGoesOutInOrderAtItsScaledPaceInTheDirectionsChosen)
{
    CQuillmoteDlg& w = OpenChannel();
    ListenToSent();
    txlist::LogPlayer& p = w.Transmit().Player();
    const struct {
        txlist::LogPlayer::Directions directions;
        std::string wire;
        std::vector<int64_t> offsetsMs; // from the first frame played, at speed 2
    } cases[] = {
        {txlist::LogPlayer::Directions::Both, "t123101\rt456102\rT1ABCDEF020303\rr7FF0\r", {0, 25, 50, 100}},
        {txlist::LogPlayer::Directions::Received, "t123101\rT1ABCDEF020303\r", {0, 50}},
        {txlist::LogPlayer::Directions::Transmitted, "t456102\rr7FF0\r", {0, 75}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        p.LoadText(kLog, record::LogFormat::Candump);
        p.SetDirections(c.directions);
        EXPECT_EQ(p.Frames(), 4u);
        EXPECT_EQ(p.Skipped(), 2u);
        EXPECT_EQ(p.LeftOut(), 4u - c.offsetsMs.size());
        p.SetSpeed(2);
        std::vector<std::chrono::steady_clock::time_point> due, written;
        p.onSent = [&](std::size_t, auto d, auto wr) {
            due.push_back(d);
            written.push_back(wr);
        };
        adapter->ClearWire();
        sent.clear();
        ASSERT_TRUE(p.Play());
        ASSERT_TRUE(
            PumpUntil([&] { return p.GetState() == txlist::LogPlayer::State::Idle && w.TransmitsOutstanding() == 0; }));
        EXPECT_EQ(adapter->Wire(), c.wire);
        ASSERT_EQ(written.size(), c.offsetsMs.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(due[i] - due[0]).count(), c.offsetsMs[i]);
            EXPECT_GE(written[i], due[i]) << "written before its time";
        }
        EXPECT_EQ(p.Acknowledged(), c.offsetsMs.size());
        // On the stream as sent frames: the trace and a recording show them.
        EXPECT_EQ(sent.size(), c.offsetsMs.size());
        p.onSent = nullptr;
    }
    EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(TxListTest, APlayerLoopsPausesAndStopsFromItsWindow)
{
    CQuillmoteDlg& w = OpenChannel();
    w.OnCmdMsg(ID_FILE_PLAY_LOG);
    txlist::PlayerWindow& win = w.Transmit().PlayerWin();
    ASSERT_TRUE(win.isVisible());
    QTemporaryDir dir;
    const QString path = dir.filePath("bus.log");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kLog);
    }
    ASSERT_TRUE(win.OpenFile(path));
    ASSERT_TRUE(PumpUntil([&] { return !w.Transmit().Player().Loading(); }));
    win.Speed().setValue(10);
    win.Loop().setChecked(true);
    win.PlayButton().click();
    txlist::LogPlayer& p = w.Transmit().Player();
    ASSERT_TRUE(PumpUntil([&] { return p.Passes() >= 3; }));
    win.PauseButton().click();
    ASSERT_EQ(p.GetState(), txlist::LogPlayer::State::Paused);
    ASSERT_TRUE(PumpUntil([&] { return w.TransmitsOutstanding() == 0; }));
    const std::string paused = adapter->Wire();
    PumpFor(200ms);
    EXPECT_EQ(adapter->Wire(), paused) << "nothing goes out while paused";
    EXPECT_EQ(win.PauseButton().text(), "&Resume");
    win.PauseButton().click();
    ASSERT_TRUE(PumpUntil([&] { return adapter->Wire().size() > paused.size(); }));
    win.StopButton().click();
    EXPECT_EQ(p.GetState(), txlist::LogPlayer::State::Idle);
    const std::string pass = "t123101\rt456102\rT1ABCDEF020303\rr7FF0\r";
    EXPECT_EQ(adapter->Wire().rfind(pass + pass, 0), 0u) << adapter->Wire();
    EXPECT_GE(win.Progress().value(), 0);
    EXPECT_EQ(messages, std::vector<std::string>{});
}

// Esc while a speed is being typed puts the speed back and the player's window
// stays; Esc with nothing typed closes it.
TEST_F(TxListTest, EscInThePlayersSpeedBoxDropsWhatWasTypedAndClosesOnlyWithNothingTyped)
{
    CQuillmoteDlg& w = OpenChannel();
    w.OnCmdMsg(ID_FILE_PLAY_LOG);
    txlist::PlayerWindow& win = w.Transmit().PlayerWin();
    ASSERT_TRUE(win.isVisible());
    win.activateWindow();
    win.Speed().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return win.Speed().hasFocus(); }));
    QTest::keyClick(&win.Speed(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&win.Speed(), "5");
    ASSERT_EQ(win.Speed().value(), 5.0);
    QTest::keyClick(&win.Speed(), Qt::Key_Escape);
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(win.Speed().value(), 1.0);
    // Typed and taken with Enter: Esc then has nothing to drop.
    QTest::keyClick(&win.Speed(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&win.Speed(), "3");
    QTest::keyClick(&win.Speed(), Qt::Key_Return);
    QTest::keyClick(&win.Speed(), Qt::Key_Escape);
    EXPECT_FALSE(win.isVisible());
    EXPECT_EQ(win.Speed().value(), 3.0);
}

// A log read in blocks while the window stays live, its skipped line named
// by number and reason, then played to the end: the status counts every
// frame of the pass and every answer, also those that come after the last
// frame went out.
TEST_F(TxListTest, APlayedLogIsReadWhileTheWindowGoesOnAndItsStatusCountsThePassToTheEnd)
{
    CQuillmoteDlg& w = OpenChannel();
    w.OnCmdMsg(ID_FILE_PLAY_LOG);
    txlist::PlayerWindow& win = w.Transmit().PlayerWin();
    txlist::LogPlayer& p = w.Transmit().Player();
    QTemporaryDir dir;
    const QString path = dir.filePath("long.log");
    {
        std::string log = "(1000.000000) can0 100#01\n(1000.000100) can0 123##1AABB\n";
        for (int i = 1; i < 3000; ++i)
            log += "(" + std::to_string(1000 + i / 1000) + "." + std::to_string(1000000 + i % 1000 * 1000).substr(1) +
                   ") can0 100#" + std::to_string(10 + i % 90) + "\n";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(log.data(), static_cast<qint64>(log.size()));
    }
    ASSERT_TRUE(win.OpenFile(path));
    EXPECT_EQ(win.Status().text(), "Reading long.log...");
    ASSERT_TRUE(PumpUntil([&] { return !p.Loading(); }));
    EXPECT_EQ(p.Frames(), 3000u);
    const std::string loaded = win.Status().text().toStdString();
    EXPECT_EQ(loaded.rfind("3,000 frames; 1 lines skipped (CAN FD, error frames or not understood), the first at line 2: ",
                           0),
              0u)
        << loaded;
    EXPECT_GT(loaded.size(), 96u) << "no reason given";

    win.Speed().setValue(20);
    win.PlayButton().click();
    ASSERT_TRUE(PumpUntil([&] { return p.PlayedToTheEnd() && w.TransmitsOutstanding() == 0; }, 20s));
    PumpFor(250ms); // the window's refresh
    EXPECT_EQ(win.Status().text(), "Pass 1: 3,000 of 3,000 frames; 3,000 acknowledged, 0 refused; 1 skipped, 0 left out.");
    EXPECT_EQ(Occurrences(adapter->Wire(), "t100"), 3000);
    EXPECT_EQ(messages, std::vector<std::string>{});
}

// The queue of unanswered records as a loop inside a write's message box may
// leave it: emptied by a drop, answered, or written to by another writer.
// The write that failed takes back its own record only.
TEST(TransmitQueueTest, AFailedWriteTakesBackOnlyItsOwnRecordWhateverRanMeanwhile)
{
    const auto at = std::chrono::steady_clock::now();
    const auto writers = [](TransmitQueue& q) {
        std::vector<int> w;
        while (const auto r = q.TakeOldest())
            w.push_back(r->writer);
        return w;
    };
    const struct {
        const char* meanwhile;
        std::function<void(TransmitQueue&)> run;
        std::vector<int> left;
    } cases[] = {
        {"nothing", [](TransmitQueue&) {}, {1}},
        {"a drop", [](TransmitQueue& q) { q.TakeAll(); }, {}},
        {"a drop and a new record", [&](TransmitQueue& q) { q.TakeAll(), q.Push(3, {}, at); }, {3}},
        {"an answer", [](TransmitQueue& q) { q.TakeOldest(); }, {}},
        {"another writer's record", [&](TransmitQueue& q) { q.Push(3, {}, at); }, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        TransmitQueue q;
        q.Push(1, {}, at);
        const uint64_t failed = q.Push(2, {}, at);
        c.run(q);
        q.Withdraw(failed);
        EXPECT_EQ(writers(q), c.left);
        EXPECT_FALSE(q.TakeOldest());
        EXPECT_TRUE(q.TakeAll().empty());
    }
}
