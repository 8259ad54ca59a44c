// Throughput benchmark: the real main window (offscreen) on a pseudo-terminal,
// with the simulated adapter flooding frame records over five identifiers as
// fast as the tty takes them, while the window's Qt event loop runs.
//
// Per case (length 0 and length 8, both with time stamps) it reports the frame
// rate from the first byte written to the last frame counted in the rows; the
// ceiling of the same stream: a plain reader thread on a second pty that does
// nothing but read, 64 kB a call (run just before, alone; the goal is judged
// against it), and beside it the same reader with 100-byte reads, the receive
// thread's chunk size; the rate of the reply handler alone (no tty, no thread),
// the ratio to a saturated 1 Mbit/s bus, CPU time per frame, peak memory and the
// UI thread's responsiveness (lateness of a 10 ms timer). Every frame must be
// counted: a loss fails the run (exit status 1). The simulated adapter runs in
// this process, so the process's CPU time includes its thread; the UI thread's
// share is given apart.
//
// Counting: every frame raises its row's "x used" count, so the rows' counts (and
// the list's cells) must add up to the frames sent, and the frames the reply
// handler decoded (each looks up its row once) too.
//
// A shared machine makes single runs noisy, the readers' too: each case runs
// three times (the readers just before each). The line shows the run with the
// median frame rate, and its ratio to the best plain reader rate of all runs (the
// ceiling), with the lowest and highest rate of all runs beside it; the median of
// each run's ratio to its own plain reader run is shown too. A loss in any run
// fails. The share of the machine's time that the hypervisor gave to other guests
// during the flood (steal) is printed: where it is high, the run measured them.
// With --rate, each run prints its line and a last line the median and spread of
// the program's CPU share, which the goal is judged on.
//
//   quillmote-bench [--frames N] [--length 0|8] [--repeat N] [--handler-only] [--long] [--rss-every N] [--one-core]
//                   [--rate R]
//     --repeat N    runs per case (default 3; --long: 1)
//     --handler-only  the reply handler alone, --repeat times per case
//     --one-core    every thread of the process on one core, as on a desktop
//                   whose other cores are busy (the readers' too)
//     --long        10,000,000 frames of length 8 (unless given otherwise),
//                   printing the resident memory every 1,000,000 frames
//     --rate R      instead of the flood: R frames per second over five identifiers
//                   for 10 s, and the CPU that costs per second, by thread, with
//                   the UI thread's wake-ups per frame
//     --record      the flood (length 8, then length 0) into the window while it
//                   records to a candump log and to an ASC file: the rate, the
//                   writer's CPU per frame and the frames the file holds, read
//                   back with the log reader; a file without every frame fails
//     --monitor     with the bus monitor window open: the flood goes over all 2,048
//                   standard identifiers (the readers read the same stream), and
//                   every frame must be counted on its monitor row as well; with
//                   --rate, 300 identifiers, each run once with the monitor closed
//                   and once open, and the CPU the open monitor adds
//     --trace       with the trace window open and following: the flood of length 0
//                   (unless --length says otherwise), and every frame must be in the
//                   trace's ring and on its rows; the 10 ms tick's lateness is the
//                   window's answer time
//     --dbc         reads the largest of the real CAN databases kept with the tests
//                   and prints the time it takes (goal: under 100 ms)
//     --log-decode  a log of --frames frames of a real database decoded to CSV by
//                   quillmote-log and by the signal export (goal: the first 2x faster)
//     --dbc-monitor as --monitor, frames of length 8, with a database loaded that
//                   names every identifier: every frame on its row, and every row's
//                   signals decoded from its last frame
#include "app/quillmotedlg.h"
#include "bench/dbcbench.h"
#include "bench/logdecode.h"
#include "bench/memory.h"
#include "bench/openlog.h"
#include "bench/plot.h"
#include "bench/readersbench.h"
#include "bench/tracefilter.h"
#include "bench/transmit.h"
#include "dbc/reader.h"
#include "monitor/busmonitor.h"
#include "monitor/monitormodel.h"
#include "monitor/monitorwindow.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "plot/plot.h"
#include "record/logformat.h"
#include "res/resource.h"
#include "tools/sim/simadapter.h"
#include "trace/trace.h"
#include "trace/tracewindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPort = 97; // the pty's number in the benchmark's private port map
const std::vector<uint32_t> kFiveIds = {0x101, 0x202, 0x303, 0x404, 0x7FF};
// The identifiers of the flood: five, or with --monitor all 2,048 standard ones.
std::vector<uint32_t> g_ids = kFiveIds;
bool g_monitor = false;
bool g_trace = false;
bool g_dbcMonitor = false; // a database names every identifier of the flood
// The trace ring's size in frames, and whether it is filled before the run
// (so that the run sees a full ring at once); 0: the default, empty.
std::size_t g_ringFrames = 0;
double g_traceTickMs = 0;   // the UI thread's CPU time of one refresh of the full trace, with its repaint
bool g_plotOpen = false;    // the plot window open too
bool g_recordFlood = false; // the flood recorded to a candump log meanwhile
// Goals of the flood: the program's rate against the plain reader's (64 kB
// reads, nothing else), the most this pty path can carry. The program does
// everything a frame needs on top (the receive thread's 100-byte reads, the
// hand-over, parsing, the rows), so it is held to a share of that ceiling.
constexpr double kPlainGoal = 0.5;
constexpr double kPlainGoalMonitor = 0.4; // every frame also on its monitor row
constexpr double kPlainGoalOneCore = 0.3; // reader, adapter and program share one core
constexpr double kPlainGoalAllOpen = 0.8; // monitor, trace and recording: the views cost little of the reader's rate
// A frame counted nowhere for this long after the last progress counts as lost.
constexpr auto kStallLimit = 3s;

// A classic CAN frame at 1 Mbit/s without stuffing: 47 bits of frame plus 3 of
// inter-frame space, plus 64 bits of data for length 8.
constexpr double BusMax(int length)
{
    return length == 0 ? 21276.0 : 9009.0;
}

struct Args {
    uint64_t frames = 1000000;
    int repeat = 3;
    bool handlerOnly = false; // only the reply handler, for profiling it
    std::vector<int> lengths = {0, 8};
    uint64_t rssEvery = 0; // 0: no memory checkpoints
    bool oneCore = false;
    int rate = 0; // frames per second; 0: the flood
    bool record = false;
    bool monitor = false;
    bool trace = false;
    bool plot = false;
    bool traceFilter = false;
    bool dbc = false;
    bool logDecode = false;
    bool readers = false;
    bool dbcMonitor = false;
    bool openLog = false;
    bool playLog = false;
    bool transmit = false;
    bool views = false; // with --rate: the monitor, the trace and the plot open
    bool monitorIdle = false;
    int transmitSeconds = 60;
    int transmitPeriodMs = 10;
    bool help = false;
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double CpuSeconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The machine's CPU time so far, in ticks: all of it and the part a hypervisor
// gave to other guests (steal). On a shared virtual machine a run with much steal
// says more about the neighbours than about the program.
struct CpuTicks {
    unsigned long long total = 0;
    unsigned long long steal = 0;
};

CpuTicks MachineTicks()
{
    CpuTicks t;
    if (FILE* f = std::fopen("/proc/stat", "r")) {
        unsigned long long v[8] = {};
        if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6], &v[7]) == 8) {
            for (const unsigned long long x : v)
                t.total += x;
            t.steal = v[7];
        }
        std::fclose(f);
    }
    return t;
}

