// Everything the adapter sends comes back here, a line at a time.
#include "app/quillmotedlg.h"
#include "platform/trace.h"
#include "protocol/lineends.h"
#include "res/resource.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// A field cut from a line by position; what runs past the end is not there.
std::string_view Mid(std::string_view s, std::size_t pos, std::size_t len)
{
    if (pos >= s.size())
        return {};
    return s.substr(pos, len);
}

// Records of frames received from the bus: standard, extended and their remote forms.
bool IsReceivedFrame(char first)
{
    return first == 't' || first == 'T' || first == 'r' || first == 'R';
}

} // namespace

void CQuillmoteDlg::OnRxData()
{
    // Lines are taken from the front in turn; what follows the last of them is
    // moved down to index 0 once, at the end, as nothing reads the buffer in
    // between. So each line is looked at where it lies, without a copy.
    const char* const buffer = reinterpret_cast<const char*>(g_rxBuffer);
    const int end = std::min(g_rxLast + 1, kRxBufferSize);
    int start = 0;
    for (;;) {
        int i = start;
        while (i < end && buffer[i] != kCR && buffer[i] != kBell)
            ++i;
        if (i >= end)
            break; // a partial line waits for the rest

        const std::string_view sParseString(buffer + start, static_cast<std::size_t>(i - start) + 1);
        start = i + 1;

        // A received frame comes unasked: it answers no command, so it must not
        // end a wait, stop the reply timer or clear a run of refusals.
        const bool received = IsReceivedFrame(sParseString[0]);
        if (!received) {
            // The oldest line unanswered is the transmit list's or the player's
            // while any of theirs is; the command channel's otherwise.
            if (!m_txOutstanding.empty()) {
                TakeWriterAnswer(buffer[i] != kCR);
            } else {
                KillTimer(kReplyTimerId);
                m_replyTimer = 0;
                TakeTransmitAnswer(buffer[i] != kCR);
            }
            if (buffer[i] == kCR) {
                m_errorCount = 0;
                SetReplyState(kReplyAcknowledged);
            } else {
                ++m_counts.refused;
                ++m_refusalsSeen;
                ++m_errorCount;
                SetReplyState(kReplyFailed);
            }
        }

        if (received)
            TakeRecord(sParseString);

        switch (sParseString[0]) {
        case kBell: platform::Trace("%d [BELL]\n", g_cmdCount); break;
        case kCR: platform::Trace("%d cr\n", g_cmdCount); break;
        case 'Z': platform::Trace("%d Z - Ok\r", g_cmdCount); break;
        case 'z': platform::Trace("%d z - Ok\r", g_cmdCount); break;
        case 't': DecodeFrame(sParseString); break;
        default: platform::TraceVerbatim(sParseString); break;
        }

        DrawStatusLamp();

        // Four refusals in a row: close and reopen the channel, once this
        // handler has returned, so that the adapter's answers reach the waits.
        if (m_errorCount > 3)
            RecoveryDue();
    }
    if (start > 0) {
        if (start <= g_rxLast)
            std::memmove(g_rxBuffer, g_rxBuffer + start, static_cast<std::size_t>(g_rxLast - start + 1));
        g_rxLast -= start;
    }
}

void CQuillmoteDlg::TakeRecord(std::string_view line)
{
    RxCounts::Kind kind = RxCounts::kExtRemote;
    switch (line[0]) {
    case 't': kind = RxCounts::kStd; break;
    case 'T': kind = RxCounts::kExt; break;
    case 'r': kind = RxCounts::kStdRemote; break;
    default: break;
    }
    if (kind != RxCounts::kStd)
        ++m_counts.tableOtherKind; // DecodeFrame tells what became of a "t" line
    // Parsed whether anyone listens or not: only frames count as received.
    frame::CanFrame f;
    if (frame::ParseFrame(line, f, StampsAsked()) != frame::FrameError::None) {
        ++m_counts.notFrames[kind];
        return;
    }
    ++m_counts.received[kind];
    if (!m_frames.Empty()) {
        f.hostTime = m_serial.m_chunkReadAt;
        f.hostWallTime = m_serial.m_chunkReadAtWall;
        m_frames.Publish(f);
    }
}

