// The adapter protocol end to end: the real main window (offscreen) against the
// simulated adapter on a pseudo-terminal, checking the bytes on the wire and
// what the window shows.
#include "tests/adapterfixture.h"
#include "tests/testsupport.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

using namespace std::chrono_literals;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 42;

struct SendFields {
    const char* id;
    const char* dlc;
    std::vector<const char*> data; // byte 0 first; missing fields stay empty
};

} // namespace

class AdapterTest : public AdapterWindowTest {
protected:
    AdapterTest() : AdapterWindowTest(kPort) {}

    CQuillmoteDlg& OpenOnAdapter()
    {
        CQuillmoteDlg& w = AdapterWindowTest::OpenOnAdapter();
        g_cmdCount = 0;
        return w;
    }

    void Fill(const SendFields& f)
    {
        static const int data[8] = {IDC_SEND_B0, IDC_SEND_B1, IDC_SEND_B2, IDC_SEND_B3,
                                    IDC_SEND_B4, IDC_SEND_B5, IDC_SEND_B6, IDC_SEND_B7};
        dlg->GetDlgItem(IDC_SEND_ID)->SetWindowText(f.id);
        dlg->GetDlgItem(IDC_SEND_DLC)->SetWindowText(f.dlc);
        for (int j = 0; j < 8; ++j)
            dlg->GetDlgItem(data[j])->SetWindowText(j < static_cast<int>(f.data.size()) ? f.data[j] : "");
    }

    std::string Field(int id) { return dlg->GetDlgItem(id)->GetWindowText(); }
    // Opens the channel, then sends four records from the send box (each after
    // the previous answer), with the wire cleared before them.
    void OpenAndSendFourRecords(CQuillmoteDlg& w)
    {
        w.OpenCanPort();
        adapter->ClearWire();
        for (const char* d : {"01", "02", "03", "04"}) {
            Fill({"100", "1", {d}});
            ClickSend();
        }
    }
    void ClickSend() { static_cast<CButton*>(dlg->GetDlgItem(IDC_SEND))->Click(); }
    void ClickOpenCan() { static_cast<CButton*>(dlg->GetDlgItem(IDC_OPEN_CAN))->Click(); }
    bool WaitState(int state)
    {
        return PumpUntil([&] { return dlg->m_replyState == state; });
    }
    // The wire once `expected` has arrived there (the adapter reads on its own thread).
    std::string Wire(const std::string& expected)
    {
        WaitForWire(expected);
        return adapter->Wire();
    }
    // Keeps the window's events flowing while the adapter takes the bytes.
    bool WaitForWire(const std::string& text)
    {
        return PumpUntil([&] { return adapter->Wire().find(text) != std::string::npos; });
    }
};

TEST_F(AdapterTest, FirstSendOpensPortAndChannelThenSendsTheRecord)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    Fill({"7DF", "2", {"1", "AB"}});
    ClickSend();
    // The record is pending until its answer is handled, which needs the event loop.
    EXPECT_EQ(w.m_replyState, kReplyPending);
    EXPECT_EQ(g_cmdCount, 4); // three empty lines and the record
    EXPECT_EQ(Field(IDC_SEND_B0), "01");
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 42 (OPEN), CAN Port (OPEN)");
    // Everything up to the record has gone out, each line after the previous answer.
    EXPECT_EQ(Wire("t7DF201AB\r"), "S4\rO\r\r\r\rt7DF201AB\r");
    ASSERT_TRUE(WaitState(kReplyAcknowledged)); // the adapter's "z"
    EXPECT_EQ(PaintedLamp(), QColor(0, 255, 0));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AdapterTest, BitRateLineFollowsTheSpeedCode)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    const std::map<int, std::string> lines = {
        {0, "S0\r"}, {1, "S1\r"}, {2, "S2\r"}, {3, "S3\r"}, {4, "S4\r"},
        {5, "S5\r"}, {6, "S6\r"}, {7, "S7\r"}, {8, "S8\r"}, {83, "s051C\r"},
    };
    bool first = true;
    for (const auto& [code, line] : lines) {
        adapter->ClearWire();
        w.m_canSpeed = code;
        ClickOpenCan();
        // A channel open at another rate is closed first.
        EXPECT_EQ(adapter->Wire(), (first ? "" : "C\r") + line + "O\r\r\r\r") << code;
        first = false;
        EXPECT_EQ(w.m_canOpen, 1);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AdapterTest, InvalidSpeedCodeWritesNothingTimesOutAndGoesOn)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    for (int code : {9, -1}) {
        boxes.clear();
        adapter->ClearWire();
        w.m_canSpeed = code;
        const auto start = std::chrono::steady_clock::now();
        w.OpenCanPort();
        EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
        // The second code differs from the one the channel was opened with: closed first.
        EXPECT_EQ(adapter->Wire(), std::string(code == -1 ? "C\r" : "") + "O\r\r\r\r") << code;
        EXPECT_EQ(boxes, std::vector<std::string>{"Error in sending CAN message"}) << code;
    }
}