double StealPercent(const CpuTicks& a, const CpuTicks& b)
{
    const unsigned long long total = b.total - a.total;
    return total ? 100.0 * static_cast<double>(b.steal - a.steal) / static_cast<double>(total) : 0;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(k, v.size() - 1)];
}

// ------------------------------------------------------------ plain readers

struct ReaderResult {
    bool ok = false;
    double fps = 0;
};

constexpr std::size_t kPlainRead = 64 * 1024; // the best a reader of this pty can do: few, large reads
constexpr std::size_t kChunkRead = 100;       // one call per chunk of the receive thread's size

// "t", identifier, length digit, data, time stamp, CR: the size of each record
// of the flood (standard identifiers, time stamps on).
constexpr uint64_t RecordSize(int length)
{
    return 10 + 2 * static_cast<uint64_t>(length);
}

// The same flood on a second pty, read by a thread that does nothing but read
// `readSize` bytes a call until the whole stream has come. With kPlainRead it is
// the ceiling of the path from the simulated adapter through the pty.
ReaderResult RunPlainReader(int length, uint64_t frames, std::size_t readSize)
{
    sim::SimAdapter adapter;
    if (!adapter.Start()) {
        std::fprintf(stderr, "plain reader: the simulated adapter did not start\n");
        return {};
    }
    const int fd = ::open(adapter.DevicePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "plain reader: cannot open %s: %s\n", adapter.DevicePath().c_str(), std::strerror(errno));
        return {};
    }
    // Blocking reads, but give up after 5 s of silence instead of hanging.
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 50;
        ::tcsetattr(fd, TCSANOW, &t);
    }

    const uint64_t expected = frames * RecordSize(length);
    uint64_t received = 0;
    Clock::time_point last{};
    std::thread reader([&] {
        std::vector<char> buf(readSize);
        while (received < expected) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            received += static_cast<uint64_t>(n);
        }
        last = Clock::now();
    });
    const auto first = Clock::now();
    adapter.Flood(g_ids, length, true, frames);
    reader.join();
    ::close(fd);
    if (received != expected) {
        std::fprintf(stderr, "plain reader (%zu-byte reads): %llu of %llu bytes arrived\n", readSize,
                     static_cast<unsigned long long>(received), static_cast<unsigned long long>(expected));
        return {};
    }
    return {true, static_cast<double>(frames) / Seconds(last - first)};
}

// ------------------------------------------------------------ the program

// The real main window; only counts the frame records its reply handler decodes
// and the receive thread's notifications.
class BenchDlg : public CQuillmoteDlg {
public:
    int FindRow(int id) override
    {
        ++decoded;
        return CQuillmoteDlg::FindRow(id);
    }
    BOOL OnCmdMsg(int id) override
    {
        if (id == ID_RX_DATA)
            ++notifications;
        return CQuillmoteDlg::OnCmdMsg(id);
    }
    uint64_t decoded = 0;
    uint64_t notifications = 0;
};

struct RunResult {
    bool ready = false;   // the window opened the channel on the adapter
    uint64_t decoded = 0; // frame records the reply handler decoded
    uint64_t rowsSum = 0; // sum of the rows' counts
    double bytesPerNotification = 0;
    bool cellsAgree = false; // and, with the monitor, its rows and counters too
    double fps = 0;
    double cpuUsPerFrame = 0;
    double uiCpuUsPerFrame = 0;
    double peakRssMb = 0;
    double stealPercent = 0; // of the machine's CPU time during the flood
    double tickP99Ms = 0;
    double tickMaxMs = 0;
    std::vector<std::string> boxes;
};

uint64_t RowsSum(const CQuillmoteDlg& w)
{
    uint64_t sum = 0;
    for (const CanRow& row : w.m_rows)
        if (row.id != -1)
            sum += static_cast<uint64_t>(row.count);
    return sum;
}

// The list shows what the rows hold: one item per used row, its identifier, the
// length and its count.
bool CellsAgree(CQuillmoteDlg& w, int length)
{
    int used = 0;
    bool ok = true;
    for (int i = 0; i < kRowCount; ++i) {
        const CanRow& row = w.m_rows[i];
        if (row.id == -1)
            continue;
        ++used;
        const std::string pid = w.m_list.GetItemText(i, 0);
        const std::string dlc = w.m_list.GetItemText(i, 1);
        const std::string count = w.m_list.GetItemText(i, 11);
        const std::string expected = std::to_string(row.count);
        if (std::strtol(pid.c_str(), nullptr, 16) != row.id || dlc != std::to_string(length) || count != expected) {
            std::fprintf(stderr, "row %d holds id %03X count %d, the list shows \"%s\" \"%s\" \"%s\"\n", i, row.id,
                         row.count, pid.c_str(), dlc.c_str(), count.c_str());
            ok = false;
        }
        if (std::find(g_ids.begin(), g_ids.end(), static_cast<uint32_t>(row.id)) == g_ids.end()) {
            std::fprintf(stderr, "row %d holds an identifier that was never sent: %03X\n", i, row.id);
            ok = false;
        }
    }
    if (used != static_cast<int>(g_ids.size()) || w.m_list.GetItemCount() != used) {
        std::fprintf(stderr, "%d rows used, %d list items, %zu identifiers sent\n", used, w.m_list.GetItemCount(),
                     g_ids.size());
        ok = false;
    }
    return ok;
}

