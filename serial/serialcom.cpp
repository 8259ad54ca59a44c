// The port session and the transmit path.
#include "serial/serialcom.h"

#include "platform/msgbox.h"
#include "platform/portmap.h"
#include "platform/profile.h"
#include "platform/serialdevice.h"
#include "platform/trace.h"
#include "serial/rxthread_p.h"

// Runs one port session at a time: opening brings up the device, publishes it in g_hComm, starts
// the receive thread and then applies the stored line settings; closing undoes this in reverse.
// IsOpen, Write and SaveSettings go by g_hComm alone, so it is set only while m_device is open.
// The settings saved here are the ones the next open reads back.
unsigned char g_rxBuffer[kRxBufferSize];
int32_t g_rxLast = -1;
platform::SerialDevice* g_hComm = nullptr;

CSerialCom::CSerialCom() : m_device(std::make_unique<platform::SerialDevice>())
{
    m_threadId = 0;
    g_hComm = nullptr;
    g_rxLast = -1;
}

CSerialCom::~CSerialCom()
{
    if (IsOpen())
        ClosePort();
}

int CSerialCom::IsOpen()
{
    return g_hComm != nullptr ? 1 : 0;
}

int CSerialCom::OpenPort(int n)
{
    ClosePort();
    m_closedLost = false;

    const std::string path = platform::PortDevicePath(n);
    if (path.empty() || !m_device->Open(path)) {
        m_failedPort = n;
        m_failure = path.empty() ? platform::OpenFailure::NotFound : m_device->LastOpenFailure();
        AfxMessageBox("Cannot open com port", MB_OK);
        g_hComm = nullptr;
        return 0;
    }
    m_portNumber = n;

    platform::LineSettings dcb;
    if (!m_device->GetSettings(dcb)) {
        AfxMessageBox("Cannot get comm port state", MB_OK);
        m_device->Close();
        g_hComm = nullptr;
        return 0;
    }
    m_device->Purge();
    g_hComm = m_device.get();

    if (!StartReceiveThread()) {
        m_device->Close();
        g_hComm = nullptr;
        return 0;
    }

    // The stored line settings, unless none are stored ("Bitesize" 0): then the
    // port keeps what its driver had. A refusal leaves the port as it was.
    platform::LineSettings stored;
    if (m_device->GetSettings(stored)) {
        stored.baudRate = static_cast<uint32_t>(platform::GetProfileInt("ComPort", "BaudRate", 0));
        stored.byteSize = static_cast<uint8_t>(platform::GetProfileInt("ComPort", "Bitesize", 0) & 0xFF);
        stored.stopBits = static_cast<uint8_t>(platform::GetProfileInt("ComPort", "StopBits", 0) & 0xFF);
        stored.parity = static_cast<uint8_t>(platform::GetProfileInt("ComPort", "Parity", 0) & 0xFF);
        if (stored.byteSize != 0)
            m_device->SetSettings(stored);
    }

    ++m_sessions;
    platform::Trace("\nComm opened\n");
    return 1;
}

void CSerialCom::ClosePort()
{
    if (!IsOpen())
        return;
    m_closedLost = DeviceLost();
    m_writeFoundNoDevice = false;
    StopReceiveThread();
    m_device->Purge();
    m_device->Close();
    g_hComm = nullptr;
    ++m_sessions;
}

int CSerialCom::Write(const void* bytes, int count)
{
    if (!g_hComm)
        return 0;
    // Bytes left behind (the deadline passed, or the device failed part way)
    // are a failed write too: the adapter got a broken line.
    if (g_hComm->Write(bytes, count) != count) {
        if (g_hComm->LastWriteFoundNoDevice() && m_rx) {
            // The device has gone: its one message comes from the loss, once
            // what was read before it is taken (the queue is woken for that).
            // A box here would be a second one, and an event loop inside
            // every writer's write.
            m_writeFoundNoDevice = true;
            m_rx->queue.Wake();
            return 0;
        }
        AfxMessageBox(Format("Error in serial port: %s", g_hComm->LastErrorText().c_str()), MB_OK);
        return 0;
    }
    return 1;
}

void CSerialCom::SaveSettings()
{
    if (!IsOpen())
        return;
    platform::LineSettings dcb;
    if (!g_hComm->GetSettings(dcb))
        return;
    platform::WriteProfileInt("ComPort", "BaudRate", static_cast<int>(dcb.baudRate));
    platform::WriteProfileInt("ComPort", "Bitesize", dcb.byteSize);
    platform::WriteProfileInt("ComPort", "StopBits", dcb.stopBits);
    platform::WriteProfileInt("ComPort", "Parity", dcb.parity);
}
