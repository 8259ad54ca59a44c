// The receive thread: waits for input, reads what is waiting in chunks of at
// most 100 bytes, cut where successive reads of 100 bytes would cut them, and
// queues them with the time they were read. The UI thread takes them in order:
// it stores each by the receive buffer's rule and runs the reply handler, as
// one notification per chunk. The thread never waits for a handler.
#include "platform/serialdevice.h"
#include "platform/trace.h"
#include "protocol/lineends.h"
#include "res/resource.h"
#include "serial/rxthread_p.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sys/uio.h>
#include <thread>

namespace {

constexpr int kChunk = kRxChunkSize;
static_assert(kChunk == platform::RxChunk::kMaxSize, "a queued chunk holds one read");
// Read errors in a row after which the device counts as gone.
constexpr int kMaxReadErrors = 3;
// At an everyday rate the receive thread lets what arrives within a couple of
// milliseconds gather before it reads, so that one read and one wake-up of the
// UI thread carry many frames; at 5,000 frames/s a frame then costs about a
// tenth of a wake-up. A flood is read as fast as it comes: a pause would only
// let the tty's buffer fill and hold the sender up.
constexpr auto kGatherTime = std::chrono::milliseconds(2);
constexpr auto kBusyWithin = 2 * kGatherTime; // reads closer than this: a stream
constexpr double kEverydayBytesPerMs = 1000;  // about 40,000 frames/s; floods bring far more
// Chunks the UI thread takes before it lets other events in: half a queue,
// well under a millisecond of work.
constexpr int kChunksPerTurn = platform::RxQueue::kSlots / 2;

std::atomic<int> g_runningThreads{0};

// Counts read failures in a row; the device counts as gone after a few.
struct ReadErrors {
    int count = 0;
    // False when the device is gone.
    bool Track(bool readOk)
    {
        count = readOk ? 0 : count + 1;
        return count < kMaxReadErrors;
    }
};

// Reads what is waiting into the queue's free slots, 100 bytes to a slot, in one
// call and without waiting for more (the device does not block), and queues the
// chunks. Returns the count of bytes read, or -1 when the device is gone.
int ReadIntoQueue(CSerialCom::RxThread& rx, ReadErrors& errors)
{
    ::iovec parts[platform::RxQueue::kSlots];
    const int slots = rx.queue.Free();
    for (int k = 0; k < slots; ++k)
        parts[k] = {rx.queue.Slot(k).bytes, kChunk};
    const int got = rx.device->ReadScattered(parts, slots);
    if (!errors.Track(got >= 0))
        return -1;
    if (got <= 0)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    const auto wall = std::chrono::system_clock::now();
    int chunks = 0;
    for (int left = got; left > 0; left -= kChunk, ++chunks) {
        platform::RxChunk& c = rx.queue.Slot(chunks);
        c.size = std::min(left, kChunk);
        c.readAt = now;
        c.readAtWall = wall;
    }
    rx.queue.Push(chunks);
    return got;
}

bool HasTerminator()
{
    for (int k = 0; k <= g_rxLast; ++k)
        if (g_rxBuffer[k] == kCR || g_rxBuffer[k] == kBell)
            return true;
    return false;
}

} // namespace

uint64_t g_rxOverflows = 0;

bool StoreRxChunk(const unsigned char* bytes, int count)
{
    if (g_rxLast + count + 1 >= kRxBufferSize) {
        platform::Trace("COM Overflow error\n");
        ++g_rxOverflows;
        if (HasTerminator())
            return false;
        g_rxLast = -1;
    }
    // Index first: g_rxBuffer + g_rxLast alone points before the array when it is empty.
    std::memcpy(g_rxBuffer + (g_rxLast + 1), bytes, static_cast<std::size_t>(count));
    g_rxLast += count;
    return true;
}

int CSerialCom::RunningThreads()
{
    return g_runningThreads.load();
}

bool CSerialCom::DeviceLost() const
{
    return m_rx && (m_rx->lost.load() || m_writeFoundNoDevice);
}

int CSerialCom::BytesHeld() const
{
    return m_rx ? m_rx->queue.QueuedBytes() : 0;
}

uint64_t CSerialCom::Wakeups() const
{
    return m_rx ? m_rx->queue.Wakeups() : 0;
}

