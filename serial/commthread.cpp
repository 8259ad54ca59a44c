// The receive thread: waits for input, reads it in chunks of at most 100 bytes,
// appends each to the receive buffer and hands it to the main window.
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

bool HasTerminator()
{
    for (int k = 0; k <= g_rxLast; ++k)
        if (g_rxBuffer[k] == 13 || g_rxBuffer[k] == 7)
            return true;
    return false;
}

// Returns false when the device failed.
bool ReadChunk(CSerialCom::RxThread& rx)
{
    const int waiting = rx.device->Waiting();
    if (waiting < 0)
        return false;
    if (waiting == 0)
        return true;
    unsigned char cInput[kChunk + 1];
    const int d = rx.device->Read(cInput, std::min(waiting, kChunk));
    if (d < 0)
        return false;
    if (d == 0 || rx.stop.load())
        return true;

    if (g_rxLast + d + 1 >= kRxBufferSize) {
        platform::Trace("COM Overflow error\n");
        // Bytes with no line end in them can never be taken: drop them so that
        // reception goes on with the next line instead of jamming for good.
        if (HasTerminator())
            return true;
        g_rxLast = -1;
    }
    std::memcpy(g_rxBuffer + g_rxLast + 1, cInput, static_cast<std::size_t>(d));
    g_rxLast += d;
    if (g_pMainDlg)
        rx.notifier.Send(g_pMainDlg, ID_RX_DATA);
    return true;
}

} // namespace

int CSerialCom::RunningThreads()
{
    return g_runningThreads.load();
}

bool CSerialCom::DeviceLost() const
{
    return m_rx && m_rx->lost.load();
}

void CSerialCom::ReadAvailable()
{
    if (m_rx)
        ReadChunk(*m_rx);
}

DWORD CSerialCom::CommThread(CSerialCom* self)
{
    RxThread& rx = *self->m_rx;
    int errors = 0;
    while (!rx.stop.load()) {
        const platform::WaitResult r = rx.device->WaitForInput();
        if (rx.stop.load() || r == platform::WaitResult::Released)
            break;
        if (r == platform::WaitResult::HangUp) {
            rx.lost = true;
            break;
        }
        if (ReadChunk(rx)) {
            errors = 0;
        } else if (++errors >= kMaxReadErrors) {
            rx.lost = true;
            break;
        }
    }
    // A device that went away is closed by the UI thread, which tells the user.
    // Told through the notifier, whose hand-over to the UI thread the thread
    // sanitizer can follow; a close in the handler releases this thread at once.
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
