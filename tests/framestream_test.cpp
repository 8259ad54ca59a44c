// The frame stream: every record the reply handler takes that is a frame goes
// to the listeners, in order and whatever the table shows of it; on a real
// port each carries the time its chunk was read. A frame we send joins it once
// the adapter answered it.
#include "record/logformat.h"
#include "res/resource.h"
#include "send/sendframedlg.h"
#include "tests/adapterfixture.h"
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using frame::CanFrame;
using frame::EncodeFrame;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 45; // the simulated adapter's

// Frames as their record lines, upper case: what a listener heard.
struct Heard {
    std::vector<std::string> lines;
    std::vector<CanFrame> frames;
    CQuillmoteDlg::FrameListener Listener()
    {
        return [this](const CanFrame& f) {
            lines.push_back(EncodeFrame(f));
            frames.push_back(f);
        };
    }
};

// Frames of all four kinds, more identifiers than the table has rows, some
// outside the filter 100..1FF set below; answers and broken records between.
const char* const kStream[] = {
    "t1002AABB\r",
    "\r",
    "t0501FF\r", // below the filter
    "T1ABCDEF03112233BEEF\r",
    "z\r",
    "r1233\r",
    "t1018010203040506070812AB\r",
    "\a",
    "R000000000\r",
    "t1020\r",
    "Z\r",
    "t12\r",   // too short: a row for it, no frame
    "t1039\r", // length 9: no frame
    "t1048DEADBEEF01020304\r",
    "t7FF0\r", // above the filter
    "t1051ee\r",
    "t1061cc0001\r", // a sixth identifier in the filter: no row left for it
    "t1002AABC\r",
};

// The frames of kStream, as EncodeFrame gives them back.
const std::vector<std::string> kFrames = {
    "t1002AABB\r",   "t0501FF\r",   "T1ABCDEF03112233BEEF\r",  "r1233\r", "t1018010203040506070812AB\r",
    "R000000000\r",  "t1020\r",     "t1048DEADBEEF01020304\r", "t7FF0\r", "t1051EE\r",
    "t1061CC0001\r", "t1002AABC\r",
};

std::string Joined()
{
    std::string s;
    for (const char* line : kStream)
        s += line;
    return s;
}

} // namespace

class FrameStreamTest : public WindowTest {
protected:
    // One byte per arrival: every line is completed by a chunk of its own.
    void FeedBytewise(const std::string& bytes)
    {
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (StoreRxChunk(&b, 1))
                dlg->OnCmdMsg(ID_RX_DATA);
        }
    }
};

TEST_F(FrameStreamTest, ListenerHearsEveryFrameInOrderWhateverTheTableShows)
{
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "one byte per arrival" : "100 bytes per arrival");
        dlg.reset();
        CQuillmoteDlg& w = Open();
        w.m_filterLow = 0x100;
        w.m_filterHigh = 0x1FF;
        Heard heard;
        w.AddFrameListener(heard.Listener());
        if (bytewise)
            FeedBytewise(Joined());
        else
            Feed(Joined());
        EXPECT_EQ(heard.lines, kFrames);
        // The table went on as before: five rows, filtered, "t" records only.
        ASSERT_EQ(w.m_list.GetItemCount(), 5);
        EXPECT_EQ(Cell(0, 0), "100");
        EXPECT_EQ(Cell(0, 11), "2");
        EXPECT_EQ(Cell(1, 0), "101");
        EXPECT_EQ(Cell(2, 0), "102");
        EXPECT_EQ(Cell(3, 0), "103");
        EXPECT_EQ(Cell(4, 0), "104");
        EXPECT_EQ(w.FindRow(0x105), -1);
        EXPECT_EQ(w.FindRow(0x106), -1);
        // Answers still count as before: the last one was "Z".
        EXPECT_EQ(w.m_replyState, kReplyAcknowledged);
    }
}

