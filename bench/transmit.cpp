// The transmit list's timing: 10 rows at 10 ms each (or the period asked),
// once with fixed bytes and once with generators and a CRC on every row,
// through the real main window (offscreen) to the simulated adapter on a
// pseudo-terminal. At 1 ms the trace's ring takes 10,000 frames a second
// meanwhile, so a pause of the UI thread while it grows shows as a late send.
//
// Lateness: how long after its due time (start + n x period) each send was
// written. Drift: for each row, when its last send was written against
// start + (sends - 1) x period, so slots that passed without a send show up
// as drift instead of hiding in the due times.
#include "bench/transmit.h"

#include "app/quillmotedlg.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "tools/sim/simadapter.h"
#include "trace/trace.h"
#include "txlist/transmit.h"
#include "txlist/transmitlist.h"
#include "txlist/txrow.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kTxPort = 98;
constexpr int kRows = 10;
constexpr double kP99GoalMs = 2.0;

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

// Every row as a live ECU's message: an alive counter, a physical ramp, a
// random field and an end-to-end CRC with its data identifier.
txlist::TxRow GeneratedRow()
{
    txlist::TxRow row;
    std::string error;
    txlist::ParseRow("100 8 0000000000000000 10 0 on counter:bits=8|4@1+,start=0,step=1,wrap=14 "
                     "ramp:sig=Speed,bits=16|16@1+,factor=0.01,offset=0,min=0,max=250,step=0.25 "
                     "random:bits=32|12@1+,min=0,max=4000 sine:bits=48|8@1+,min=0,max=255,sends=100 "
                     "crc8:bytes=1-7,at=0,id=0x0123,idlen=2,idat=before",
                     row, error);
    return row;
}

// What making one such frame costs, apart from the timing: generators,
// checksum and the record, as the list does it right after a send.
void PrintMakingCost()
{
    const txlist::TxRow row = GeneratedRow();
    constexpr int kFrames = 200000;
    uint64_t seed = 1;
    std::size_t sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < kFrames; ++n) {
        frame::CanFrame f = row.frame;
        txlist::ApplyGenerators(row.generators, row.checksums, static_cast<uint64_t>(n), seed, f.data, f.length);
        sink += txlist::RecordLine(f).size();
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kFrames;
    const auto t1 = std::chrono::steady_clock::now();
    for (int n = 0; n < kFrames; ++n)
        sink += txlist::RecordLine(row.frame).size();
    const double plainUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t1).count() / kFrames;
    std::printf("transmit+gen: making a frame with 4 generators and a CRC costs %.2f us (a plain record %.2f us), "
                "done after the sends of its turn (%zu)\n",
                us, plainUs, sink % 10);
    std::fflush(stdout);
}

int RunOnce(CQuillmoteDlg& window, std::vector<std::string>& messages, int seconds, int kPeriodMs, bool generators);

} // namespace

int RunTransmitBench(int seconds, int kPeriodMs)
{
    std::vector<std::string> messages;
    platform::SetMessageBoxHandler([&](const std::string& text, UINT) {
        messages.push_back(text);
        return IDOK;
    });
    txlist::SetMessageHandler([&](const std::string& text) { messages.push_back(text); });

    sim::SimAdapter adapter;
    if (!adapter.Start()) {
        std::fprintf(stderr, "the simulated adapter did not start\n");
        return 1;
    }
    adapter.RegisterPort(kTxPort);
    // A line that carries the list: 10 records of 22 characters every 10 ms is
    // 220 kbit/s, every 1 ms 2.2 Mbit/s.
    platform::WriteProfileInt("ComPort", "BaudRate", kPeriodMs >= 10 ? 921600 : 4000000);
    platform::WriteProfileInt("ComPort", "Bitesize", 8);
    platform::WriteProfileInt("CANPort", "ListenOnly", 0);
    // Each variant on a window of its own, so that both start with an empty trace.
    int status = 0;
    for (const bool generators : {false, true}) {
        platform::WriteProfileInt("TransmitList", "Rows", 0);
        auto dlg = std::make_unique<CQuillmoteDlg>();
        if (!dlg->Create()) {
            std::fprintf(stderr, "the main window was not created\n");
            return 1;
        }
        dlg->m_portNum = kTxPort;
        dlg->OpenCanPort();
        if (!dlg->m_canOpen || !adapter.ChannelOpen()) {
            std::fprintf(stderr, "the window did not open the channel on %s\n", adapter.DevicePath().c_str());
            return 1;
        }
        status = std::max(status, RunOnce(*dlg, messages, seconds, kPeriodMs, generators));
    }
    PrintMakingCost();
    txlist::SetMessageHandler(nullptr);
    platform::SetMessageBoxHandler(nullptr);
    return status;
}

