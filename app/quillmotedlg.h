// The main window: owns every piece of state of the system.
#pragma once

#include "frame/canframe.h"
#include "platform/afx.h"
#include "platform/controls.h"
#include "platform/cwnd.h"
#include "protocol/transmitqueue.h"
#include "record/recorder.h"
#include "serial/serialcom.h"
#include "stream/channel.h"
#include "stream/transmitter.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CQuillmoteDlg;
class CSendFrameDlg;
namespace monitor {
class BusMonitor;
}
namespace plot {
class Plot;
}
namespace trace {
class Trace;
}
namespace offline {
class OfflineLog;
}
namespace txlist {
class Transmit;
}

// Command lines written through SendCommand since the last OpenSerialPort.
extern int32_t g_cmdCount;

// Reply states.
inline constexpr int kReplyPending = 0;
inline constexpr int kReplyAcknowledged = 1;
inline constexpr int kReplyFailed = 2;

// The reply timer: id and period.
inline constexpr UINT kReplyTimerId = 1;
inline constexpr UINT kReplyTimerMs = 1000;
// The recording indicator's refresh: a few times a second, never per frame.
inline constexpr UINT kRecordTimerId = 2;
inline constexpr UINT kRecordTimerMs = 250;
// The automatic recovery of the CAN channel runs from this timer, never from
// inside the reply handler or a wait for an answer.
inline constexpr UINT kRecoveryTimerId = 3;
// Recoveries are spaced: the next starts at least this long after the last,
// doubled for each in a row that did not end the refusals.
inline constexpr int kRecoverySpacingMs = 3000;
// A run of refusals this long after the last recovery starts a new series.
inline constexpr int kRecoveryQuietMs = 30000;
// After this many recoveries in a row that did not end the refusals, the
// program stops trying and says so once.
inline constexpr int kMaxRecoveriesInRow = 3;
// How many pump steps a wait for an answer takes at most.
inline constexpr int kMaxWaitSteps = 5000;
// Wakes the command channel while it waits for the transmit list's records to be answered.
inline constexpr UINT kTransmitDrainTimerId = 4;
inline constexpr UINT kTransmitDrainTimerMs = 20;

// One entry of the message table; free entries are {0, -1}.
struct CanRow {
    int32_t count = 0;
    int32_t id = -1;
};
inline constexpr int kRowCount = 5;

class CQuillmoteDlg : public CDialog, public stream::Channel, public stream::Transmitter {
public:
    explicit CQuillmoteDlg(CWnd* parent = nullptr);
    ~CQuillmoteDlg() override;

    // Added operations, in this order.
    virtual int OpenSerialPort();
    virtual void UpdateTitle();
    virtual void WaitForReply();
    virtual void DrawStatusLamp();
    virtual int HexToInt(std::string_view text);
    virtual int FindRow(int id);
    virtual int AddRow(int id);
    virtual int ReadSendField(int id, int width, CString& text);

    // Window messages.
    BOOL OnInitDialog() override;
    void DoDataExchange() override;
    void OnPaint() override;
    void OnSysCommand(UINT id, LPARAM param) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;
    void OnTimer(UINT id) override;
    void OnOK() override;     // the Enter key: nothing
    void OnCancel() override; // Close, Esc, the close box

    // Commands.
    void OnRxData();
    void OnSend();
    void OnClearAll();
    void OpenCanPort();
    void CloseCanPort();
    int SendSpeedCommand();
    void SendCommand(CString text);
    void OnComPortNumber();
    void OnComPortParameters();
    void OnComPortOpen();
    void OnSelectCanSpeed();
    void OnFilterValues();
    void OnHelp();
    void OnSerialLost();
    void OnCanRecovery();
    void OnAdapterTimeStamps();
    void OnListenOnly();
    // After a setting of the opening changed (the CAN speed, the two options):
    // an open channel goes on as it was opened, so say so and offer to reopen it.
    void OfferReopening(const char* option);
    void OnSendFrame();

    // Sends one transmit record (without its CR) through the command channel,
    // as the send box does. Returns an empty text when it was handed over, else
    // why it was not (listen-only, or the port could not be opened); only the
    // listen-only refusal is shown here, in a box when `showRefusal` is set.
    CString SendTransmitRecord(const CString& record, bool showRefusal);
    // Why no frame may be sent now; empty when one may.
    CString TransmitRefusal() const;
    // The Send Frame dialog while it is open (tests drive it), else nullptr.
    CSendFrameDlg* SendFrameDialog() const;

    // Every frame the reply handler decodes, of all four kinds, in order,
    // before the identifier filter and the five-row limit; lines that are not
    // frames are not passed on. Listeners run on the UI thread, inside the
    // handler, with the host time of the chunk that completed the line: they
    // must not run an event loop.
    using FrameListener = stream::FrameStream::Listener;
    // Returns a handle for RemoveFrameListener; listeners may be added and
    // removed from inside a listener (an added one hears the next frame).
    int AddFrameListener(FrameListener listener) { return m_frames.Add(std::move(listener)); }
    void RemoveFrameListener(int handle) { m_frames.Remove(handle); }
    // The views' side of the main window: the frames, counters and bit rate.
    stream::FrameStream& Frames() override { return m_frames; }

