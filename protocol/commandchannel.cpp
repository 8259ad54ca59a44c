// One command line at a time to the adapter, each waiting for the previous answer.
#include "app/quillmotedlg.h"
#include "platform/msgbox.h"

int32_t g_cmdCount = 0;

void CQuillmoteDlg::SendCommand(CString text)
{
    WaitForReply();
    if (!m_serial.IsOpen() && !m_serial.OpenPort(m_portNum))
        return;
    if (m_canOpen == 0)
        OpenCanPort();
    if (text.empty())
        return;
    if (text.back() != '\r')
        text += '\r';
    // A new line is pending now: the quiet time-out of an empty line no longer applies.
    m_quietEmptyLine = false;
    m_serial.Write(text.data(), static_cast<int>(text.size()));
    m_replyTimer = SetTimer(kReplyTimerId, kReplyTimerMs);
    m_replyState = kReplyPending;
    ++g_cmdCount;
}

void CQuillmoteDlg::WaitForReply()
{
    int steps = 0;
    while (m_replyState == kReplyPending && steps < kMaxWaitSteps) {
        PumpMessage();
        ++steps;
    }
}

void CQuillmoteDlg::OnTimer(UINT id)
{
    if (id == kReplyTimerId) {
        if (m_replyTimer)
            KillTimer(kReplyTimerId);
        m_replyTimer = 0;
        if (m_quietEmptyLine) {
            // An empty line of the opening went unanswered: not a failure.
            m_quietEmptyLine = false;
            m_emptyLineUnanswered = true;
            m_replyState = kReplyAcknowledged;
        } else {
            m_replyState = kReplyFailed;
            AfxMessageBox("Error in sending CAN message", MB_OK);
        }
    }
    CDialog::OnTimer(id);
}