// With the monitor open: one row per identifier in the order they came, each
// with its share of the flood; the monitor heard every frame; the five-row
// table's counters tell where each "t" record went.
bool MonitorAgrees(CQuillmoteDlg& w, uint64_t frames)
{
    monitor::MonitorWindow* window = w.Monitor().Window();
    if (!window || !w.Monitor().IsOpen()) {
        std::fprintf(stderr, "the monitor is not open\n");
        return false;
    }
    window->Tick(Clock::now());
    const monitor::MonitorModel& m = window->Model();
    bool ok = m.FramesHeard() == frames;
    if (!ok)
        std::fprintf(stderr, "the monitor heard %llu of %llu frames\n",
                     static_cast<unsigned long long>(m.FramesHeard()), static_cast<unsigned long long>(frames));
    const std::size_t ids = g_ids.size();
    const std::size_t rows = std::min<std::size_t>(ids, frames);
    if (static_cast<std::size_t>(m.rowCount()) != rows) {
        std::fprintf(stderr, "the monitor shows %d rows for %zu identifiers\n", m.rowCount(), rows);
        return false;
    }
    for (std::size_t k = 0; k < rows; ++k) {
        const monitor::Entry& e = m.ShownEntry(static_cast<int>(k));
        const uint64_t want = frames / ids + (k < frames % ids ? 1 : 0);
        if (e.last.id != g_ids[k] || e.count != want) {
            std::fprintf(stderr, "monitor row %zu: id %03X count %llu, want %03X count %llu\n", k, e.last.id,
                         static_cast<unsigned long long>(e.count), g_ids[k], static_cast<unsigned long long>(want));
            ok = false;
        }
    }
    // With a database: every row named, its signals decoded from the frame it shows.
    for (std::size_t k = 0; g_dbcMonitor && k < rows; ++k) {
        const monitor::Entry& e = m.ShownEntry(static_cast<int>(k));
        const std::vector<dbc::DecodedSignal> decoded = m.Signals(static_cast<int>(k));
        if (!e.message || decoded.size() != 6 || decoded[0].raw != e.last.data[0] ||
            m.data(m.index(static_cast<int>(k), monitor::kColSignals)).toString().isEmpty()) {
            std::fprintf(stderr, "monitor row %zu (%03X): not named or not decoded\n", k, e.last.id);
            ok = false;
            break;
        }
    }
    const RxCounts c = w.Counts();
    if (c.received[RxCounts::kStd] != frames || c.tableShown + c.tableFull != frames || c.tableShown != RowsSum(w)) {
        std::fprintf(stderr, "counters: received %llu, shown %llu, full %llu, table rows %llu\n",
                     static_cast<unsigned long long>(c.received[RxCounts::kStd]),
                     static_cast<unsigned long long>(c.tableShown), static_cast<unsigned long long>(c.tableFull),
                     static_cast<unsigned long long>(RowsSum(w)));
        ok = false;
    }
    return ok;
}

// With the trace open: every frame of the flood in its ring, in order, and on
// its rows after a refresh, the newest in view.
bool TraceAgrees(CQuillmoteDlg& w, uint64_t frames)
{
    trace::TraceWindow* window = w.Trace().Window();
    if (!window || !w.Trace().IsOpen()) {
        std::fprintf(stderr, "the trace is not open\n");
        return false;
    }
    const trace::TraceRing& ring = w.Trace().Ring();
    // The channel's events are marker entries among the frames: a few at most.
    std::vector<uint32_t> ids;
    ids.reserve(ring.Size());
    for (uint64_t s = ring.First(); s < ring.Total(); ++s)
        if (!trace::IsMarker(ring.At(s)))
            ids.push_back(trace::IdOf(ring.At(s)));
    const uint64_t markers = ring.Size() - ids.size();
    bool ok = markers <= 4 && ring.Total() >= frames && ring.Total() <= frames + 4 &&
              ids.size() == std::min<uint64_t>(frames, ring.Size() - markers);
    if (!ok)
        std::fprintf(stderr, "the trace holds %zu of %llu frames (%llu markers)\n", ids.size(),
                     static_cast<unsigned long long>(frames), static_cast<unsigned long long>(markers));
    // The flood sends the identifiers in turn, the last held being its last:
    // a frame missing or out of place shows.
    for (std::size_t k = 0; ok && k < ids.size(); ++k) {
        const uint64_t n = frames - ids.size() + k;
        if (ids[k] != g_ids[n % g_ids.size()]) {
            std::fprintf(stderr, "trace frame %llu: id %03X, want %03X\n", static_cast<unsigned long long>(n), ids[k],
                         g_ids[n % g_ids.size()]);
            ok = false;
        }
    }
    window->Tick();
    const auto rows = static_cast<uint64_t>(window->Model().rowCount());
    if (rows != ring.Size() || !window->Following()) {
        std::fprintf(stderr, "the trace shows %llu rows of %zu held%s\n", static_cast<unsigned long long>(rows),
                     ring.Size(), window->Following() ? "" : ", not following");
        ok = false;
    }
    return ok;
}