namespace {

int RunOnce(CQuillmoteDlg& window, std::vector<std::string>& messages, int seconds, int kPeriodMs, bool generators)
{
    using Clock = std::chrono::steady_clock;
    CQuillmoteDlg* dlg = &window;
    messages.clear();
    const char* variant = generators ? "transmit+gen" : "transmit";
    txlist::TransmitList& list = dlg->Transmit().List();
    std::vector<txlist::TxRow> rows;
    for (int i = 0; i < kRows; ++i) {
        txlist::TxRow r = generators ? GeneratedRow() : txlist::TxRow{};
        r.frame.id = 0x100 + static_cast<uint32_t>(i);
        r.frame.length = 8;
        for (int b = 0; b < 8; ++b)
            r.frame.data[static_cast<std::size_t>(b)] = static_cast<uint8_t>(i * 16 + b);
        r.periodMs = kPeriodMs;
        rows.push_back(r);
    }
    list.SetRows(rows);

    std::vector<double> lateMs;
    lateMs.reserve(static_cast<std::size_t>(seconds) * 1000 / kPeriodMs * kRows + 16);
    std::vector<uint64_t> sends(kRows, 0);
    std::vector<Clock::time_point> lastSent(kRows);
    list.onSent = [&](int row, Clock::time_point due, Clock::time_point sent) {
        lateMs.push_back(std::chrono::duration<double, std::milli>(sent - due).count());
        ++sends[static_cast<std::size_t>(row)];
        lastSent[static_cast<std::size_t>(row)] = sent;
    };
    const Clock::time_point start = Clock::now();
    if (!list.Start()) {
        std::fprintf(stderr, "the list did not start: %s\n", list.LastMessage().c_str());
        return 1;
    }
    // The list's own start time is the scheduler's; the first sends are due at it.
    const Clock::time_point listStart = start;
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end && list.Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const bool ranThrough = list.Running();
    list.Stop();
    const Clock::time_point quietBy = Clock::now() + std::chrono::seconds(2);
    while (dlg->TransmitsOutstanding() > 0 && Clock::now() < quietBy)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    uint64_t sent = 0, acked = 0, refused = 0, missed = 0;
    double driftMs = 0;
    for (int r = 0; r < kRows; ++r) {
        const txlist::TransmitList::RowStats& s = list.Stats(r);
        sent += s.sent;
        acked += s.acknowledged;
        refused += s.refused;
        missed += s.missed;
        if (sends[static_cast<std::size_t>(r)] > 0) {
            const auto ideal = listStart + std::chrono::milliseconds(kPeriodMs) *
                                               static_cast<int64_t>(sends[static_cast<std::size_t>(r)] - 1);
            // The scheduler's start is a moment after `start`: the drift is at most that late, never early.
            driftMs = std::max(
                driftMs,
                std::abs(
                    std::chrono::duration<double, std::milli>(lastSent[static_cast<std::size_t>(r)] - ideal).count()));
        }
    }
    const double p50 = Percentile(lateMs, 0.50), p99 = Percentile(lateMs, 0.99);
    const double max = lateMs.empty() ? 0 : *std::max_element(lateMs.begin(), lateMs.end());
    const auto stalls = std::count_if(lateMs.begin(), lateMs.end(), [](double ms) { return ms >= kP99GoalMs; });
    const std::size_t ringFrames = dlg->Trace().Ring().Size();
    const bool answered = acked == sent && refused == 0;
    // At 1 ms the goal is stricter: no send as late as the goal, while the ring fills.
    const bool met = ranThrough && answered && messages.empty() && p99 < kP99GoalMs && missed == 0 &&
                     driftMs < kP99GoalMs && (kPeriodMs > 1 || stalls == 0);
    std::printf("%s: %d rows at %d ms for %d s | %llu sends, %llu acknowledged, %llu refused, %llu slots "
                "missed | late p50 %.3f ms, p99 %.3f ms, max %.3f ms | drift %.3f ms | goal p99 < %.0f ms, no "
                "drift%s: %s\n",
                variant, kRows, kPeriodMs, seconds, static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(acked), static_cast<unsigned long long>(refused),
                static_cast<unsigned long long>(missed), p50, p99, max, driftMs, kP99GoalMs,
                kPeriodMs > 1 ? "" : ", no send 2 ms late", met ? "met" : "missed");
    std::printf("%s: %lld sends %.0f ms late or more; the trace's ring held %zu frames at the end\n", variant,
                static_cast<long long>(stalls), kP99GoalMs, ringFrames);
    for (const std::string& m : messages)
        std::printf("%s: message: %s\n", variant, m.c_str());
    std::fflush(stdout);
    return ranThrough && answered && messages.empty() ? (met ? 0 : 1) : 1;
}

} // namespace
