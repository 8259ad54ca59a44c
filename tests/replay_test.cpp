// Replaying logs through the simulated adapter: the schedule, and the round
// trip of a recording through replay and a second recording.
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/replay.h"
#include "tools/sim/simadapter.h"

#include "record/logformat.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = sim::ReplaySchedule::Clock;
using testsupport::PumpUntil;

std::vector<sim::ReplayFrame> Log(const std::vector<int64_t>& micros)
{
    std::vector<sim::ReplayFrame> frames;
    for (std::size_t k = 0; k < micros.size(); ++k) {
        sim::ReplayFrame f;
        f.frame.id = static_cast<uint32_t>(k);
        f.timeMicros = micros[k];
        frames.push_back(f);
    }
    return frames;
}

// Runs a schedule to its end (or `limit` frames), taking each frame exactly
// when it falls due; returns the due times as offsets from the start in
// microseconds, with the log time handed out for each. The clock never goes
// back: a frame due earlier than the last one is taken at the last one's time.
std::vector<std::pair<int64_t, int64_t>> Play(sim::ReplaySchedule& s, std::size_t limit)
{
    const Clock::time_point start{};
    s.Start(start);
    std::vector<std::pair<int64_t, int64_t>> played;
    Clock::time_point now = start;
    while (played.size() < limit) {
        const auto due = s.NextDue();
        if (!due)
            break;
        // Nothing is handed out a moment before its time.
        if (*due > now) {
            EXPECT_EQ(s.TakeDue(*due - 1us, nullptr), nullptr);
            now = *due;
        }
        int64_t logTime = -1;
        const sim::ReplayFrame* f = s.TakeDue(now, &logTime);
        if (!f) {
            ADD_FAILURE() << "a due frame was not handed out";
            break;
        }
        played.emplace_back(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count(), logTime);
    }
    return played;
}