TEST_F(AdapterTest, BellOnTheFirstEmptyLineEndsTheEmptyLines)
{
    std::atomic<int> empties{0};
    StartAdapter({}, [&](const std::string& line) -> std::optional<std::string> {
        if (line.empty() && empties++ == 0)
            return std::string("\a");
        return std::nullopt;
    });
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    EXPECT_EQ(adapter->Wire(), "S4\rO\r\r");
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(w.m_errorCount, 1);
    EXPECT_EQ(w.m_canOpen, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AdapterTest, SilenceGivesOneMessagePerUnansweredLine)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    ASSERT_TRUE(boxes.empty());
    adapter->SetMode(sim::Mode::Silent);
    std::vector<std::chrono::steady_clock::duration> when;
    const auto start = std::chrono::steady_clock::now();
    platform::SetMessageBoxHandler([&](const std::string& text, UINT) {
        boxes.push_back(text);
        when.push_back(std::chrono::steady_clock::now() - start);
        return IDOK;
    });
    Fill({"123", "1", {"55"}});
    ClickSend();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes, std::vector<std::string>{"Error in sending CAN message"});
    EXPECT_GE(when[0], 900ms);
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(w.m_replyTimer, 0u);
    PumpFor(1500ms); // the tick stopped the timer: no second message
    EXPECT_EQ(boxes.size(), 1u);
    // The next line does not wait for the failed one.
    Fill({"124", "1", {"56"}});
    ClickSend();
    EXPECT_TRUE(WaitForWire("t124156\r"));
    platform::SetMessageBoxHandler([this](const std::string& text, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
}

TEST_F(AdapterTest, SilentAdapterDuringOpeningReportsBitRateAndOpenLines)
{
    sim::Options options;
    options.mode = sim::Mode::Silent;
    StartAdapter(options);
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    // The bit-rate and open lines each time out; the first says so, and the
    // second, of the same press, does not say it again. An open command nobody
    // accepted leaves the channel closed, with no empty lines.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error in sending CAN message"}));
    PumpFor(1500ms);
    EXPECT_EQ(adapter->Wire(), "S4\rO\r");
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 42 (OPEN), CAN Port (CLOSED)");
    EXPECT_EQ(PaintedLamp(), QColor(255, 0, 0));
}

TEST_F(AdapterTest, FourthRefusalInARowClosesAndReopensTheChannel)
{
    std::atomic<int> records{0};
    StartAdapter({}, [&](const std::string& line) -> std::optional<std::string> {
        if (!line.empty() && line[0] == 't' && records++ < 4)
            return std::string("\a");
        return std::nullopt;
    });
    CQuillmoteDlg& w = OpenOnAdapter();
    OpenAndSendFourRecords(w);
    ASSERT_TRUE(WaitForWire("C\rS4\rO\r\r\r\r"));
    ASSERT_TRUE(PumpUntil([&] { return w.m_canOpen == 1 && w.m_replyState == kReplyAcknowledged; }));
    PumpFor(200ms);
    EXPECT_EQ(adapter->Wire(), "t100101\rt100102\rt100103\rt100104\rC\rS4\rO\r\r\r\r");
    EXPECT_TRUE(boxes.empty()); // every wait of the recovery got its answer
    EXPECT_EQ(w.m_errorCount, 0);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 42 (OPEN), CAN Port (OPEN)");
}

TEST_F(AdapterTest, AnAcceptedLineBetweenRefusalsResetsTheRun)
{
    std::atomic<int> records{0};
    StartAdapter({}, [&](const std::string& line) -> std::optional<std::string> {
        if (line.empty() || line[0] != 't')
            return std::nullopt;
        const int n = records++;
        return std::string(n == 2 ? "z\r" : "\a");
    });
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    for (const char* d : {"01", "02", "03", "04", "05", "06"}) {
        Fill({"100", "1", {d}});
        ClickSend();
    }
    ASSERT_TRUE(PumpUntil([&] { return w.m_replyState == kReplyFailed && w.m_errorCount == 3; }));
    PumpFor(300ms);
    EXPECT_EQ(adapter->Wire().find("C\r"), std::string::npos);
    EXPECT_EQ(w.m_errorCount, 3);
}

TEST_F(AdapterTest, CloseWithTheChannelClosedOpensItFirstAndSendReopensAfterwards)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OnCmdMsg(ID_COMPORT_OPEN);
    ASSERT_TRUE(w.m_serial.IsOpen());
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 42 (OPEN), CAN Port (CLOSED)");
    w.OnCmdMsg(ID_CLOSE_CANPORT);
    // Before the event loop runs again (the close command's answer comes through it).
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 42 (OPEN), CAN Port (CLOSED)");
    EXPECT_EQ(Wire("C\r"), "S4\rO\r\r\r\rC\r");
    // The close command's own answer does not mark the channel open again.
    ASSERT_TRUE(WaitState(kReplyAcknowledged));
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(PaintedLamp(), QColor(0, 255, 0));

    adapter->ClearWire();
    Fill({"7DF", "2", {"1", "AB"}});
    ClickSend();
    EXPECT_EQ(Wire("t7DF201AB\r"), "S4\rO\r\r\r\rt7DF201AB\r");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AdapterTest, CloseWithoutAPortChangesTheStateAnyway)
{
    CQuillmoteDlg& w = Open();
    w.m_portNum = 77; // no device
    w.m_canOpen = 1;
    w.m_replyState = kReplyAcknowledged;
    w.OnCmdMsg(ID_CLOSE_CANPORT);
    EXPECT_EQ(boxes, std::vector<std::string>{"Cannot open com port"});
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 77 (CLOSED), CAN Port (CLOSED)");

    boxes.clear();
    g_cmdCount = 5;
    w.OnCmdMsg(ID_OPEN_CANPORT);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot open com port", "Could not open serial port 77"}));
    EXPECT_EQ(g_cmdCount, 0);
}

