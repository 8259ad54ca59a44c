// The receive thread: waits for input, reads it in chunks of at most 100 bytes,
// appends each to the receive buffer and hands it to the main window, one chunk
// per notification. While a handler runs it reads the next chunks into a small
// queue of its own, so that under a flood reading and handling overlap.
#include "platform/serialdevice.h"
#include "platform/trace.h"
#include "res/resource.h"
#include "serial/rxthread_p.h"

#include <cstring>

namespace {

constexpr int kChunk = 100;
// Read errors in a row after which the device counts as gone.
constexpr int kMaxReadErrors = 3;

std::atomic<int> g_runningThreads{0};

// Bytes of one read from the device, not yet stored.
struct Chunk {
    unsigned char bytes[kChunk + 1];
    int size = 0;
};

// Reads what is waiting, at most 100 bytes, without waiting for more (the device
// does not block: a read takes what is there, which is what asking for the count
// first and then reading it would give, in one call). Returns false when the
// device failed.
bool ReadChunk(CSerialCom::RxThread& rx, Chunk& c)
{
    c.size = 0;
    if (rx.stop.load())
        return true;
    const int d = rx.device->Read(c.bytes, kChunk);
    if (d < 0)
        return false;
    c.size = d;
    return true;
}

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
    bool Empty() const { return m_count == 0; }
    bool Full() const { return m_count == kAhead; }
    int Count() const { return m_count; }
    Chunk& Front() { return m_chunks[m_head]; }
    Chunk& Back() { return m_chunks[(m_head + m_count) % kAhead]; } // the free slot after the last
    void Push() { ++m_count; }
    void Pop()
    {
        m_head = (m_head + 1) % kAhead;
        --m_count;
    }

private:
    static constexpr int kAhead = 8;
    Chunk m_chunks[kAhead];
    int m_head = 0;
    int m_count = 0;
};

// Reads one chunk into the queue's free slot: the count of bytes read, or -1
// when the device is gone.
int ReadInto(CSerialCom::RxThread& rx, ChunkQueue& queue, ReadErrors& errors)
{
    Chunk& c = queue.Back();
    if (!errors.Track(ReadChunk(rx, c)))
        return -1;
    if (c.size > 0) {
        queue.Push();
        rx.held.store(rx.held.load(std::memory_order_relaxed) + c.size, std::memory_order_relaxed);
    }
    return c.size;
}

// Stores the oldest chunk read and hands it to the main window. While its handler
// runs, the thread reads on (when `readAhead`) as long as bytes are waiting and
// there is room, so that in a stream the reads overlap the handler instead of
// taking turns with it; the buffer is touched only before the notification and
// after its handler. Returns false when the device has gone meanwhile.
bool ReadAvailable(CSerialCom::RxThread& rx, ChunkQueue& queue, ReadErrors& errors, bool readAhead)
{
    bool deviceOk = true;
    if (rx.stop.load())
        return deviceOk; // a stopped thread stores nothing more
    const Chunk& chunk = queue.Front();
    if (StoreRxChunk(chunk.bytes, chunk.size) && g_pMainDlg) {
        rx.notifier.SetMoreFollows(queue.Count() > 1);
        if (rx.notifier.StartSend(g_pMainDlg, ID_RX_DATA)) {
            while (readAhead && !queue.Full() && !rx.notifier.SendDone()) {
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
