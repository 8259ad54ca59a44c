// The frame stream: every record the reply handler takes that is a frame goes
// to the listeners, in order and whatever the table shows of it; on a real
// port each carries the time its chunk was read.
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using frame::CanFrame;
using frame::EncodeFrame;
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
