// Replaying logs through the simulated adapter: the schedule, and the round
// trip of a recording through replay and a second recording.
#include "tools/sim/replay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = sim::ReplaySchedule::Clock;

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

} // namespace