// Message boxes are recorded instead of shown while it lives.
struct BoxRecorder {
    BoxRecorder()
    {
        platform::SetMessageBoxHandler([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
    }
    ~BoxRecorder() { platform::SetMessageBoxHandler(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
    std::vector<std::string> boxes;
};

// The reply handler alone, without the tty and the receive thread: the same
// records pushed through the receive buffer in 100-byte chunks on the UI thread.
// What is left of the full path's time beyond this goes to reading and handing over.
double RunHandlerAlone(int length, uint64_t frames)
{
    std::string stream;
    for (uint64_t i = 0; i < std::min<uint64_t>(frames, g_ids.size() * 1000); ++i) {
        std::vector<uint8_t> data(static_cast<std::size_t>(length));
        for (int j = 0; j < length; ++j)
            data[static_cast<std::size_t>(j)] = static_cast<uint8_t>(i + static_cast<uint64_t>(j) * 7);
        stream += sim::FrameRecord(g_ids[i % g_ids.size()], length, data, true, static_cast<uint16_t>(i));
    }
    BoxRecorder recorder;
    platform::WriteProfileInt(monitor::kSettingsSection, "Open", 0); // the handler alone
    BenchDlg w;
    if (!w.Create())
        return 0;
    g_rxLast = -1;
    const auto first = Clock::now();
    std::size_t at = 0;
    uint64_t chunks = 0;
    while (w.decoded < frames) {
        const int d = static_cast<int>(std::min<std::size_t>(100, stream.size() - at));
        if (StoreRxChunk(reinterpret_cast<const unsigned char*>(stream.data()) + at, d))
            w.OnCmdMsg(ID_RX_DATA);
        at = (at + static_cast<std::size_t>(d)) % stream.size();
        if (++chunks % 256 == 0)
            QCoreApplication::processEvents(); // the list's display-rate refresh
    }
    const double fps = static_cast<double>(w.decoded) / Seconds(Clock::now() - first);
    g_rxLast = -1;
    return fps;
}

// The real window on the simulated adapter's port with its CAN channel open
// (and the bus monitor, when asked for); null, said on stderr, when a step fails.
std::unique_ptr<BenchDlg> OpenWindowOn(sim::SimAdapter& adapter, const BoxRecorder& recorder, bool monitorOpen)
{
    if (!adapter.Start()) {
        std::fprintf(stderr, "the simulated adapter did not start\n");
        return nullptr;
    }
    adapter.RegisterPort(kPort);
    // The window opens the monitor when it was open at the last run's end.
    platform::WriteProfileInt(monitor::kSettingsSection, "Open", 0);
    platform::WriteProfileInt(trace::kSettingsSection, "Open", 0);
    platform::WriteProfileInt(trace::kSettingsSection, "Frames",
                              static_cast<int>(g_ringFrames ? g_ringFrames : trace::kDefaultCapacity));
    auto dlg = std::make_unique<BenchDlg>();
    if (!dlg->Create()) {
        std::fprintf(stderr, "the main window was not created\n");
        return nullptr;
    }
    dlg->m_portNum = kPort;
    if (g_dbcMonitor) {
        auto database = std::make_shared<dbc::Database>();
        dbc::ReadError error;
        if (!dbc::Read(FloodDatabaseText(g_ids), "flood.dbc", *database, error)) {
            std::fprintf(stderr, "the flood's database: %s\n", error.Text().c_str());
            return nullptr;
        }
        dlg->Databases()->Add(std::move(database));
    }
    if (monitorOpen)
        dlg->Monitor().Open();
    if (g_trace)
        dlg->Trace().Open();
    if (g_trace && g_ringFrames) {
        // A full ring from the start: its fill would take hours at an everyday rate.
        trace::TraceRing& ring = dlg->Trace().Ring();
        frame::CanFrame f;
        f.length = 8;
        f.hostTime = Clock::now();
        f.hostWallTime = std::chrono::system_clock::now();
        for (std::size_t k = 0; k < ring.Capacity(); ++k) {
            f.id = kFiveIds[k % kFiveIds.size()];
            f.data[0] = static_cast<uint8_t>(k);
            ring.Push(f);
        }
        dlg->Trace().Window()->Tick();
        QCoreApplication::processEvents();
        // A refresh and its repaint alone, as the window's timer makes them at
        // 5,000 frames/s: 200 frames each.
        constexpr int kWarmUp = 5, kTicks = 25; // the first lays the view out for all its rows
        double cpu0 = 0;
        for (int t = 0; t < kWarmUp + kTicks; ++t) {
            if (t == kWarmUp)
                cpu0 = CpuSeconds(RUSAGE_THREAD);
            for (int k = 0; k < 200; ++k)
                ring.Push(f);
            dlg->Trace().Window()->Tick();
            QCoreApplication::processEvents();
        }
        g_traceTickMs = (CpuSeconds(RUSAGE_THREAD) - cpu0) * 1000.0 / kTicks;
    }
    if (g_plotOpen)
        dlg->Plot().Open();
    dlg->OpenCanPort();
    if (!dlg->m_serial.IsOpen() || !dlg->m_canOpen || !adapter.ChannelOpen() || !recorder.boxes.empty()) {
        std::fprintf(stderr, "the window did not open the channel on %s\n", adapter.DevicePath().c_str());
        return nullptr;
    }
    return dlg;
}

RunResult RunProgram(int length, uint64_t frames, uint64_t rssEvery)
{
    RunResult r;
    BoxRecorder recorder;
    sim::SimAdapter adapter;
    auto dlg = OpenWindowOn(adapter, recorder, g_monitor);
    if (!dlg)
        return r;
    BenchDlg& w = *dlg;
    QTemporaryDir recordDir;
    const std::string recordPath =
        recordDir.filePath(QStringLiteral("flood")).toStdString() + record::Extension(record::LogFormat::Candump);
    if (g_recordFlood && (!recordDir.isValid() || !w.StartRecording(recordPath, record::LogFormat::Candump))) {
        std::fprintf(stderr, "the recording did not start\n");
        return r;
    }
    r.ready = true;

    // The UI thread's responsiveness: a 10 ms tick, re-armed each time, and how late each comes.
    std::vector<double> lateness;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setSingleShot(true);
    tick.setInterval(10);
    Clock::time_point due;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        lateness.push_back(std::max(0.0, Seconds(now - due) * 1000.0));
        due = now + 10ms;
        tick.start();
    });

    const CpuTicks ticks0 = MachineTicks();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const double ui0 = CpuSeconds(RUSAGE_THREAD);
    due = Clock::now() + 10ms;
    tick.start();
    const uint64_t notifications0 = w.notifications;
    const auto first = Clock::now();
    adapter.Flood(g_ids, length, true, frames);

    uint64_t counted = 0;
    uint64_t nextCheckpoint = rssEvery;
    auto progressAt = first;
    Clock::time_point last = first;
    while (counted < frames) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto now = Clock::now();
        const uint64_t c = w.decoded;
        if (c != counted) {
            counted = c;
            progressAt = last = now;
        } else if (now - progressAt > kStallLimit) {
            break; // nothing more comes: the rest is lost
        }
        while (rssEvery && counted >= nextCheckpoint) {
            std::printf("  %9llu frames: resident %.1f MB, peak %.1f MB\n",
                        static_cast<unsigned long long>(nextCheckpoint), CurrentRssMb(), PeakRssMb());
            std::fflush(stdout);
            nextCheckpoint += rssEvery;
        }
    }
    if (g_recordFlood)
        w.OnStopRecording(); // what is still queued is written: its time counts
    const double cpu1 = CpuSeconds(RUSAGE_SELF);
    r.stealPercent = StealPercent(ticks0, MachineTicks());
    const double ui1 = CpuSeconds(RUSAGE_THREAD);
    const uint64_t notifications = w.notifications - notifications0;
    tick.stop();

    // Anything beyond the flood would be counted twice: let stragglers show.
    QEventLoop settle;
    QTimer::singleShot(300ms, &settle, &QEventLoop::quit);
    settle.exec();
    r.decoded = w.decoded;
    r.rowsSum = g_monitor ? frames : RowsSum(w); // with 2,048 identifiers the table holds five
    r.cellsAgree = g_monitor ? MonitorAgrees(w, frames) : CellsAgree(w, length);
    if (g_trace)
        r.cellsAgree = TraceAgrees(w, frames) && r.cellsAgree;
    if (g_recordFlood) {
        const record::LogFile file = record::CheckLogFile(recordPath);
        if (file.contents.frames.size() != frames || !file.contents.Complete() || !file.error.empty()) {
            std::fprintf(stderr, "the recording holds %zu of %llu frames\n", file.contents.frames.size(),
                         static_cast<unsigned long long>(frames));
            r.cellsAgree = false;
        }
    }

    const double n = static_cast<double>(frames);
    r.fps = counted > 0 ? static_cast<double>(counted) / Seconds(last - first) : 0;
    r.cpuUsPerFrame = (cpu1 - cpu0) * 1e6 / n;
    r.uiCpuUsPerFrame = (ui1 - ui0) * 1e6 / n;
    r.peakRssMb = PeakRssMb();
    r.bytesPerNotification =
        notifications ? n * static_cast<double>(RecordSize(length)) / static_cast<double>(notifications) : 0;
    r.tickP99Ms = Percentile(lateness, 0.99);
    r.tickMaxMs = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());

    r.boxes = recorder.boxes;
    dlg.reset(); // closes the channel while the adapter still answers
    return r;
}

// ------------------------------------------------------------ everyday rates

// CPU seconds so far of each thread of this process, by the thread's name; the
// UI thread is the one whose id is the process's.
struct ThreadCpu {
    double ui = 0;
    double receive = 0;
    double adapter = 0;
    double other = 0;
    // Qt's pooled threads (the raster painter's helpers among them): how many,
    // and how often they went to sleep, once for each wake-up.
    int pooled = 0;
    unsigned long long pooledSleeps = 0;
};

ThreadCpu ThreadCpuSeconds()
{
    ThreadCpu t;
    const long hz = ::sysconf(_SC_CLK_TCK);
    const std::string self = std::to_string(::getpid());
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + QStringLiteral("/stat"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = f.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray name = line.mid(open + 1, close - open - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // After the name: state is field 3 of the line, utime 14 and stime 15.
        const double cpu =
            static_cast<double>(fields[11].toULongLong() + fields[12].toULongLong()) / static_cast<double>(hz);
        if (tid.toStdString() == self)
            t.ui += cpu;
        else if (name == "qm-receive")
            t.receive += cpu;
        else if (name == "qm-sim-adapter")
            t.adapter += cpu;
        else
            t.other += cpu;
        if (name == "Thread (pooled)") {
            ++t.pooled;
            QFile status(tasks.filePath(tid) + QStringLiteral("/status"));
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& row : status.readAll().split('\n'))
                    if (row.startsWith("voluntary_ctxt_switches:"))
                        t.pooledSleeps += row.mid(24).trimmed().toULongLong();
        }
    }
    return t;
}