TEST(ReplaySchedule, PacesScalesAndLoops)
{
    using Played = std::vector<std::pair<int64_t, int64_t>>;
    struct Case {
        const char* name;
        std::vector<int64_t> log;
        double speed;
        bool loop;
        std::size_t limit;
        Played expected; // due offset, log time
    };
    const std::vector<Case> cases = {
        {"original pace", {5000, 15000, 35000}, 1, false, 10, {{0, 5000}, {10000, 15000}, {30000, 35000}}},
        {"twice as fast", {5000, 15000, 35000}, 2, false, 10, {{0, 5000}, {5000, 15000}, {15000, 35000}}},
        {"half as fast", {0, 1000}, 0.5, false, 10, {{0, 0}, {2000, 1000}}},
        {"as fast as possible", {0, 1000000, 2000000}, 0, false, 10, {{0, 0}, {0, 1000000}, {0, 2000000}}},
        // The round starts one mean interval (15 ms) after the last frame.
        {"looped",
         {0, 10000, 30000},
         1,
         true,
         7,
         {{0, 0}, {10000, 10000}, {30000, 30000}, {45000, 45000}, {55000, 55000}, {75000, 75000}, {90000, 90000}}},
        // One frame, or frames all at one time: rounds 1 ms apart.
        {"looped single frame", {7000}, 1, true, 3, {{0, 7000}, {1000, 8000}, {2000, 9000}}},
        {"a time that steps back plays at once",
         {0, 10000, 4000},
         1,
         false,
         10,
         {{0, 0}, {10000, 10000}, {10000, 4000}}},
        {"empty log", {}, 1, true, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ReplaySchedule s(Log(c.log), c.speed, c.loop);
        const Played played = Play(s, c.limit);
        EXPECT_EQ(played, c.expected);
        EXPECT_EQ(s.Sent(), played.size());
        if (!c.loop) {
            EXPECT_TRUE(s.Done());
        }
    }
}

TEST(ReplaySchedule, NothingBeforeStartAndFramesInLogOrder)
{
    sim::ReplaySchedule s(Log({0, 0, 0, 5}), 1, false);
    EXPECT_FALSE(s.NextDue());
    EXPECT_EQ(s.TakeDue(Clock::now(), nullptr), nullptr);
    const auto start = Clock::now();
    s.Start(start);
    // Frames due at one time come one by one, in the log's order.
    for (uint32_t k = 0; k < 3; ++k) {
        const sim::ReplayFrame* f = s.TakeDue(start, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->frame.id, k);
    }
    EXPECT_EQ(s.TakeDue(start, nullptr), nullptr);
    EXPECT_FALSE(s.Done());
    EXPECT_NE(s.TakeDue(start + 1s, nullptr), nullptr);
    EXPECT_TRUE(s.Done());
    EXPECT_FALSE(s.NextDue());
}

// The window on a simulated adapter that replays `frames`, recording what it
// hears; the adapter's time stamps are asked for when `stamps`.
class ReplayWindowTest : public WindowTest {
protected:
    static constexpr int kPort = 47;

    // Opens the channel on a new adapter; returns the frames heard until
    // `count` have come (or a long wait passed).
    std::vector<frame::CanFrame> Hear(sim::Options options, std::size_t count, bool stamps = false,
                                      std::chrono::steady_clock::time_point* openedAt = nullptr)
    {
        sim::SimAdapter adapter(std::move(options));
        EXPECT_TRUE(adapter.Start());
        adapter.RegisterPort(kPort);
        CQuillmoteDlg& w = Open();
        w.m_portNum = kPort;
        w.m_adapterTimeStamps = stamps ? 1 : 0;
        std::vector<frame::CanFrame> heard;
        w.AddFrameListener([&](const frame::CanFrame& f) { heard.push_back(f); });
        if (openedAt)
            *openedAt = std::chrono::steady_clock::now();
        w.OpenCanPort();
        EXPECT_TRUE(w.m_serial.IsOpen() && adapter.ChannelOpen());
        EXPECT_TRUE(PumpUntil([&] { return heard.size() >= count; }, std::chrono::seconds(120))) << heard.size();
        dlg.reset();
        return heard;
    }

    // Records what the window hears from `options`' adapter into `path`; with
    // `flood`, the adapter floods `count` frames cycling through them.
    void Record(sim::Options options, std::size_t count, const std::string& path, record::LogFormat format,
                const std::vector<sim::PeriodicFrame>& flood = {})
    {
        sim::SimAdapter adapter(std::move(options));
        ASSERT_TRUE(adapter.Start());
        adapter.RegisterPort(kPort);
        CQuillmoteDlg& w = Open();
        w.m_portNum = kPort;
        std::size_t heard = 0;
        w.AddFrameListener([&](const frame::CanFrame&) { ++heard; });
        // Before the opening: frames come as soon as the channel opens.
        ASSERT_TRUE(w.StartRecording(path, format));
        w.OpenCanPort();
        if (!flood.empty())
            adapter.Flood(flood, count);
        ASSERT_TRUE(PumpUntil([&] { return heard >= count; }, std::chrono::seconds(120))) << heard;
        w.OnStopRecording();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        dlg.reset();
    }

    static std::vector<sim::ReplayFrame> FromLog(const std::string& path)
    {
        const record::LogFile file = record::CheckLogFile(path);
        EXPECT_TRUE(file.error.empty()) << file.error;
        EXPECT_TRUE(file.contents.Complete()) << file.contents.badLine << ": " << file.contents.reason;
        std::vector<sim::ReplayFrame> frames;
        for (const record::LoggedFrame& f : file.contents.frames)
            frames.push_back({f.frame, f.timeMicros});
        return frames;
    }

    static bool SameOnTheBus(const frame::CanFrame& a, const frame::CanFrame& b)
    {
        return a.id == b.id && a.extended == b.extended && a.remote == b.remote && a.length == b.length &&
               std::equal(a.data.begin(), a.data.begin() + a.DataSize(), b.data.begin());
    }

    QTemporaryDir dir;
};

// Every kind of frame: standard and 29-bit, data and remote, lengths 0 to 8.
std::vector<sim::PeriodicFrame> EveryKind()
{
    std::vector<sim::PeriodicFrame> kinds;
    for (int length = 0; length <= 8; ++length) {
        for (const bool extended : {false, true}) {
            for (const bool remote : {false, true}) {
                sim::PeriodicFrame f;
                f.id = extended ? 0x18DA0000u + static_cast<uint32_t>(length) : 0x100u + static_cast<uint32_t>(length);
                f.length = length;
                f.extended = extended;
                f.remote = remote;
                f.periodMs = 7 + length;
                f.timestamp = length % 2 == 0;
                kinds.push_back(f);
            }
        }
    }
    return kinds;
}

// A recording made by Quillmote, replayed and recorded again, gives the same
// frames in the same order; in each format, and across them.
TEST_F(ReplayWindowTest, ARecordingReplayedAndRecordedAgainKeepsItsFrames)
{
    ASSERT_TRUE(dir.isValid());
    // Enough frames that the replay outruns the line and has to wait for it.
    constexpr std::size_t kFrames = 50000;
    const std::string first = dir.filePath("first.log").toStdString();
    Record({}, kFrames, first, record::LogFormat::Candump, EveryKind());
    const std::vector<sim::ReplayFrame> original = FromLog(first);
    ASSERT_EQ(original.size(), kFrames);
    // Every kind is in the first recording, so the round trip covers them all.
    std::set<std::tuple<bool, bool, int>> kinds;
    for (const sim::ReplayFrame& f : original)
        kinds.insert({f.frame.extended, f.frame.remote, f.frame.length});
    EXPECT_EQ(kinds.size(), 36u);

    struct Pass {
        const char* name;
        record::LogFormat format;
    };
    std::string source = first;
    for (const Pass& pass : {Pass{"as ASC", record::LogFormat::Asc}, Pass{"as candump", record::LogFormat::Candump}}) {
        SCOPED_TRACE(pass.name);
        sim::Options replay;
        replay.replay = FromLog(source);
        replay.replaySpeed = 0;
        const std::string again =
            dir.filePath(QString("again-%1%2").arg(pass.name).arg(record::Extension(pass.format))).toStdString();
        Record(replay, original.size(), again, pass.format);
        const std::vector<sim::ReplayFrame> copy = FromLog(again);
        ASSERT_EQ(copy.size(), original.size());
        for (std::size_t k = 0; k < copy.size(); ++k)
            ASSERT_TRUE(SameOnTheBus(copy[k].frame, original[k].frame)) << "frame " << k;
        source = again;
    }
}

// The original pacing, scaled: the last frame cannot come before its time
// (a slow machine only makes it later), and the adapter's time stamps, when
// asked for, are the log's times in milliseconds modulo 60,000.
TEST_F(ReplayWindowTest, PacedScaledAndStampedFromTheLog)
{
    std::vector<sim::ReplayFrame> log;
    const int64_t times[] = {1'000'000, 1'100'000, 1'300'000, 60'400'000};
    for (std::size_t k = 0; k < std::size(times); ++k) {
        sim::ReplayFrame f;
        f.frame.id = 0x100 + static_cast<uint32_t>(k);
        f.frame.length = 1;
        f.frame.data[0] = static_cast<uint8_t>(k);
        f.timeMicros = times[k];
        log.push_back(f);
    }
    // 59.4 s of log at 200 times the pace: at least 297 ms.
    sim::Options options;
    options.replay = log;
    options.replaySpeed = 200;
    std::chrono::steady_clock::time_point openedAt;
    const std::vector<frame::CanFrame> heard = Hear(options, log.size(), true, &openedAt);
    ASSERT_EQ(heard.size(), log.size());
    EXPECT_GE(heard.back().hostTime - openedAt, std::chrono::milliseconds(297));
    const uint16_t stamps[] = {1000, 1100, 1300, 400}; // 60,400 ms wraps to 400
    for (std::size_t k = 0; k < heard.size(); ++k) {
        EXPECT_TRUE(SameOnTheBus(heard[k], log[k].frame)) << k;
        ASSERT_TRUE(heard[k].hasTimeStamp) << k;
        EXPECT_EQ(heard[k].timeStamp, stamps[k]) << k;
    }

    // Without the adapter's time stamps the records carry none.
    options.replaySpeed = 0;
    for (const frame::CanFrame& f : Hear(options, log.size()))
        EXPECT_FALSE(f.hasTimeStamp);
}

TEST_F(ReplayWindowTest, ALoopPlaysTheLogOverAndOver)
{
    std::vector<sim::ReplayFrame> log;
    for (uint32_t k = 0; k < 3; ++k) {
        sim::ReplayFrame f;
        f.frame.id = 0x1A0 + k;
        f.frame.extended = k == 1;
        f.frame.remote = k == 2;
        f.frame.length = static_cast<uint8_t>(k);
        f.timeMicros = 1000 * k;
        log.push_back(f);
    }
    sim::Options options;
    options.replay = log;
    options.replayLoop = true;
    const std::vector<frame::CanFrame> heard = Hear(options, 10);
    ASSERT_GE(heard.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k)
        EXPECT_TRUE(SameOnTheBus(heard[k], log[k % 3].frame)) << k;
}

// A closed channel delivers nothing: what falls due meanwhile is not sent
// when it opens again, as on a live bus.
TEST_F(ReplayWindowTest, FramesThatFallDueWhileTheChannelIsClosedAreNotDelivered)
{
    std::vector<sim::ReplayFrame> log;
    for (const int64_t at : {0, 2'000'000, 2'100'000}) {
        sim::ReplayFrame f;
        f.frame.id = 0x300 + static_cast<uint32_t>(log.size());
        f.timeMicros = at;
        log.push_back(f);
    }
    sim::Options options;
    options.replay = log;
    sim::SimAdapter adapter(options);
    ASSERT_TRUE(adapter.Start());
    adapter.RegisterPort(kPort);
    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    std::vector<frame::CanFrame> heard;
    w.AddFrameListener([&](const frame::CanFrame& f) { heard.push_back(f); });
    w.OpenCanPort();
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 1; }));
    w.CloseCanPort();
    ASSERT_TRUE(PumpUntil([&] { return !adapter.ChannelOpen(); }));
    testsupport::PumpFor(std::chrono::milliseconds(2500)); // the other two fall due
    w.OpenCanPort();
    ASSERT_TRUE(adapter.ChannelOpen());
    ASSERT_TRUE(PumpUntil([&] { return adapter.ReplayDone(); }));
    testsupport::PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(adapter.ReplaySent(), 1u);
}

