// The transmit list's and the log player's records on the serial line: written
// without a wait each, between the command channel's own lines, and answered
// in the order they were written.
#include "app/quillmotedlg.h"
#include "platform/serialdevice.h"

#include <algorithm>

uint64_t TransmitQueue::Push(int writer, std::optional<frame::CanFrame> frame, std::chrono::steady_clock::time_point at)
{
    const uint64_t ticket = m_nextTicket++;
    m_records.push_back({writer, std::move(frame), at, ticket});
    return ticket;
}

void TransmitQueue::Withdraw(uint64_t ticket)
{
    std::erase_if(m_records, [ticket](const Outstanding& r) { return r.ticket == ticket; });
}

std::optional<TransmitQueue::Outstanding> TransmitQueue::TakeOldest()
{
    if (m_records.empty())
        return std::nullopt;
    Outstanding oldest = std::move(m_records.front());
    m_records.pop_front();
    return oldest;
}

std::deque<TransmitQueue::Outstanding> TransmitQueue::TakeAll()
{
    std::deque<Outstanding> all;
    all.swap(m_records);
    return all;
}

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
    if (m_serial.Gone())
        return "the device of the serial port has gone away";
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
    std::optional<frame::CanFrame> sent;
    frame::CanFrame f;
    if (frame::ParseFrame(record, f) == frame::FrameError::None) {
        f.direction = frame::Direction::Tx;
        sent = f;
    }
    // Before the write: the answer may be handled as soon as the bytes are out.
    const uint64_t ticket = m_txOutstanding.Push(writer, sent, std::chrono::steady_clock::now());
    if (!m_serial.Write(record.data(), static_cast<int>(record.size()))) {
        // The write's message may have run a loop in which the queue was
        // emptied, answered or written to: only this record is taken back.
        m_txOutstanding.Withdraw(ticket);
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
    const std::optional<TransmitQueue::Outstanding> line = m_txOutstanding.TakeOldest();
    if (!line)
        return;
    if (line->frame)
        PublishTransmitted(*line->frame, refused);
    TellWriter(line->writer, refused ? stream::TransmitAnswer::Refused : stream::TransmitAnswer::Sent);
}

void CQuillmoteDlg::DropTransmits()
{
    // Taken out first: a writer told may write again, or drop again.
    for (const TransmitQueue::Outstanding& line : m_txOutstanding.TakeAll())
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
        if (std::chrono::steady_clock::now() - m_txOutstanding.OldestWrittenAt() >=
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