// A run's shares of a core: the program's (its threads but the simulated
// adapter) and the UI thread's.
struct RateShares {
    double program = 0;
    double ui = 0;
};

// What is open in a run at a steady rate, for its line.
std::string RateViews(bool monitorOpen)
{
    std::string text = !g_monitor    ? ""
                       : monitorOpen ? ", 300 identifiers, monitor open"
                                     : ", 300 identifiers, monitor closed";
    if (g_plotOpen)
        text += ", monitor, trace and plot open";
    else if (g_trace)
        text += ", trace open and following";
    if (g_ringFrames) {
        char tick[96];
        std::snprintf(tick, sizeof tick, " frames; a refresh with its repaint %.2f ms of CPU)", g_traceTickMs);
        text += ", its ring full (" + std::to_string(g_ringFrames) + tick;
    }
    return text;
}

// R frames per second over the five identifiers (300 with the monitor) for 10 s
// into the real window: what an everyday bus costs the program, and how often
// its UI thread wakes. The shares of a core, or nothing on failure.
std::optional<RateShares> RunRate(int rate, bool monitorOpen)
{
    constexpr auto kWarmUp = 1s;
    constexpr auto kSpan = 10s;
    const int ids = g_monitor ? 300 : static_cast<int>(kFiveIds.size());
    const int periodMs = std::max(1, ids * 1000 / rate);
    sim::Options options;
    if (g_monitor) {
        options.frames = sim::ManyIds(ids, 8, periodMs);
    } else {
        for (const uint32_t id : kFiveIds)
            options.frames.push_back({id, 8, periodMs, true});
    }
    BoxRecorder recorder;
    sim::SimAdapter adapter(options);
    auto dlg = OpenWindowOn(adapter, recorder, monitorOpen);
    if (!dlg)
        return std::nullopt;
    BenchDlg& w = *dlg;
    auto pump = [](Clock::duration span) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(span), &loop, &QEventLoop::quit);
        loop.exec();
    };
    pump(kWarmUp);
    const ThreadCpu cpu0 = ThreadCpuSeconds();
    const uint64_t decoded0 = w.decoded;
    const uint64_t wakeups0 = w.m_serial.Wakeups();
    const uint64_t calls0 = w.notifications;
    const auto start = Clock::now();
    pump(kSpan);
    const double wall = Seconds(Clock::now() - start);
    const ThreadCpu cpu1 = ThreadCpuSeconds();
    const double frames = static_cast<double>(w.decoded - decoded0);
    const double wakeups = static_cast<double>(w.m_serial.Wakeups() - wakeups0);
    const double calls = static_cast<double>(w.notifications - calls0);
    auto share = [wall](double a, double b) { return 100.0 * (b - a) / wall; };
    const double ui = share(cpu0.ui, cpu1.ui), receive = share(cpu0.receive, cpu1.receive);
    const double program = ui + receive + share(cpu0.other, cpu1.other);
    std::printf("rate %d%s: %.0f frames/s counted | program %.2f%% of a core (UI thread %.2f%%, receive thread %.2f%%,"
                " other %.2f%%) | simulated adapter %.2f%% | UI wake-ups %.3f per frame, %.0f per second, handler"
                " calls %.3f per frame | Qt pooled threads %d, %.0f wake-ups per second in all\n",
                rate, RateViews(monitorOpen).c_str(), frames / wall, program, ui, receive,
                share(cpu0.other, cpu1.other), share(cpu0.adapter, cpu1.adapter), frames > 0 ? wakeups / frames : 0,
                wakeups / wall, frames > 0 ? calls / frames : 0, cpu1.pooled,
                static_cast<double>(cpu1.pooledSleeps - std::min(cpu1.pooledSleeps, cpu0.pooledSleeps)) / wall);
    bool shown = true;
    if (g_trace) {
        // The rows are the ring's frames and the view follows: else nothing was measured.
        trace::TraceWindow* window = w.Trace().Window();
        const trace::TraceRing& ring = w.Trace().Ring();
        shown = window && window->isVisible() && window->Following() &&
                static_cast<std::size_t>(window->Model().rowCount()) + 2000 >= ring.Size() &&
                window->Model().SeqOf(window->Model().rowCount() - 1) + 2000 >= ring.Total();
        if (!shown)
            std::printf("rate %d: the trace did not follow (%d rows of %zu held)\n", rate,
                        window ? window->Model().rowCount() : 0, ring.Size());
    }
    std::fflush(stdout);
    dlg.reset();
    if (!recorder.boxes.empty() || !shown)
        return std::nullopt;
    return RateShares{program, ui};
}

// A following trace at `rate` frames/s with the default ring and with the
// largest the settings allow, both full, in turn so that both see the same
// machine: the goal is the same cost (within 20 %) whatever the ring holds.
int RunTraceRings(int rate, int repeat)
{
    g_trace = true;
    const std::size_t sizes[] = {trace::kDefaultCapacity, trace::kMaxCapacity};
    std::vector<double> program[2], ui[2];
    bool ok = true;
    for (int k = 0; k < repeat; ++k)
        for (int i = 0; i < 2; ++i) {
            g_ringFrames = sizes[i];
            const std::optional<RateShares> share = RunRate(rate, false);
            ok = share.has_value() && ok;
            if (share) {
                program[i].push_back(share->program);
                ui[i].push_back(share->ui);
            }
        }
    g_ringFrames = 0;
    if (program[0].empty() || program[1].empty())
        return 1;
    const double small = Percentile(program[0], 0.5), large = Percentile(program[1], 0.5);
    const double ratio = small > 0 ? large / small : 0;
    std::printf("rate %d, trace following, its ring full: program %.2f%% of a core with %zu frames, %.2f%% with %zu"
                " (UI thread %.2f%% and %.2f%%; medians of %zu runs each) | ratio %.2f | goal (at most 1.20) %s\n",
                rate, small, sizes[0], large, sizes[1], Percentile(ui[0], 0.5), Percentile(ui[1], 0.5),
                program[0].size(), ratio, ratio <= 1.2 ? "met" : "missed");
    return ok ? 0 : 1;
}

