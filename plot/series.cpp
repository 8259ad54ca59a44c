#include "plot/series.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace plot {

Series::Series(double keptSeconds, std::size_t maxSamples) : m_kept(keptSeconds), m_maxSamples(maxSamples) {}

void Series::Add(double t, double v)
{
    if (!std::isfinite(v) || !std::isfinite(t))
        return;
    if (!Empty() && t < Newest().t)
        t = Newest().t;
    const uint64_t k = m_samples.End();
    m_samples.Push({t, v});
    if ((k & ((1u << kShift1) - 1)) == 0) {
        m_level1.Push({v, v});
    } else {
        Extremes& e = m_level1.Back();
        e.min = std::min(e.min, v);
        e.max = std::max(e.max, v);
    }
    if ((k & ((1u << kShift2) - 1)) == 0) {
        m_level2.Push({v, v});
    } else {
        Extremes& e = m_level2.Back();
        e.min = std::min(e.min, v);
        e.max = std::max(e.max, v);
    }
    while (Size() > m_maxSamples || Oldest().t < t - m_kept)
        DropOldest();
}

void Series::DropOldest()
{
    m_samples.PopFront();
    // A block stays while any of its samples does; its extremes then cover
    // dropped samples too, but only blocks wholly inside a run are ever read.
    const uint64_t first = m_samples.First();
    while (m_level1.First() < (first >> kShift1))
        m_level1.PopFront();
    while (m_level2.First() < (first >> kShift2))
        m_level2.PopFront();
}

void Series::Clear()
{
    m_samples.Reset(0);
    m_level1.Reset(0);
    m_level2.Reset(0);
}

std::size_t Series::LowerBound(double t) const
{
    std::size_t lo = 0, hi = Size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (At(mid).t < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::optional<Sample> Series::ValueAt(double t) const
{
    std::size_t lo = 0, hi = Size(); // the first sample after t
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (At(mid).t <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return std::nullopt;
    return At(lo - 1);
}

std::pair<double, double> Series::MinMax(std::size_t from, std::size_t to) const
{
    double lo = INFINITY, hi = -INFINITY;
    const auto samples = [&](uint64_t a, uint64_t b) {
        for (uint64_t k = a; k < b; ++k) {
            const double v = m_samples[k].v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    const auto blocks = [&](const IndexedRing<Extremes>& ring, uint64_t a, uint64_t b) {
        for (uint64_t k = a; k < b; ++k) {
            lo = std::min(lo, ring[k].min);
            hi = std::max(hi, ring[k].max);
        }
    };
    const uint64_t g0 = m_samples.First() + from, g1 = m_samples.First() + to;
    constexpr uint64_t kStep = uint64_t{1} << kShift1; // blocks per block of blocks too
    if (g1 - g0 <= 2 * kStep) {
        samples(g0, g1);
        return {lo, hi};
    }
    // Whole blocks of 64 in the middle, single samples at the ends.
    const uint64_t b0 = (g0 + kStep - 1) >> kShift1, b1 = g1 >> kShift1;
    samples(g0, b0 << kShift1);
    samples(b1 << kShift1, g1);
    if (b1 - b0 <= 2 * kStep) {
        blocks(m_level1, b0, b1);
        return {lo, hi};
    }
    const unsigned up = kShift2 - kShift1;
    const uint64_t c0 = (b0 + kStep - 1) >> up, c1 = b1 >> up;
    blocks(m_level1, b0, c0 << up);
    blocks(m_level1, c1 << up, b1);
    blocks(m_level2, c0, c1);
    return {lo, hi};
}

void Series::Reduce(double t0, double t1, int columns, std::vector<Column>& out) const
{
    out.assign(static_cast<std::size_t>(std::max(columns, 0)), Column{});
    if (columns <= 0 || Empty() || !(t1 > t0))
        return;
    std::size_t i = LowerBound(t0);
    const std::size_t n = Size();
    for (int c = 0; c < columns && i < n; ++c) {
        const double edge = ColumnStart(t0, t1, columns, c + 1);
        if (At(i).t >= edge)
            continue; // an empty column: nothing to search
        // A column of few samples: one pass finds its end and its extremes
        // together, in order through memory.
        constexpr std::size_t kOnePass = 128;
        const std::size_t limit = std::min(n, i + kOnePass);
        double mn = At(i).v, mx = mn;
        std::size_t lo = i + 1;
        for (; lo < limit && At(lo).t < edge; ++lo) {
            mn = std::min(mn, At(lo).v);
            mx = std::max(mx, At(lo).v);
        }
        if (lo == limit && lo < n && At(lo).t < edge) {
            // Many: the end by steps that double, then halving (the log of the
            // column's samples), the extremes from the summary.
            std::size_t step = 1;
            while (lo + step < n && At(lo + step - 1).t < edge) {
                lo += step;
                step *= 2;
            }
            std::size_t hi = std::min(lo + step, n);
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (At(mid).t < edge)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            std::tie(mn, mx) = MinMax(i, lo);
        }
        Column& col = out[static_cast<std::size_t>(c)];
        col = Column{true, mn, mx, At(i).v, At(lo - 1).v};
        i = lo;
    }
}

} // namespace plot
