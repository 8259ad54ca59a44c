/*
 * Turns a recorded log into frames that a caller takes one at a time as they fall due.
 * LoadReplayLog fills a list of frames, or an error when there is nothing to play. A
 * ReplaySchedule owns such a list and measures due times from the moment given to Start; before
 * that nothing is due. NextDue and TakeDue share the position m_next and the round m_round, and
 * only TakeDue moves them on.
 */
#include "tools/sim/replay.h"

#include "record/logformat.h"

#include <algorithm>

namespace sim {

ReplayLog LoadReplayLog(const std::string& path)
{
    ReplayLog result;
    const record::LogFileFrames file = record::ReadLogFile(path);
    if (!file.error.empty()) {
        result.error = file.error;
        return result;
    }
    const record::LogFrames& log = file.log;
    if (log.skipped > 0)
        result.skipped = path + ": skipped " + std::to_string(log.skipped) + (log.skipped == 1 ? " line" : " lines") +
                         " with no classic CAN frame; the first is line " + std::to_string(log.firstSkippedLine) +
                         ": " + log.firstSkipReason;
    if (log.frames.empty()) {
        result.error = "no classic CAN frames to replay in " + path;
        if (log.skipped > 0)
            result.error += " (" + result.skipped + ")";
        return result;
    }
    result.frames.reserve(log.frames.size());
    for (const record::LoggedFrame& f : log.frames)
        result.frames.push_back({f.frame, f.timeMicros});
    return result;
}

ReplaySchedule::ReplaySchedule(std::vector<ReplayFrame> frames, double speed, bool loop)
    : m_frames(std::move(frames)), m_speed(speed), m_loop(loop)
{
    // An empty log has no front() or back() to read. m_cycle then stays 0 and goes unused, because
    // Done() is true from the beginning.
    if (m_frames.empty())
        return;
    // A log's times only grow; one that steps back (a clock set back while
    // recording) plays that frame at once rather than waiting for its time.
    const int64_t span = std::max<int64_t>(0, m_frames.back().timeMicros - m_frames.front().timeMicros);
    // Frames at 0, 10 and 30 ms give a span of 30000, a gap of 30000 / 2 = 15000 and a cycle of
    // 45000 microseconds.
    const int64_t gap = m_frames.size() > 1 ? span / static_cast<int64_t>(m_frames.size() - 1) : 0;
    m_cycle = span + std::max<int64_t>(gap, 1000);
}

void ReplaySchedule::Start(Clock::time_point now)
{
    m_started = true;
    m_start = now;
}

bool ReplaySchedule::Done() const
{
    return m_frames.empty() || (!m_loop && m_next >= m_frames.size());
}

int64_t ReplaySchedule::LogTime(std::size_t index, uint64_t round) const
{
    return m_frames[index].timeMicros + static_cast<int64_t>(round) * m_cycle;
}

std::optional<ReplaySchedule::Clock::time_point> ReplaySchedule::NextDue() const
{
    if (!m_started || Done())
        return std::nullopt;
    if (m_speed <= 0)
        return m_start;
    const int64_t offset = std::max<int64_t>(0, LogTime(m_next, m_round) - m_frames.front().timeMicros);
    return m_start + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double, std::micro>(static_cast<double>(offset) / m_speed));
}

const ReplayFrame* ReplaySchedule::TakeDue(Clock::time_point now, int64_t* logMicros)
{
    const std::optional<Clock::time_point> due = NextDue();
    if (!due || *due > now)
        return nullptr;
    const ReplayFrame* f = &m_frames[m_next];
    // Read before m_next and m_round move on, or the time would be that of the following frame.
    if (logMicros)
        *logMicros = LogTime(m_next, m_round);
    ++m_sent;
    if (++m_next >= m_frames.size() && m_loop) {
        m_next = 0;
        ++m_round;
    }
    return f;
}

} // namespace sim
