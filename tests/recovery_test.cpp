// Openings that the adapter refuses or leaves unanswered, and the automatic
// recovery after runs of refusals: the real main window (offscreen) against
// the simulated adapter on a pseudo-terminal.
#include "tests/adapterfixture.h"
#include "tests/testsupport.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>

using namespace std::chrono_literals;
using testsupport::Occurrences;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 43;
const std::string kOpenTitle = "Quillmote:: Serial Port 43 (OPEN), CAN Port (OPEN)";
const std::string kClosedTitle = "Quillmote:: Serial Port 43 (OPEN), CAN Port (CLOSED)";

} // namespace

class RecoveryTest : public AdapterWindowTest {
protected:
    RecoveryTest() : AdapterWindowTest(kPort) {}

    void SendRecord(const char* data)
    {
        dlg->GetDlgItem(IDC_SEND_ID)->SetWindowText("100");
        dlg->GetDlgItem(IDC_SEND_DLC)->SetWindowText("1");
        dlg->GetDlgItem(IDC_SEND_B0)->SetWindowText(data);
        dlg->OnSend();
    }

    // Pumps until the program has written nothing for `quiet`, at most `limit`.
    void PumpUntilQuiet(std::chrono::milliseconds quiet = 1500ms, std::chrono::milliseconds limit = 20s)
    {
        std::string wire = adapter->Wire();
        auto since = std::chrono::steady_clock::now();
        PumpUntil(
            [&] {
                const std::string now = adapter->Wire();
                if (now != wire) {
                    wire = now;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since >= quiet;
            },
            limit);
    }
};

// What an opening makes of adapters that do not simply accept it.
struct OpeningCase {
    const char* what;
    sim::Options options;
    std::function<std::optional<std::string>(const std::string&)> hook;
    std::string wire;
    std::vector<std::string> boxes;
    bool open;
};

TEST_F(RecoveryTest, TheChannelIsShownOpenOnlyWhenTheAdapterAcceptedTheOpenCommand)
{
    const auto refuse = [](const char* which) {
        return [which](const std::string& line) -> std::optional<std::string> {
            if (line == which)
                return std::string("\a");
            return std::nullopt;
        };
    };
    sim::Options silent;
    silent.mode = sim::Mode::Silent;
    sim::Options leftOpen;
    leftOpen.openAtStart = true;
    leftOpen.strict = true;
    const std::string timeOut = "Error in sending CAN message";
    const OpeningCase cases[] = {
        {"accepts everything: the opening as it always was", {}, {}, "S4\rO\r\r\r\r", {}, true},
        {"refuses the open command",
         {},
         refuse("O"),
         "S4\rO\r",
         {"The adapter refused \"O\" (open the CAN channel): the CAN channel is not open."},
         false},
        {"answers nothing: one message for the opening", silent, {}, "S4\rO\r", {timeOut}, false},
        {"was left open and takes the bit rate only once closed", leftOpen, {}, "S4\rC\rS4\rO\r\r\r\r", {}, true},
        {"refuses the bit rate, closed or not",
         {},
         refuse("S4"),
         "S4\rC\rS4\r",
         {"The adapter refused the bit rate (\"S4\"): the CAN channel is not open."},
         false},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        StartAdapter(c.options, c.hook);
        CQuillmoteDlg& w = OpenOnAdapter();
        w.OnCmdMsg(IDC_OPEN_CAN);
        PumpUntilQuiet();
        EXPECT_EQ(adapter->Wire(), c.wire);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(w.GetWindowText(), c.open ? kOpenTitle : kClosedTitle);
        EXPECT_EQ(w.m_canOpen, c.open ? 1 : 0);
        EXPECT_EQ(PaintedLamp(), c.open ? QColor(0, 255, 0) : QColor(255, 0, 0));
        if (c.open) {
            EXPECT_EQ(adapter->BitRate(), 4);
        }
        // A closed channel is not recovered, whatever comes after.
        adapter->ClearWire();
        if (!c.open && c.options.mode != sim::Mode::Silent) {
            adapter->SendRaw("\a\a\a\a\a\a");
            PumpFor(500ms);
            EXPECT_EQ(adapter->Wire(), "");
        }
        dlg.reset();
        adapter.reset();
    }
}

// An adapter that refuses every line, unplugged and plugged back in: each
// press of Open CAN Port ends in one message and a closed channel, nothing
// goes to the adapter but the opening's lines, and no wait nests in another.
TEST_F(RecoveryTest, AnAdapterRefusingEverythingAfterAReplugGetsOneOpeningPerPress)
{
    sim::Options options;
    options.mode = sim::Mode::RefuseAll;
    StartAdapter(options);
    CQuillmoteDlg& w = OpenOnAdapter();
    w.m_adapterTimeStamps = 1;
    const std::string refused = "The adapter refused the bit rate (\"S4\"): the CAN channel is not open.";

    w.OnCmdMsg(IDC_OPEN_CAN);
    PumpUntilQuiet();
    EXPECT_EQ(boxes, std::vector<std::string>{refused});
    EXPECT_EQ(adapter->Wire(), "S4\rC\rS4\r");

    adapter->HangUp();
    ASSERT_TRUE(PumpUntil([&] { return boxes.size() == 2; }));
    EXPECT_NE(boxes[1].find("has gone away"), std::string::npos) << boxes[1];
    ASSERT_TRUE(adapter->Start()); // plugged back in, under the same port number
    adapter->ClearWire();
    boxes.clear();

    for (int press = 0; press < 3; ++press) {
        w.OnCmdMsg(IDC_OPEN_CAN);
        PumpUntilQuiet();
    }
    EXPECT_EQ(adapter->Wire(), "S4\rC\rS4\rS4\rC\rS4\rS4\rC\rS4\r");
    EXPECT_EQ(boxes, std::vector<std::string>(3, refused));
    EXPECT_EQ(w.GetWindowText(), kClosedTitle);
    EXPECT_LE(w.MaxWaitNesting(), 1);
}

// The recovery of an open channel whose adapter now refuses everything: one
// close and one opening, which is refused again and says so once.
TEST_F(RecoveryTest, ARecoveryWhoseOpeningIsRefusedEndsWithOneMessageAndAClosedChannel)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_EQ(w.GetWindowText(), kOpenTitle);
    adapter->SetMode(sim::Mode::RefuseAll);
    adapter->ClearWire();
    for (const char* d : {"01", "02", "03", "04"})
        SendRecord(d);
    PumpUntilQuiet(2000ms);
    EXPECT_EQ(adapter->Wire(), "t100101\rt100102\rt100103\rt100104\rC\rS4\rC\rS4\r");
    EXPECT_EQ(boxes,
              std::vector<std::string>{"The adapter refused the bit rate (\"S4\"): the CAN channel is not open."});
    EXPECT_EQ(w.GetWindowText(), kClosedTitle);
    EXPECT_EQ(w.Counts().recoveries, 1u);
    EXPECT_LE(w.MaxWaitNesting(), 1);
}