// A candump log as the Linux CAN tools write it (candump -L -x on two
// interfaces): padded interface names, the direction field, CR LF line ends,
// error frames, CAN FD frames and blank lines among the classic frames.
// Returns the classic frames, in order.
std::vector<frame::CanFrame> WriteToolsLog(const std::string& path)
{
    std::vector<frame::CanFrame> classic;
    std::string text;
    for (uint32_t k = 0; k < 300; ++k) {
        const std::string time = "(1700000000." + std::to_string(100000 + k * 10) + ") ";
        const std::string iface = k % 3 == 0 ? "vcan10 " : "can0   ";
        const char* dir = k % 2 ? " T\r\n" : " R\r\n";
        if (k % 7 == 3) {
            text += time + iface + "20000004#0000040000000000" + dir; // an error frame
            continue;
        }
        if (k % 11 == 5) {
            text += time + iface + "1A5##1DEADBEEF0011223344556677" + dir; // CAN FD, bit rate switch
            continue;
        }
        if (k % 50 == 49)
            text += "\r\n";
        frame::CanFrame f;
        f.extended = k % 4 == 1;
        f.remote = k % 5 == 2;
        f.id = f.extended ? 0x18DA0000 + k : 0x100 + k;
        f.length = static_cast<uint8_t>(k % 9);
        char idText[16];
        std::snprintf(idText, sizeof idText, f.extended ? "%08X#" : "%03X#", f.id);
        std::string data;
        if (f.remote) {
            data = f.length ? "R" + std::to_string(f.length) : "R";
        } else {
            for (uint8_t b = 0; b < f.length; ++b) {
                f.data[b] = static_cast<uint8_t>(k * 7 + b);
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", f.data[b]);
                data += hex;
            }
        }
        text += time + iface + idText + data + dir;
        classic.push_back(f);
    }
    std::ofstream(path, std::ios::binary) << text;
    return classic;
}