TEST_F(FrameStreamTest, FieldsOfThePublishedFrames)
{
    CQuillmoteDlg& w = Open();
    Heard heard;
    w.AddFrameListener(heard.Listener());
    Feed("T1ABCDEF03112233BEEF\rr1233\rt1051ee\r");
    ASSERT_EQ(heard.frames.size(), 3u);
    const CanFrame& ext = heard.frames[0];
    EXPECT_EQ(ext.id, 0x1ABCDEF0u);
    EXPECT_TRUE(ext.extended);
    EXPECT_FALSE(ext.remote);
    EXPECT_EQ(ext.length, 3);
    EXPECT_EQ(ext.data[0], 0x11);
    EXPECT_EQ(ext.data[2], 0x33);
    EXPECT_TRUE(ext.hasTimeStamp);
    EXPECT_EQ(ext.timeStamp, 0xBEEF);
    const CanFrame& rtr = heard.frames[1];
    EXPECT_EQ(rtr.id, 0x123u);
    EXPECT_TRUE(rtr.remote);
    EXPECT_FALSE(rtr.extended);
    EXPECT_EQ(rtr.length, 3);
    EXPECT_EQ(rtr.DataSize(), 0);
    EXPECT_FALSE(rtr.hasTimeStamp);
    EXPECT_EQ(heard.frames[2].data[0], 0xEE);
}

TEST_F(FrameStreamTest, AnswersAndBrokenRecordsAreNotFrames)
{
    CQuillmoteDlg& w = Open();
    Heard heard;
    w.AddFrameListener(heard.Listener());
    Feed("\r\az\rZ\r\r");
    Feed("t12\rt1239\rt1232AB\rt1G30\rt8000\rT200000000\rt1231AA12G4\rx1230\rt1230\a");
    EXPECT_TRUE(heard.lines.empty()) << heard.lines.front();
    // "x1230" was the last line taken as an answer; a record cut at a BELL is not one.
    EXPECT_EQ(w.m_replyState, kReplyAcknowledged);
}

TEST_F(FrameStreamTest, RemovedListenersHearNothingMore)
{
    CQuillmoteDlg& w = Open();
    Heard kept, removed, once;
    w.AddFrameListener(kept.Listener());
    const int gone = w.AddFrameListener(removed.Listener());
    int onceHandle = 0;
    // Removes itself at its first frame, from inside its call.
    onceHandle = w.AddFrameListener([&](const CanFrame& f) {
        once.lines.push_back(EncodeFrame(f));
        w.RemoveFrameListener(onceHandle);
    });
    Feed("t1000\r");
    w.RemoveFrameListener(gone);
    Feed("t2000\rr3001\r");
    EXPECT_EQ(kept.lines, (std::vector<std::string>{"t1000\r", "t2000\r", "r3001\r"}));
    EXPECT_EQ(removed.lines, (std::vector<std::string>{"t1000\r"}));
    EXPECT_EQ(once.lines, (std::vector<std::string>{"t1000\r"}));
}

TEST_F(FrameStreamTest, AListenerAddedDuringAFrameHearsTheNextOne)
{
    CQuillmoteDlg& w = Open();
    Heard first, later;
    bool added = false;
    w.AddFrameListener([&](const CanFrame& f) {
        first.lines.push_back(EncodeFrame(f));
        if (!added) {
            added = true;
            // Enough of them to move the list's storage while it is walked.
            for (int k = 0; k < 20; ++k)
                w.AddFrameListener(k == 0 ? later.Listener() : [](const CanFrame&) {});
        }
    });
    Feed("t1000\rt2000\r");
    EXPECT_EQ(first.lines, (std::vector<std::string>{"t1000\r", "t2000\r"}));
    EXPECT_EQ(later.lines, (std::vector<std::string>{"t2000\r"}));
}