// Refusals after the user's close (an adapter that answers the close command
// and then sends BELL bytes) are counted and reopen nothing.
TEST_F(RecoveryTest, CloseCanPortSticksWhateverRefusalsFollow)
{
    for (const int bells : {3, 4, 8}) {
        SCOPED_TRACE(bells);
        sim::Options options;
        options.bellsAfterClose = bells;
        options.frames = {{0x123, 8, 20}};
        StartAdapter(options);
        CQuillmoteDlg& w = OpenOnAdapter();
        w.OnCmdMsg(IDC_OPEN_CAN);
        ASSERT_EQ(w.GetWindowText(), kOpenTitle);
        adapter->ClearWire();
        w.OnCmdMsg(ID_CLOSE_CANPORT);
        PumpFor(1500ms);
        EXPECT_EQ(adapter->Wire(), "C\r");
        EXPECT_FALSE(adapter->ChannelOpen());
        EXPECT_EQ(w.GetWindowText(), kClosedTitle);
        EXPECT_EQ(w.Counts().refused, static_cast<uint64_t>(bells));
        EXPECT_EQ(w.Counts().recoveries, 0u);
        EXPECT_TRUE(boxes.empty());
        dlg.reset();
        adapter.reset();
    }
}

// A hostile line (random bytes, bad records, NUL bytes) with good frames
// between, each burst ending in a run of refusals: recoveries are spaced, stop
// after a few in a row with one message, and the counters go on across them.
// The bursts wait for each recovery, so that its answers are the adapter's.
TEST_F(RecoveryTest, RecoveriesUnderAHostileStreamBackOffAndGiveUpOnce)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_EQ(w.GetWindowText(), kOpenTitle);
    adapter->ClearWire();
    const std::string giveUp = "The adapter keeps refusing commands: Quillmote has stopped closing and reopening "
                               "the CAN channel. Press Open CAN Port to try again.";
    uint32_t seed = 1;
    uint64_t goodFrames = 0;
    const auto burst = [&] {
        std::string bytes = sim::HostileBurst(seed++, 0);
        std::erase(bytes, '\a');
        adapter->SendRaw(bytes + "\r\a\a\a\a");
        goodFrames += 25;
    };
    const auto start = std::chrono::steady_clock::now();
    for (int due = 1; due <= kMaxRecoveriesInRow + 1; ++due) {
        burst();
        ASSERT_TRUE(
            PumpUntil([&] { return w.Counts().recoveries == static_cast<uint64_t>(due) || !boxes.empty(); }, 30s))
            << due;
    }
    const auto gaveUpAfter = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(boxes, std::vector<std::string>{giveUp});
    const std::string atGiveUp = adapter->Wire();
    for (int k = 0; k < 5; ++k) {
        burst();
        PumpFor(300ms);
    }
    const std::string wire = adapter->Wire();
    EXPECT_EQ(wire, atGiveUp) << "lines written after giving up";
    EXPECT_EQ(Occurrences(wire, "C\r"), kMaxRecoveriesInRow);
    EXPECT_EQ(Occurrences(wire, "S4\rO\r\r\r\r"), kMaxRecoveriesInRow);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(w.Counts().recoveries, static_cast<uint64_t>(kMaxRecoveriesInRow));
    // Spaced: 3 s after the first, 6 s after the second.
    EXPECT_GE(gaveUpAfter, 9s);
    // Counting went on across the recoveries: every good frame sent is counted.
    ASSERT_TRUE(PumpUntil([&] { return w.Counts().received[RxCounts::kStd] >= goodFrames; }))
        << w.Counts().received[RxCounts::kStd] << " of " << goodFrames;
    EXPECT_EQ(w.Counts().overflows, 0u);
    EXPECT_EQ(w.GetWindowText(), kOpenTitle);
    EXPECT_LE(w.MaxWaitNesting(), 1);
}

