#include "tools/sim/simadapter.h"

#include "frame/canframe.h"

#include "platform/portmap.h"
#include "protocol/lineends.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <string_view>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kStampModulo = 0xEA60;
constexpr std::size_t kMaxRecord = frame::kMaxRecordSize;
// Longer host lines are cut here and refused when their CR comes, so garbage cannot grow memory.
constexpr std::size_t kLineCap = 1024;
// Flood output is built in batches this large: few writes and no per-frame allocation.
constexpr std::size_t kFloodBatch = 64 * 1024;
// Periodic frames are dropped (like a real adapter's overflow) while this much output waits
// unread, so an absent host cannot make the queue grow without end. A flood batch stays below it.
constexpr std::size_t kFrameBacklogCap = 128 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

constexpr std::string_view kCrAnswer{&kCR, 1};
constexpr std::string_view kBellAnswer{&kBell, 1};
constexpr std::string_view kAck = "z\r";
constexpr std::string_view kAckExtended = "Z\r";

// How this adapter writes its records beyond the common form.
struct Dialect {
    uint32_t stampWrap = kStampModulo;
    bool remoteData = false; // remote records with data digits
};

// The size of a record, CR included.
std::size_t RecordSize(bool extended, bool remote, int length, bool timestamp, Dialect dialect = {})
{
    const std::size_t data = remote && !dialect.remoteData ? 0 : 2 * static_cast<std::size_t>(std::clamp(length, 0, 8));
    return 1 + (extended ? 8 : 3) + 1 + data + (timestamp ? 4 : 0) + 1;
}

// Writes one frame record into out (room for kMaxRecord bytes); returns its
// size. Data bytes past `have` are 0; the stamp is taken modulo the dialect's wrap.
std::size_t EncodeRecord(char* out, uint32_t id, int length, const uint8_t* data, std::size_t have, bool timestamp,
                         uint16_t stamp, bool extended = false, bool remote = false, Dialect dialect = {})
{
    frame::CanFrame f;
    f.id = id & (extended ? frame::kMaxExtendedId : 0xFFF);
    f.extended = extended;
    // Remote records with data digits are data records but for their letter.
    const bool digits = remote && dialect.remoteData;
    f.remote = remote && !digits;
    f.length = static_cast<uint8_t>(std::clamp(length, 0, 8));
    std::copy_n(data, std::min<std::size_t>(have, f.length), f.data.begin());
    f.hasTimeStamp = timestamp;
    f.timeStamp = static_cast<uint16_t>(stamp % dialect.stampWrap);
    const std::size_t n = frame::EncodeFrame(f, out);
    if (digits)
        out[0] = extended ? 'R' : 'r';
    return n;
}

// Frame payload that changes every frame: a counter first, then letters that roll
// along, so a viewer sees rows update in both hex and text.
void FillData(uint8_t* data, int length, uint64_t counter, Pattern pattern = Pattern::Rolling, uint32_t id = 0)
{
    if (length <= 0)
        return;
    if (pattern == Pattern::Fixed) {
        for (int i = 0; i < length; ++i)
            data[i] = static_cast<uint8_t>((id >> (8 * (i % 4))) + static_cast<uint32_t>(i));
        return;
    }
    data[0] = static_cast<uint8_t>(counter);
    if (pattern == Pattern::Counter) {
        // The rest stays put, so a viewer sees which bytes change.
        for (int i = 1; i < length; ++i)
            data[i] = i == 1 ? static_cast<uint8_t>(counter >> 8) : static_cast<uint8_t>(id >> (8 * ((i - 2) % 4)));
        return;
    }
    for (int i = 1; i < length; ++i)
        data[i] = static_cast<uint8_t>('A' + (counter + static_cast<uint64_t>(i)) % 26);
}

