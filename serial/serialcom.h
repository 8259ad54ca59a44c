// The serial link: the one open port, its receive thread and the receive buffer.
#pragma once

#include "platform/afx.h"
#include "platform/cwnd.h"
#include "platform/serialdevice.h"

#include <chrono>
#include <cstdint>
#include <memory>

// The receive buffer: bytes not yet taken at indices 0..g_rxLast, oldest first;
// at most 199 are held. Both sides are on the UI thread: chunks the receive
// thread has queued are appended as they are taken, each followed by the reply
// handler, which takes complete lines from the front.
inline constexpr int kRxBufferSize = 200;
inline constexpr int kRxChunkSize = 100; // the most one read takes
extern unsigned char g_rxBuffer[kRxBufferSize];
extern int32_t g_rxLast;

// Appends `count` bytes (at most 100) to the receive buffer, whole or not at all:
// false when they do not fit beside the bytes held ("COM Overflow error"). Bytes
// held without any CR or BELL can never be taken, so then they are dropped
// instead and the new ones stored: reception goes on rather than jamming.
bool StoreRxChunk(const unsigned char* bytes, int count);
// Times StoreRxChunk met a full buffer (refused the chunk or dropped what it
// held), since the program started. UI thread only.
extern uint64_t g_rxOverflows;

// The open port, null when none is open. Written on the UI thread only.
extern platform::SerialDevice* g_hComm;

// The window the receive thread notifies (ID_RX_DATA) and tells of a lost device (ID_SERIAL_LOST).
extern CWnd* g_pMainDlg;

class CSerialCom : public CWnd {
public:
    CSerialCom();
    ~CSerialCom() override;

    // Closes any open port, opens port n (see platform/portmap.h for which
    // device that is), applies the stored line settings and starts the receive
    // thread. Nonzero on success; on failure the user has seen the message.
    virtual int OpenPort(int n);
    // Stops the receive thread and closes the port; nothing when none is open.
    virtual void ClosePort();
    // Hands the bytes to the port (copied before it returns). Nonzero when taken;
    // 0 when no port is open or the device refused them (the user is told).
    virtual int Write(const void* bytes, int count);
    // The port configuration dialog for the open port; nonzero when settings were applied.
    virtual int ConfigDialog();
    // Stores the open port's line settings in the settings store.
    virtual void SaveSettings();
    virtual int IsOpen();

    // The receive thread's body.
    static DWORD CommThread(CSerialCom* self);

    // The number of the port the last successful open opened.
    int m_portNumber = 0;
    // Why the last failed open failed, and for which number (0: none failed yet).
    int m_failedPort = 0;
    platform::OpenFailure m_failure = platform::OpenFailure::None;
    // Nonzero while a receive thread runs.
    DWORD m_threadId = 0;
    // Counts opens and closes: a caller that ran a nested loop can tell that
    // the port it had is not the one open now.
    unsigned m_sessions = 0;

    // Receive threads alive in the process (tests: never two).
    static int RunningThreads();
    // Whether the open port's device went away: its receive thread ended for
    // it, or a write found no device. Once the UI thread has taken what was
    // read before, the main window hears of it (ID_SERIAL_LOST), once.
    bool DeviceLost() const;
    // The same, and it stays true once the port is closed for it, until a port
    // is opened again: whoever stops for the loss knows the user is told.
    bool Gone() const { return m_closedLost || DeviceLost(); }
    // Bytes the receive thread has read from the device and not yet stored
    // (UI thread).
    int BytesHeld() const;
    // Times the receive thread has woken the UI thread for the open port.
    uint64_t Wakeups() const;
    // When the chunk whose handler runs now was read (UI thread): set before
    // each ID_RX_DATA, so the handler can stamp what the chunk completes.
    // Bytes stored by other means keep the last value (the clocks' epoch at first).
    std::chrono::steady_clock::time_point m_chunkReadAt{};
    std::chrono::system_clock::time_point m_chunkReadAtWall{};

    struct RxThread;

private:
    bool StartReceiveThread();
    void StopReceiveThread();
    // UI thread: stores the queued chunks in order, one handler call each.
    void TakeReceived();
    bool m_taking = false;
    bool m_writeFoundNoDevice = false; // for the open port
    bool m_closedLost = false;         // the last port was closed because its device had gone

    std::unique_ptr<platform::SerialDevice> m_device;
    std::unique_ptr<RxThread> m_rx;
};