DWORD CSerialCom::CommThread(CSerialCom* self)
{
    RxThread& rx = *self->m_rx;
    ::pthread_setname_np(::pthread_self(), "qm-receive"); // for profilers and the benchmark
    ReadErrors errors;
    std::chrono::steady_clock::time_point lastRead{};
    bool everyday = false; // the last reads came close together, at an everyday rate
    bool steady = false;   // and the last one emptied the tty: more is on its way
    while (!rx.stop.load()) {
        // A full queue: the tty's own buffer holds the rest meanwhile.
        if (!rx.queue.WaitForRoom())
            break;
        if (steady) {
            // Read what the pause brought without first waking for its first byte.
            std::this_thread::sleep_for(kGatherTime);
            if (rx.stop.load())
                break;
        } else {
            const platform::WaitResult r = rx.device->WaitForInput();
            if (rx.stop.load() || r == platform::WaitResult::Released)
                break;
            if (r == platform::WaitResult::HangUp) {
                rx.lost = true;
                break;
            }
            if (everyday && std::chrono::steady_clock::now() - lastRead < kBusyWithin)
                std::this_thread::sleep_for(kGatherTime);
            if (rx.stop.load())
                break;
        }
        const auto now = std::chrono::steady_clock::now();
        const int got = ReadIntoQueue(rx, errors);
        if (got < 0) {
            rx.lost = true;
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(now - lastRead).count();
        everyday = got > 0 && ms < std::chrono::duration<double, std::milli>(kBusyWithin).count() &&
                   got < kEverydayBytesPerMs * ms;
        // A read that finds nothing, a lone burst, a flood or bytes left behind
        // end the steady stream.
        steady = everyday && rx.device->Waiting() == 0;
        lastRead = now;
    }
    // A device that went away is closed by the UI thread, which tells the user
    // once it has taken every chunk read before.
    if (rx.lost.load() && !rx.stop.load())
        rx.queue.Wake();
    --g_runningThreads;
    return 1;
}

void CSerialCom::TakeReceived()
{
    // One chunk's handler at a time, as with a notification that holds its
    // sender: a loop nested in the handler does not take the next chunk.
    if (m_taking)
        return;
    m_taking = true;
    int turn = kChunksPerTurn;
    while (m_rx) {
        RxThread& rx = *m_rx;
        platform::RxChunk* chunk = rx.queue.Front();
        if (!chunk) {
            if (!rx.queue.Rearm())
                continue;
            if (DeviceLost() && !rx.lostReported && g_pMainDlg) {
                rx.lostReported = true;
                g_pMainDlg->PostCommand(ID_SERIAL_LOST);
            }
            break;
        }
        if (turn-- == 0) {
            // Under a flood the queue never runs dry: timers, input and paints
            // get their turn before the next chunks, which the queue's own
            // wake-up brings back.
            rx.queue.Wake();
            break;
        }
        const bool stored = StoreRxChunk(chunk->bytes, chunk->size);
        if (stored) {
            m_chunkReadAt = chunk->readAt;
            m_chunkReadAtWall = chunk->readAtWall;
        }
        rx.queue.Pop();
        // The handler may close the port, or open another: the loop looks at
        // m_rx afresh, so no chunk of a closed port is stored after its close.
        if (stored && g_pMainDlg && g_pMainDlg->HasWindow())
            g_pMainDlg->OnCmdMsg(ID_RX_DATA);
    }
    m_taking = false;
}

bool CSerialCom::StartReceiveThread()
{
    m_rx = std::make_unique<RxThread>([this] { TakeReceived(); });
    if (!m_rx->queue.Ok()) {
        m_rx.reset();
        return false;
    }
    m_rx->device = m_device.get();
    // Counted from its start, not from when it first runs: the open has
    // started a thread as soon as it returns.
    ++g_runningThreads;
    try {
        m_rx->thread = std::thread([this] { CommThread(this); });
    } catch (const std::system_error&) {
        --g_runningThreads;
        m_rx.reset();
        return false;
    }
    m_threadId = 1;
    return true;
}

void CSerialCom::StopReceiveThread()
{
    if (!m_rx)
        return;
    // The thread waits only for input or for room in the queue, and both are
    // released here: the join is short, also from inside a chunk's handler.
    m_rx->stop = true;
    m_rx->queue.Stop();
    m_device->Release();
    if (m_rx->thread.joinable())
        m_rx->thread.join();
    // Chunks still queued belong to this port: they go with it.
    m_rx.reset();
    m_threadId = 0;
}