// The answer to a well-formed transmit record: "z" for a standard identifier,
// "Z" for an extended one; nothing when the line is not one.
std::optional<std::string_view> TransmitAck(const std::string& line)
{
    if (line.empty())
        return std::nullopt;
    const char kind = line[0];
    const bool extended = kind == 'T' || kind == 'R';
    const bool remote = kind == 'r' || kind == 'R';
    if (kind != 't' && !extended && !remote)
        return std::nullopt;
    const std::size_t idDigits = extended ? 8 : 3;
    if (line.size() < 2 + idDigits)
        return std::nullopt;
    const std::optional<uint32_t> id = frame::HexNumber(std::string_view(line).substr(1, idDigits));
    // 29 bits: eight digits can say more. Three digits are acknowledged whatever they say (up to FFF).
    if (!id || (extended && *id > frame::kMaxExtendedId))
        return std::nullopt;
    const char dlc = line[1 + idDigits];
    if (dlc < '0' || dlc > '8')
        return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(dlc - '0');
    const std::size_t dataAt = 2 + idDigits;
    if (line.size() != dataAt + (remote ? 0 : 2 * n))
        return std::nullopt;
    if (!std::all_of(line.begin() + static_cast<std::ptrdiff_t>(dataAt), line.end(), frame::IsHexDigit))
        return std::nullopt;
    return extended ? kAckExtended : kAck;
}

enum class Action { None, Rate, Open, OpenListenOnly, Close, StampsOn, StampsOff };

struct Reply {
    bool answered = true;
    std::string_view text;
    Action action = Action::None;
    int rate = -1; // for Action::Rate: 0..8, or 83 for "s051C"
};

// What the answer depends on besides the line.
struct AdapterState {
    Mode mode = Mode::Normal;
    bool bareCr = false;
    bool strict = false;
    bool open = false;
    bool listenOnly = false;
};

Reply Answer(const std::string& line, bool overlong, const AdapterState& st)
{
    const Reply refused{true, kBellAnswer, Action::None};
    if (st.mode == Mode::Silent)
        return {false, {}, Action::None};
    if (st.mode == Mode::RefuseAll || overlong)
        return refused;
    if (line.empty())
        return {st.mode != Mode::IgnoreEmpty, kCrAnswer, Action::None};

    const bool bitRate = (line.size() == 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '8') || line == "s051C";
    const bool stamps = line == "Z1" || line == "Z0";
    const bool opens = line == "O" || line == "L";
    if ((bitRate || stamps || opens) && st.strict && st.open)
        return refused;
    if ((stamps || line == "L") && st.mode == Mode::RefuseOptions)
        return refused;

    if (bitRate)
        return {true, kCrAnswer, Action::Rate, line[0] == 's' ? 83 : line[1] - '0'};
    if (stamps)
        return {true, kCrAnswer, line == "Z1" ? Action::StampsOn : Action::StampsOff};
    if (line == "O")
        return {true, kCrAnswer, Action::Open};
    if (line == "L")
        return {true, kCrAnswer, Action::OpenListenOnly};
    if (line == "C")
        return {true, kCrAnswer, Action::Close};
    if (const std::optional<std::string_view> ack = TransmitAck(line)) {
        if (st.open && st.listenOnly)
            return refused;
        return {true, st.bareCr ? kCrAnswer : *ack, Action::None};
    }
    return refused;
}

struct FloodRequest {
    std::vector<PeriodicFrame> templates;
    uint64_t count = 0;
};

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

std::string FrameRecord(uint32_t id, int length, const std::vector<uint8_t>& data, bool timestamp, uint16_t stamp)
{
    char buf[kMaxRecord];
    const std::size_t n = EncodeRecord(buf, id, length, data.data(), data.size(), timestamp, stamp);
    return std::string(buf, n);
}

std::string FrameRecord(const PeriodicFrame& plan, const std::vector<uint8_t>& data, uint16_t stamp)
{
    char buf[kMaxRecord];
    const std::size_t n = EncodeRecord(buf, plan.id, plan.length, data.data(), data.size(), plan.timestamp, stamp,
                                       plan.extended, plan.remote);
    return std::string(buf, n);
}

