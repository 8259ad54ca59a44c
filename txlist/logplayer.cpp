#include "txlist/logplayer.h"

#include "offline/logloader.h"
#include "txlist/transmitlist.h"
#include "txlist/txrow.h"

#include <QTimer>
#include <algorithm>

namespace txlist {

namespace {

constexpr std::size_t kMaxOutstanding = 64;
constexpr std::chrono::microseconds kHoldRetry{500};

} // namespace

LogPlayer::LogPlayer(stream::Transmitter& channel)
    : m_channel(channel), m_reading(new QTimer(this)), m_timer(new QTimer(this))
{
    m_reading->setInterval(10); // batches taken as the worker reads them
    connect(m_reading, &QTimer::timeout, this, [this] { TakeRead(); });
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_writer = m_channel.AddTransmitWriter([this](stream::TransmitAnswer a) { OnAnswer(a); });
}

LogPlayer::~LogPlayer()
{
    // The registered callback captures this, so it has to be removed before the player is gone.
    m_channel.RemoveTransmitWriter(m_writer);
}

bool LogPlayer::Load(const std::string& path, std::string& error)
{
    Stop();
    auto loader = std::make_unique<offline::LogLoader>();
    // Every frame is kept for playing (about 30 bytes each): a log as large as
    // the whole-file readers take.
    if (!loader->Start(path, error, record::kMaxWholeLogBytes))
        return false;
    m_loader = std::move(loader); // a reading in progress is cancelled with its loader
    m_all.clear();
    m_play.clear();
    m_next = 0;
    m_skipped = m_firstSkippedLine = 0;
    m_firstSkipReason.clear();
    m_loadError.clear();
    const std::size_t slash = path.find_last_of('/');
    m_fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    m_reading->start();
    Changed();
    return true;
}

void LogPlayer::TakeRead()
{
    std::vector<std::vector<frame::CanFrame>> batches;
    const bool reading = m_loader->Take(batches);
    for (const auto& batch : batches)
        for (const frame::CanFrame& f : batch)
            Keep(f);
    if (reading)
        return;
    m_reading->stop();
    const record::LogFrames& summary = m_loader->Summary();
    m_skipped = summary.skipped;
    m_firstSkippedLine = summary.firstSkippedLine;
    m_firstSkipReason = summary.firstSkipReason;
    m_loadError = m_loader->Error();
    m_loader.reset();
    SetDirections(m_directions);
    if (onLoaded)
        onLoaded();
}

void LogPlayer::Keep(const frame::CanFrame& f)
{
    const int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(f.hostTime.time_since_epoch()).count();
    m_all.push_back({micros, f.id,
                     static_cast<uint8_t>((f.extended ? kExtended : 0) | (f.remote ? kRemote : 0) |
                                          (f.direction == frame::Direction::Tx ? kSent : 0)),
                     f.length, f.data});
}

frame::CanFrame LogPlayer::FrameOf(const Kept& k) const
{
    frame::CanFrame f;
    f.id = k.id;
    f.extended = k.flags & kExtended;
    f.remote = k.flags & kRemote;
    f.length = k.length;
    f.data = k.data;
    return f;
}

void LogPlayer::LoadText(std::string_view text, record::LogFormat format)
{
    Stop();
    m_loader.reset();
    m_reading->stop();
    const record::LogFrames log = format == record::LogFormat::Asc ? record::ReadAsc(text) : record::ReadCandump(text);
    m_all.clear();
    for (const record::LoggedFrame& f : log.frames)
        Keep(offline::ViewFrame(f, 0));
    m_skipped = log.skipped;
    m_firstSkippedLine = log.firstSkippedLine;
    m_firstSkipReason = log.firstSkipReason;
    m_fileName.clear();
    SetDirections(m_directions);
}

void LogPlayer::SetDirections(Directions d)
{
    Stop();
    m_directions = d;
    m_play.clear();
    m_play.reserve(m_all.size());
    for (std::size_t i = 0; i < m_all.size(); ++i) {
        const bool sent = m_all[i].flags & kSent;
        if (d == Directions::Both || (d == Directions::Transmitted) == sent)
            m_play.push_back(static_cast<uint32_t>(i));
    }
    m_next = 0;
    Changed();
}

LogPlayer::Clock::time_point LogPlayer::DueOf(std::size_t index) const
{
    const int64_t offset = m_all[m_play[index]].micros - m_all[m_play.front()].micros;
    return m_base +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(offset / m_speed));
}

