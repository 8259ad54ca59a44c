// One command line at a time to the adapter, each waiting for the previous answer.
#include "app/quillmotedlg.h"
#include "platform/msgbox.h"
#include "protocol/lineends.h"

#include <algorithm>

int32_t g_cmdCount = 0;

void CQuillmoteDlg::SendCommand(CString text)
{
    // Set after any nested command of an opening, so it tells of this line.
    const bool written = WriteCommand(std::move(text));
    m_lastCommandWritten = written;
}

bool CQuillmoteDlg::WriteCommand(CString text)
{
    // A device that went away, or a window closed, while this command waited
    // drops it: reopening the port on its own would only bring more messages.
    const unsigned cutOffs = m_cutOffs;
    AwaitAnswer();
    if (m_cutOffs != cutOffs)
        return false;
    if (!m_serial.IsOpen() && !m_serial.OpenPort(m_portNum))
        return false;
    if (m_canOpen == 0) {
        OpenCanPort();
        if (m_cutOffs != cutOffs)
            return false;
    }
    if (text.empty())
        return false;
    if (text.back() != kCR)
        text += kCR;
    WriteAwaitingAnswer(text);
    if (m_cutOffs != cutOffs)
        return false; // the device went while the write's message was up
    ++g_cmdCount;
    return true;
}

void CQuillmoteDlg::WriteAwaitingAnswer(const CString& line)
{
    // The transmit list's records are answered first: the answer after this
    // line's must be this line's. A line another command wrote meanwhile is
    // waited for as well.
    while (!m_txOutstanding.empty()) {
        AwaitTransmits();
        AwaitAnswer();
    }
    // A new line is pending now: the quiet time-out of an empty line no longer applies.
    if (m_quietTimeOut == QuietTimeOut::EmptyLine)
        m_quietTimeOut = QuietTimeOut::No;
    m_replyTimer = SetTimer(kReplyTimerId, kReplyTimerMs);
    SetReplyState(kReplyPending);
    NoteWritten(line);
    m_serial.Write(line.data(), static_cast<int>(line.size()));
}

void CQuillmoteDlg::WaitForReply()
{
    ++m_waiting;
    m_maxWaitNesting = std::max(m_maxWaitNesting, m_waiting);
    int steps = 0;
    while (m_replyState == kReplyPending && steps < kMaxWaitSteps) {
        PumpMessage();
        ++steps;
    }
    --m_waiting;
    // A recovery that fell due meanwhile was held back: its turn now.
    if (m_waiting == 0 && m_recoveryScheduled)
        SetTimer(kRecoveryTimerId, 0);
}

void CQuillmoteDlg::AwaitAnswer()
{
    // Past the limit of steps too: a line written before the last one's answer
    // would take that answer for its own. The reply timer bounds the wait.
    const unsigned cutOffs = m_cutOffs;
    do
        WaitForReply();
    while (m_replyState == kReplyPending && m_replyTimer != 0 && m_cutOffs == cutOffs);
}

void CQuillmoteDlg::OnCancel()
{
    ++m_cutOffs;
    m_recoveryScheduled = false;
    KillTimer(kRecoveryTimerId);
    // Closed while a command waits for its answer: that command and whatever
    // would follow it are given up, so no message comes up with no window behind it.
    if (m_waiting > 0 && m_replyState == kReplyPending) {
        KillTimer(kReplyTimerId);
        m_replyTimer = 0;
        SetReplyState(kReplyFailed);
    }
    CDialog::OnCancel();
}

void CQuillmoteDlg::OnTimer(UINT id)
{
    if (id == kRecordTimerId)
        CheckRecording();
    if (id == kRecoveryTimerId)
        OnRecoveryTimer();
    if (id == kReplyTimerId) {
        if (m_replyTimer)
            KillTimer(kReplyTimerId);
        m_replyTimer = 0;
        // Unanswered, it never reached the bus as far as anyone knows; a late
        // answer must not make it sent either.
        m_pendingTx.reset();
        if (m_quietTimeOut == QuietTimeOut::EmptyLine) {
            // An empty line of the opening went unanswered: not a failure.
            m_quietTimeOut = QuietTimeOut::No;
            m_emptyLineUnanswered = true;
            SetReplyState(kReplyAcknowledged);
        } else if (m_quietTimeOut == QuietTimeOut::Told && m_channelBusy > 0) {
            SetReplyState(kReplyFailed);
        } else {
            SetReplyState(kReplyFailed);
            if (m_channelBusy > 0)
                m_quietTimeOut = QuietTimeOut::Told; // before the box, whose loop goes on with the opening's timers
            AfxMessageBox("Error in sending CAN message", MB_OK);
        }
    }
    CDialog::OnTimer(id);
}