std::string HostileBurst(uint32_t seed, std::size_t longLine)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> hex(0, 15);
    std::uniform_int_distribution<int> pick(0, 5);
    const auto hexDigit = [&] { return frame::HexChar(static_cast<uint32_t>(hex(random))); };
    std::string out;
    const auto goodFrame = [&] {
        out += "t1008";
        for (int k = 0; k < 16; ++k)
            out += hexDigit();
        out += '\r';
    };
    for (int part = 0; part < 24; ++part) {
        goodFrame();
        switch (pick(random)) {
        case 0: // random bytes, terminators included
            for (int k = 0; k < 64; ++k)
                out += static_cast<char>(anyByte(random));
            out += '\r'; // so that the good frame after it starts a line of its own
            break;
        case 1: out.append(8, '\0') += '\r'; break;
        case 2: out += "\a\a\a\a\a"; break; // a run of refusals nobody asked for
        case 3: out += "tX1Z8GGHHIIJJKKLLMM\r"; break;
        case 4: // a length 9 to F, with as many digits as it claims
            out += "t200";
            out += "9ABCDEF"[hex(random) % 7];
            for (int k = 0; k < 30; ++k)
                out += hexDigit();
            out += '\r';
            break;
        default: out += "r1239\r"; break; // a remote record with a length past 8
        }
        if (part == 12 && longLine > 0) { // one over-long line per burst
            out.append(longLine, 'x');
            out += '\r';
        }
    }
    goodFrame();
    return out;
}

std::vector<PeriodicFrame> ManyIds(int count, int length, int periodMs)
{
    std::vector<PeriodicFrame> frames;
    for (int k = 0; k < count; ++k) {
        PeriodicFrame f;
        f.id = static_cast<uint32_t>(0x100 + k) & frame::kMaxStandardId;
        f.length = length;
        f.periodMs = periodMs;
        f.pattern = Pattern::Counter;
        frames.push_back(f);
    }
    return frames;
}

struct SimAdapter::Impl {
    explicit Impl(Options o)
        : options(std::move(o)), mode(options.mode), delayMs(options.answerDelayMs),
          wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {}
    ~Impl() { CloseFd(wake); }

    const Options options;
    std::atomic<Mode> mode;
    std::atomic<int> delayMs;
    std::atomic<bool> channelOpen{false};
    std::atomic<bool> listenOnly{false};
    std::atomic<int> stamps{-1}; // -1 before the first "Z" command, else 0 or 1
    std::atomic<int> rate{-1};   // -1 before the first bit-rate command
    const Clock::time_point epoch = Clock::now();
    int wake;              // lives as long as the adapter, so any thread may poke it at any time
    LineLog lineLog;       // set before Start(), read on the adapter's thread only
    AnswerHook answerHook; // likewise

    // Owned by the controlling thread; the adapter thread uses the fds only while it runs.
    std::mutex lifeMutex;
    std::string path;
    int master = -1;
    int slave = -1;
    std::thread thread;
    std::optional<int> port;

    mutable std::mutex wireMutex;
    mutable std::condition_variable wireChanged;
    std::string wire;

    std::mutex commandMutex;
    std::string rawQueue;
    std::deque<FloodRequest> floodQueue;
    bool stopRequested = false;

    // Flood progress: requested and sent records, both cumulative; floodBase is
    // where the current run of floods started, so FloodSent() counts from there.
    std::atomic<uint64_t> floodTarget{0};
    std::atomic<uint64_t> floodSent{0};
    std::atomic<uint64_t> floodBase{0};
    std::atomic<uint64_t> replaySent{0};
    std::atomic<bool> replayDone{false};

    const Dialect dialect{options.stampWrap == 65536 ? 65536u : uint32_t{kStampModulo}, options.remoteData};

    uint16_t Stamp(Clock::time_point t) const
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - epoch).count();
        return static_cast<uint16_t>((static_cast<uint64_t>(ms) + options.stampStartMs) % dialect.stampWrap);
    }

    void Wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    bool OpenPty();
    void Run();
    void Shutdown();
};

