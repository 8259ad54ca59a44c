// --open-log: a large candump log opened offline into the views, as File >
// Open Log... does (the real main window on the offscreen platform, its
// progress dialog shown). Prints the seconds, frames per second and the
// memory it took beside the trace ring's bytes; fails when a frame is missing
// from the bus monitor's counts or the trace's last frame is not the log's.
#include "bench/openlog.h"

#include "app/quillmotedlg.h"
#include "bench/memory.h"
#include "monitor/busmonitor.h"
#include "monitor/monitorwindow.h"
#include "offline/offlinelog.h"
#include "platform/msgbox.h"
#include "record/logformat.h"
#include "trace/trace.h"
#include "txlist/logplayer.h"
#include "txlist/transmit.h"

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Frame k of the log: 64 standard identifiers and a few 29-bit ones, lengths
// 0 to 8 in turn (about 40 bytes a line), its number in the data, a sent one now and then.
frame::CanFrame LogFrame(uint64_t k)
{
    frame::CanFrame f;
    f.extended = k % 10 == 9;
    f.id = f.extended ? 0x18DAF100u + static_cast<uint32_t>(k % 7) : 0x100u + static_cast<uint32_t>(k % 64);
    f.length = static_cast<uint8_t>(k % 9);
    for (int b = 0; b < f.length; ++b)
        f.data[static_cast<std::size_t>(b)] = static_cast<uint8_t>(k >> (8 * (b % 8)));
    f.direction = k % 100 == 50 ? frame::Direction::Tx : frame::Direction::Rx;
    return f;
}

// Writes the benchmark's log of `frames` frames as `name` in `dir`, its path
// in `path`; its size in bytes, -1 when it cannot be written.
long WriteLog(const QTemporaryDir& dir, const char* name, uint64_t frames, std::string& path)
{
    if (!dir.isValid())
        return -1;
    path = dir.filePath(QString::fromUtf8(name)).toStdString();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return -1;
    std::vector<char> buffer(1 << 20);
    std::size_t used = 0;
    char line[record::kMaxLineSize];
    for (uint64_t k = 0; k < frames; ++k) {
        const std::size_t n =
            record::FormatCandumpLine(LogFrame(k), 1436509052000000 + static_cast<int64_t>(k) * 100, "can0", line);
        if (used + n > buffer.size()) {
            std::fwrite(buffer.data(), 1, used, out);
            used = 0;
        }
        std::memcpy(buffer.data() + used, line, n);
        used += n;
    }
    std::fwrite(buffer.data(), 1, used, out);
    const long bytes = std::ftell(out);
    std::fclose(out);
    return bytes;
}

} // namespace

int RunPlayLog(uint64_t frames)
{
    QTemporaryDir dir;
    std::string path;
    const long bytes = WriteLog(dir, "play.log", frames, path);
    if (bytes < 0)
        return 2;
    auto dlg = std::make_unique<CQuillmoteDlg>();
    if (!dlg->Create())
        return 2;
    txlist::LogPlayer& player = dlg->Transmit().Player();
    QApplication::processEvents();
    const double rssBefore = CurrentRssMb();
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!player.Load(path, error)) {
        std::printf("FAILED: %s\n", error.c_str());
        return 1;
    }
    // The UI thread's turns while the file is read: its events keep coming.
    double longestGapMs = 0;
    auto last = std::chrono::steady_clock::now();
    while (player.Loading()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const auto now = std::chrono::steady_clock::now();
        longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double held = std::max(0.0, CurrentRssMb() - rssBefore);
    const double grown = std::max(0.0, PeakRssMb() - rssBefore);
    const double fileMb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("play log: %llu frames, %.0f MB candump log, read in %.2f s, the UI thread's longest wait %.1f ms\n",
                static_cast<unsigned long long>(frames), static_cast<double>(bytes) / 1e6, seconds, longestGapMs);
    std::printf("memory: holds %.1f MB (%.1f bytes a frame), peak growth %.1f MB = %.2f of the file's %.1f MB (goal: "
                "under 1)%s\n",
                held, held * 1024 * 1024 / static_cast<double>(std::max<uint64_t>(frames, 1)), grown, grown / fileMb,
                fileMb, grown < fileMb ? "" : " -- GOAL MISSED");
    const bool ok = player.Frames() == frames && player.Skipped() == 0 && player.LoadError().empty();
    if (!ok)
        std::printf("FAILED: %zu of %llu frames read, %zu skipped %s\n", player.Frames(),
                    static_cast<unsigned long long>(frames), player.Skipped(), player.LoadError().c_str());
    return ok ? 0 : 1;
}

