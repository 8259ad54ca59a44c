// When each row of a running transmit list falls due. No Qt, no clock of its
// own: the caller says what time it is, so tests drive it with a made-up one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace txlist {

class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct Plan {
        std::chrono::microseconds period{0}; // 0: never due (sent by hand only)
        uint64_t countLimit = 0;             // sends in all; 0: no limit
    };

    // The n-th send of a row (n from 0) falls due at start + n x period, never
    // at the last send + period: a late send does not push the ones after it.
    void Start(TimePoint start, std::vector<Plan> plans);
    void Stop() { m_rows.clear(); }

    static constexpr uint64_t kMaxCatchUp = 10;
    struct Due {
        int row = 0;
        TimePoint due;       // the slot sent
        uint64_t missed = 0; // slots before it passed without a send
    };
    // Every slot due at `now`, in the order of the due times: a row held up
    // for a few periods catches up, each slot once, so that its n-th send is
    // the one due at start + n x period. A row behind by more than
    // kMaxCatchUp slots lets the older ones pass, counted as missed (a stall
    // of seconds must not end in a burst). Each row taken moves on to its
    // first slot after `now`.
    std::vector<Due> Take(TimePoint now);
    // The earliest due time of the rows still running; none when every row
    // has reached its count or has no period.
    std::optional<TimePoint> NextDue() const;
    bool Running() const;
    // The slot a row is at (sends so far plus slots missed).
    uint64_t Slot(int row) const { return m_rows[static_cast<std::size_t>(row)].slot; }
    TimePoint Start() const { return m_start; }

private:
    struct Row {
        Plan plan;
        uint64_t slot = 0; // the next slot's number
        uint64_t sent = 0;
        bool Active() const { return plan.period.count() > 0 && (plan.countLimit == 0 || sent < plan.countLimit); }
    };
    TimePoint DueOf(const Row& r) const { return m_start + r.plan.period * static_cast<int64_t>(r.slot); }
    TimePoint m_start{};
    std::vector<Row> m_rows;
};

} // namespace txlist