namespace {

// Everything the adapter thread keeps between wake-ups.
class Loop {
public:
    explicit Loop(SimAdapter::Impl& impl) : m(impl)
    {
        const auto now = Clock::now();
        for (const PeriodicFrame& plan : m.options.frames)
            m_frames.push_back({plan, now + Period(plan), 0});
        m_framesLive = m.options.sendFramesWhenClosed;
        if (!m.options.replay.empty())
            m_replay.emplace(m.options.replay, m.options.replaySpeed, m.options.replayLoop);
        m_line.reserve(kLineCap);
        m_out.reserve(kFloodBatch + 4096);
    }

    void Run()
    {
        for (;;) {
            const auto now = Clock::now();
            if (!TakeCommands())
                return;
            ReleaseAnswers(now);
            SendDueFrames(now);
            SendReplay(now);
            Flush();
            if (m_dead)
                return;

            pollfd fds[2] = {{m.wake, POLLIN, 0}, {m.master, POLLIN, 0}};
            if (Pending() > 0)
                fds[1].events |= POLLOUT;
            const auto due = NextDue();
            timespec ts{};
            timespec* timeout = nullptr;
            if (due) {
                const auto left = std::max(Clock::duration::zero(), *due - Clock::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                ts.tv_sec = static_cast<time_t>(ns / 1000000000);
                ts.tv_nsec = static_cast<long>(ns % 1000000000);
                timeout = &ts;
            }
            if (::ppoll(fds, 2, timeout, nullptr) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m.wake, &count, sizeof count);
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                ReadHost();
            if (m_dead)
                return;
        }
    }

private:
    struct FrameState {
        PeriodicFrame plan;
        Clock::time_point next;
        uint64_t counter;
    };
    struct PendingAnswer {
        Clock::time_point due;
        std::string text;
        Action action;
        int rate;
    };
    struct FloodRun {
        FloodRequest request;
        uint64_t done = 0;
    };

    static Clock::duration Period(const PeriodicFrame& plan)
    {
        return std::chrono::milliseconds(std::max(1, plan.periodMs));
    }

    std::size_t Pending() const { return m_out.size() - m_outPos; }

    // Moves queued raw bytes and flood requests over; false once Stop was asked.
    bool TakeCommands()
    {
        std::lock_guard lock(m.commandMutex);
        if (m.stopRequested)
            return false;
        if (!m.rawQueue.empty()) {
            m_out += m.rawQueue;
            m.rawQueue.clear();
        }
        while (!m.floodQueue.empty()) {
            m_floods.push_back({std::move(m.floodQueue.front()), 0});
            m.floodQueue.pop_front();
        }
        return true;
    }

    void ReadHost()
    {
        char buf[kReadChunk];
        for (int round = 0; round < 16; ++round) {
            const ssize_t n = ::read(m.master, buf, sizeof buf);
            if (n > 0) {
                {
                    std::lock_guard lock(m.wireMutex);
                    m.wire.append(buf, static_cast<std::size_t>(n));
                }
                m.wireChanged.notify_all();
                Feed(buf, static_cast<std::size_t>(n), Clock::now());
                if (static_cast<std::size_t>(n) < sizeof buf)
                    return;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else {
                m_dead = true; // the tty is gone; nothing more to serve
                return;
            }
        }
    }

    void Feed(const char* data, std::size_t size, Clock::time_point now)
    {
        while (size > 0) {
            const char* cr = static_cast<const char*>(std::memchr(data, kCR, size));
            const std::size_t take = cr ? static_cast<std::size_t>(cr - data) : size;
            const std::size_t room = kLineCap - m_line.size();
            m_line.append(data, std::min(take, room));
            if (take > room)
                m_overlong = true;
            if (!cr)
                return;
            HandleLine(now);
            data += take + 1;
            size -= take + 1;
        }
    }

    void HandleLine(Clock::time_point now)
    {
        const AdapterState state{m.mode.load(), m.options.bareCrForTransmit, m.options.strict, m.channelOpen.load(),
                                 m.listenOnly.load()};
        Reply reply = Answer(m_line, m_overlong, state);
        if (m.options.refuseEveryNthTransmit > 0 && reply.answered && reply.text != kBellAnswer &&
            TransmitAck(m_line) && ++m_transmits % static_cast<uint64_t>(m.options.refuseEveryNthTransmit) == 0)
            reply.text = kBellAnswer;
        if (m.answerHook) {
            if (std::optional<std::string> custom = m.answerHook(m_line)) {
                // A scripted answer; the command still acts when it is accepted.
                m_hookAnswer = std::move(*custom);
                reply.answered = !m_hookAnswer.empty();
                reply.text = m_hookAnswer;
                if (m_hookAnswer.empty() || m_hookAnswer.back() != kCR)
                    reply.action = Action::None;
            }
        }
        if (m.lineLog)
            m.lineLog(m_line, reply.answered ? std::string(reply.text) : std::string());
        m_line.clear();
        m_overlong = false;
        if (!reply.answered)
            return;
        const int delay = m.delayMs.load();
        if (delay <= 0 && m_answers.empty()) {
            Apply(reply.text, reply.action, reply.rate, now);
            return;
        }
        m_answers.push_back(
            {now + std::chrono::milliseconds(std::max(0, delay)), std::string(reply.text), reply.action, reply.rate});
    }

    void ReleaseAnswers(Clock::time_point now)
    {
        while (!m_answers.empty() && m_answers.front().due <= now) {
            Apply(m_answers.front().text, m_answers.front().action, m_answers.front().rate, now);
            m_answers.pop_front();
        }
    }

    // A command takes effect when its answer goes out, as a slow adapter would act.
    void Apply(std::string_view answer, Action action, int rate, Clock::time_point now)
    {
        if (action == Action::Rate)
            m.rate.store(rate);
        if (action == Action::Open || action == Action::OpenListenOnly) {
            m.listenOnly.store(action == Action::OpenListenOnly);
            if (!m.channelOpen.exchange(true) && !m.options.sendFramesWhenClosed) {
                for (FrameState& f : m_frames)
                    f.next = now + Period(f.plan);
                SkipMissedReplay(now);
            }
        } else if (action == Action::Close) {
            m.channelOpen.store(false);
            m.listenOnly.store(false);
            m_out.append(answer);
            m_out.append(static_cast<std::size_t>(std::max(0, m.options.bellsAfterClose)), kBell);
            return;
        } else if (action == Action::StampsOn || action == Action::StampsOff) {
            m.stamps.store(action == Action::StampsOn ? 1 : 0);
        }
        m_out.append(answer);
    }

    bool FramesLive() const { return m_framesLive || m.channelOpen.load(); }

    void SendDueFrames(Clock::time_point now)
    {
        if (!FramesLive())
            return;
        uint8_t data[8];
        char record[kMaxRecord];
        const int stamps = m.stamps.load();
        for (FrameState& f : m_frames) {
            if (f.next > now)
                continue;
            if (Pending() < kFrameBacklogCap) {
                FillData(data, f.plan.length, f.counter++, f.plan.pattern, f.plan.id);
                const std::size_t n = EncodeRecord(record, f.plan.id, f.plan.length, data, sizeof data,
                                                   stamps < 0 ? f.plan.timestamp : stamps == 1, m.Stamp(now),
                                                   f.plan.extended, f.plan.remote, m.dialect);
                m_out.append(record, n);
            }
            f.next += Period(f.plan);
            if (f.next <= now) // fell behind: no burst to catch up
                f.next = now + Period(f.plan);
        }
    }

    // Logged frames that have fallen due, as many as the backlog takes: the rest
    // wait for the host to read, so a replay loses nothing.
    void SendReplay(Clock::time_point now)
    {
        if (!m_replay || !FramesLive())
            return;
        if (!m_replay->Started())
            m_replay->Start(now);
        const bool stamps = m.stamps.load() == 1;
        char record[kMaxRecord];
        int64_t logMicros = 0;
        while (Pending() < kFrameBacklogCap) {
            const ReplayFrame* f = m_replay->TakeDue(now, &logMicros);
            if (!f)
                break;
            // The adapter's stamp is milliseconds modulo its wrap: the log's time read so.
            const int64_t wrap = m.dialect.stampWrap;
            const auto stamp = static_cast<uint16_t>(((logMicros / 1000) % wrap + wrap) % wrap);
            const frame::CanFrame& c = f->frame;
            m_out.append(record, EncodeRecord(record, c.id, c.length, c.data.data(), c.data.size(), stamps, stamp,
                                              c.extended, c.remote, m.dialect));
        }
        m.replaySent.store(m_replay->Sent() - m_replayMissed);
        m.replayDone.store(m_replay->Done());
    }

    // The logged bus went on while the channel was closed: what fell due
    // meanwhile is not delivered, as an adapter with its channel closed
    // delivers nothing. (At full speed nothing is ever missed.)
    void SkipMissedReplay(Clock::time_point now)
    {
        if (!m_replay || !m_replay->Started() || m.options.replaySpeed <= 0)
            return;
        while (m_replay->TakeDue(now, nullptr))
            ++m_replayMissed;
        m.replayDone.store(m_replay->Done());
    }

    std::optional<Clock::time_point> NextDue() const
    {
        std::optional<Clock::time_point> due;
        if (!m_answers.empty())
            due = m_answers.front().due;
        if (FramesLive()) {
            for (const FrameState& f : m_frames) {
                if (!due || f.next < *due)
                    due = f.next;
            }
            // With the backlog full the loop waits for the host to read instead.
            if (m_replay && Pending() < kFrameBacklogCap) {
                if (const auto next = m_replay->NextDue(); next && (!due || *next < *due))
                    due = next;
            }
        }
        return due;
    }

    // Fills the (empty) output with as many records of the current flood as fit in one batch.
    void BuildFloodBatch()
    {
        while (!m_floods.empty() && m_floods.front().done >= m_floods.front().request.count)
            m_floods.pop_front();
        if (m_floods.empty())
            return;
        FloodRun& run = m_floods.front();
        const FloodRequest& req = run.request;
        const uint16_t stamp = m.Stamp(Clock::now());

        // Records differ in size by kind: the end of each is kept to credit whole records.
        m_out.resize(kFloodBatch);
        m_outPos = 0;
        m_recordEnds.clear();
        char* const begin = m_out.data();
        char* p = begin;
        uint8_t data[8];
        const std::size_t kinds = req.templates.size();
        while (run.done < req.count) {
            const uint64_t serial = run.done;
            const PeriodicFrame& t = req.templates[serial % kinds];
            if (static_cast<std::size_t>(p - begin) +
                    RecordSize(t.extended, t.remote, t.length, t.timestamp, m.dialect) >
                kFloodBatch)
                break;
            // The Counter pattern counts each template's own frames, as a node on the bus would.
            FillData(data, t.length, t.pattern == Pattern::Counter ? serial / kinds : serial, t.pattern, t.id);
            p +=
                EncodeRecord(p, t.id, t.length, data, sizeof data, t.timestamp, stamp, t.extended, t.remote, m.dialect);
            m_recordEnds.push_back(static_cast<std::size_t>(p - begin));
            ++run.done;
        }
        m_out.resize(static_cast<std::size_t>(p - begin));
        m_batchEnd = m_out.size();
        m_batchCredited = 0;
    }

    // Counts the flood records that have fully left since the last call.
    void CreditFlood()
    {
        if (m_batchEnd == 0)
            return;
        const std::size_t out = std::min(m_outPos, m_batchEnd);
        uint64_t written = m_batchCredited;
        while (written < m_recordEnds.size() && m_recordEnds[written] <= out)
            ++written;
        if (written > m_batchCredited) {
            m.floodSent.fetch_add(written - m_batchCredited);
            m_batchCredited = written;
        }
        if (m_outPos >= m_batchEnd)
            m_batchEnd = 0;
    }

    void Flush()
    {
        for (;;) {
            if (Pending() == 0) {
                m_out.clear();
                m_outPos = 0;
                m_batchEnd = 0;
                BuildFloodBatch();
                if (Pending() == 0)
                    return;
            }
            const ssize_t n = ::write(m.master, m_out.data() + m_outPos, Pending());
            if (n > 0) {
                m_outPos += static_cast<std::size_t>(n);
                CreditFlood();
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                break;
            } else {
                m_dead = true;
                return;
            }
        }
        // A host that reads slowly while frames keep coming: drop what has gone out.
        if (m_batchEnd == 0 && m_outPos >= kFloodBatch) {
            m_out.erase(0, m_outPos);
            m_outPos = 0;
        }
    }

    SimAdapter::Impl& m;
    std::vector<FrameState> m_frames;
    std::optional<ReplaySchedule> m_replay;
    uint64_t m_replayMissed = 0; // fell due while the channel was closed
    bool m_framesLive = false;
    std::string m_line;
    bool m_overlong = false;
    uint64_t m_transmits = 0; // transmit records accepted so far (refuseEveryNthTransmit)
    std::deque<PendingAnswer> m_answers;
    std::string m_hookAnswer;
    std::deque<FloodRun> m_floods;
    std::string m_out;
    std::size_t m_outPos = 0;
    std::size_t m_batchEnd = 0;            // end of the flood batch in m_out; 0 when none is in flight
    std::vector<std::size_t> m_recordEnds; // of the flood batch's records, in m_out
    uint64_t m_batchCredited = 0;
    bool m_dead = false;
};

} // namespace

void SimAdapter::Impl::Run()
{
    Loop(*this).Run();
}

bool SimAdapter::Impl::OpenPty()
{
    auto openOne = [](int& fd, std::string& name) {
        fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        char buf[128] = {};
        if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, buf, sizeof buf) != 0) {
            CloseFd(fd);
            return false;
        }
        name = buf;
        return true;
    };