int RunOpenLog(uint64_t frames)
{
    QTemporaryDir dir;
    std::string path;
    const long bytes = WriteLog(dir, "bench.log", frames, path);
    if (bytes < 0)
        return 2;

    platform::SetMessageBoxHandler([](const std::string& text, UINT) {
        std::printf("message box: %s\n", text.c_str());
        return IDOK;
    });
    auto dlg = std::make_unique<CQuillmoteDlg>();
    if (!dlg->Create())
        return 2;
    dlg->Monitor().Open();
    dlg->Trace().Open();
    QApplication::processEvents();
    const double rssBefore = CurrentRssMb();
    const double peakBefore = PeakRssMb();
    const auto start = std::chrono::steady_clock::now();
    // What File > Open Log... does once the file is chosen.
    const bool opened = dlg->Offline().Open(QString::fromStdString(path), dlg->GetSafeHwnd());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peakAfter = PeakRssMb();
    dir.remove(); // the file goes before the views are looked at: they hold their own copies

    monitor::MonitorModel& model = dlg->Monitor().Window()->Model();
    model.Publish(model.Latest());
    uint64_t rowSum = 0;
    for (int r = 0; r < model.rowCount(); ++r)
        rowSum += model.ShownEntry(r).count;
    const trace::TraceRing& ring = dlg->Trace().Ring();
    const double ringMb = static_cast<double>(trace::TraceRing::BytesFor(ring.Capacity())) / (1024.0 * 1024.0);
    const double grown = std::max(0.0, peakAfter - rssBefore);
    const frame::CanFrame last = ring.Size() ? ring.FrameAt(ring.Total() - 1) : frame::CanFrame{};
    const frame::CanFrame expected = LogFrame(frames - 1);
    const bool lastRight = ring.Size() > 0 && last.id == expected.id && last.length == expected.length &&
                           last.data == expected.data && last.extended == expected.extended;
    std::printf("open log: %llu frames, %.0f MB candump log, read in %.2f s: %.0f frames/s, %.1f MB/s (goal: 10 s)\n",
                static_cast<unsigned long long>(frames), static_cast<double>(bytes) / 1e6, seconds,
                static_cast<double>(frames) / seconds, static_cast<double>(bytes) / 1e6 / seconds);
    std::printf("memory: resident %.1f MB before, peak %.1f MB after (%.1f MB before): grew %.1f MB; the trace ring "
                "holds %zu of %zu frames, %.1f MB when full; growth / ring = %.2f (goal: under 2)\n",
                rssBefore, peakAfter, peakBefore, grown, ring.Size(), ring.Capacity(), ringMb, grown / ringMb);
    std::printf("monitor: %llu frames counted on %d rows (row counts add up to %llu), %llu past the row cap; trace: "
                "%llu frames, the last %zu held, its last frame %s\n",
                static_cast<unsigned long long>(model.FramesHeard()), model.rowCount(),
                static_cast<unsigned long long>(rowSum), static_cast<unsigned long long>(model.FramesPastCap()),
                static_cast<unsigned long long>(ring.Total()), ring.Size(), lastRight ? "the log's" : "WRONG");
    const bool ok = opened && !dlg->Offline().Cancelled() && dlg->Offline().Skipped() == 0 &&
                    model.FramesHeard() == frames && rowSum == frames && ring.Total() == frames && lastRight;
    if (!ok)
        std::printf("FAILED: %s\n", dlg->Offline().Error().c_str());
    dlg.reset();
    platform::SetMessageBoxHandler(nullptr);
    return ok ? 0 : 1;
}