struct SendCase {
    const char* what;
    SendFields fields;
    const char* message;                            // nullptr: none
    const char* record;                             // nullptr: nothing sent
    std::vector<std::pair<int, const char*>> shown; // fields as they read afterwards
};

TEST_F(AdapterTest, SendBoxNormalisesChecksAndSends)
{
    const SendCase cases[] = {
        {"record with padded byte",
         {"7DF", "2", {"1", "AB"}},
         nullptr,
         "t7DF201AB",
         {{IDC_SEND_ID, "7DF"}, {IDC_SEND_DLC, "2"}, {IDC_SEND_B0, "01"}, {IDC_SEND_B1, "AB"}}},
        {"length 1 reads one field",
         {"", "1", {"5", "zzz"}},
         nullptr,
         "t000105",
         {{IDC_SEND_ID, "000"}, {IDC_SEND_B0, "05"}, {IDC_SEND_B1, "zzz"}}},
        {"data field 1 too long",
         {"12", "3", {"a", "123", "4"}},
         "Error: values in send box digit 1",
         nullptr,
         {{IDC_SEND_ID, "012"}, {IDC_SEND_DLC, "3"}, {IDC_SEND_B0, "0a"}, {IDC_SEND_B1, "123"}, {IDC_SEND_B2, "4"}}},
        {"data field 7 too long",
         {"1", "8", {"1", "2", "3", "4", "5", "6", "7", "123"}},
         "Error: values in send box digit 7",
         nullptr,
         {{IDC_SEND_B6, "07"}, {IDC_SEND_B7, "123"}}},
        {"all empty",
         {"", "", {}},
         "Error: DLC size must be greater then 0 or less then 9",
         nullptr,
         {{IDC_SEND_ID, "000"}, {IDC_SEND_DLC, "0"}, {IDC_SEND_B0, ""}}},
        {"length 9",
         {"1", "9", {"1"}},
         "Error: DLC size must be greater then 0 or less then 9",
         nullptr,
         {{IDC_SEND_ID, "001"}, {IDC_SEND_DLC, "9"}, {IDC_SEND_B0, "1"}}},
        {"length of two characters",
         {"1", "12", {"1"}},
         "Error: DLC size must be greater then 0 or less then 9",
         nullptr,
         {{IDC_SEND_ID, "001"}, {IDC_SEND_DLC, "12"}}},
        {"length not a digit", {"1", "g", {"1"}}, "Error: DLC size must be greater then 0 or less then 9", nullptr, {}},
        {"identifier too long",
         {"1234", "1", {"1"}},
         "Error: PID not correct",
         nullptr,
         {{IDC_SEND_ID, "1234"}, {IDC_SEND_DLC, "1"}}},
        // Only what an adapter reads as the typed frame goes out: an identifier
        // above 7FF or anything but hexadecimal digits is refused, not masked.
        {"identifier of letters", {"xyz", "1", {"ab"}}, "Error: PID not correct", nullptr, {{IDC_SEND_ID, "xyz"}}},
        {"identifier 800", {"800", "1", {"ab"}}, "Error: PID not correct", nullptr, {}},
        {"identifier FFF", {"FFF", "1", {"ab"}}, "Error: PID not correct", nullptr, {}},
        {"identifier with a blank", {" 12", "1", {"ab"}}, "Error: PID not correct", nullptr, {}},
        {"data byte 0 not hexadecimal",
         {"123", "1", {"g1"}},
         "Error: values in send box digit 0",
         nullptr,
         {{IDC_SEND_B0, "g1"}}},
        {"data byte 2 not hexadecimal",
         {"123", "3", {"01", "02", "x"}},
         "Error: values in send box digit 2",
         nullptr,
         {{IDC_SEND_B1, "02"}, {IDC_SEND_B2, "0x"}}},
        {"lower case sent as typed", {"7ff", "2", {"ab", "c"}}, nullptr, "t7ff2ab0c", {{IDC_SEND_B1, "0c"}}},
    };
    StartAdapter();
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.reset();
        boxes.clear();
        adapter->ClearWire();
        OpenOnAdapter();
        Fill(c.fields);
        ClickSend();
        if (c.message) {
            EXPECT_EQ(boxes, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        if (c.record) {
            EXPECT_EQ(Wire(c.record), std::string("S4\rO\r\r\r\r") + c.record + "\r");
        } else {
            PumpFor(100ms);
            EXPECT_EQ(adapter->Wire(), ""); // nothing, not even the opening
        }
        for (const auto& [id, text] : c.shown)
            EXPECT_EQ(Field(id), text) << id;
    }
}

TEST_F(AdapterTest, FramesFromTheBusShowInTheirRows)
{
    sim::Options options;
    options.frames = {{0x123, 8, 20, true}, {0x7DF, 2, 30, false}};
    StartAdapter(options);
    CQuillmoteDlg& w = OpenOnAdapter();
    ClickOpenCan();
    ASSERT_TRUE(PumpUntil([&] {
        const int a = w.FindRow(0x123);
        const int b = w.FindRow(0x7DF);
        return a >= 0 && b >= 0 && w.m_rows[a].count >= 3 && w.m_rows[b].count >= 3;
    }));
    const int a = w.FindRow(0x123);
    const int b = w.FindRow(0x7DF);
    EXPECT_EQ(Cell(a, 0), "123");
    EXPECT_EQ(Cell(a, 1), "8");
    for (int col = 2; col < 10; ++col) {
        const std::string cell = Cell(a, col);
        ASSERT_EQ(cell.size(), 5u) << col;
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(cell[0])) &&
                    std::isxdigit(static_cast<unsigned char>(cell[1])));
        EXPECT_EQ(cell[2], '(');
        EXPECT_EQ(cell[4], ')');
    }
    EXPECT_EQ(Cell(a, 10).size(), 4u); // the time stamp
    EXPECT_EQ(Cell(a, 11), std::to_string(w.m_rows[a].count));
    EXPECT_EQ(Cell(b, 0), "7DF");
    EXPECT_EQ(Cell(b, 1), "2");
    EXPECT_EQ(Cell(b, 4), "");  // no third byte
    EXPECT_EQ(Cell(b, 10), ""); // no time stamp
    EXPECT_EQ(w.m_canOpen, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AdapterTest, AfterARecoveryEachAnswerBelongsToItsOwnLine)
{
    // Four refused records start the recovery. Its close line is answered
    // 100 ms late and its first empty line is refused, so the lamp must end red.
    // Were the close line's answer not awaited, it would come in after the
    // empty line's refusal and be taken for an answer to that: a green lamp.
    // Shared with the adapter's thread, which still answers the close at tear-down.
    struct Script {
        std::atomic<int> records{0};
        std::atomic<int> emptyLines{0};
        std::atomic<bool> closeSeen{false};
    };
    auto script = std::make_shared<Script>();
    StartAdapter({}, [script](const std::string& line) -> std::optional<std::string> {
        if (!line.empty() && line[0] == 't' && script->records++ < 4)
            return std::string("\a");
        if (line.empty() && ++script->emptyLines == 4)
            return std::string("\a");
        if (line == "C" && !script->closeSeen.exchange(true))
            return std::string(); // answered below, late
        return std::nullopt;
    });
    int ticksSinceClose = 0;
    QTimer late;
    QObject::connect(&late, &QTimer::timeout, [&] {
        if (script->closeSeen && ++ticksSinceClose == 10)
            adapter->SendRaw("\r");
    });
    late.start(10);
    CQuillmoteDlg& w = OpenOnAdapter();
    OpenAndSendFourRecords(w);
    ASSERT_TRUE(WaitForWire("C\rS4\rO\r\r"));
    PumpFor(500ms);
    EXPECT_EQ(adapter->Wire(), "t100101\rt100102\rt100103\rt100104\rC\rS4\rO\r\r");
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(w.m_errorCount, 1);
    EXPECT_EQ(PaintedLamp(), QColor(255, 0, 0)); // the last line was refused
}