TEST_F(FrameStreamTest, FramesCarryTheSerialLinksTimeOfTheirChunk)
{
    // Bytes fed here come from no port: the frame carries whatever time the
    // link holds for the chunk being handled.
    CQuillmoteDlg& w = Open();
    Heard heard;
    w.AddFrameListener(heard.Listener());
    const auto t = std::chrono::steady_clock::time_point(1234ms);
    const auto wall = std::chrono::system_clock::time_point(5678ms);
    w.m_serial.m_chunkReadAt = t;
    w.m_serial.m_chunkReadAtWall = wall;
    Feed("t1000\r");
    ASSERT_EQ(heard.frames.size(), 1u);
    EXPECT_EQ(heard.frames[0].hostTime, t);
    EXPECT_EQ(heard.frames[0].hostWallTime, wall);
}

// On a real pseudo-terminal against the simulated adapter: each frame carries
// the time its chunk was read, after the test began and before the listener
// heard it, never going back.
TEST_F(FrameStreamTest, HostTimeOnARealPortIsTheChunksReadTime)
{
    sim::Options options;
    options.frames = {{0x123, 8, 5, true}, {0x456, 0, 7, false}};
    sim::SimAdapter adapter(options);
    ASSERT_TRUE(adapter.Start());
    adapter.RegisterPort(kPort);

    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    const auto begin = std::chrono::steady_clock::now();
    const auto beginWall = std::chrono::system_clock::now();
    struct Seen {
        CanFrame frame;
        std::chrono::steady_clock::time_point heardAt;
        std::chrono::system_clock::time_point heardAtWall;
    };
    std::vector<Seen> seen;
    w.AddFrameListener([&](const CanFrame& f) {
        seen.push_back({f, std::chrono::steady_clock::now(), std::chrono::system_clock::now()});
    });
    w.OpenCanPort();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 40; }));
    dlg.reset(); // closes the port while the adapter still answers

    bool bothKinds[2] = {false, false};
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const Seen& s = seen[k];
        SCOPED_TRACE(k);
        bothKinds[s.frame.id == 0x123 ? 0 : 1] = true;
        EXPECT_GE(s.frame.hostTime, begin);
        EXPECT_LE(s.frame.hostTime, s.heardAt);
        EXPECT_GE(s.frame.hostWallTime, beginWall - 1s); // the wall clock may be stepped
        EXPECT_LE(s.frame.hostWallTime, s.heardAtWall + 1s);
        if (k > 0) {
            EXPECT_GE(s.frame.hostTime, seen[k - 1].frame.hostTime);
        }
    }
    EXPECT_TRUE(bothKinds[0] && bothKinds[1]);
    // Reads are two milliseconds or more apart at this rate: not every frame in one chunk.
    EXPECT_NE(seen.front().frame.hostTime, seen.back().frame.hostTime);
}

// ------------------------------------------------------------ frames we send

class SentFramesTest : public AdapterWindowTest {
protected:
    SentFramesTest() : AdapterWindowTest(kPort) {}

    // The window on the adapter, its channel opened as the button does, and
    // a listener on the stream from then on.
    CQuillmoteDlg& OpenChannel(sim::Options options = {}, sim::SimAdapter::AnswerHook hook = {})
    {
        StartAdapter(std::move(options), std::move(hook));
        CQuillmoteDlg& w = OpenOnAdapter();
        static_cast<CButton*>(w.GetDlgItem(IDC_OPEN_CAN))->Click();
        EXPECT_TRUE(PumpUntil([&] { return adapter->ChannelOpen() && w.m_replyState != kReplyPending; }));
        w.AddFrameListener(heard.Listener());
        return w;
    }

    void SendFromTheBox(CQuillmoteDlg& w, const char* id, const char* length, const char* b0)
    {
        w.GetDlgItem(IDC_SEND_ID)->SetWindowText(id);
        w.GetDlgItem(IDC_SEND_DLC)->SetWindowText(length);
        w.GetDlgItem(IDC_SEND_B0)->SetWindowText(b0);
        static_cast<CButton*>(w.GetDlgItem(IDC_SEND))->Click();
    }

