// Opening and closing the adapter's CAN channel, and the serial port on the user's behalf.
#include "app/quillmotedlg.h"
#include "platform/msgbox.h"

void CQuillmoteDlg::OpenCanPort()
{
    if (!m_serial.IsOpen() && OpenSerialPort() == 0)
        return;
    SendSpeedCommand();

    m_errorCount = 0;
    m_canOpen = 1; // before the empty lines, which go through SendCommand
    m_replyTimer = SetTimer(kReplyTimerId, kReplyTimerMs);
    m_replyState = kReplyPending;
    m_quietEmptyLine = false;
    m_serial.Write("O\r", 2);
    WaitForReply();
    m_replyState = kReplyAcknowledged;

    // Many adapters do not answer an empty line at all: an unanswered one ends
    // the empty lines quietly, with the channel taken as open.
    bool unanswered = false;
    for (int count = 0; count < 3 && m_replyState == kReplyAcknowledged && !unanswered; ++count) {
        SendCommand("\r");
        m_quietEmptyLine = m_replyState == kReplyPending;
        m_emptyLineUnanswered = false;
        WaitForReply();
        m_quietEmptyLine = false;
        unanswered = m_emptyLineUnanswered;
    }
    UpdateTitle();
}

int CQuillmoteDlg::SendSpeedCommand()
{
    CString sCmd;
    if (m_canSpeed >= 0 && m_canSpeed <= 8)
        sCmd = Format("S%d\r", m_canSpeed);
    else if (m_canSpeed == 83)
        sCmd = "s051C\r";
    m_replyTimer = SetTimer(kReplyTimerId, kReplyTimerMs);
    m_replyState = kReplyPending;
    m_quietEmptyLine = false;
    m_serial.Write(sCmd.data(), static_cast<int>(sCmd.size()));
    WaitForReply();
    return 1;
}

void CQuillmoteDlg::CloseCanPort()
{
    SendCommand("C");
    m_canOpen = 0;
    m_replyState = kReplyFailed;
    m_errorCount = 0;
    DrawStatusLamp();
    UpdateTitle();
}

int CQuillmoteDlg::OpenSerialPort()
{
    g_cmdCount = 0;
    if (m_serial.OpenPort(m_portNum)) {
        m_canOpen = 0;
        UpdateTitle();
        return 1;
    }
    const CString sMess = Format("Could not open serial port %d", m_portNum);
    AfxMessageBox(sMess, MB_OK);
    return 0;
}

void CQuillmoteDlg::OnCanRecovery()
{
    m_recoveryPosted = false;
    CloseCanPort();
    OpenCanPort();
}

void CQuillmoteDlg::OnSerialLost()
{
    // Only a thread of the port that is open now reports here; a stale report is ignored.
    if (!m_serial.IsOpen() || !m_serial.DeviceLost())
        return;
    const int port = m_serial.m_portNumber;
    m_serial.ClosePort();
    // The adapter went with the device: its channel is closed too.
    m_canOpen = 0;
    m_replyState = kReplyFailed;
    KillTimer(kReplyTimerId);
    m_replyTimer = 0;
    UpdateTitle();
    DrawStatusLamp();
    AfxMessageBox(Format("The device of serial port %d has gone away; the port is closed. Open it again when the device is back.", port),
                  MB_OK | MB_ICONEXCLAMATION);
}