TEST_F(AdapterTest, ReopeningTheSerialPortTakesTheChannelAsClosed)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    ASSERT_EQ(w.m_canOpen, 1);
    w.OnCmdMsg(ID_COMPORT_OPEN); // closed and opened again
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 42 (OPEN), CAN Port (CLOSED)");
    adapter->ClearWire();
    Fill({"123", "1", {"55"}});
    ClickSend(); // so the next command opens the channel first
    EXPECT_EQ(Wire("t123155\r"), "S4\rO\r\r\r\rt123155\r");
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 42 (OPEN), CAN Port (OPEN)");
}

TEST_F(AdapterTest, FramesOnTheBusAreNoAnswers)
{
    // A silent adapter on a busy bus: the frames keep coming, but nothing
    // answers the commands, so each wait ends in its message.
    sim::Options options;
    options.mode = sim::Mode::Silent;
    options.sendFramesWhenClosed = true;
    options.frames = {{0x123, 2, 5, true}};
    StartAdapter(options);
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error in sending CAN message"}));
    EXPECT_GT(w.m_rows[0].count, 0); // the frames were seen all the same
    boxes.clear();
    Fill({"7DF", "1", {"01"}});
    // The channel did not open: the send runs the opening again (one message),
    // then the record (its own).
    ClickSend();
    ASSERT_TRUE(PumpUntil([&] { return boxes.size() >= 2; }));
    PumpFor(1500ms);
    EXPECT_EQ(boxes, std::vector<std::string>(2, "Error in sending CAN message"));
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(PaintedLamp(), QColor(255, 0, 0));
}

