// The transmit list at work: its rows, their counters, and the sending of
// the rows that fall due through the channel's Transmitter. Qt for its timer
// only; the window is apart (txwindow.h).
#pragma once

#include "stream/transmitter.h"
#include "txlist/scheduler.h"
#include "txlist/txrow.h"

#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace txlist {

// How the stops the user did not ask for are told; by default a message box
// beside the list's window. Tests record them instead. nullptr restores it.
using MessageHandler = std::function<void(const std::string& text)>;
void SetMessageHandler(MessageHandler handler);
void ShowMessage(const std::string& text);
// A stop's message, unless the channel's device has gone: the channel tells
// of that once itself, and one unplug is one message.
void ShowStop(const stream::Transmitter& channel, const std::string& text);
// Why a record was not written, as the end of a sentence: what blocks the
// channel now (a device found gone by the write, say), or the port's refusal.
std::string WriteRefusal(const stream::Transmitter& channel);

// Unanswered records of the list or the player older than this are given up.
inline constexpr int kAnswerTimeoutMs = 1000;
// This many refusals in a row stop the list.
inline constexpr int kRefusalsToStop = 4;

class TransmitList : public QObject {
public:
    struct RowStats {
        uint64_t sent = 0;
        uint64_t acknowledged = 0;
        uint64_t refused = 0;
        uint64_t missed = 0;    // slots passed without a send (held up for more than Scheduler::kMaxCatchUp periods)
        double lastLateMs = -1; // how late the last send was; -1 before the first
    };

    explicit TransmitList(stream::Transmitter& channel);
    ~TransmitList() override;

    const std::vector<TxRow>& Rows() const { return m_rows; }
    const RowStats& Stats(int row) const { return m_stats[static_cast<std::size_t>(row)]; }
    // Changing the rows stops nothing: it is refused while the list runs.
    bool SetRows(std::vector<TxRow> rows);
    bool SetRow(int index, const TxRow& row);
    // A row's data bytes, also while the list runs (its next frames carry
    // them); false when anything else of the frame would change.
    bool SetData(int index, const frame::CanFrame& f);

    // Starts every enabled row with a period. Returns false, having told the
    // user why, when the channel cannot send or the serial line cannot carry
    // the load. The counters start from 0.
    bool Start();
    // Stopped by the user: no message.
    void Stop();
    bool Running() const { return m_running; }
    // Sends the rows once each, now or as soon as the command channel has its
    // answer; false, having told why, when the channel cannot send.
    bool SendOnce(const std::vector<int>& rows);

    // Heard after every send and answer (the window repaints on its own timer
    // and need not listen) and whenever the list starts or stops.
    std::function<void()> onChanged;
    // Each send of a running row with how late it was (the benchmark).
    std::function<void(int row, Scheduler::TimePoint due, Scheduler::TimePoint sent)> onSent;
    // The last message told (empty after a start); the window shows it.
    const std::string& LastMessage() const { return m_lastMessage; }

    // Kept in the settings store between runs.
    void LoadSettings();
    void SaveSettings() const;

private:
    void Tick();
    void Arm();
    void ArmIn(std::chrono::microseconds delay);
    void OnAnswer(stream::TransmitAnswer answer);
    void StopWith(const std::string& text);
    bool Write(int row);
    // The record of the row's next frame, made right after its last send so
    // that generators cost the send path nothing.
    void Prepare(std::size_t row);
    void PrepareAll(bool restart);
    void PrepareWritten();
    void Changed();
    int IndexOfKey(uint64_t key) const;

    stream::Transmitter& m_channel;
    int m_writer = 0;
    std::vector<TxRow> m_rows;
    std::vector<RowStats> m_stats;
    std::vector<std::string> m_next; // per row, the record its next send writes
    std::vector<uint64_t> m_sendNo;  // per row, the generators' send number
    std::vector<uint64_t> m_seed;    // per row, its random generators' state
    std::vector<char> m_stale;       // per row, its next record still to be made
    std::vector<std::size_t> m_toPrepare;
    std::vector<uint64_t> m_keys; // answers find their row by key: rows may change after a stop
    uint64_t m_nextKey = 1;
    Scheduler m_scheduler;
    std::vector<int> m_scheduled; // scheduler row -> list row
    std::vector<int> m_once;      // rows to send once by hand, waiting for their turn
    struct Written {
        uint64_t key;
        Scheduler::TimePoint at;
    };
    std::deque<Written> m_outstanding;
    int m_refusedInRow = 0;
    bool m_running = false;
    std::string m_lastMessage;
    QTimer* m_timer;
};

} // namespace txlist