// The monitor's model with 65,536 rows heard once and then nothing, refreshed
// at its display rate for a minute of its clock: what a quiet table costs.
int RunMonitorIdle()
{
    constexpr int kRows = 65536;
    constexpr int kPublishes = 600; // ten a second
    monitor::MonitorModel model;
    const auto t0 = monitor::Clock::now();
    for (int i = 0; i < kRows; ++i) {
        frame::CanFrame f;
        f.id = 0x18DA0000u + static_cast<uint32_t>(i);
        f.extended = true;
        f.length = 8;
        f.hostTime = t0;
        model.Add(f);
    }
    model.Publish(t0);
    const double cpu0 = CpuSeconds(RUSAGE_THREAD);
    for (int k = 1; k <= kPublishes; ++k)
        model.Publish(t0 + std::chrono::milliseconds(100 * k));
    const double cpu = CpuSeconds(RUSAGE_THREAD) - cpu0;
    const double share = 100.0 * cpu / (kPublishes / 10.0);
    const bool ok = model.rowCount() == kRows && model.Stale(0) && model.Stale(kRows - 1);
    std::printf("monitor idle: %d rows, %d refreshes over 60 s of its clock (the rows go grey at 2 s): %.3f%% of a"
                " core, %.1f us a refresh | goal (under 0.1%%) %s\n",
                kRows, kPublishes, share, cpu * 1e6 / kPublishes,
                !ok           ? "missed (the rows did not go grey)"
                : share < 0.1 ? "met"
                              : "missed");
    return ok ? 0 : 1;
}

// ------------------------------------------------------------ recording

// The flood into the real window while it records to a file in `format`: the
// frame rate, and how many frames the file holds when read back.
bool RunRecord(record::LogFormat format, int length, uint64_t frames)
{
    const char* name = format == record::LogFormat::Asc ? "ASC" : "candump";
    BoxRecorder recorder;
    sim::SimAdapter adapter;
    QTemporaryDir dir;
    auto dlg = dir.isValid() ? OpenWindowOn(adapter, recorder, false) : nullptr;
    if (!dlg)
        return false;
    BenchDlg& w = *dlg;
    const std::string path = dir.filePath(QStringLiteral("flood")).toStdString() + record::Extension(format);
    if (!w.StartRecording(path, format))
        return false;

    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto first = Clock::now();
    adapter.Flood(kFiveIds, length, true, frames);
    uint64_t counted = 0;
    auto progressAt = first, last = first;
    while (counted < frames) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto now = Clock::now();
        if (w.decoded != counted) {
            counted = w.decoded;
            progressAt = last = now;
        } else if (now - progressAt > kStallLimit) {
            break;
        }
    }
    // Stopping writes what is still queued: the time it takes counts.
    w.OnStopRecording();
    const auto written = Clock::now();
    const double cpu1 = CpuSeconds(RUSAGE_SELF);
    const record::LogFile file = record::CheckLogFile(path);
    const uint64_t inFile = file.contents.frames.size();
    const bool ok = counted == frames && inFile == frames && file.contents.Complete() && file.error.empty() &&
                    recorder.boxes.empty();
    std::printf("record %s, length %d: %.0f frames/s heard, %.0f frames/s to the file closed | CPU %.2f us/frame"
                " | file holds %llu of %llu frames%s | %s\n",
                name, length, static_cast<double>(counted) / Seconds(last - first),
                static_cast<double>(inFile) / Seconds(written - first),
                (cpu1 - cpu0) * 1e6 / static_cast<double>(frames), static_cast<unsigned long long>(inFile),
                static_cast<unsigned long long>(frames),
                file.contents.Complete()
                    ? ""
                    : (" (line " + std::to_string(file.contents.badLine) + ": " + file.contents.reason + ")").c_str(),
                ok ? "no loss" : "LOSS");
    for (const std::string& box : recorder.boxes)
        std::printf("record %s, length %d: message box: %s\n", name, length, box.c_str());
    std::fflush(stdout);
    dlg.reset();
    return ok;
}

std::optional<uint64_t> ParseCount(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v == 0)
        return std::nullopt;
    return v;
}

void Usage(std::FILE* to)
{
    std::fprintf(
        to,
        "usage: quillmote-bench [--frames N] [--length 0|8] [--repeat N] [--handler-only] [--long] [--rss-every N]\n"
        "                       [--one-core] [--rate R [--views]] [--record] [--monitor] [--trace] [--plot]\n"
        "                       [--trace-filter]\n"
        "                       [--dbc] [--log-decode] [--dbc-monitor] [--open-log] [--transmit [--minutes N] [--period MS]] "
        "[--help]\n"
        "  --frames N     frames per case (default 1000000)\n"
        "  --length L     only the case of length L (0 or 8)\n"
        "  --repeat N     runs per case, the median shown (default 3)\n"
        "  --handler-only the reply handler alone, N times per case (for profiling it)\n"
        "  --long         10000000 frames of length 8 with the memory every 1000000 frames\n"
        "  --rss-every N  print the resident memory every N frames\n"
        "  --one-core     run every thread on one core, as on a desktop whose other cores are busy\n"
        "  --rate R       R frames/s over five identifiers for 10 s: CPU per second by thread, wake-ups;\n"
        "                 with --trace, the trace following with a full ring of 1000000 and of 50000000\n"
        "                 frames in turn (goal: the same cost within 20 %%)\n"
        "  --monitor-idle the monitor's rows, 65536 heard once, refreshed for a minute: its CPU (goal: under\n"
        "                 0.1 %% of a core)\n"
        "  --views        with --rate: the monitor, the trace and the plot open (goal at 5000: under 3 %% of\n"
        "                 a core)\n"
        "  --record       the flood while recording to a candump log and an ASC file; the file must hold every "
        "frame;\n"
        "                 with --monitor and --trace, the flood with all three at once (goal: 0.8 of the plain\n"
        "                 reader)\n"
        "  --monitor      with the bus monitor open: the flood over 2048 identifiers, every frame on its row;\n"
        "                 with --rate, 300 identifiers and the CPU the open monitor adds\n"
        "  --trace        with the trace open and following: the flood of length 0, every frame in the\n"
        "                 trace's ring and on its rows; the 10 ms tick's lateness is its answer time\n"
        "  --plot         the plot's redraw: 20 signals x 100 Hz x 10 minutes shown; median and max ms\n"
        "  --trace-filter the trace's rows kept under an identifier filter, N frames in 40 ms batches of a\n"
        "                 1 Mbit/s bus: the cost a frame with and without the filter; the rows must be exact\n"
        "  --dbc          the time to read the largest of the real CAN databases in tests/data/dbc (goal: under\n"
        "                 100 ms)\n"
        "  --log-decode   N frames (default 1000000) of a real database decoded to CSV by quillmote-log and\n"
        "                 by the signal export, frames/s of both (goal: the command line at least 2x)\n"
        "  --file-readers the log and DBC readers with 25000 and 100000 interfaces or signals: linear or not\n"
        "  --dbc-monitor  as --monitor, length 8, with a database naming every identifier: every row decoded\n"
        "  --open-log     a candump log of 10000000 frames (or --frames N) opened offline into the views as\n"
        "                 File > Open Log... does, the plot open: seconds, frames/s, memory against the trace\n"
        "                 ring's (goal: under 2 times), a signal chosen afterwards and the time it takes\n"
        "  --play-log     the same log read by Play Log to Bus: seconds, the UI thread's longest wait, memory\n"
        "                 against the file's size\n"
        "  --transmit     the transmit list: 10 rows at 10 ms against the simulated adapter for 60 s; the\n"
        "                 sends' lateness (p50, p99, max) and drift, then the same with generators and a\n"
        "                 CRC on every row, and what making such a frame costs\n"
        "  --minutes N    with --transmit: run N minutes (10 for the full goal)\n"
        "  --period MS    with --transmit: each row every MS ms (1 to 1000; at 1 the trace's ring fills\n"
        "                 while the list runs: no send may be 2 ms late)\n"
        "  --help         show this text\n");
}