TEST_F(AdapterTest, AFrameBeforeTheAnswerDoesNotReleaseTheNextLine)
{
    // Every answer comes 300 ms late while frames arrive every 5 ms: each line
    // still goes out only after its predecessor's own answer.
    sim::Options options;
    options.answerDelayMs = 300;
    options.sendFramesWhenClosed = true;
    options.frames = {{0x123, 2, 5, true}};
    // Shared with the adapter's thread, which outlives this scope until tear-down.
    struct Log {
        std::mutex mutex;
        std::vector<std::chrono::steady_clock::time_point> times;
    };
    auto log = std::make_shared<Log>();
    adapter = std::make_unique<sim::SimAdapter>(options);
    adapter->SetLineLog([log](const std::string&, const std::string&) {
        std::lock_guard lock(log->mutex);
        log->times.push_back(std::chrono::steady_clock::now());
    });
    ASSERT_TRUE(adapter->Start());
    adapter->RegisterPort(kPort);
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    ASSERT_TRUE(WaitState(kReplyAcknowledged));
    EXPECT_TRUE(boxes.empty());
    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->times.size(), 5u); // S4, O and three empty lines
    for (std::size_t i = 1; i < log->times.size(); ++i)
        EXPECT_GE(log->times[i] - log->times[i - 1], 290ms) << "line " << i;
}

