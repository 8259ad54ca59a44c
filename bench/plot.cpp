// The plot's redraw: 20 signals at 100 Hz each for ten minutes (60,000 samples
// a signal), all ten minutes shown in the window at 1200x800 on the offscreen
// platform. Times the drawing into an image (what a paint costs), a real
// repaint of the widget, and the reduction alone; the goal is a redraw under
// 16 ms.
#include "bench/plot.h"

#include "plot/plotdata.h"
#include "plot/plotwindow.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSignals = 20;
constexpr int kRateHz = 100;
constexpr int kSeconds = 600;
constexpr double kGoalMs = 16;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double ThreadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Wall time (the goal's measure) and the UI thread's own processor time, which
// other programs on the machine change less.
struct Figures {
    double median = 0, max = 0, cpuMedian = 0;
};

template <class F> Figures Time(int n, F&& once)
{
    std::vector<double> ms, cpu;
    for (int k = 0; k < n; ++k) {
        const double cpuStart = ThreadCpuMs();
        const auto start = Clock::now();
        once();
        ms.push_back(Ms(Clock::now() - start));
        cpu.push_back(ThreadCpuMs() - cpuStart);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2]};
}

double LoadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

bool RunPlotBench(int redraws)
{
    plot::PlotData data;
    // One identifier per signal, its bytes 0-1 a slow wave with noise on it.
    for (int s = 0; s < kSignals; ++s)
        data.Bytes().Offer(static_cast<uint32_t>(0x100 + s), false, 2);
    for (int s = 0; s < kSignals; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "%03X: bytes 0-1 LE", 0x100 + s);
        if (!data.Choose(name)) {
            std::printf("plot: could not choose %s\n", name);
            return false;
        }
    }
    const auto t0 = Clock::time_point(std::chrono::hours(1));
    const uint64_t perSignal = static_cast<uint64_t>(kRateHz) * kSeconds;
    uint32_t noise = 1;
    const auto fill = Clock::now();
    for (uint64_t k = 0; k < perSignal; ++k)
        for (int s = 0; s < kSignals; ++s) {
            frame::CanFrame f;
            f.id = static_cast<uint32_t>(0x100 + s);
            f.length = 2;
            noise = noise * 1664525u + 1013904223u;
            const double wave = 30000 + 20000 * std::sin(static_cast<double>(k) / (500.0 + 40 * s));
            const auto v = static_cast<uint16_t>(wave + static_cast<double>(noise >> 22)); // noise 0..1023
            f.data[0] = static_cast<uint8_t>(v);
            f.data[1] = static_cast<uint8_t>(v >> 8);
            f.hostTime = t0 + std::chrono::microseconds(k * (1000000 / kRateHz) + static_cast<uint64_t>(s) * 37);
            data.Add(f);
        }
    const double fillMs = Ms(Clock::now() - fill);
    bool ok = true;
    for (const auto& p : data.Chosen())
        if (p->series.Size() != perSignal) {
            std::printf("plot: %s kept %zu samples of %llu\n", p->signal.name.c_str(), p->series.Size(),
                        static_cast<unsigned long long>(perSignal));
            ok = false;
        }

    // The plot alone at 1200x800, drawn into an image as a paint draws it.
    plot::PlotWindow window(data);
    window.resize(1500, 850);
    window.show();
    window.Canvas().SetSpan(kSeconds);
    window.Tick();
    QApplication::processEvents();
    plot::PlotCanvas& canvas = window.Canvas();
    const QSize size(1200, 800);
    const plot::TimeAxis axis = canvas.Axis(size);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const Figures render = Time(redraws, [&] {
        QPainter p(&image);
        canvas.Render(p, size);
    });
    // What was drawn holds every signal's colour.
    int missing = 0;
    for (const auto& p : data.Chosen()) {
        const QRgb want = plot::SignalColour(p->colour).rgb() & 0xffffff;
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y)
            for (int x = axis.left; x < axis.left + axis.width && !found; ++x)
                found = (image.pixel(x, y) & 0xffffff) == want;
        missing += !found;
    }
    if (missing > 0) {
        std::printf("plot: %d signals not drawn\n", missing);
        ok = false;
    }
    const Figures repaint = Time(redraws, [&] {
        canvas.repaint();
        QApplication::processEvents();
    });
    std::vector<plot::Column> columns;
    const Figures reduce = Time(redraws, [&] {
        for (const auto& p : data.Chosen())
            p->series.Reduce(axis.t0, axis.t1, axis.width, columns);
    });

    std::printf("plot: %d signals x %d Hz x %d s (%llu samples each, filled in %.0f ms), %d s shown on %d columns"
                " of a %dx%d plot | redraw into an image: median %.2f ms, max %.2f ms (UI thread CPU median %.2f ms)"
                " | the window's repaint (%dx%d plot): median %.2f ms, max %.2f ms | reduction alone: median %.2f ms"
                " | %d redraws each | load average %.1f | goal (redraw under %.0f ms) %s\n",
                kSignals, kRateHz, kSeconds, static_cast<unsigned long long>(perSignal), fillMs, kSeconds, axis.width,
                size.width(), size.height(), render.median, render.max, render.cpuMedian, canvas.width(),
                canvas.height(), repaint.median, repaint.max, reduce.median, redraws, LoadAverage(), kGoalMs,
                render.median < kGoalMs ? "met" : "missed");
    std::fflush(stdout);
    return ok;
}