std::optional<Args> ParseArgs(int argc, char** argv)
{
    Args a;
    bool framesGiven = false, lengthGiven = false, rssGiven = false, repeatGiven = false, longRun = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const bool hasValue = i + 1 < argc;
        if (opt == "--frames" && hasValue) {
            const auto v = ParseCount(argv[++i]);
            if (!v)
                return std::nullopt;
            a.frames = *v;
            framesGiven = true;
        } else if (opt == "--length" && hasValue) {
            const std::string l = argv[++i];
            if (l != "0" && l != "8")
                return std::nullopt;
            a.lengths = {l == "0" ? 0 : 8};
            lengthGiven = true;
        } else if (opt == "--repeat" && hasValue) {
            const auto v = ParseCount(argv[++i]);
            if (!v || *v > 100)
                return std::nullopt;
            a.repeat = static_cast<int>(*v);
            repeatGiven = true;
        } else if (opt == "--rss-every" && hasValue) {
            const auto v = ParseCount(argv[++i]);
            if (!v)
                return std::nullopt;
            a.rssEvery = *v;
            rssGiven = true;
        } else if (opt == "--help" || opt == "-h") {
            a.help = true;
        } else if (opt == "--handler-only") {
            a.handlerOnly = true;
        } else if (opt == "--long") {
            longRun = true;
        } else if (opt == "--record") {
            a.record = true;
        } else if (opt == "--one-core") {
            a.oneCore = true;
        } else if (opt == "--monitor") {
            a.monitor = true;
        } else if (opt == "--dbc") {
            a.dbc = true;
        } else if (opt == "--log-decode") {
            a.logDecode = true;
        } else if (opt == "--file-readers") {
            a.readers = true;
        } else if (opt == "--dbc-monitor") {
            a.monitor = true;
            a.dbcMonitor = true;
        } else if (opt == "--monitor-idle") {
            a.monitorIdle = true;
        } else if (opt == "--views") {
            a.views = true;
        } else if (opt == "--trace") {
            a.trace = true;
        } else if (opt == "--plot") {
            a.plot = true;
        } else if (opt == "--trace-filter") {
            a.traceFilter = true;
        } else if (opt == "--open-log") {
            a.openLog = true;
        } else if (opt == "--play-log") {
            a.playLog = true;
        } else if (opt == "--transmit") {
            a.transmit = true;
        } else if (opt == "--minutes" && hasValue) {
            const auto v = ParseCount(argv[++i]);
            if (!v || *v == 0 || *v > 600)
                return std::nullopt;
            a.transmitSeconds = static_cast<int>(*v) * 60;
        } else if (opt == "--period" && hasValue) {
            const auto v = ParseCount(argv[++i]);
            if (!v || *v == 0 || *v > 1000)
                return std::nullopt;
            a.transmitPeriodMs = static_cast<int>(*v);
        } else if (opt == "--rate" && hasValue) {
            const auto v = ParseCount(argv[++i]);
            if (!v || *v > 5000)
                return std::nullopt; // at most once a millisecond for each of five identifiers
            a.rate = static_cast<int>(*v);
        } else {
            return std::nullopt;
        }
    }
    if (longRun) {
        if (!framesGiven)
            a.frames = 10000000;
        if (!lengthGiven)
            a.lengths = {8};
        if (!rssGiven)
            a.rssEvery = 1000000;
        if (!repeatGiven)
            a.repeat = 1;
    }
    if ((a.openLog || a.playLog) && !framesGiven)
        a.frames = 10000000;
    if (a.trace && !lengthGiven)
        a.lengths = {0};
    if (a.dbcMonitor && !lengthGiven)
        a.lengths = {8}; // frames of length 0 hold no signals
    if (a.record && !repeatGiven && !(a.monitor && a.trace))
        a.repeat = 1; // the file is counted exactly: one run per case says whether a frame was lost
    // The counts are 32-bit in the rows.
    if (a.frames > 2000000000ULL)
        return std::nullopt;
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Args> args = ParseArgs(argc, argv);
    if (!args) {
        Usage(stderr);
        return 2;
    }
    if (args->help) {
        Usage(stdout);
        return 0;
    }
    // Before any thread starts: each inherits the core it may run on.
    if (args->oneCore) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(::sched_getcpu(), 0), &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0) {
            std::perror("quillmote-bench: sched_setaffinity");
            return 2;
        }
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A private settings store: the port map entry and the window's settings never touch the user's.
    QTemporaryDir config;
    if (!config.isValid())
        return 2;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    if (args->dbc)
        return RunDbcLoad(args->repeat);
    if (args->logDecode)
        return RunLogDecode(args->frames);
    if (args->readers)
        return RunReadersBench(args->repeat);
    QApplication app(argc, argv);
    if (args->plot)
        return RunPlotBench(std::max(args->repeat, 50)) ? 0 : 1; // many redraws: each is short
    if (args->traceFilter)
        return RunTraceFilterBench(args->frames) ? 0 : 1;
    if (args->monitorIdle)
        return RunMonitorIdle();
    if (args->openLog)
        return RunOpenLog(args->frames);
    if (args->playLog)
        return RunPlayLog(args->frames);
    g_trace = args->trace;
    g_dbcMonitor = args->dbcMonitor;
    g_recordFlood = args->record && args->monitor && args->trace && args->rate == 0;
    if (args->transmit)
        return RunTransmitBench(args->transmitSeconds, args->transmitPeriodMs);
    if (args->monitor) {
        g_monitor = true;
        g_ids.clear();
        for (uint32_t id = 0; id <= 0x7FF; ++id)
            g_ids.push_back(id);
    }

    std::printf("quillmote-bench: %llu frames per case over %zu identifiers, time stamps on%s%s%s%s\n",
                static_cast<unsigned long long>(args->frames), g_ids.size(),
                args->oneCore ? ", every thread on one core" : "", args->monitor ? ", the bus monitor open" : "",
                args->trace ? ", the trace open" : "", g_recordFlood ? ", recording to a candump log" : "");
    if (g_dbcMonitor)
        std::printf("quillmote-bench: a database names every identifier; the monitor decodes what it shows\n");
    std::fflush(stdout);
    bool failed = false;
    if (args->rate > 0 && args->trace && !args->views)
        return RunTraceRings(args->rate, args->repeat);
    if (args->rate > 0) {
        bool ok = true;
        g_plotOpen = args->views;
        if (args->views)
            g_trace = true;
        if (!args->monitor) {
            // Judged on the median of the runs, with all of their spread shown.
            std::vector<double> shares;
            for (int k = 0; k < args->repeat; ++k) {
                const std::optional<RateShares> share = RunRate(args->rate, args->views);
                if (share)
                    shares.push_back(share->program);
                ok = share.has_value() && ok;
            }
            if (!shares.empty()) {
                const double median = Percentile(shares, 0.5);
                const double goal = args->views          ? (args->rate >= 5000 ? 3.0 : 0)
                                    : args->rate >= 5000 ? 4.0
                                    : args->rate <= 500  ? 2.0
                                                         : 0;
                std::printf("rate %d%s: program %.2f%% of a core (median of %zu runs; %.2f to %.2f) | goal %s\n",
                            args->rate, args->views ? ", monitor, trace and plot open" : "", median, shares.size(),
                            *std::min_element(shares.begin(), shares.end()),
                            *std::max_element(shares.begin(), shares.end()),
                            goal == 0        ? "none at this rate"
                            : median <= goal ? "met"
                                             : "missed");
            }
            return ok ? 0 : 1;
        }
        // Closed and open in turn, so that both see the same machine.
        std::vector<double> extra;
        for (int k = 0; k < args->repeat; ++k) {
            const std::optional<RateShares> closed = RunRate(args->rate, false);
            const std::optional<RateShares> open = RunRate(args->rate, true);
            if (!closed || !open) {
                ok = false;
                continue;
            }
            extra.push_back(open->program - closed->program);
        }
        if (!extra.empty()) {
            const double median = Percentile(extra, 0.5);
            const double goal = 2.0;
            std::printf("rate %d: the open monitor adds %.2f%% of a core (median of %zu pairs; %.2f to %.2f) | goal"
                        " %s\n",
                        args->rate, median, extra.size(), *std::min_element(extra.begin(), extra.end()),
                        *std::max_element(extra.begin(), extra.end()),
                        args->rate < 5000 ? "none at this rate"
                        : median <= goal  ? "met"
                                          : "missed");
        }
        return ok ? 0 : 1;
    }
    if (args->record && !g_recordFlood) {
        bool ok = true;
        for (const int length : args->lengths)
            for (const auto format : {record::LogFormat::Candump, record::LogFormat::Asc})
                for (int k = 0; k < args->repeat; ++k)
                    ok = RunRecord(format, length, args->frames) && ok;
        return ok ? 0 : 1;
    }
    if (args->handlerOnly) {
        for (const int length : args->lengths)
            for (int k = 0; k < args->repeat; ++k)
                std::printf("length %d: handler alone %.0f frames/s\n", length, RunHandlerAlone(length, args->frames));
        return 0;
    }
    for (const int length : args->lengths) {
        struct Run {
            ReaderResult plain;   // 64 kB reads: the reference
            ReaderResult chunked; // 100-byte reads
            RunResult r;
        };
        std::vector<Run> runs;
        const uint64_t rowsExpected = args->frames;
        bool lost = false, ready = true;
        double worstTickP99 = 0;
        for (int k = 0; k < args->repeat; ++k) {
            Run run;
            run.plain = RunPlainReader(length, args->frames, kPlainRead);
            run.chunked = RunPlainReader(length, args->frames, kChunkRead);
            run.r = RunProgram(length, args->frames, args->rssEvery);
            if (!run.r.ready || !run.plain.ok || !run.chunked.ok) {
                ready = false;
                break;
            }
            const RunResult& r = run.r;
            if (r.decoded != args->frames || r.rowsSum != rowsExpected || !r.cellsAgree) {
                lost = true;
                std::printf("length %d, run %d: decoded %llu of %llu, rows count %llu%s: LOSS\n", length, k + 1,
                            static_cast<unsigned long long>(r.decoded), static_cast<unsigned long long>(args->frames),
                            static_cast<unsigned long long>(r.rowsSum), r.cellsAgree ? "" : " (list disagrees)");
            }
            for (const std::string& box : r.boxes)
                std::printf("length %d, run %d: message box: %s\n", length, k + 1, box.c_str());
            worstTickP99 = std::max(worstTickP99, r.tickP99Ms);
            runs.push_back(std::move(run));
        }
        if (!ready || runs.empty()) {
            failed = true;
            continue;
        }
        const double handlerFps = RunHandlerAlone(length, args->frames);

        // Each run against its own plain reader run, the median of those ratios.
        std::vector<double> paired;
        for (const Run& run : runs)
            paired.push_back(run.r.fps / run.plain.fps);
        const double pairedMedian = Percentile(paired, 0.5);
        double plainBest = 0, chunkedBest = 0, stealWorst = 0;
        for (const Run& run : runs) {
            plainBest = std::max(plainBest, run.plain.fps);
            chunkedBest = std::max(chunkedBest, run.chunked.fps);
            stealWorst = std::max(stealWorst, run.r.stealPercent);
        }
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.r.fps < b.r.fps; });
        const RunResult& r = runs[runs.size() / 2].r;
        const double plainRatio = r.fps / plainBest;
        const double busRatio = r.fps / BusMax(length);
        bool boxes = false;
        for (const Run& run : runs)
            boxes = boxes || !run.r.boxes.empty();
        std::string missed;
        if (lost)
            missed += " LOSS";
        if (busRatio < 10)
            missed += " bus<10x";
        // The monitor may take some of the reader's rate, never a frame.
        const double plainGoal = args->oneCore                  ? kPlainGoalOneCore
                                 : g_recordFlood                ? kPlainGoalAllOpen
                                 : args->monitor || args->trace ? kPlainGoalMonitor
                                                                : kPlainGoal;
        if (plainRatio < plainGoal) {
            char text[32];
            std::snprintf(text, sizeof text, " plain<%.2f", plainGoal);
            missed += text;
        }
        if (worstTickP99 >= 20)
            missed += " tick>=20ms";
        if (boxes)
            missed += " message-box";
        std::printf("length %d: %.0f frames/s (median of %zu runs: %.0f to %.0f) | %.1fx bus max (%.0f/s)"
                    " | plain reader (64 kB reads) %.0f frames/s (best of the runs), ratio %.2f (each run to its"
                    " own: median %.2f) | 100-byte reader %.0f frames/s (best), ratio %.2f"
                    " | handler alone %.0f frames/s | CPU %.2f us/frame (UI thread %.2f)"
                    " | %.0f bytes per notification | peak RSS %.1f MB | 10 ms tick late p99 %.1f ms (max %.1f,"
                    " worst p99 of all runs %.1f) | host steal %.0f%% (worst run %.0f%%)"
                    " | every frame counted in every run: %s | goals %s\n",
                    length, r.fps, runs.size(), runs.front().r.fps, runs.back().r.fps, busRatio, BusMax(length),
                    plainBest, plainRatio, pairedMedian, chunkedBest, r.fps / chunkedBest, handlerFps, r.cpuUsPerFrame,
                    r.uiCpuUsPerFrame, r.bytesPerNotification, r.peakRssMb, r.tickP99Ms, r.tickMaxMs, worstTickP99,
                    r.stealPercent, stealWorst, lost ? "NO" : "yes",
                    missed.empty() ? "met" : ("missed:" + missed).c_str());
        std::fflush(stdout);
        if (lost)
            failed = true;
    }
    return failed ? 1 : 0;
}
