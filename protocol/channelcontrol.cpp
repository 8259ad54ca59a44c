// Opening and closing the adapter's CAN channel, and the serial port on the user's behalf.
#include "app/quillmotedlg.h"
#include "platform/msgbox.h"
#include "platform/portmap.h"

#include <algorithm>

namespace {

// The bit-rate line for a speed code; empty for a code that has none.
CString BitRateLine(int32_t speed)
{
    if (speed >= 0 && speed <= 8)
        return Format("S%d\r", speed);
    if (speed == 83)
        return "s051C\r";
    return {};
}

// Holds a counter up for a scope: openings, closings and recoveries in progress.
class Busy {
public:
    explicit Busy(int& count) : m_count(count) { ++m_count; }
    ~Busy() { --m_count; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    int& m_count;
};

} // namespace

void CQuillmoteDlg::OpenCanPort()
{
    // The user (or a command that needs the channel) asks for it: counting and
    // recovering start afresh.
    m_recoveryRun = 0;
    m_recoveryGivenUp = false;
    if (!m_serial.IsOpen() && m_portNum == 0 && platform::PortDevicePath(0).empty()) {
        // A first start: no port was ever chosen. Ask for one, rather than show
        // two boxes about port 0 that do not say what to do.
        OnComPortNumber();
        if (!m_serial.IsOpen())
            return;
    }
    OpenChannel(false);
}

bool CQuillmoteDlg::OpenChannel(bool recovery)
{
    if (!m_serial.IsOpen() && OpenSerialPort() == 0)
        return false;
    // Each wait below can see the device go or the window close: then the
    // opening stops there instead of talking to a port or a window that is gone.
    const unsigned cutOffs = m_cutOffs;
    const Busy busy(m_channelBusy);
    if (m_channelBusy == 1)
        m_quietTimeOut = QuietTimeOut::No; // this opening has told of no time-out yet
    ++m_openings;
    // This opening answers whatever a scheduled recovery would have done.
    m_recoveryScheduled = false;
    KillTimer(kRecoveryTimerId);

    // A strict adapter refuses a new bit rate or mode on an open channel, and
    // the old ones would stay in force with only a red lamp to tell: close the
    // channel first, awaiting the answer so it is not taken for the next line's.
    const ChannelSettings settings = CurrentChannelSettings();
    const bool reopening = m_canOpen && m_channelWanted;
    if (reopening && !(m_openedWith == settings)) {
        CloseCanChannel(true);
        if (m_cutOffs != cutOffs)
            return false;
    }
    m_channelWanted = false; // until the adapter accepts the open command

    if (BitRateRefused()) {
        // Adapters that start with the channel open take a bit rate only while
        // it is closed: close it, awaiting the answer, and ask once more.
        if (m_cutOffs != cutOffs)
            return false;
        WriteAwaitingAnswer("C\r");
        AwaitAnswer();
        if (m_cutOffs != cutOffs)
            return false;
        if (BitRateRefused()) {
            if (m_cutOffs != cutOffs)
                return false;
            m_canOpen = 0;
            m_errorCount = 0;
            UpdateTitle();
            CString line = BitRateLine(m_canSpeed);
            if (!line.empty())
                line.pop_back(); // the CR
            AfxMessageBox(
                Format("The adapter refused the bit rate (\"%s\"): the CAN channel is not open.", line.c_str()),
                MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    if (m_cutOffs != cutOffs)
        return false;

    if (settings.timeStamps || m_stampsSwitchedOn) {
        const bool on = settings.timeStamps;
        const bool refused = SendOpeningOption(on ? "Z1\r" : "Z0\r", "Adapter Time Stamps",
                                               on ? "the CAN channel opens without time stamps."
                                                  : "received frames may still carry its time stamps.");
        if (m_cutOffs != cutOffs)
            return false;
        if (!refused && m_replyState == kReplyAcknowledged)
            m_stampsSwitchedOn = on;
    }

    m_errorCount = 0;
    // The counters tell of what the user opened; a recovery goes on counting.
    // The views keep their story either way: the trace marks the opening.
    if (!recovery)
        ResetCounts();
    m_canOpen = 1; // before the empty lines, which go through SendCommand
    const char* const openLine = settings.listenOnly ? "L\r" : "O\r";
    const uint64_t refusalsBefore = m_refusalsSeen;
    WriteAwaitingAnswer(openLine);
    AwaitAnswer(); // the answer decides whether the channel is open
    if (m_cutOffs != cutOffs)
        return false;
    if (m_replyState != kReplyAcknowledged) {
        m_canOpen = 0;
        m_errorCount = 0;
        UpdateTitle();
        // An unanswered open command has had its message from the reply timer.
        if (m_refusalsSeen > refusalsBefore)
            AfxMessageBox(settings.listenOnly
                              ? "The adapter refused \"L\" (Listen Only): the CAN channel is not open."
                              : "The adapter refused \"O\" (open the CAN channel): the CAN channel is not open.",
                          MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    m_channelWanted = true;
    m_openedWith = settings;
    using Kind = stream::ChannelEvent::Kind;
    const Kind kind = recovery ? Kind::Recovered : reopening ? Kind::Reopened : Kind::Opened;
    Events().Publish({kind, BitRate(), settings.listenOnly, settings.timeStamps});

    // Many adapters do not answer an empty line at all: an unanswered one ends
    // the empty lines quietly, with the channel taken as open.
    bool unanswered = false;
    for (int count = 0; count < 3 && m_replyState == kReplyAcknowledged && !unanswered; ++count) {
        SendCommand("\r");
        const QuietTimeOut before = m_quietTimeOut;
        if (m_replyState == kReplyPending)
            m_quietTimeOut = QuietTimeOut::EmptyLine;
        m_emptyLineUnanswered = false;
        AwaitAnswer();
        if (m_quietTimeOut == QuietTimeOut::EmptyLine)
            m_quietTimeOut = before;
        if (m_cutOffs != cutOffs)
            return true;
        unanswered = m_emptyLineUnanswered;
    }
    UpdateTitle();
    return true;
}

CQuillmoteDlg::ChannelSettings CQuillmoteDlg::CurrentChannelSettings() const
{
    return {m_canSpeed, m_adapterTimeStamps != 0, m_listenOnly != 0};
}

bool CQuillmoteDlg::SendOpeningOption(const char* line, const char* option, const char* consequence)
{
    const uint64_t refusalsBefore = m_refusalsSeen;
    WriteAwaitingAnswer(line);
    AwaitAnswer();
    // Only a BELL counts; a time-out has told of itself already.
    if (m_refusalsSeen <= refusalsBefore)
        return false;
    CString command(line);
    command.pop_back(); // the CR
    AfxMessageBox(Format("The adapter refused \"%s\" (%s): %s", command.c_str(), option, consequence),
                  MB_OK | MB_ICONEXCLAMATION);
    return true;
}

bool CQuillmoteDlg::BitRateRefused()
{
    // An answer still pending would be taken for the bit-rate line's.
    AwaitAnswer();
    const uint64_t refusalsBefore = m_refusalsSeen;
    SendSpeedCommand();
    return m_refusalsSeen > refusalsBefore;
}

int CQuillmoteDlg::SendSpeedCommand()
{
    const CString sCmd = BitRateLine(m_canSpeed);
    WriteAwaitingAnswer(sCmd);
    AwaitAnswer();
    return 1;
}

void CQuillmoteDlg::CloseCanPort()
{
    // The user's close sticks: refusals that come after it reopen nothing.
    m_channelWanted = false;
    CloseCanChannel(false);
    Events().Publish({stream::ChannelEvent::Kind::Closed});
}

void CQuillmoteDlg::CloseCanChannel(bool awaitAnswer)
{
    const Busy busy(m_channelBusy);
    if (m_channelBusy == 1)
        m_quietTimeOut = QuietTimeOut::No;
    m_recoveryScheduled = false;
    KillTimer(kRecoveryTimerId);
    SendCommand("C");
    if (awaitAnswer)
        AwaitAnswer();
    m_canOpen = 0;
    m_channelWanted = false;
    SetReplyState(kReplyFailed);
    m_errorCount = 0;
    DrawStatusLamp();
    UpdateTitle();
}

int CQuillmoteDlg::OpenSerialPort()
{
    g_cmdCount = 0;
    DropTransmits(); // a port opened anew answers nothing written to the last one
    if (m_serial.OpenPort(m_portNum)) {
        m_canOpen = 0;
        m_channelWanted = false;
        UpdateTitle();
        return 1;
    }
    const CString sMess = Format("Could not open serial port %d", m_portNum);
    AfxMessageBox(sMess, MB_OK);
    return 0;
}

void CQuillmoteDlg::RecoveryDue()
{
    // Only a channel that is meant to be open is recovered, one recovery at a
    // time, and never while an opening, a closing or a wait is in progress.
    if (!m_channelWanted || m_recoveryScheduled || m_recovering || m_recoveryGivenUp || m_channelBusy > 0)
        return;
    using namespace std::chrono;
    const auto now = steady_clock::now();
    // Refusals long after the last recovery: that one worked.
    if (m_recoveryRun > 0 && now - m_lastRecoveryEnd >= milliseconds(kRecoveryQuietMs))
        m_recoveryRun = 0;
    m_recoveryScheduled = true;
    int delayMs = 0;
    if (m_recoveryRun >= kMaxRecoveriesInRow) {
        m_recoveryGivenUp = true; // told once, from the timer: not from inside the reply handler
    } else if (m_recoveryRun > 0) {
        const auto due = m_lastRecoveryEnd + milliseconds(kRecoverySpacingMs << (m_recoveryRun - 1));
        delayMs = static_cast<int>(std::max<int64_t>(0, duration_cast<milliseconds>(due - now).count()));
    }
    SetTimer(kRecoveryTimerId, static_cast<UINT>(delayMs));
}

void CQuillmoteDlg::OnRecoveryTimer()
{
    KillTimer(kRecoveryTimerId);
    if (!m_recoveryScheduled)
        return;
    // A wait or an opening in progress finishes first; the end of the
    // outermost wait starts the timer again.
    if (m_waiting > 0 || m_channelBusy > 0)
        return;
    m_recoveryScheduled = false;
    if (m_recoveryGivenUp) {
        AfxMessageBox("The adapter keeps refusing commands: Quillmote has stopped closing and reopening the CAN "
                      "channel. Press Open CAN Port to try again.",
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    OnCanRecovery();
}

void CQuillmoteDlg::OnCanRecovery()
{
    if (!m_channelWanted || !m_serial.IsOpen() || m_recovering)
        return;
    m_recovering = true;
    ++m_recoveryRun;
    ++m_counts.recoveries;
    const unsigned cutOffs = m_cutOffs;
    const unsigned openings = m_openings;
    bool answered = false;
    {
        // The close line is written here, not through the command channel: a
        // channel flag at 0 must not start an opening before it. Its answer is
        // awaited: left to come later, it would be taken as the answer to the
        // bit-rate line, and every answer after it as that of the line before.
        const Busy busy(m_channelBusy);
        AwaitAnswer();
        if (m_cutOffs == cutOffs && m_channelWanted) {
            const uint64_t refusalsBefore = m_refusalsSeen;
            WriteAwaitingAnswer("C\r");
            ++g_cmdCount;
            AwaitAnswer();
            answered = m_replyState == kReplyAcknowledged || m_refusalsSeen > refusalsBefore;
        }
    }
    // Reopened only if nobody closed or opened the channel meanwhile, and if
    // the adapter still answers: an opening of a silent one would only bring
    // a time-out message for each of its lines.
    if (m_cutOffs == cutOffs && m_channelWanted && m_openings == openings) {
        m_canOpen = 0;
        SetReplyState(kReplyFailed);
        m_errorCount = 0;
        if (answered) {
            UpdateTitle();
            OpenChannel(true);
        } else {
            m_channelWanted = false;
            UpdateTitle();
        }
    }
    m_lastRecoveryEnd = std::chrono::steady_clock::now();
    m_recovering = false;
}

void CQuillmoteDlg::OnSerialLost()
{
    // Only a thread of the port that is open now reports here; a stale report is ignored.
    if (!m_serial.IsOpen() || !m_serial.DeviceLost())
        return;
    const int port = m_serial.m_portNumber;
    ++m_cutOffs; // whatever waits for the adapter now stops after its wait
    m_serial.ClosePort();
    DropTransmits(); // their answers went with the device
    // A partial line of a device that has gone can never be completed: glued to
    // the first bytes of the next device it would make a false line (an answer
    // taken for a frame, or the reverse).
    g_rxLast = -1;
    // The adapter went with the device: its channel is closed too.
    m_canOpen = 0;
    m_channelWanted = false;
    SetReplyState(kReplyFailed);
    KillTimer(kReplyTimerId);
    m_replyTimer = 0;
    UpdateTitle();
    DrawStatusLamp();
    Events().Publish({stream::ChannelEvent::Kind::DeviceLost});
    AfxMessageBox(
        Format("The device of serial port %d has gone away; the port is closed. Open it again when the device is back.",
               port),
        MB_OK | MB_ICONEXCLAMATION);
}