    // Recording received frames to a log file (File menu). StartRecording
    // shows a message and returns false when the file cannot be written.
    void OnRecordToFile();
    void OnStopRecording();
    bool StartRecording(const std::string& path, record::LogFormat format);
    bool IsRecording() const { return m_recorder != nullptr; }
    // The indicator beside the send row: "Recording", the file's name and
    // "<N> frames" on three lines while recording, "Recorded" and the last
    // count after; hidden before the first recording.
    CWnd* RecordingIndicator() const { return m_recordIndicator; }
    // Tests: the recorder while it runs.
    const record::Recorder* Recorder() const { return m_recorder.get(); }
    // The counters since the user last opened the channel (see RxCounts).
    RxCounts Counts() const override;
    // The deepest nesting of waits for an answer so far (tests bound it).
    int MaxWaitNesting() const { return m_maxWaitNesting; }
    // The adapter was switched to time stamps ("Z1" accepted): a record that
    // reads two ways is taken as stamped (see frame::ParseFrame).
    bool StampsAsked() const { return m_stampsSwitchedOn; }
    // The CAN bit rate in force, in bits per second (0 when unknown): the open
    // channel's, as it was opened; while it is closed, the one the next opening asks for.
    int BitRate() const override;
    bool ListenOnly() const override { return m_channelWanted && m_openedWith.listenOnly; }
    // The bus monitor window (View > Bus Monitor); created on first use.
    monitor::BusMonitor& Monitor();
    void OnBusMonitor();
    // The trace (View > Trace): collects from the start, its window made on first use.
    trace::Trace& Trace();
    void OnTrace();
    // The plot (View > Plot): listens only while a signal is chosen or its window shown.
    plot::Plot& Plot();
    void OnPlot();
    // CAN databases (File > Open Database..., Close Database), kept in the
    // settings and read again at start. OpenDatabase shows a message naming
    // the file, line and column, and loads nothing of it, when it cannot be read;
    // with `errors`, it adds the text there instead, for one message of many files.
    stream::DatabaseSet* Databases() override { return &m_databases; }
    void OnOpenDatabase();
    void OnCloseDatabase();
    // File > Export Signals to CSV...: a log's frames decoded by the databases loaded.
    void OnExportSignals();
    bool OpenDatabase(const std::string& path, std::vector<std::string>* errors = nullptr);
    void LoadDatabases();
    // A log opened offline in the views (File > Open Log..., File > Back to Live).
    offline::OfflineLog& Offline();
    void OnOpenLog();
    void OnBackToLive();
    // The transmit list (Option menu) and playing a log to the bus (File menu).
    txlist::Transmit& Transmit();
    void OnTransmitList();
    void OnPlayLog();

    // The writers' side of the channel (the transmit list, the log player):
    // their records go out between the command channel's own lines, and each
    // answer is handed to the writer of the oldest record unanswered.
    int AddTransmitWriter(AnswerListener listener) override;
    void RemoveTransmitWriter(int writer) override;
    std::string TransmitBlocked() const override;
    bool TransmitTurn() const override;
    bool WriteTransmit(int writer, std::string_view record) override;
    std::size_t TransmitsOutstanding() const override { return m_txOutstanding.size(); }
    void DropTransmits() override;
    bool DeviceGone() const override { return m_serial.Gone(); }
    uint32_t SerialBitRate() const override;

    // Column set-up and row-table reset, at initialisation.
    void SetupColumns();

    HICON m_hIcon = nullptr;
    int32_t m_filterLow = 0;
    int32_t m_filterHigh = 0;
    UINT m_replyTimer = 0;
    int32_t m_replyState = kReplyFailed;
    int32_t m_canOpen = 0;
    std::unique_ptr<CBrush> m_redBrush;
    std::unique_ptr<CBrush> m_greenBrush;
    int32_t m_portNum = 0;
    CSerialCom m_serial;
    int32_t m_canSpeed = 4;
    int32_t m_errorCount = 0;
    CanRow m_rows[kRowCount];
    CStatic m_statusText;
    CListCtrl m_list;
    CButton m_sortCheck;
    // Options of the opening, kept in the settings: "Z1" before the open
    // command, and "L" in place of "O".
    int32_t m_adapterTimeStamps = 0;
    int32_t m_listenOnly = 0;

    // Every change of the reply state goes through here, so that the lamp on
    // screen always shows the state (it is redrawn when its colour changes).
    void SetReplyState(int32_t state);

private:
    void UpdateRecordingIndicator();
    void CheckRecording();
    std::unique_ptr<record::Recorder> m_recorder;
    int m_recordListener = 0;
    std::string m_recordName; // the file's name, without its folder
    CWnd* m_recordIndicator = nullptr;

