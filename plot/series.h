// One signal's samples over time, kept at full resolution for a span of time
// (ten minutes by default), with a min/max summary that lets a redraw of any
// span cost in proportion to the pixel columns, not to the samples. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plot {

inline constexpr double kKeptSeconds = 600; // ten minutes at full resolution
// A bound on memory for a signal that comes far faster than a CAN bus carries
// frames: past it the oldest samples go even inside the ten minutes (64 MB).
inline constexpr std::size_t kMaxSamples = std::size_t{1} << 22;

struct Sample {
    double t; // seconds on the plot's time axis
    double v;
};

// What one pixel column holds: the extremes of its samples and the first and
// last of them in time (to join a column to its neighbours).
struct Column {
    bool any = false;
    double min = 0, max = 0, first = 0, last = 0;
};

// Where column c of `columns` over [t0, t1) begins; column `columns` begins
// exactly at t1 (columns outside go on at the same width).
inline double ColumnStart(double t0, double t1, int columns, int c)
{
    return c == columns ? t1 : t0 + (t1 - t0) * c / columns;
}

// A ring addressed by an index that only grows: the n-th element ever pushed
// keeps index n until it is dropped from the front.
template <class T> class IndexedRing {
public:
    uint64_t First() const { return m_first; }
    uint64_t End() const { return m_end; }
    std::size_t Size() const { return static_cast<std::size_t>(m_end - m_first); }
    T& operator[](uint64_t k) { return m_slots[static_cast<std::size_t>(k) & m_mask]; }
    const T& operator[](uint64_t k) const { return m_slots[static_cast<std::size_t>(k) & m_mask]; }
    T& Back() { return (*this)[m_end - 1]; }
    void Push(const T& value)
    {
        if (Size() == m_slots.size())
            Grow();
        m_slots[static_cast<std::size_t>(m_end) & m_mask] = value;
        ++m_end;
    }
    void PopFront() { ++m_first; }
    // Empty, with indices going on from `next` (the indices of a summary follow those of the samples).
    void Reset(uint64_t next)
    {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_mask = 0;
        m_first = m_end = next;
    }

private:
    void Grow()
    {
        std::vector<T> bigger(m_slots.empty() ? 64 : 2 * m_slots.size());
        const std::size_t mask = bigger.size() - 1;
        for (uint64_t k = m_first; k < m_end; ++k)
            bigger[static_cast<std::size_t>(k) & mask] = (*this)[k];
        m_slots.swap(bigger);
        m_mask = mask;
    }
    std::vector<T> m_slots;
    std::size_t m_mask = 0;
    uint64_t m_first = 0, m_end = 0;
};

// Samples in time order. Min/max of every block of 64 samples and of every
// 4096, so that the extremes of any run of samples take at most a few hundred
// steps however long the run.
class Series {
public:
    static constexpr unsigned kShift1 = 6;  // 64 samples a block
    static constexpr unsigned kShift2 = 12; // 4096 a block of blocks

    explicit Series(double keptSeconds = kKeptSeconds, std::size_t maxSamples = kMaxSamples);

    // Appends a sample; one older than the newest is taken at the newest's
    // time (frames are heard in order; this keeps the order whatever comes).
    // Samples older than the kept span before it are dropped. A value that is
    // not a finite number is ignored.
    void Add(double t, double v);
    void Clear();

    std::size_t Size() const { return m_samples.Size(); }
    bool Empty() const { return Size() == 0; }
    const Sample& Oldest() const { return m_samples[m_samples.First()]; }
    const Sample& Newest() const { return m_samples[m_samples.End() - 1]; }
    // The i-th sample kept, 0 the oldest.
    const Sample& At(std::size_t i) const { return m_samples[m_samples.First() + i]; }

    // The index (0 the oldest) of the first sample at or after `t`; Size() if none.
    std::size_t LowerBound(double t) const;
    // The last sample at or before `t`: the value the signal had then.
    std::optional<Sample> ValueAt(double t) const;
    // The smallest and largest value of samples [from, to) (indices as for At); from < to.
    std::pair<double, double> MinMax(std::size_t from, std::size_t to) const;

    // The span [t0, t1) cut into `columns` equal columns, each reduced to its
    // extremes and its first and last sample. Costs about columns x (log of
    // the samples + a few hundred), whatever the span holds.
    void Reduce(double t0, double t1, int columns, std::vector<Column>& out) const;

private:
    struct Extremes {
        double min, max;
    };
    void DropOldest();

    double m_kept;
    std::size_t m_maxSamples;
    IndexedRing<Sample> m_samples;
    IndexedRing<Extremes> m_level1; // by sample index >> kShift1
    IndexedRing<Extremes> m_level2; // by sample index >> kShift2
};

} // namespace plot
