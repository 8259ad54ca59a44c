// The receive thread: waits for input, reads it in chunks of at most 100 bytes,
// appends each to the receive buffer and hands it to the main window, one chunk
// per notification. While a handler runs it reads the next chunks into a small
// queue of its own, so that under a flood reading and handling overlap.
#include "platform/serialdevice.h"
#include "platform/trace.h"
#include "res/resource.h"
#include "serial/rxthread_p.h"

#include <algorithm>
#include <cstring>
#include <sys/uio.h>

namespace {

constexpr int kChunk = kRxChunkSize;
// Read errors in a row after which the device counts as gone.
constexpr int kMaxReadErrors = 3;
// While a handler runs the thread reads ahead only once this many chunks' room
// is free, so that one read takes several chunks: a read costs about as much as
// handling a whole chunk, however few bytes it takes.
constexpr int kReadAheadRoom = 4;

std::atomic<int> g_runningThreads{0};

// Bytes taken from the device, not yet stored: at most 100, what one
// notification hands over.
struct Chunk {
    unsigned char bytes[kChunk + 1];
    int size = 0;
};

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

// Chunks read and not yet stored, oldest first: the bytes the thread has taken
// from the device ahead of the reply handler. It lives on the thread's stack.
class ChunkQueue {
public:
    static constexpr int kAhead = 8;

    bool Empty() const { return m_count == 0; }
    int Count() const { return m_count; }
    int Free() const { return kAhead - m_count; }
    Chunk& Front() { return m_chunks[m_head]; }
    // The k-th free slot after the last chunk held.
    Chunk& FreeSlot(int k) { return m_chunks[(m_head + m_count + k) % kAhead]; }
    void Push() { ++m_count; }
    void Pop()
    {
        m_head = (m_head + 1) % kAhead;
        --m_count;
    }

private:
    Chunk m_chunks[kAhead];
    int m_head = 0;
    int m_count = 0;
};

// Reads what is waiting into the queue's free slots, 100 bytes to a slot, in one
// call and without waiting for more (the device does not block). The chunks are
// cut where reads of 100 bytes each, made back to back, would have cut them;
// one call instead of one per chunk is what lets the thread keep up with a flood.
// Returns the count of bytes read, or -1 when the device is gone.
int ReadInto(CSerialCom::RxThread& rx, ChunkQueue& queue, ReadErrors& errors)
{
    if (rx.stop.load())
        return 0;
    ::iovec parts[ChunkQueue::kAhead];
    const int slots = queue.Free();
    for (int k = 0; k < slots; ++k)
        parts[k] = {queue.FreeSlot(k).bytes, kChunk};
    const int got = rx.device->ReadScattered(parts, slots);
    if (!errors.Track(got >= 0))
        return -1;
    for (int left = got; left > 0; left -= kChunk) {
        queue.FreeSlot(0).size = std::min(left, kChunk);
        queue.Push();
    }
    if (got > 0)
        rx.held.store(rx.held.load(std::memory_order_relaxed) + got, std::memory_order_relaxed);
    return std::max(got, 0);
}

// Stores the oldest chunk read and hands it to the main window. While its handler
// runs, the thread reads on (when `readAhead`) while bytes are waiting and half
// the queue's room is free, so that in a stream the reads overlap the handler
// instead of taking turns with it; the buffer is touched only before the
// notification and after its handler. Returns false when the device has gone
// meanwhile.
bool ReadAvailable(CSerialCom::RxThread& rx, ChunkQueue& queue, ReadErrors& errors, bool readAhead)
{
    bool deviceOk = true;
    if (rx.stop.load())
        return deviceOk; // a stopped thread stores nothing more
    const Chunk& chunk = queue.Front();
    if (StoreRxChunk(chunk.bytes, chunk.size) && g_pMainDlg) {
        rx.notifier.SetMoreFollows(queue.Count() > 1);
        if (rx.notifier.StartSend(g_pMainDlg, ID_RX_DATA)) {
            while (readAhead && queue.Free() >= kReadAheadRoom && !rx.notifier.SendDone()) {
                const int got = ReadInto(rx, queue, errors);
                if (got < 0)
                    deviceOk = false;
                if (got <= 0)
                    break; // nothing more waits now: ask again once the handler is done
            }
            rx.notifier.SetMoreFollows(queue.Count() > 1);
            rx.notifier.FinishSend();
        }
    }
    rx.held.store(rx.held.load(std::memory_order_relaxed) - queue.Front().size, std::memory_order_relaxed);
    queue.Pop();
    return deviceOk;
}

bool HasTerminator()
{
    for (int k = 0; k <= g_rxLast; ++k)
        if (g_rxBuffer[k] == 13 || g_rxBuffer[k] == 7)
            return true;
    return false;
}

} // namespace

bool StoreRxChunk(const unsigned char* bytes, int count)
{
    if (g_rxLast + count + 1 >= kRxBufferSize) {
        platform::Trace("COM Overflow error\n");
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
    return m_rx && m_rx->lost.load();
}

int CSerialCom::BytesHeld() const
{
    return m_rx ? m_rx->held.load(std::memory_order_relaxed) : 0;
}

DWORD CSerialCom::CommThread(CSerialCom* self)
{
    RxThread& rx = *self->m_rx;
    ReadErrors errors;
    ChunkQueue queue;
    bool deviceOk = true;
    while (!rx.stop.load()) {
        // What was read is delivered even when the device has gone since.
        if (!queue.Empty()) {
            if (!ReadAvailable(rx, queue, errors, deviceOk))
                deviceOk = false;
            continue;
        }
        if (!deviceOk) {
            rx.lost = true;
            break;
        }
        const platform::WaitResult r = rx.device->WaitForInput();
        if (rx.stop.load() || r == platform::WaitResult::Released)
            break;
        if (r == platform::WaitResult::HangUp) {
            rx.lost = true;
            break;
        }
        deviceOk = ReadInto(rx, queue, errors) >= 0;
    }
    // A device that went away is closed by the UI thread, which tells the user.
    // Told through the notifier, whose hand-over to the UI thread the thread
    // sanitizer can follow; a close in the handler releases this thread at once.
    rx.notifier.SetMoreFollows(false); // nothing follows this one
    if (rx.lost.load() && !rx.stop.load() && g_pMainDlg)
        rx.notifier.Send(g_pMainDlg, ID_SERIAL_LOST);
    --g_runningThreads;
    return 1;
}

bool CSerialCom::StartReceiveThread()
{
    m_rx = std::make_unique<RxThread>();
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
    // The stop belongs to the thread: it releases the wait and a notification in
    // flight, so the join below is short even when this runs inside the handler
    // of that very notification.
    m_rx->stop = true;
    m_rx->notifier.Stop();
    m_device->Release();
    if (m_rx->thread.joinable())
        m_rx->thread.join();
    m_rx.reset();
    m_threadId = 0;
}