    void DecodeFrame(std::string_view line);
    // Counts a record line by kind and whether it is a frame, and hands a frame
    // to the listeners.
    void TakeRecord(std::string_view line);
    void ResetCounts();
    RxCounts m_counts;
    uint64_t m_overflowsAtOpen = 0;
    stream::FrameStream m_frames;
    // The transmit record written last and not answered yet: its answer puts
    // it on the stream as sent, or as refused.
    std::optional<frame::CanFrame> m_pendingTx;
    void NoteWritten(std::string_view line);
    void TakeTransmitAnswer(bool refused);
    // A frame we sent, answered: counted as sent or refused and published with
    // the time of the chunk that held its answer.
    void PublishTransmitted(frame::CanFrame f, bool refused);
    void CloseCanChannel(bool awaitAnswer);
    // The opening; a recovery's keeps the counters. True when the adapter
    // accepted the open command.
    bool OpenChannel(bool recovery);
    // Writes the bit-rate line; true when the adapter refused it (BELL).
    bool BitRateRefused();
    // Called when the run of refusals is long enough: schedules a recovery,
    // or gives up, as the recent recoveries tell.
    void RecoveryDue();
    void OnRecoveryTimer();
    // True while the channel is meant to be open: the adapter accepted the open
    // command, and neither the user, a refused opening nor the device's going
    // away has closed it since. Only such a channel is recovered.
    bool m_channelWanted = false;
    bool m_recoveryScheduled = false; // the recovery timer runs
    bool m_recovering = false;        // a recovery runs (its waits included)
    bool m_recoveryGivenUp = false;   // until the next opening by the user
    int m_recoveryRun = 0;            // recoveries since the refusals last stopped
    std::chrono::steady_clock::time_point m_lastRecoveryEnd{};
    int m_channelBusy = 0;       // openings and closings in progress
    unsigned m_openings = 0;     // openings started
    uint64_t m_refusalsSeen = 0; // BELL lines ever: tells a refusal from a time-out
    int m_maxWaitNesting = 0;
    // SendCommand's work; true when the line was written.
    bool WriteCommand(CString text);
    bool m_lastCommandWritten = false; // the last SendCommand wrote its line
    // What an opening asks of the adapter. The channel remembers what it was
    // opened with, so that pressing "Open CAN Port" with other settings closes
    // it first: strict adapters take these only while the channel is closed.
    struct ChannelSettings {
        int32_t speed = 0;
        bool timeStamps = false;
        bool listenOnly = false;
        bool operator==(const ChannelSettings&) const = default;
    };
    ChannelSettings CurrentChannelSettings() const;
    ChannelSettings m_openedWith; // while m_channelWanted
    // Time stamps were switched on by an accepted "Z1": the adapter keeps them,
    // so an opening without them must switch them off again.
    bool m_stampsSwitchedOn = false;
    // Writes an option line of the opening and waits for its answer; true when
    // the adapter refused it (BELL), which has then been told in a box.
    bool SendOpeningOption(const char* line, const char* option, const char* consequence);
    // Owned here, a child of this window's widget; deleted in send/.
    struct SendFrameDlgDeleter {
        void operator()(CSendFrameDlg* dlg) const;
    };
    std::unique_ptr<CSendFrameDlg, SendFrameDlgDeleter> m_sendFrameDlg;
    // Waits for the answer to the pending line, or for its reply timer to run out.
    void AwaitAnswer();
    // Starts the reply timer, marks the line pending and writes it: every line
    // that waits for the adapter's answer goes out this way.
    void WriteAwaitingAnswer(const CString& line);
    // Raised when the device goes away or the window is closed: an operation
    // that began before compares it after each wait and stops when it changed.
    unsigned m_cutOffs = 0;
    int m_waiting = 0; // waits for an answer in progress (nested ones included)
    // The lamp's colour as last painted in full; unknown before the first paint
    // and after a paint that covered only part of it.
    static constexpr COLORREF kLampUnknown = 0xFFFFFFFF;
    COLORREF m_lampShown = kLampUnknown;
    // How a time-out of the pending line is taken: a failure with its message;
    // quietly as an answer (an empty line of the opening); or a failure without
    // one, as an earlier line of the same opening or closing has had it: one
    // silent adapter is one message, not one per line.
    enum class QuietTimeOut { No, EmptyLine, Told };
    QuietTimeOut m_quietTimeOut = QuietTimeOut::No;
    bool m_emptyLineUnanswered = false; // and it went unanswered
    stream::DatabaseSet m_databases;    // before the views, which look messages up in it until they go
    // The writers' records written and not answered yet, oldest first. While
    // one is, the command channel holds its next line (AwaitTransmits); while
    // a line of its own is unanswered, the writers hold theirs (TransmitTurn).
    TransmitQueue m_txOutstanding;
    std::vector<std::pair<int, AnswerListener>> m_txWriters;
    int m_nextTxWriter = 1;
    int m_commandWants = 0; // the command channel waits for the writers' answers
    void AwaitTransmits();
    void TakeWriterAnswer(bool refused);
    void TellWriter(int writer, stream::TransmitAnswer answer);
    std::unique_ptr<txlist::Transmit> m_transmit;
    // Last, so that it goes first: it still removes its frame listener then.
    std::unique_ptr<monitor::BusMonitor> m_monitor;
    std::unique_ptr<trace::Trace> m_trace;
    std::unique_ptr<plot::Plot> m_plot;
    std::unique_ptr<offline::OfflineLog> m_offline;
};