    Heard heard;
};

// Sent from the send box and from the Send Frame dialog, a frame joins the
// stream as sent once the adapter acknowledged it ("z"/"Z" CR, or a bare CR),
// not when it was written; the five-row table, which shows only frames heard,
// gets no row for it.
TEST_F(SentFramesTest, ASentFrameJoinsTheStreamOnceAcknowledged)
{
    for (const bool bareCr : {false, true}) {
        SCOPED_TRACE(bareCr ? "CR alone" : "z CR");
        dlg.reset();
        heard = {};
        sim::Options options;
        options.answerDelayMs = 400;
        options.bareCrForTransmit = bareCr;
        CQuillmoteDlg& w = OpenChannel(options);

        const auto before = std::chrono::steady_clock::now();
        SendFromTheBox(w, "123", "1", "AA");
        ASSERT_TRUE(adapter->WaitForWire("t1231AA\r"));
        EXPECT_TRUE(heard.frames.empty()) << "published before the adapter answered";
        ASSERT_TRUE(PumpUntil([&] { return !heard.frames.empty(); }));
        const auto after = std::chrono::steady_clock::now();
        ASSERT_EQ(heard.lines, std::vector<std::string>{"t1231AA\r"});
        const CanFrame& f = heard.frames[0];
        EXPECT_EQ(f.direction, frame::Direction::Tx);
        EXPECT_FALSE(f.refused);
        EXPECT_FALSE(f.hasTimeStamp);
        // The time is that of the answer's chunk: after the answer's delay.
        EXPECT_GE(f.hostTime, before + 300ms);
        EXPECT_LE(f.hostTime, after);
        EXPECT_EQ(w.Counts().transmitted, 1u);
        EXPECT_EQ(w.Counts().Received(), 0u);

        // The Send Frame dialog: an extended remote frame, answered "Z".
        w.OnCmdMsg(ID_SEND_FRAME);
        CSendFrameDlg* d = w.SendFrameDialog();
        ASSERT_NE(d, nullptr);
        d->IdEdit()->setText("1ABCDEF0");
        d->ExtendedBox()->setChecked(true);
        d->RemoteBox()->setChecked(true);
        d->LengthBox()->setValue(2);
        d->DataEdit()->setText("");
        d->SendButton()->click();
        ASSERT_TRUE(adapter->WaitForWire("R1ABCDEF02\r"));
        EXPECT_EQ(heard.frames.size(), 1u) << "published before the adapter answered";
        ASSERT_TRUE(PumpUntil([&] { return heard.frames.size() == 2; }));
        EXPECT_EQ(heard.lines[1], "R1ABCDEF02\r");
        EXPECT_EQ(heard.frames[1].direction, frame::Direction::Tx);
        EXPECT_FALSE(heard.frames[1].refused);
        EXPECT_EQ(w.Counts().transmitted, 2u);

        EXPECT_EQ(w.m_list.GetItemCount(), 0);
        // Answered once: later answers to other lines publish nothing more.
        Feed("z\r\r");
        w.SendCommand("\r");
        ASSERT_TRUE(PumpUntil([&] { return w.m_replyState != kReplyPending; }));
        PumpFor(100ms);
        EXPECT_EQ(heard.frames.size(), 2u);
    }
}