void CQuillmoteDlg::NoteWritten(std::string_view line)
{
    // Only the answer to this very line tells of it: any other line written
    // after it takes the answer that follows.
    m_pendingTx.reset();
    if (line.empty() || !IsReceivedFrame(line[0]))
        return;
    frame::CanFrame f;
    if (frame::ParseFrame(line, f) != frame::FrameError::None)
        return; // the adapter refuses what it cannot read
    f.direction = frame::Direction::Tx;
    m_pendingTx = f;
}

void CQuillmoteDlg::TakeTransmitAnswer(bool refused)
{
    if (!m_pendingTx)
        return;
    const frame::CanFrame f = *m_pendingTx;
    m_pendingTx.reset();
    PublishTransmitted(f, refused);
}

void CQuillmoteDlg::PublishTransmitted(frame::CanFrame f, bool refused)
{
    f.refused = refused;
    ++(refused ? m_counts.transmitRefused : m_counts.transmitted);
    if (!m_frames.Empty()) {
        f.hostTime = m_serial.m_chunkReadAt;
        f.hostWallTime = m_serial.m_chunkReadAtWall;
        m_frames.Publish(f);
    }
}

RxCounts CQuillmoteDlg::Counts() const
{
    RxCounts c = m_counts;
    c.overflows = g_rxOverflows - m_overflowsAtOpen;
    return c;
}

void CQuillmoteDlg::ResetCounts()
{
    m_counts = RxCounts{};
    m_overflowsAtOpen = g_rxOverflows;
}

void CQuillmoteDlg::DecodeFrame(std::string_view line)
{
    // Only a received frame tells that the channel is open.
    m_canOpen = 1;

    // A line whose identifier is not three hex digits is no frame at all
    // (line noise that happens to begin with "t"): it gets no row.
    const std::string_view sPid = Mid(line, 1, 3);
    if (sPid.size() != 3 || !std::all_of(sPid.begin(), sPid.end(), frame::IsHexDigit)) {
        ++m_counts.tableNotFrame;
        return;
    }
    const int id = HexToInt(sPid);
    if (static_cast<uint32_t>(id) < static_cast<uint32_t>(m_filterLow) ||
        static_cast<uint32_t>(id) > static_cast<uint32_t>(m_filterHigh)) {
        ++m_counts.tableFiltered;
        return;
    }

    int row = FindRow(id);
    if (row == -1)
        row = AddRow(id);
    if (row < 0) {
        ++m_counts.tableFull;
        return;
    }

    m_list.SetItemText(row, 0, sPid);
    const std::string_view sDLC = Mid(line, 4, 1);
    m_list.SetItemText(row, 1, sDLC);
    // A line too short to carry a length digit, or with another character in
    // its place, is decoded no further and not counted.
    if (sDLC.empty() || !frame::IsHexDigit(sDLC[0])) {
        ++m_counts.tableUncounted;
        return;
    }
    const int n = HexToInt(sDLC);

    for (int j = 0; j < n; ++j) {
        const std::string_view digits = Mid(line, 5 + 2 * static_cast<std::size_t>(j), 2);
        const int v = HexToInt(digits);
        const char shown = (v >= 32 && v <= 126) ? static_cast<char>(v) : '?';
        char sByteValue[5];
        std::size_t k = digits.copy(sByteValue, 2);
        sByteValue[k++] = '(';
        sByteValue[k++] = shown;
        sByteValue[k++] = ')';
        // Past the last column the write has no effect, as a list view ignores it.
        m_list.SetItemText(row, j + 2, std::string_view(sByteValue, k));
    }
    // A shorter frame leaves no bytes of an earlier, longer one on its row.
    if (n < 8)
        m_list.ClearItemTexts(row, n + 2, 9);

    if (line.size() >= static_cast<std::size_t>(2 * n + 9)) {
        const std::string_view sTimeStamp = Mid(line, 5 + 2 * static_cast<std::size_t>(n), 4);
        m_list.SetItemText(row, 10, sTimeStamp);
    }

    ++m_counts.tableShown;
    ++m_rows[row].count;
    char count[12];
    const auto written = std::to_chars(count, count + sizeof count, m_rows[row].count);
    m_list.SetItemText(row, 11, std::string_view(count, static_cast<std::size_t>(written.ptr - count)));
}