    int fd = -1;
    std::string name;
    if (!openOne(fd, name))
        return false;
    // After a hang-up the kernel tends to hand out the same number again; a host
    // must find the new device through the port map, so make the path differ.
    if (!path.empty() && name == path) {
        int other = -1;
        std::string otherName;
        if (openOne(other, otherName)) {
            CloseFd(fd);
            fd = other;
            name = otherName;
        }
    }

    // Held for the adapter's life: the master never sees a hang-up between host
    // opens, and raw mode is in place before the host arrives, so nothing echoes.
    const int s = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) {
        CloseFd(fd);
        return false;
    }
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(s, TCSANOW, &t);
    }
    master = fd;
    slave = s;
    path = name;
    return true;
}

void SimAdapter::Impl::Shutdown()
{
    if (thread.joinable()) {
        {
            std::lock_guard lock(commandMutex);
            stopRequested = true;
        }
        Wake();
        thread.join();
    }
    {
        std::lock_guard lock(commandMutex);
        stopRequested = false;
        rawQueue.clear();
        floodQueue.clear();
        // An unfinished flood is abandoned: it cannot go out on a closed device.
        floodTarget.store(floodSent.load());
    }
    channelOpen.store(false);
    listenOnly.store(false);
    stamps.store(-1); // a device that comes back starts from its defaults
    rate.store(-1);
    CloseFd(master);
    CloseFd(slave);
}

