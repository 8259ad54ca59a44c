/*
 * Works out which rows of a running list are due and moves them on. Start sets the plans and their
 * common origin, Take hands out the due slots and advances the rows, and NextDue tells the caller
 * when to come back. Due times are computed from the origin, so lateness never adds up.
 */
#include "txlist/scheduler.h"

#include <algorithm>

namespace txlist {

void Scheduler::Start(TimePoint start, std::vector<Plan> plans)
{
    m_start = start;
    m_rows.clear();
    for (const Plan& p : plans)
        m_rows.push_back({p, 0, 0});
}

std::vector<Scheduler::Due> Scheduler::Take(TimePoint now)
{
    std::vector<Due> due;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        if (!r.Active() || DueOf(r) > now)
            continue;
        // The slots passed are computed, not stepped, so a long stall costs no loop.
        const uint64_t passed = static_cast<uint64_t>((now - DueOf(r)) / r.plan.period) + 1;
        // With a 10 ms period, slot 0 pending and 125 ms gone, passed is 13 and skip 3: slots 3 to
        // 12 are returned, the first with missed 3. Skipped slots do not use up the count limit.
        const uint64_t skip = passed > kMaxCatchUp ? passed - kMaxCatchUp : 0;
        r.slot += skip;
        for (uint64_t k = skip; k < passed && r.Active(); ++k) {
            Due d;
            d.row = static_cast<int>(i);
            d.missed = k == skip ? skip : 0;
            d.due = DueOf(r);
            ++r.slot;
            ++r.sent;
            due.push_back(d);
        }
    }
    // Stable, so rows due at the same instant keep their list order.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.due < b.due; });
    return due;
}

std::optional<Scheduler::TimePoint> Scheduler::NextDue() const
{
    std::optional<TimePoint> next;
    for (const Row& r : m_rows) {
        if (r.Active() && (!next || DueOf(r) < *next))
            next = DueOf(r);
    }
    return next;
}

bool Scheduler::Running() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.Active(); });
}

} // namespace txlist
