// The trace's identifier filter under a flood: frames pushed into the ring in
// the batches a 40 ms refresh finds, the model refreshed after each, with a
// filter and without. Prints the cost a frame and checks that the rows are
// exactly the matching frames the ring holds.
#include "bench/tracefilter.h"

#include "frame/idfilter.h"
#include "trace/tracemodel.h"
#include "trace/tracering.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A saturated 1 Mbit/s bus carries about 21,000 frames a second; a refresh
// every 40 ms finds 840 of them.
constexpr uint64_t kBusFramesPerSecond = 21000;
constexpr uint64_t kBatch = kBusFramesPerSecond * 40 / 1000;
constexpr const char* kFilter = "100-1FF !180-18F 7DF 18DAF1xx";

frame::CanFrame FrameNumber(uint64_t n)
{
    frame::CanFrame f;
    f.extended = n % 7 == 0;
    f.id = f.extended ? 0x18DAF100u + static_cast<uint32_t>(n % 512) : static_cast<uint32_t>(n % 2048);
    f.length = 8;
    for (int k = 0; k < 8; ++k)
        f.data[static_cast<std::size_t>(k)] = static_cast<uint8_t>(n >> (8 * (k % 4)));
    f.hostTime = Clock::time_point(std::chrono::microseconds(n * 48));
    return f;
}

// Seconds spent in the model's refreshes over `frames` frames; false in `ok`
// when the rows are not the matching frames held.
double Run(uint64_t frames, const frame::IdFilter& filter, bool& ok)
{
    trace::TraceRing ring(trace::kDefaultCapacity);
    trace::TraceModel model(ring);
    model.SetFilter(filter);
    Clock::duration spent{};
    for (uint64_t n = 0; n < frames;) {
        const uint64_t end = std::min(frames, n + kBatch);
        for (; n < end; ++n)
            ring.Push(FrameNumber(n));
        const Clock::time_point start = Clock::now();
        model.Refresh();
        spent += Clock::now() - start;
    }
    std::vector<uint64_t> want;
    for (uint64_t seq = ring.First(); seq < ring.Total(); ++seq) {
        const trace::TraceEntry& e = ring.At(seq);
        if (filter.Matches(trace::IdOf(e), trace::IsExtended(e)))
            want.push_back(seq);
    }
    ok = static_cast<std::size_t>(model.rowCount()) == want.size();
    for (std::size_t r = 0; ok && r < want.size(); ++r)
        ok = model.SeqOf(static_cast<int>(r)) == want[r];
    if (!ok)
        std::printf("trace filter: %d rows, %zu frames held match \"%s\"\n", model.rowCount(), want.size(), kFilter);
    return std::chrono::duration<double>(spent).count();
}

} // namespace

bool RunTraceFilterBench(uint64_t frames)
{
    bool okAll = true, okFiltered = true;
    const double plain = Run(frames, frame::IdFilter(), okAll);
    const double filtered = Run(frames, *frame::IdFilter::Parse(kFilter), okFiltered);
    const auto report = [&](const char* name, double seconds) {
        const double perFrame = seconds / static_cast<double>(frames);
        std::printf("trace filter: %-28s %6.1f ns a frame, %.3f %% of a core at 1 Mbit/s (%llu frames/s)\n", name,
                    perFrame * 1e9, perFrame * static_cast<double>(kBusFramesPerSecond) * 100,
                    static_cast<unsigned long long>(kBusFramesPerSecond));
    };
    report("no filter", plain);
    report(kFilter, filtered);
    std::printf("trace filter: %llu frames in batches of %llu, rows %s\n", static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(kBatch), okAll && okFiltered ? "exact" : "WRONG");
    std::fflush(stdout);
    return okAll && okFiltered;
}