SimAdapter::SimAdapter(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

SimAdapter::~SimAdapter()
{
    Stop();
}

bool SimAdapter::Start()
{
    Impl& m = *m_impl;
    std::lock_guard life(m.lifeMutex);
    if (m.thread.joinable())
        return true;
    if (m.wake < 0 || !m.OpenPty())
        return false;
    m.channelOpen.store(m.options.openAtStart); // a device that starts anew starts as it powers up
    m.thread = std::thread([&m] {
        ::pthread_setname_np(::pthread_self(), "qm-sim-adapter"); // told apart from the program's threads
        m.Run();
    });
    if (m.port)
        platform::MapPort(*m.port, m.path);
    return true;
}

void SimAdapter::Stop()
{
    Impl& m = *m_impl;
    std::lock_guard life(m.lifeMutex);
    m.Shutdown();
    if (m.port)
        platform::UnmapPort(*m.port);
    m.port.reset();
}

void SimAdapter::HangUp()
{
    Impl& m = *m_impl;
    std::lock_guard life(m.lifeMutex);
    m.Shutdown();
}

const std::string& SimAdapter::DevicePath() const
{
    return m_impl->path;
}

void SimAdapter::RegisterPort(int n)
{
    Impl& m = *m_impl;
    std::lock_guard life(m.lifeMutex);
    if (m.port && *m.port != n)
        platform::UnmapPort(*m.port);
    m.port = n;
    if (!m.path.empty())
        platform::MapPort(n, m.path);
}

void SimAdapter::SetAnswerHook(AnswerHook hook)
{
    Impl& m = *m_impl;
    std::lock_guard life(m.lifeMutex);
    if (!m.thread.joinable())
        m.answerHook = std::move(hook);
}

void SimAdapter::SetLineLog(LineLog log)
{
    Impl& m = *m_impl;
    std::lock_guard life(m.lifeMutex);
    if (!m.thread.joinable())
        m.lineLog = std::move(log);
}

std::string SimAdapter::Wire() const
{
    std::lock_guard lock(m_impl->wireMutex);
    return m_impl->wire;
}

void SimAdapter::ClearWire()
{
    std::lock_guard lock(m_impl->wireMutex);
    m_impl->wire.clear();
}

bool SimAdapter::WaitForWire(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->wireMutex);
    return m_impl->wireChanged.wait_for(lock, timeout, [&] { return m_impl->wire.find(text) != std::string::npos; });
}

