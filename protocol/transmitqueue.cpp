// The transmit list's and the log player's records on the serial line: written
// without a wait each, between the command channel's own lines, and answered
// in the order they were written.
#include "app/quillmotedlg.h"
#include "platform/serialdevice.h"

#include <algorithm>

int CQuillmoteDlg::AddTransmitWriter(AnswerListener listener)
{
    const int writer = m_nextTxWriter++;
    m_txWriters.emplace_back(writer, std::move(listener));
    return writer;
}

void CQuillmoteDlg::RemoveTransmitWriter(int writer)
{
    std::erase_if(m_txWriters, [writer](const auto& w) { return w.first == writer; });
}

std::string CQuillmoteDlg::TransmitBlocked() const
{
    if (g_hComm == nullptr) // the open port's device; const, unlike IsOpen
        return "the serial port is closed";
    if (m_listenOnly || (m_channelWanted && m_openedWith.listenOnly))
        return "Listen Only is on";
    if (!m_canOpen || !m_channelWanted)
        return "the CAN channel is closed";
    return {};
}

bool CQuillmoteDlg::TransmitTurn() const
{
    // Any wait in progress belongs to the command channel, an opening or a
    // recovery: their lines go first, and an answer written between them
    // would be taken for theirs.
    return g_hComm != nullptr && m_replyState != kReplyPending && m_waiting == 0 && m_commandWants == 0 &&
           m_channelBusy == 0 && !m_recovering && !m_recoveryScheduled;
}

bool CQuillmoteDlg::WriteTransmit(int writer, std::string_view record)
{
    if (!TransmitTurn() || !TransmitBlocked().empty() || record.empty())
        return false;
    Outstanding line{writer, std::nullopt, std::chrono::steady_clock::now()};
    frame::CanFrame f;
    if (frame::ParseFrame(record, f) == frame::FrameError::None) {
        f.direction = frame::Direction::Tx;
        line.frame = f;
    }
    // Before the write: the answer may be handled as soon as the bytes are out.
    m_txOutstanding.push_back(line);
    if (!m_serial.Write(record.data(), static_cast<int>(record.size()))) {
        m_txOutstanding.pop_back();
        return false;
    }
    return true;
}

void CQuillmoteDlg::TellWriter(int writer, stream::TransmitAnswer answer)
{
    const auto it =
        std::find_if(m_txWriters.begin(), m_txWriters.end(), [writer](const auto& w) { return w.first == writer; });
    if (it == m_txWriters.end())
        return;
    // A copy: the writer may remove itself from inside its call.
    const AnswerListener call = it->second;
    call(answer);
}

void CQuillmoteDlg::TakeWriterAnswer(bool refused)
{
    const Outstanding line = m_txOutstanding.front();
    m_txOutstanding.pop_front();
    if (line.frame)
        PublishTransmitted(*line.frame, refused);
    TellWriter(line.writer, refused ? stream::TransmitAnswer::Refused : stream::TransmitAnswer::Sent);
}

void CQuillmoteDlg::DropTransmits()
{
    std::deque<Outstanding> dropped;
    dropped.swap(m_txOutstanding);
    for (const Outstanding& line : dropped)
        TellWriter(line.writer, stream::TransmitAnswer::Lost);
}

uint32_t CQuillmoteDlg::SerialBitRate() const
{
    platform::LineSettings line;
    if (!g_hComm || !g_hComm->GetSettings(line))
        return 0;
    return line.baudRate;
}

void CQuillmoteDlg::AwaitTransmits()
{
    if (m_txOutstanding.empty())
        return;
    // The writers hold their next records meanwhile; the answers come within
    // the reply time or are given up, so the command's line is not held for ever.
    ++m_commandWants;
    ++m_waiting;
    const unsigned cutOffs = m_cutOffs;
    SetTimer(kTransmitDrainTimerId, kTransmitDrainTimerMs);
    while (!m_txOutstanding.empty() && m_serial.IsOpen() && m_cutOffs == cutOffs) {
        if (std::chrono::steady_clock::now() - m_txOutstanding.front().writtenAt >=
            std::chrono::milliseconds(kReplyTimerMs)) {
            DropTransmits();
            break;
        }
        PumpMessage();
    }
    KillTimer(kTransmitDrainTimerId);
    --m_waiting;
    --m_commandWants;
    if (m_waiting == 0 && m_recoveryScheduled)
        SetTimer(kRecoveryTimerId, 0);
}