bool LogPlayer::Play()
{
    Stop();
    if (const std::string blocked = m_channel.TransmitBlocked(); !blocked.empty()) {
        m_lastMessage = "The log cannot be played: " + blocked + ".";
        ShowMessage(m_lastMessage);
        Changed();
        return false;
    }
    if (Loading()) {
        m_lastMessage = "The log is still being read.";
        ShowMessage(m_lastMessage);
        Changed();
        return false;
    }
    if (m_play.empty()) {
        m_lastMessage = "The log has no frames to play.";
        ShowMessage(m_lastMessage);
        Changed();
        return false;
    }
    m_lastMessage.clear();
    m_written = m_acknowledged = m_refused = 0;
    m_refusedInRow = 0;
    m_next = 0;
    m_passes = 1;
    m_base = Clock::now();
    m_state = State::Playing;
    Changed();
    Tick();
    return true;
}

void LogPlayer::Pause()
{
    if (m_state != State::Playing)
        return;
    m_state = State::Paused;
    m_pausedAt = Clock::now();
    m_timer->stop();
    Changed();
}

void LogPlayer::Resume()
{
    if (m_state != State::Paused)
        return;
    m_base += Clock::now() - m_pausedAt; // the pace goes on from where it paused
    m_state = State::Playing;
    Changed();
    Tick();
}

void LogPlayer::Stop()
{
    if (m_state == State::Idle)
        return;
    m_state = State::Idle;
    m_timer->stop();
    Changed();
}

void LogPlayer::StopWith(const std::string& text)
{
    const bool wasPlaying = m_state != State::Idle;
    Stop();
    if (wasPlaying) {
        m_lastMessage = text;
        ShowStop(m_channel, text);
        Changed();
    }
}

void LogPlayer::Tick()
{
    if (m_state != State::Playing)
        return;
    if (!m_outstanding.empty() && Clock::now() - m_outstanding.front() >= std::chrono::milliseconds(kAnswerTimeoutMs)) {
        m_channel.DropTransmits();
        StopWith("Playing the log has stopped: the adapter did not answer within a second.");
        return;
    }
    if (const std::string blocked = m_channel.TransmitBlocked(); !blocked.empty()) {
        StopWith("Playing the log has stopped: " + blocked + ".");
        return;
    }
    if (!m_channel.TransmitTurn() || m_outstanding.size() >= kMaxOutstanding) {
        m_timer->start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(kHoldRetry).count()));
        return;
    }
    const auto now = Clock::now();
    while (m_next < m_play.size() && DueOf(m_next) <= now && m_outstanding.size() < kMaxOutstanding) {
        const std::string record = RecordLine(FrameOf(m_all[m_play[m_next]]));
        if (!m_channel.WriteTransmit(m_writer, record)) {
            StopWith("Playing the log has stopped: " + WriteRefusal(m_channel) + ".");
            return;
        }
        const auto written = Clock::now();
        m_outstanding.push_back(written);
        ++m_written;
        if (onSent)
            onSent(m_next, DueOf(m_next), written);
        ++m_next;
    }
    if (m_next >= m_play.size()) {
        if (!m_loop) {
            m_state = State::Idle; // played to the end
            Changed();
            return;
        }
        // The next pass follows after the log's mean interval, as if it went on.
        const auto span = DueOf(m_play.size() - 1) - m_base;
        const auto gap = m_play.size() > 1
                             ? span / static_cast<int64_t>(m_play.size() - 1)
                             : std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100));
        m_base += span + gap;
        m_next = 0;
        ++m_passes;
    }
    Changed();
    Arm();
}

void LogPlayer::Arm()
{
    if (m_state != State::Playing)
        return;
    const auto now = Clock::now();
    auto next = m_next < m_play.size() ? DueOf(m_next) : now;
    if (m_outstanding.size() >= kMaxOutstanding)
        next = now + kHoldRetry;
    // Rounding up keeps the timer from being set shorter than the remaining wait. A wait beyond
    // the cap is split: the early run finds nothing due and arms again.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
    m_timer->start(static_cast<int>(std::min<int64_t>(delay.count(), 1000000)));
}

void LogPlayer::OnAnswer(stream::TransmitAnswer answer)
{
    if (m_outstanding.empty())
        return;
    m_outstanding.pop_front();
    // A lost frame frees its place in the queue but counts as neither acknowledged nor refused,
    // and leaves the run of refusals as it was.
    if (answer == stream::TransmitAnswer::Lost)
        return;
    if (answer == stream::TransmitAnswer::Sent) {
        ++m_acknowledged;
        m_refusedInRow = 0;
    } else {
        ++m_refused;
        // Only an unbroken run of refusals stops playing, since each Sent answer resets the count.
        // A paused player is stopped too.
        if (++m_refusedInRow >= kRefusalsToStop && m_state != State::Idle) {
            m_refusedInRow = 0;
            StopWith("The adapter refused four frames in a row: playing the log has stopped.");
            return;
        }
    }
    Changed();
}

void LogPlayer::Changed()
{
    if (onChanged)
        onChanged();
}

} // namespace txlist
