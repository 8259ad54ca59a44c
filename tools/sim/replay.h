// Logged frames played back at their pace: the schedule of the simulated
// adapter's replay (quillmote-sim --replay).
//
// Frame i of a log whose first frame is at t0 falls due at
//   start + (t_i - t0) / speed
// after the replay started (speed 0: all at once, as fast as the line takes
// them). With looping, the log starts over one mean frame interval after its
// last frame (1 ms for a log of one frame or of frames all at one time), and
// the log times of round c are shifted by c times that cycle.
//   frames at 0, 10, 30 ms, speed 1    due at start + 0, 10, 30 ms
//   the same at speed 2                due at start + 0, 5, 15 ms
//   the same looped, speed 1           ..., 30, then 45, 55, 75 ms (cycle 45 ms)
#pragma once

#include "frame/canframe.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ReplayFrame {
    frame::CanFrame frame;  // its host times are not used
    int64_t timeMicros = 0; // the log's time of the frame
};

// The classic CAN frames of a candump log or ASC file, from whatever tool
// wrote it. `error` says why there is nothing to play (a file that cannot be
// read, or holds no frame at all); `skipped` says, in one sentence, how many
// lines were skipped and which first, or is empty when none were.
struct ReplayLog {
    std::vector<ReplayFrame> frames;
    std::string error;
    std::string skipped;
};
ReplayLog LoadReplayLog(const std::string& path);

class ReplaySchedule {
public:
    using Clock = std::chrono::steady_clock;

    // speed <= 0 plays as fast as possible.
    ReplaySchedule(std::vector<ReplayFrame> frames, double speed, bool loop);

    bool Started() const { return m_started; }
    void Start(Clock::time_point now);
    // Every frame sent (never, with looping, unless the log is empty).
    bool Done() const;
    // When the next frame falls due; nothing before Start or once Done.
    std::optional<Clock::time_point> NextDue() const;
    // The next frame when it is due at `now`, with its log time (shifted by
    // the rounds played when looping); nothing when none is due yet.
    const ReplayFrame* TakeDue(Clock::time_point now, int64_t* logMicros);
    uint64_t Sent() const { return m_sent; }

private:
    int64_t LogTime(std::size_t index, uint64_t round) const;

    std::vector<ReplayFrame> m_frames;
    double m_speed;
    bool m_loop;
    int64_t m_cycle = 0; // microseconds of log time per round
    bool m_started = false;
    Clock::time_point m_start{};
    std::size_t m_next = 0;
    uint64_t m_round = 0;
    uint64_t m_sent = 0;
};

} // namespace sim
