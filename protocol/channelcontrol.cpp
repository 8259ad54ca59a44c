// Opening and closing the adapter's CAN channel, and the serial port on the user's behalf.
#include "app/quillmotedlg.h"
#include "platform/msgbox.h"

void CQuillmoteDlg::OpenCanPort()
{
    if (!m_serial.IsOpen() && OpenSerialPort() == 0)
        return;
    // Each wait below can see the device go or the window close: then the
    // opening stops there instead of talking to a port or a window that is gone.
    const unsigned cutOffs = m_cutOffs;

    // A strict adapter refuses a new bit rate or mode on an open channel, and
    // the old ones would stay in force with only a red lamp to tell: close the
    // channel first, awaiting the answer so it is not taken for the next line's.
    const ChannelSettings settings = CurrentChannelSettings();
    if (m_canOpen && m_openedWithKnown && !(m_openedWith == settings)) {
        CloseCanChannel(true);
        if (m_cutOffs != cutOffs)
            return;
    }

    SendSpeedCommand();
    if (m_cutOffs != cutOffs)
        return;

    if (settings.timeStamps || m_stampsSwitchedOn) {
        const bool on = settings.timeStamps;
        const bool refused = SendOpeningOption(on ? "Z1\r" : "Z0\r", "Adapter Time Stamps",
                                               on ? "the CAN channel opens without time stamps."
                                                  : "received frames may still carry its time stamps.");
        if (m_cutOffs != cutOffs)
            return;
        if (!refused && m_replyState == kReplyAcknowledged)
            m_stampsSwitchedOn = on;
    }

    m_errorCount = 0;
    ResetCounts(); // the monitor's counters tell of this opening
    m_canOpen = 1; // before the empty lines, which go through SendCommand
    m_openedWith = settings;
    m_openedWithKnown = true;
    WriteAwaitingAnswer(settings.listenOnly ? "L\r" : "O\r");
    WaitForReply();
    if (m_cutOffs != cutOffs)
        return;
    if (settings.listenOnly && m_errorCount > 0) {
        // Opened normally instead, the program could disturb the bus the user
        // asked it to leave alone: the channel stays closed.
        m_canOpen = 0;
        m_openedWithKnown = false;
        m_errorCount = 0;
        UpdateTitle();
        AfxMessageBox("The adapter refused \"L\" (Listen Only): the CAN channel is not open.",
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    SetReplyState(kReplyAcknowledged);

    // Many adapters do not answer an empty line at all: an unanswered one ends
    // the empty lines quietly, with the channel taken as open.
    bool unanswered = false;
    for (int count = 0; count < 3 && m_replyState == kReplyAcknowledged && !unanswered; ++count) {
        SendCommand("\r");
        m_quietEmptyLine = m_replyState == kReplyPending;
        m_emptyLineUnanswered = false;
        WaitForReply();
        m_quietEmptyLine = false;
        if (m_cutOffs != cutOffs)
            return;
        unanswered = m_emptyLineUnanswered;
    }
    UpdateTitle();
}

CQuillmoteDlg::ChannelSettings CQuillmoteDlg::CurrentChannelSettings() const
{
    return {m_canSpeed, m_adapterTimeStamps != 0, m_listenOnly != 0};
}

bool CQuillmoteDlg::SendOpeningOption(const char* line, const char* option, const char* consequence)
{
    const int32_t refusalsBefore = m_errorCount;
    WriteAwaitingAnswer(line);
    WaitForReply();
    // Only a BELL raises the count; a time-out has told of itself already.
    if (m_errorCount <= refusalsBefore)
        return false;
    CString command(line);
    command.pop_back(); // the CR
    AfxMessageBox(Format("The adapter refused \"%s\" (%s): %s", command.c_str(), option, consequence),
                  MB_OK | MB_ICONEXCLAMATION);
    return true;
}

int CQuillmoteDlg::SendSpeedCommand()
{
    CString sCmd;
    if (m_canSpeed >= 0 && m_canSpeed <= 8)
        sCmd = Format("S%d\r", m_canSpeed);
    else if (m_canSpeed == 83)
        sCmd = "s051C\r";
    WriteAwaitingAnswer(sCmd);
    WaitForReply();
    return 1;
}

void CQuillmoteDlg::CloseCanPort()
{
    CloseCanChannel(false);
}

void CQuillmoteDlg::CloseCanChannel(bool awaitAnswer)
{
    SendCommand("C");
    if (awaitAnswer)
        WaitForReply();
    m_canOpen = 0;
    m_openedWithKnown = false;
    SetReplyState(kReplyFailed);
    m_errorCount = 0;
    DrawStatusLamp();
    UpdateTitle();
}

int CQuillmoteDlg::OpenSerialPort()
{
    g_cmdCount = 0;
    if (m_serial.OpenPort(m_portNum)) {
        m_canOpen = 0;
        m_openedWithKnown = false;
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
    const unsigned cutOffs = m_cutOffs;
    // The close command's answer is awaited: left to come later, it would be
    // taken as the answer to the bit-rate line, and every answer after it as
    // that of the line before.
    CloseCanChannel(true);
    if (m_cutOffs != cutOffs)
        return;
    OpenCanPort();
}

void CQuillmoteDlg::OnSerialLost()
{
    // Only a thread of the port that is open now reports here; a stale report is ignored.
    if (!m_serial.IsOpen() || !m_serial.DeviceLost())
        return;
    const int port = m_serial.m_portNumber;
    ++m_cutOffs; // whatever waits for the adapter now stops after its wait
    m_serial.ClosePort();
    // A partial line of a device that has gone can never be completed: glued to
    // the first bytes of the next device it would make a false line (an answer
    // taken for a frame, or the reverse).
    g_rxLast = -1;
    // The adapter went with the device: its channel is closed too.
    m_canOpen = 0;
    m_openedWithKnown = false;
    SetReplyState(kReplyFailed);
    KillTimer(kReplyTimerId);
    m_replyTimer = 0;
    UpdateTitle();
    DrawStatusLamp();
    AfxMessageBox(
        Format("The device of serial port %d has gone away; the port is closed. Open it again when the device is back.",
               port),
        MB_OK | MB_ICONEXCLAMATION);
}