bool SimAdapter::ChannelOpen() const
{
    return m_impl->channelOpen.load();
}

bool SimAdapter::ListenOnly() const
{
    return m_impl->channelOpen.load() && m_impl->listenOnly.load();
}

int SimAdapter::BitRate() const
{
    return m_impl->rate.load();
}

std::optional<bool> SimAdapter::TimeStamps() const
{
    const int z = m_impl->stamps.load();
    if (z < 0)
        return std::nullopt;
    return z == 1;
}

void SimAdapter::SetMode(Mode mode)
{
    m_impl->mode.store(mode);
}

void SimAdapter::SetAnswerDelay(int ms)
{
    m_impl->delayMs.store(ms);
}

void SimAdapter::SendRaw(const std::string& bytes)
{
    Impl& m = *m_impl;
    {
        std::lock_guard lock(m.commandMutex);
        m.rawQueue += bytes;
    }
    m.Wake();
}

void SimAdapter::Flood(const std::vector<uint32_t>& ids, int length, bool timestamp, uint64_t count)
{
    std::vector<PeriodicFrame> templates;
    for (const uint32_t id : ids) {
        PeriodicFrame t;
        t.id = id;
        t.length = length;
        t.timestamp = timestamp;
        templates.push_back(t);
    }
    Flood(templates, count);
}

void SimAdapter::Flood(const std::vector<PeriodicFrame>& templates, uint64_t count)
{
    Impl& m = *m_impl;
    if (templates.empty() || count == 0)
        return;
    {
        std::lock_guard lock(m.commandMutex);
        const uint64_t sent = m.floodSent.load();
        if (sent == m.floodTarget.load())
            m.floodBase.store(sent); // idle: a new run starts counting from zero
        m.floodQueue.push_back({templates, count});
        m.floodTarget.fetch_add(count);
    }
    m.Wake();
}

bool SimAdapter::FloodDone() const
{
    return m_impl->floodSent.load() >= m_impl->floodTarget.load();
}

uint64_t SimAdapter::FloodSent() const
{
    return m_impl->floodSent.load() - m_impl->floodBase.load();
}

uint64_t SimAdapter::ReplaySent() const
{
    return m_impl->replaySent.load();
}

bool SimAdapter::ReplayDone() const
{
    return m_impl->replayDone.load() || m_impl->options.replay.empty();
}

} // namespace sim