// Such a file, read as quillmote-sim --replay reads it, is played through the
// simulated adapter into the window: every classic frame arrives, in order,
// and what was skipped is said once with the first such line.
TEST_F(ReplayWindowTest, ALogOfTheLinuxCanToolsArrivesFrameForFrame)
{
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("candump-2023-11-14.log").toStdString();
    const std::vector<frame::CanFrame> classic = WriteToolsLog(path);
    const sim::ReplayLog log = sim::LoadReplayLog(path);
    ASSERT_TRUE(log.error.empty()) << log.error;
    // 43 error frames (k = 3, 10, ...) and 23 CAN FD frames.
    EXPECT_EQ(log.skipped, path + ": skipped 66 lines with no classic CAN frame; the first is line 4: an error frame");
    ASSERT_EQ(log.frames.size(), classic.size());

    sim::Options options;
    options.replay = log.frames;
    options.replaySpeed = 0;
    const std::vector<frame::CanFrame> heard = Hear(options, classic.size());
    ASSERT_EQ(heard.size(), classic.size());
    for (std::size_t k = 0; k < heard.size(); ++k)
        EXPECT_TRUE(SameOnTheBus(heard[k], classic[k])) << k << ": " << frame::EncodeFrame(heard[k]);
}

// The real quillmote-sim: a file of another tool plays, and the skipped lines
// are told once on stderr; a file with no classic frame at all is refused.
TEST_F(ReplayWindowTest, TheSimulatedAdapterSaysOnceWhatItSkipsAndRefusesAFileWithoutFrames)
{
    ASSERT_TRUE(dir.isValid());
    const std::string tools = dir.filePath("tools.log").toStdString();
    const std::size_t frames = WriteToolsLog(tools).size();
    QProcess sim;
    sim.start(QUILLMOTE_SIM_BINARY, {"--no-register", "--replay", QString::fromStdString(tools)});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray err;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!err.contains("replaying") && sim.state() == QProcess::Running && std::chrono::steady_clock::now() < end) {
        sim.waitForReadyRead(200);
        err += sim.readAllStandardError();
    }
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(30000));
    err += sim.readAllStandardError();
    EXPECT_EQ(err.count("skipped"), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("skipped 66 lines with no classic CAN frame; the first is line 4: an error frame"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("replaying " + QByteArray::number(static_cast<qulonglong>(frames)) + " frames"))
        << err.toStdString();

    const std::string none = dir.filePath("none.asc").toStdString();
    std::ofstream(none) << "date Sam Sep 30 15:06:13.191 2017\nbase hex  timestamps absolute\n"
                           "internal events logged\n   0.100000 1  ErrorFrame\n"
                           "   0.200000 CANFD   1 Rx  123  1 0 8  8 11 22 33 44 55 66 77 88\n";
    QProcess refused;
    refused.start(QUILLMOTE_SIM_BINARY, {"--no-register", "--replay", QString::fromStdString(none)});
    ASSERT_TRUE(refused.waitForFinished(30000));
    EXPECT_EQ(refused.exitCode(), 2);
    const std::string said = refused.readAllStandardError().toStdString();
    EXPECT_NE(said.find("no classic CAN frames to replay in " + none), std::string::npos) << said;
    EXPECT_NE(said.find("the first is line 4: an error frame"), std::string::npos) << said;
}

} // namespace