// Adapters that never answer an empty line, and acknowledge a record with a bare CR.
TEST_F(AdapterTest, OpensQuietlyAgainstAnAdapterIgnoringEmptyLines)
{
    sim::Options options;
    options.mode = sim::Mode::IgnoreEmpty;
    options.bareCrForTransmit = true;
    StartAdapter(options);
    CQuillmoteDlg& w = OpenOnAdapter();
    ClickOpenCan();
    EXPECT_EQ(adapter->Wire(), "S4\rO\r\r");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(w.m_replyState, kReplyAcknowledged);
    EXPECT_EQ(PaintedLamp(), QColor(0, 255, 0));
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 42 (OPEN), CAN Port (OPEN)");
    // Nothing pending: "Send" goes out at once.
    Fill({"100", "1", {"AA"}});
    ClickSend();
    EXPECT_EQ(Wire("t1001AA\r"), "S4\rO\r\rt1001AA\r");
    ASSERT_TRUE(WaitState(kReplyAcknowledged));
    PumpFor(1200ms);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AdapterTest, ClosingTheWindowClosesTheChannelAndStoresThePort)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OpenCanPort();
    adapter->ClearWire();
    w.DestroyWindow();
    EXPECT_EQ(Wire("C\r"), "C\r");
    EXPECT_EQ(platform::GetProfileInt("ComPort", "PortNum", -1), kPort);
    EXPECT_GT(platform::GetProfileInt("ComPort", "BaudRate", 0), 0);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "Bitesize", 0), 8);
}