// However busy the event loop, no line goes out before the answer to the one
// before it (or its time-out): a wait that gives up after a number of events
// would let the next line take the last one's answer.
TEST_F(RecoveryTest, NoLineGoesOutBeforeTheLastOnesAnswerHoweverBusyTheLoop)
{
    sim::Options options;
    options.answerDelayMs = 300;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrived;
    adapter = std::make_unique<sim::SimAdapter>(options);
    adapter->SetLineLog([&](const std::string&, const std::string&) {
        std::lock_guard lock(mutex);
        arrived.push_back(std::chrono::steady_clock::now());
    });
    ASSERT_TRUE(adapter->Start());
    adapter->RegisterPort(kPort);
    CQuillmoteDlg& w = OpenOnAdapter();
    QTimer busy; // an event on every turn of the loop
    busy.start(0);
    w.OnCmdMsg(IDC_OPEN_CAN);
    busy.stop();
    PumpUntilQuiet();
    EXPECT_EQ(adapter->Wire(), "S4\rO\r\r\r\r");
    EXPECT_EQ(w.GetWindowText(), kOpenTitle);
    EXPECT_TRUE(boxes.empty());
    // The adapter logs into these locals: it goes first.
    dlg.reset();
    adapter.reset();
    arrived.resize(std::min<std::size_t>(arrived.size(), 5)); // the close at the end
    ASSERT_EQ(arrived.size(), 5u);
    for (std::size_t k = 1; k < arrived.size(); ++k)
        EXPECT_GE(arrived[k] - arrived[k - 1], 250ms) << "line " << k;
}

// Refusals from an adapter that then falls silent: the recovery's close line
// times out with its one message, and the channel is left closed rather than
// reopened line by line into more time-outs.
TEST_F(RecoveryTest, ARecoveryWhoseCloseGoesUnansweredLeavesTheChannelClosed)
{
    StartAdapter();
    CQuillmoteDlg& w = OpenOnAdapter();
    w.OnCmdMsg(IDC_OPEN_CAN);
    ASSERT_EQ(w.GetWindowText(), kOpenTitle);
    adapter->ClearWire();
    adapter->SetMode(sim::Mode::Silent);
    adapter->SendRaw("\a\a\a\a");
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    PumpUntilQuiet(2000ms);
    EXPECT_EQ(adapter->Wire(), "C\r");
    EXPECT_EQ(boxes, std::vector<std::string>{"Error in sending CAN message"});
    EXPECT_EQ(w.GetWindowText(), kClosedTitle);
    EXPECT_EQ(w.Counts().recoveries, 1u);
}
