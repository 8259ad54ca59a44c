// Playing a candump log or an ASC file to the bus through the channel's
// Transmitter, at the log's pace scaled by a speed factor. Qt for its timer
// only; the window is apart (playerwindow.h).
#pragma once

#include "record/logformat.h"
#include "stream/transmitter.h"

#include "frame/canframe.h"

#include <QObject>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace offline {
class LogLoader;
}

namespace txlist {

class LogPlayer : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    // Which of the log's frames are played. A frame the log marks with no
    // direction counts as received.
    enum class Directions { Both, Received, Transmitted };
    enum class State { Idle, Playing, Paused };

    explicit LogPlayer(stream::Transmitter& channel);
    ~LogPlayer() override;

    // Starts reading the file leniently, in blocks on a worker thread (the
    // offline reader's), while the UI goes on; onLoaded is called once it has
    // been read. False with `error` set when it cannot be opened. Stops any
    // playing first; nothing plays while it is read.
    bool Load(const std::string& path, std::string& error);
    bool Loading() const { return m_loader != nullptr; }
    // Why reading stopped early, once it has ended (empty when it was read to its end).
    const std::string& LoadError() const { return m_loadError; }
    // The same from a text already read (tests), in `format`.
    void LoadText(std::string_view text, record::LogFormat format);
    const std::string& FileName() const { return m_fileName; }

    void SetDirections(Directions d);
    void SetSpeed(double factor) { m_speed = factor > 0 ? factor : 1; }
    void SetLoop(bool loop) { m_loop = loop; }
    double Speed() const { return m_speed; }
    bool Loop() const { return m_loop; }
    Directions GetDirections() const { return m_directions; }

    // Starts from the first frame; false, having told why, when the channel
    // cannot send or nothing is there to play.
    bool Play();
    void Pause();
    void Resume();
    void Stop(); // by the user: no message
    State GetState() const { return m_state; }

    // Frames of the log the adapter can carry, and of those the ones the
    // direction chosen plays.
    std::size_t Frames() const { return m_all.size(); }
    std::size_t ToPlay() const { return m_play.size(); }
    // Lines of the log that are no classic CAN frame (CAN FD, error frames,
    // lines not understood): skipped.
    std::size_t Skipped() const { return m_skipped; }
    // The first of them (1-based, 0 when none) and why it was skipped.
    std::size_t FirstSkippedLine() const { return m_firstSkippedLine; }
    const std::string& FirstSkipReason() const { return m_firstSkipReason; }
    // Frames left out for their direction.
    std::size_t LeftOut() const { return m_all.size() - m_play.size(); }
    // Position in the current pass (0..ToPlay()), passes begun, and the answers.
    std::size_t Position() const { return m_next; }
    uint64_t Passes() const { return m_passes; }
    // Idle after the last frame of the last pass went out (not stopped before).
    bool PlayedToTheEnd() const
    {
        return m_state == State::Idle && m_passes > 0 && !m_play.empty() && m_next >= m_play.size();
    }
    uint64_t Written() const { return m_written; }
    uint64_t Acknowledged() const { return m_acknowledged; }
    uint64_t Refused() const { return m_refused; }
    const std::string& LastMessage() const { return m_lastMessage; }

    std::function<void()> onChanged;
    std::function<void()> onLoaded;
    // Each frame written: its index in ToPlay's order, when it was due and when written.
    std::function<void(std::size_t index, Clock::time_point due, Clock::time_point written)> onSent;

private:
    void Tick();
    void Arm();
    void OnAnswer(stream::TransmitAnswer answer);
    void StopWith(const std::string& text);
    Clock::time_point DueOf(std::size_t index) const;
    void Changed();
    void TakeRead();

    stream::Transmitter& m_channel;
    int m_writer = 0;
    std::string m_fileName;
    // A log's frame as it is kept for playing: 24 bytes, as a log of tens of
    // millions of frames is held whole (a pass is played again and again).
    struct Kept {
        int64_t micros; // the log's time
        uint32_t id;
        uint8_t flags; // kExtended, kRemote, kSent
        uint8_t length;
        std::array<uint8_t, frame::kMaxLength> data;
    };
    static constexpr uint8_t kExtended = 1, kRemote = 2, kSent = 4;
    void Keep(const frame::CanFrame& f);
    frame::CanFrame FrameOf(const Kept& k) const;
    // No copying as it grows (a deque), and the frames played by their index.
    std::deque<Kept> m_all;
    std::vector<uint32_t> m_play;
    std::size_t m_skipped = 0;
    std::size_t m_firstSkippedLine = 0;
    std::string m_firstSkipReason;
    std::unique_ptr<offline::LogLoader> m_loader; // while the file is read
    QTimer* m_reading;
    std::string m_loadError;
    Directions m_directions = Directions::Both;
    double m_speed = 1;
    bool m_loop = false;
    State m_state = State::Idle;
    Clock::time_point m_base{}; // when the first frame of this pass is due
    Clock::time_point m_pausedAt{};
    std::size_t m_next = 0;
    uint64_t m_passes = 0;
    uint64_t m_written = 0, m_acknowledged = 0, m_refused = 0;
    std::deque<Clock::time_point> m_outstanding;
    int m_refusedInRow = 0;
    std::string m_lastMessage;
    QTimer* m_timer;
};

} // namespace txlist