// Refused (BELL), it joins the stream marked refused, counted apart; a time-out
// publishes nothing, not even when the answer comes late.
TEST_F(SentFramesTest, ARefusedFrameIsMarkedAndATimedOutOneIsNotPublished)
{
    std::atomic<int> answer{0}; // 0 the usual answer, 1 BELL, 2 none
    CQuillmoteDlg& w = OpenChannel({}, [&](const std::string& line) -> std::optional<std::string> {
        if (line.empty() || line[0] != 't')
            return std::nullopt;
        if (answer == 1)
            return std::string("\a");
        if (answer == 2)
            return std::string();
        return std::nullopt;
    });
    answer = 1;
    SendFromTheBox(w, "321", "1", "01");
    ASSERT_TRUE(PumpUntil([&] { return !heard.frames.empty(); }));
    EXPECT_EQ(heard.lines, std::vector<std::string>{"t321101\r"});
    EXPECT_EQ(heard.frames[0].direction, frame::Direction::Tx);
    EXPECT_TRUE(heard.frames[0].refused);
    EXPECT_EQ(w.Counts().transmitRefused, 1u);
    EXPECT_EQ(w.Counts().transmitted, 0u);
    EXPECT_EQ(w.Counts().refused, 1u);

    answer = 2;
    SendFromTheBox(w, "322", "1", "02");
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 5s)) << "the reply timer";
    EXPECT_EQ(boxes.back(), "Error in sending CAN message");
    adapter->SendRaw("z\r"); // the late answer
    PumpFor(200ms);
    EXPECT_EQ(heard.frames.size(), 1u);
    EXPECT_EQ(w.Counts().transmitted, 0u);
    EXPECT_EQ(w.Counts().transmitRefused, 1u);
}

// A recording holds the frames sent as the tools expect them: "Tx" in an ASC
// file; in a candump log the direction field, " T" for a frame sent and " R"
// for one heard. A refused frame never was on the bus: it is not recorded.
TEST_F(SentFramesTest, RecordingsHoldTheSentFramesAsTheToolsExpect)
{
    std::atomic<bool> refuse{false};
    CQuillmoteDlg& w = OpenChannel({}, [&](const std::string& line) -> std::optional<std::string> {
        if (refuse && !line.empty() && line[0] == 't')
            return std::string("\a");
        return std::nullopt;
    });
    QTemporaryDir dir;
    const struct {
        record::LogFormat format;
        std::vector<std::string> lines; // patterns of the frame lines
    } cases[] = {
        {record::LogFormat::Candump, {R"(\(\d+\.\d{6}\) can0 456#01 R)", R"(\(\d+\.\d{6}\) can0 123#AA T)"}},
        {record::LogFormat::Asc,
         {R"( +\d+\.\d{6} 1  456             Rx   d 1 01)", R"( +\d+\.\d{6} 1  123             Tx   d 1 AA)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(record::Extension(c.format));
        const std::string path = dir.filePath(QString("sent") + record::Extension(c.format)).toStdString();
        ASSERT_TRUE(w.StartRecording(path, c.format));
        const uint64_t heardBefore = w.Counts().Received();
        adapter->SendRaw("t456101\r");
        ASSERT_TRUE(PumpUntil([&] { return w.Counts().Received() > heardBefore; }));
        refuse = false;
        SendFromTheBox(w, "123", "1", "AA");
        ASSERT_TRUE(PumpUntil([&] { return w.Recorder()->FramesWritten() == 2; }));
        refuse = true;
        SendFromTheBox(w, "124", "1", "BB");
        ASSERT_TRUE(PumpUntil([&] { return w.m_replyState == kReplyFailed; }));
        w.OnStopRecording();

        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("date ") && !line.starts_with("base ") && !line.starts_with("no internal"))
                lines.push_back(line);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k)
            EXPECT_TRUE(std::regex_match(lines[k], std::regex(c.lines[k]))) << lines[k];
        // The strict check of what this program writes takes it, directions and all.
        const record::LogFile file = record::CheckLogFile(path);
        ASSERT_TRUE(file.error.empty()) << file.error;
        EXPECT_TRUE(file.contents.Complete()) << file.contents.reason;
        ASSERT_EQ(file.contents.frames.size(), 2u);
        EXPECT_EQ(file.contents.frames[0].direction, record::Direction::Rx);
        EXPECT_EQ(file.contents.frames[1].direction, record::Direction::Tx);
    }
}
