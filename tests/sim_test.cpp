// The simulated adapter, driven from a host side on its real pseudo-terminal.
#include "tools/sim/simadapter.h"

#include "frame/canframe.h"
#include "platform/portmap.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::Mode;
using sim::Options;
using sim::SimAdapter;

// Answers are compared with their terminator, since NextLine keeps it: a lone CR takes a line, a
// lone BELL refuses it.
const std::string kCr = "\r";
const std::string kBell = "\a";

// The host's end: opens the slave as Quillmote does (non-blocking, raw) and reads
// the adapter's output as lines that end at CR or BELL.
class Host {
public:
    // A failed open leaves m_fd at -1 and reports nothing here; IsOpen, and through it Rig::Ready,
    // tells the test.
    explicit Host(const std::string& path)
    {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. With
        // O_NONBLOCK a read or write never hangs, so all waiting is done in poll, with a time
        // limit.
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        // Without raw mode the terminal's line discipline would echo the adapter's output back to
        // it, turn CR into a line feed and hold input back until a line feed comes.
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_fd, TCSANOW, &t);
    }
    ~Host() { Close(); }
    // A copy would hold the same descriptor and close it a second time.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // May be called more than once. Setting m_fd to -1 keeps the destructor from closing a
    // descriptor number that has been given to something else since.
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Writes all the bytes, going on after partial writes, for at most 5 seconds. It adds no CR,
    // so a test can cut a line in pieces or join several.
    void Send(const std::string& bytes)
    {
        std::size_t done = 0;
        const auto end = Clock::now() + 5s;
        while (done < bytes.size() && Clock::now() < end) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                // The terminal's buffer is full until the adapter reads. The poll result is not
                // needed: the next write shows whether there is room, and the outer limit ends the
                // wait.
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                // Any other error, such as EIO after a hang-up, cannot be waited out; the
                // assertion below reports the missing bytes.
                break;
            }
        }
        // A fatal assertion returns from Send only. The caller runs on, with the test already
        // marked as failed.
        ASSERT_EQ(done, bytes.size()) << "host write failed";
    }

    // The next line (terminator included), or nothing if none completes in time.
    std::optional<std::string> NextLine(std::chrono::milliseconds timeout = 5s)
    {
        // One deadline covers all the reads, so a line that arrives in small pieces cannot stretch
        // the timeout.
        const auto end = Clock::now() + timeout;
        for (;;) {
            // The buffer is searched before anything is read, because one read can bring several
            // lines. From "z\r\a" the first call returns "z\r" and the second "\a", without
            // another read.
            const std::size_t at = m_buffer.find_first_of("\r\a");
            if (at != std::string::npos) {
                std::string line = m_buffer.substr(0, at + 1);
                m_buffer.erase(0, at + 1);
                return line;
            }
            // The time left is cut to whole milliseconds, so less than one counts as none. On a
            // timeout an unfinished line stays in m_buffer, and a later call can complete it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0 || !ReadSome(left))
                return std::nullopt;
        }
    }

    // Writes line + CR and returns the answer line ("" when none came in time).
    std::string Ask(const std::string& line, std::chrono::milliseconds timeout = 5s)
    {
        // The answer is taken to be the next line, so nothing may be unread or arriving on its
        // own. While frames flow, AskPastFrames is the one to use.
        Send(line + "\r");
        return NextLine(timeout).value_or("");
    }

    // Everything (including any partial line held back) that arrives within span.
    std::string ReadFor(std::chrono::milliseconds span)
    {
        // Reads until the span is over, even when something came early, so an empty result means
        // silence for the whole span.
        const auto end = Clock::now() + span;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                break;
            ReadSome(left);
        }
        std::string got;
        // The swap empties m_buffer, so the bytes returned here are not seen again by a later
        // NextLine.
        got.swap(m_buffer);
        return got;
    }

private:
    // Waits for input and appends one chunk of it. True means that reading may go on, not that
    // bytes were added; false means a timeout, the end of the file or an error.
    bool ReadSome(std::chrono::milliseconds timeout)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        // EAGAIN after a successful poll is no failure, so the caller tries again within its
        // deadline. A read of 0 is the end of the file and gives false.
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        m_buffer.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int m_fd = -1;
    // Bytes read but not handed out yet: whole lines, perhaps followed by the start of another.
    std::string m_buffer;
};

// An adapter started on its own pseudo-terminal with a host attached.
struct Rig {
    // A failed Start leaves host null, so each test must check Ready before it uses host.
    explicit Rig(Options options = {}) : adapter(std::move(options))
    {
        started = adapter.Start();
        if (started)
            host = std::make_unique<Host>(adapter.DevicePath());
    }
    bool Ready() const { return started && host && host->IsOpen(); }

    // Declared before host, so it is destroyed after it: the host's descriptor is closed while the
    // adapter still exists.
    SimAdapter adapter;
    bool started = false;
    std::unique_ptr<Host> host;
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // the adapter sends upper case only
}

// Takes the text only if it is hex throughout: "7DF" gives 7*256 + 13*16 + 15 = 2015, while an
// empty string or a lower-case digit gives nothing. Callers pass at most four digits, so v cannot
// overflow.
std::optional<unsigned> ParseHex(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    unsigned v = 0;
    for (const char c : text) {
        const int d = HexValue(c);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

// A parsed standard data record. The stamp is empty when the line was parsed as one without a
// stamp.
struct Record {
    uint32_t id = 0;
    int length = 0;
    std::vector<uint8_t> data;
    std::optional<unsigned> stamp;
};

// Checks a received line against the frame record layout exactly; nothing on failure.
std::optional<Record> ParseRecord(const std::string& line, bool withStamp)
{
    // Six characters are the shortest record: "t", three identifier digits, the length and the CR.
    // Checking the size first keeps the look at line[4] within the string.
    if (line.size() < 6 || line[0] != 't' || line.back() != '\r')
        return std::nullopt;
    Record r;
    const auto id = ParseHex(line.substr(1, 3));
    if (!id || line[4] < '0' || line[4] > '8')
        return std::nullopt;
    r.id = *id;
    r.length = line[4] - '0';
    // The exact size is demanded, so a missing or an unexpected stamp is an error too. For 8 data
    // bytes with a stamp it is 6 + 16 + 4 = 26 characters.
    const std::size_t want = 6 + 2 * static_cast<std::size_t>(r.length) + (withStamp ? 4 : 0);
    if (line.size() != want)
        return std::nullopt;
    for (int i = 0; i < r.length; ++i) {
        const auto b = ParseHex(line.substr(5 + 2 * static_cast<std::size_t>(i), 2));
        if (!b)
            return std::nullopt;
        r.data.push_back(static_cast<uint8_t>(*b));
    }
    if (withStamp) {
        r.stamp = ParseHex(line.substr(5 + 2 * static_cast<std::size_t>(r.length), 4));
        // 0xEA60 is 60000, where the stamps wrap by default, so the largest valid one is EA5F.
        if (!r.stamp || *r.stamp >= 0xEA60)
            return std::nullopt;
    }
    return r;
}

// Makes control bytes readable in failure messages. Comparing two Visible strings instead of the
// raw bytes shows the difference in the test's output.
std::string Visible(const std::string& bytes)
{
    std::string out;
    // Taken as unsigned, so that a byte such as 0xFF is shown as <255> and not as a negative
    // number.
    for (const unsigned char c : bytes) {
        if (c == '\r')
            out += "<CR>";
        else if (c == 7)
            out += "<BELL>";
        else if (c < 0x20 || c >= 0x7F)
            out += "<" + std::to_string(c) + ">";
        else
            out += static_cast<char>(c);
    }
    return out;
}

// ---------------------------------------------------------------------------

struct RecordCase {
    // What goes into FrameRecord and the record wanted. The number of data bytes may differ from
    // length, and stamp may lie beyond the wrap.
    uint32_t id;
    int length;
    std::vector<uint8_t> data;
    bool timestamp;
    uint16_t stamp;
    std::string want;
};

TEST(FrameRecord, Layout)
{
    // The first case reads as "t", identifier 123, length 8, sixteen data digits, stamp 1A2B and
    // CR. For the last two, 59999 is EA5F in hex, and 60001 less 60000 leaves 0001.
    const RecordCase cases[] = {
        {0x123, 8, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, true, 0x1A2B, "t12380123456789ABCDEF1A2B\r"},
        {0x7DF, 2, {0x02, 0x01}, false, 0, "t7DF20201\r"},
        {0x005, 0, {}, true, 0, "t00500000\r"},
        {0x0A5, 0, {}, false, 0, "t0A50\r"},
        {0x100, 4, {0xFF}, false, 0, "t1004FF000000\r"},  // missing bytes are 0
        {0x100, 1, {0x10, 0x20}, false, 0, "t100110\r"},  // extra bytes ignored
        {0x7FF, 1, {0x00}, true, 59999, "t7FF100EA5F\r"}, // largest stamp
        {0x7FF, 1, {0x00}, true, 60001, "t7FF1000001\r"}, // stamps wrap at 60000
    };
    for (const RecordCase& c : cases)
        EXPECT_EQ(sim::FrameRecord(c.id, c.length, c.data, c.timestamp, c.stamp), c.want) << c.want;
}

// Records of every kind; a remote frame carries its length but no data.
TEST(FrameRecord, EveryKind)
{
    struct Case {
        uint32_t id;
        bool extended, remote, timestamp;
        int length;
        std::vector<uint8_t> data;
        uint16_t stamp;
        std::string want;
    };
    // The letter's case gives the identifier's width: "t" and "r" take three digits, "T" and "R"
    // eight. In the third case the data byte 0x11 must not show up, and in the last the stamp
    // follows the length digit directly.
    const Case cases[] = {
        {0x18DAF110, true, false, false, 2, {0xAB, 0x01}, 0, "T18DAF1102AB01\r"},
        {0x1FFFFFFF, true, false, true, 0, {}, 0x12, "T1FFFFFFF00012\r"},
        {0x7E0, false, true, false, 8, {0x11}, 0, "r7E08\r"},
        {0x00000001, true, true, true, 4, {}, 0xEA5F, "R000000014EA5F\r"},
    };
    for (const Case& c : cases) {
        sim::PeriodicFrame plan;
        plan.id = c.id;
        plan.extended = c.extended;
        plan.remote = c.remote;
        plan.timestamp = c.timestamp;
        plan.length = c.length;
        EXPECT_EQ(sim::FrameRecord(plan, c.data, c.stamp), c.want) << c.want;
    }
}

// Two dialects of adapters in the field: remote records with the data digits
// of their length, and stamps that run up to 65535 before they wrap.
TEST(SimAdapter, RemoteRecordsWithDataDigitsAndStampsThatWrapAt16Bits)
{
    Options options;
    sim::PeriodicFrame rtr{0x7E0, 3, 20, true};
    rtr.remote = true;
    rtr.pattern = sim::Pattern::Counter;
    sim::PeriodicFrame extRtr{0x1A718A6B, 5, 20, true};
    extRtr.remote = true;
    extRtr.extended = true;
    options.frames = {rtr, extRtr, {0x123, 1, 20, true}};
    options.remoteData = true;
    options.stampWrap = 65536;
    // Starts at 65236, 300 ms before the wrap. The first stamps are thus already above 59999, and
    // the wrap comes soon after the channel opens.
    options.stampStartMs = 65536 - 300;
    Rig rig(options);
    ASSERT_TRUE(rig.Ready());
    ASSERT_EQ(rig.host->Ask("O"), kCr);

    std::map<uint32_t, int> seen;
    std::optional<unsigned> previous;
    bool past59999 = false, wrapped = false;
    const auto end = Clock::now() + 10s;
    // Goes on until a wrap was seen and 0x7E0 came 20 times, but no longer than 10 seconds; the
    // checks after the loop then tell what was missing.
    while ((!wrapped || seen[0x7E0] < 20) && Clock::now() < end) {
        const std::optional<std::string> line = rig.host->NextLine(1s);
        if (!line)
            continue;
        SCOPED_TRACE(Visible(*line));
        frame::CanFrame f;
        ASSERT_EQ(frame::ParseFrame(*line, f, true), frame::FrameError::None);
        ASSERT_TRUE(f.hasTimeStamp);
        // The length digit follows the letter and the identifier, so it stands at 1 + 3 = 4 or 1 +
        // 8 = 9.
        const std::size_t lengthAt = f.extended ? 9 : 4;
        if (f.remote) { // the data digits, then the stamp
            // For 0x7E0 with length 3 this is 4 + 1 + 6 + 4 + 1 = 16 characters, the last one the
            // CR.
            EXPECT_EQ(line->size(), lengthAt + 1 + 2u * f.length + 4 + 1);
        }
        if (f.id == 0x7E0) { // the counter pattern: bytes 0 and 1 count its frames
            char count[8];
            // The count goes low byte first, so the sixth frame, with five before it, must start
            // with "0500". The entry is raised only after this check, which makes the first frame
            // "0000".
            std::snprintf(count, sizeof count, "%02X%02X", seen[f.id] & 0xFF, seen[f.id] >> 8);
            EXPECT_EQ(line->substr(lengthAt + 1, 4), count);
        }
        ++seen[f.id];
        past59999 |= f.timeStamp >= 60000;
        if (previous) {
            // Distance forward around the wrap: from 65530 to 10 it is (10 + 65536 - 65530) %
            // 65536 = 16. A stamp that went back a little would give nearly 65536 and fail the
            // limit below.
            const unsigned step = (f.timeStamp + 65536u - *previous) % 65536u;
            EXPECT_LT(step, 5000u) << "from " << *previous << " to " << f.timeStamp;
            wrapped |= f.timeStamp < *previous;
        }
        previous = f.timeStamp;
    }
    EXPECT_TRUE(past59999);
    EXPECT_TRUE(wrapped);
    EXPECT_GE(seen[0x1A718A6B], 3);
    EXPECT_GE(seen[0x123], 3);
}

TEST(SimAdapter, AnswersEachKindOfLine)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    struct Case {
        std::string line;
        std::string answer;
    };
    // All these lines go to one adapter whose channel stays closed, so transmit records are
    // acknowledged on a closed channel too. In the last case the literal is split so that "\0" and
    // "6" do not join into one octal escape, and the length 3 keeps the NUL in the string.
    const Case cases[] = {
        {"S0", kCr},
        {"S1", kCr},
        {"S2", kCr},
        {"S3", kCr},
        {"S4", kCr},
        {"S5", kCr},
        {"S6", kCr},
        {"S7", kCr},
        {"S8", kCr},
        {"s051C", kCr},
        {"", kCr},
        {"t1238DEADBEEF01234567", "z\r"},
        {"t7ff2abCD", "z\r"}, // either case
        {"t0000", "z\r"},     // no data bytes
        {"S9", kBell},        // no such bit rate
        {"S", kBell},
        {"S10", kBell},
        {"s051D", kBell},
        {"t12", kBell},          // cut short
        {"t123", kBell},         // no length
        {"t1239", kBell},        // length above 8
        {"t1232AB", kBell},      // fewer data bytes than the length says
        {"t1232ABCDEF", kBell},  // more
        {"t12G1AA", kBell},      // identifier not hex
        {"t1231AG", kBell},      // data not hex
        {"t123A", kBell},        // length not a decimal digit 0..8
        {"T12345678100", "Z\r"}, // extended: "Z" answers it
        {"T1FFFFFFF0", "Z\r"},   // largest 29-bit identifier, no data
        {"T200000000", kBell},   // beyond 29 bits
        {"T1234567100", kBell},  // seven identifier digits
        {"T123456781", kBell},   // data byte missing
        {"r1232", "z\r"},        // remote: a length and no data
        {"r1230", "z\r"},
        {"r1232ABCD", kBell}, // a remote frame carries no data
        {"r1239", kBell},
        {"R123456788", "Z\r"},
        {"R12345678", kBell}, // no length
        {"R123456781AA", kBell},
        {"Z1", kCr},
        {"Z0", kCr},
        {"Z", kBell},
        {"Z2", kBell},
        {"z1", kBell},
        {"X", kBell},
        {"OO", kBell},
        {"o", kBell},
        {" O", kBell},
        {"\n", kBell}, // a line feed is an ordinary byte, not a line end
        {std::string("S\0"
                     "6",
                     3),
         kBell},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Visible(rig.host->Ask(c.line)), Visible(c.answer)) << "line " << Visible(c.line);

    EXPECT_EQ(rig.host->Ask("O"), kCr);
    EXPECT_TRUE(rig.adapter.ChannelOpen());
    EXPECT_EQ(rig.host->Ask("C"), kCr);
    EXPECT_FALSE(rig.adapter.ChannelOpen());
    // Ask takes just one line for each line sent, so a surplus answer after the last one would go
    // unnoticed without this wait.
    EXPECT_EQ(Visible(rig.host->ReadFor(200ms)), "") << "nothing beyond one answer per line";
}

// The adapter and the program's one transmit record builder agree: every
// record it builds, of each kind, at the identifier bounds and every length,
// is acknowledged ("z" standard, "Z" 29-bit).
TEST(SimAdapter, AcknowledgesEveryRecordTheTransmitBuilderMakes)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    // Goes through both identifier widths, data and remote frames, the lowest, a middle and the
    // highest identifier, and each length from 0 up.
    for (const bool extended : {false, true}) {
        for (const bool remote : {false, true}) {
            for (const uint32_t id : {0u, 0x123u, frame::MaxId(extended)}) {
                for (int length = 0; length <= frame::kMaxLength; ++length) {
                    frame::CanFrame f;
                    f.id = id;
                    f.extended = extended;
                    f.remote = remote;
                    f.length = static_cast<uint8_t>(length);
                    // Filled in for remote frames as well. The adapter refuses a remote record
                    // with data digits, so the acknowledgement also shows that the builder leaves
                    // them out.
                    for (int k = 0; k < length; ++k)
                        f.data[static_cast<std::size_t>(k)] = static_cast<uint8_t>(0xA0 + k);
                    const std::string record = frame::TransmitRecord(f);
                    EXPECT_EQ(Visible(rig.host->Ask(record)), extended ? "Z<CR>" : "z<CR>") << record;
                }
            }
        }
    }
}

TEST(SimAdapter, LinesSplitAndJoinedAcrossWrites)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    // The four writes make up five lines: "S6", "O", an empty one, "t1231AA" and "Z". The cuts
    // fall inside a command, between two CRs and inside the data digits.
    rig.host->Send("S");
    rig.host->Send("6\rO");
    rig.host->Send("\r\rt1231");
    rig.host->Send("AA\rZ\r");
    const std::vector<std::string> want = {kCr, kCr, kCr, "z\r", kBell};
    for (const std::string& w : want)
        EXPECT_EQ(Visible(rig.host->NextLine().value_or("")), Visible(w));
    EXPECT_TRUE(rig.adapter.ChannelOpen());
}

TEST(SimAdapter, OverlongLineIsRefusedOnceAndLeavesNoTrace)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    // Far beyond any line buffer, and with what looks like a valid command at its end.
    rig.host->Send(std::string(100000, 'A') + "S6\r");
    // Exactly one BELL is due. An adapter that dropped the excess and read on would take the "S6"
    // at the end as a command and answer it with a CR.
    EXPECT_EQ(Visible(rig.host->NextLine(10s).value_or("")), Visible(kBell));
    EXPECT_EQ(Visible(rig.host->Ask("S6")), Visible(kCr));
    EXPECT_EQ(Visible(rig.host->ReadFor(200ms)), "");
}

TEST(SimAdapter, Modes)
{
    // One line sent to a fresh adapter in the given mode, the answer to it, and whether the
    // channel is open afterwards.
    struct Case {
        const char* name;
        Mode mode;
        bool bareCr;
        std::string line;
        std::optional<std::string> answer; // nothing: no answer at all
        bool opens;
    };
    const Case cases[] = {
        {"refuse", Mode::RefuseAll, false, "S6", kBell, false},
        {"refuse", Mode::RefuseAll, false, "O", kBell, false},
        {"refuse", Mode::RefuseAll, false, "", kBell, false},
        {"refuse", Mode::RefuseAll, false, "t1230", kBell, false},
        {"silent", Mode::Silent, false, "S6", std::nullopt, false},
        {"silent", Mode::Silent, false, "O", std::nullopt, false},
        {"silent", Mode::Silent, false, "", std::nullopt, false},
        {"silent", Mode::Silent, false, "X", std::nullopt, false},
        {"ignore-empty", Mode::IgnoreEmpty, false, "", std::nullopt, false},
        {"ignore-empty", Mode::IgnoreEmpty, false, "S6", kCr, false},
        {"ignore-empty", Mode::IgnoreEmpty, false, "O", kCr, true},
        {"ignore-empty", Mode::IgnoreEmpty, false, "t1230", "z\r", false},
        {"ignore-empty", Mode::IgnoreEmpty, false, "X", kBell, false},
        {"bare-cr", Mode::Normal, true, "t1232ABCD", kCr, false},
        {"bare-cr", Mode::Normal, true, "t1232AB", kBell, false},
        {"bare-cr", Mode::Normal, true, "O", kCr, true},
        {"bare-cr", Mode::Normal, true, "T000001231AB", kCr, false},
        {"refuse-options", Mode::RefuseOptions, false, "Z1", kBell, false},
        {"refuse-options", Mode::RefuseOptions, false, "Z0", kBell, false},
        {"refuse-options", Mode::RefuseOptions, false, "L", kBell, false},
        {"refuse-options", Mode::RefuseOptions, false, "S6", kCr, false},
        {"refuse-options", Mode::RefuseOptions, false, "O", kCr, true},
        {"refuse-options", Mode::RefuseOptions, false, "t1230", "z\r", false},
        {"refuse", Mode::RefuseAll, false, "Z1", kBell, false},
        {"refuse", Mode::RefuseAll, false, "L", kBell, false},
        {"normal", Mode::Normal, false, "L", kCr, true},
    };
    for (const Case& c : cases) {
        Options options;
        options.mode = c.mode;
        options.bareCrForTransmit = c.bareCr;
        // A new adapter for each case, since an "O" or "L" taken in one case would leave the
        // channel open for the next.
        Rig rig(options);
        ASSERT_TRUE(rig.Ready());
        const std::string what = std::string(c.name) + " line " + Visible(c.line);
        rig.host->Send(c.line + "\r");
        if (c.answer) {
            EXPECT_EQ(Visible(rig.host->NextLine().value_or("")), Visible(*c.answer)) << what;
        } else {
            // Silence proves something only once the adapter has the line, so the test first waits
            // until the bytes show up on its side.
            ASSERT_TRUE(rig.adapter.WaitForWire(c.line + "\r")) << what;
            EXPECT_EQ(Visible(rig.host->ReadFor(300ms)), "") << what;
        }
        EXPECT_EQ(rig.adapter.ChannelOpen(), c.opens) << what;
    }
}

TEST(SimAdapter, ModeChangesTakeEffectAtOnce)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(rig.host->Ask("S6"), kCr);
    rig.adapter.SetMode(Mode::RefuseAll);
    EXPECT_EQ(rig.host->Ask("S6"), kBell);
    rig.adapter.SetMode(Mode::Silent);
    // No answer is expected here, so the short timeout keeps the test from waiting the full 5
    // seconds.
    EXPECT_EQ(rig.host->Ask("S6", 300ms), "");
    rig.adapter.SetMode(Mode::Normal);
    EXPECT_EQ(rig.host->Ask("S6"), kCr);
}

// Asks `line` while frames may flow: frame records before the answer are
// skipped; returns the answer ("" when none came).
std::string AskPastFrames(Host& host, const std::string& line)
{
    host.Send(line + "\r");
    for (;;) {
        const std::optional<std::string> got = host.NextLine();
        if (!got)
            return "";
        // Only standard data records are skipped; the tests that use this set up no other kind. No
        // answer starts with "t": they are a lone CR or BELL, "z" or "Z". A line always holds at
        // least its terminator, so front() has a character to look at.
        if (got->front() != 't')
            return *got;
    }
}

// A strict adapter takes new settings only while its channel is closed.
TEST(SimAdapter, StrictRefusesSettingsWhileOpen)
{
    Options options;
    options.strict = true;
    Rig rig(options);
    ASSERT_TRUE(rig.Ready());
    struct Step {
        std::string line;
        std::string answer;
    };
    // The steps build on each other: each "O", "L" or "C" sets the channel state the next lines
    // meet, so their order matters. No frames are set up, so Ask can take the next line as the
    // answer.
    const Step steps[] = {
        {"S6", kCr},      {"Z1", kCr},      {"O", kCr}, // closed: all taken
        {"S4", kBell},    {"s051C", kBell}, {"Z0", kBell}, {"Z1", kBell},
        {"O", kBell},     {"L", kBell},                                // open: settings refused
        {"t1230", "z\r"}, {"", kCr},                                   // the rest still works
        {"C", kCr},       {"S4", kCr},      {"Z0", kCr},   {"L", kCr}, // closed again
        {"S6", kBell},    {"O", kBell},     {"C", kCr},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Visible(rig.host->Ask(step.line)), Visible(step.answer)) << "line " << Visible(step.line);
    EXPECT_FALSE(rig.adapter.ChannelOpen());
    // The refused bit rates left the one taken while closed in force.
    EXPECT_EQ(rig.adapter.BitRate(), 4);
    // The refused "Z1" left the state that "Z0" set while closed.
    EXPECT_EQ(rig.adapter.TimeStamps(), std::optional<bool>(false));
}

TEST(SimAdapter, ListenOnlyChannelRefusesTransmits)
{
    Options options;
    options.frames = {{0x123, 2, 20, true}};
    Rig rig(options);
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(rig.host->Ask("L"), kCr);
    EXPECT_TRUE(rig.adapter.ChannelOpen());
    EXPECT_TRUE(rig.adapter.ListenOnly());
    // Frames are received as on any open channel.
    const std::optional<std::string> frame = rig.host->NextLine();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(ParseRecord(*frame, true)) << Visible(*frame);
    // One record of each kind, all well formed: it is the listen-only channel that makes the
    // adapter refuse them. After the close below, "t1230" is acknowledged again.
    for (const char* record : {"t1230", "T000001232AABB", "r1231", "R000001230"})
        EXPECT_EQ(Visible(AskPastFrames(*rig.host, record)), Visible(kBell)) << record;
    EXPECT_EQ(AskPastFrames(*rig.host, "C"), kCr);
    EXPECT_FALSE(rig.adapter.ListenOnly());
    // The close has been answered and no frames flow any more, so plain Ask will do until the
    // channel opens again.
    EXPECT_EQ(rig.host->Ask("t1230"), "z\r");
    EXPECT_EQ(rig.host->Ask("O"), kCr);
    EXPECT_FALSE(rig.adapter.ListenOnly());
    EXPECT_EQ(AskPastFrames(*rig.host, "T000001230"), "Z\r");
}

// Until the first "Z" command each frame keeps its own flag; then "Z1"/"Z0"
// decide for all, across closing and reopening the channel.
TEST(SimAdapter, TimeStampCommandsDecideForEveryFrame)
{
    Options options;
    // The two frames have opposite flags, so following each frame's own flag cannot be mistaken
    // for one setting for all.
    options.frames = {{0x123, 1, 15, true}, {0x7DF, 1, 15, false}};
    Rig rig(options);
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(rig.adapter.TimeStamps(), std::nullopt);

    // Collects frames of both identifiers after "O" and checks each has a stamp
    // exactly when `stamped(id)` says so; then closes the channel again.
    const auto check = [&](const std::function<bool(uint32_t)>& stamped, const std::string& what) {
        // A fatal assertion leaves only this lambda, not the test; the calls after it still run.
        ASSERT_EQ(rig.host->Ask("O"), kCr) << what;
        std::map<uint32_t, int> seen;
        const auto end = Clock::now() + 10s;
        while ((seen[0x123] < 3 || seen[0x7DF] < 3) && Clock::now() < end) {
            const std::optional<std::string> line = rig.host->NextLine(1s);
            if (!line)
                continue;
            const auto id = ParseHex(line->substr(1, 3));
            ASSERT_TRUE(id) << what << ": " << Visible(*line);
            // ParseRecord demands the exact size, so this fails for a stamp too many as well as
            // for one missing: a one-byte record has 8 characters without a stamp and 12 with one.
            EXPECT_TRUE(ParseRecord(*line, stamped(*id))) << what << ": " << Visible(*line);
            ++seen[*id];
        }
        EXPECT_GE(seen[0x123], 3) << what;
        EXPECT_GE(seen[0x7DF], 3) << what;
        // Records already on their way are skipped up to the close answer. That leaves the channel
        // closed and the buffer in step for the next "Z" command or "O".
        ASSERT_EQ(AskPastFrames(*rig.host, "C"), kCr) << what;
    };
    check([](uint32_t id) { return id == 0x123; }, "own flags");
    EXPECT_EQ(rig.host->Ask("Z1"), kCr);
    EXPECT_EQ(rig.adapter.TimeStamps(), std::optional<bool>(true));
    check([](uint32_t) { return true; }, "Z1");
    check([](uint32_t) { return true; }, "Z1 kept after a close");
    EXPECT_EQ(rig.host->Ask("Z0"), kCr);
    check([](uint32_t) { return false; }, "Z0");
}

TEST(SimAdapter, DelayedAnswersComeLateAndInOrder)
{
    Options options;
    options.answerDelayMs = 400;
    Rig rig(options);
    ASSERT_TRUE(rig.Ready());
    const auto sent = Clock::now();
    // One write with three lines of different answers, CR, BELL and "z", so that a change in their
    // order would show.
    rig.host->Send("S6\rX\rt1230\r");
    EXPECT_EQ(Visible(rig.host->ReadFor(200ms)), "") << "answered before half the delay";
    EXPECT_EQ(Visible(rig.host->NextLine().value_or("")), Visible(kCr));
    // Half the delay is the lower bound, which leaves room for timing differences; the clock was
    // read before the lines were sent.
    EXPECT_GE(Clock::now() - sent, 200ms);
    EXPECT_EQ(Visible(rig.host->NextLine().value_or("")), Visible(kBell));
    EXPECT_EQ(Visible(rig.host->NextLine().value_or("")), "z<CR>");

    // Changed while running; a delay of 0 answers promptly again.
    rig.adapter.SetAnswerDelay(0);
    EXPECT_EQ(rig.host->Ask("S6"), kCr);
    rig.adapter.SetAnswerDelay(300);
    rig.host->Send("O\r");
    EXPECT_EQ(Visible(rig.host->ReadFor(150ms)), "");
    EXPECT_EQ(rig.host->NextLine().value_or(""), kCr);
    EXPECT_TRUE(rig.adapter.ChannelOpen());
}

TEST(SimAdapter, FramesFlowOnlyWhileTheChannelIsOpen)
{
    Options options;
    options.frames = {{0x123, 8, 20, true}, {0x7DF, 2, 30, false}, {0x0A5, 0, 25, true}};
    // Plans by identifier, to look up what each received record must look like, above all whether
    // it has a stamp.
    const std::map<uint32_t, sim::PeriodicFrame> plans = {
        {0x123, options.frames[0]}, {0x7DF, options.frames[1]}, {0x0A5, options.frames[2]}};
    Rig rig(options);
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(Visible(rig.host->ReadFor(300ms)), "") << "frames before the channel was opened";

    // The open answer is the first line; no frame may come before it.
    rig.host->Send("O\r");
    EXPECT_EQ(Visible(rig.host->NextLine().value_or("")), Visible(kCr));

    std::map<uint32_t, std::vector<Record>> seen;
    // True once each planned identifier has come at least five times, so the slowest one decides
    // how long the loop runs.
    const auto enough = [&] {
        for (const auto& [id, plan] : plans) {
            if (seen[id].size() < 5)
                return false;
        }
        return true;
    };
    const auto end = Clock::now() + 10s;
    while (!enough() && Clock::now() < end) {
        const auto line = rig.host->NextLine(1s);
        if (!line)
            continue;
        // Rejects a stray answer such as a lone CR before its identifier digits are looked for.
        ASSERT_GE(line->size(), 5u) << Visible(*line);
        const auto id = ParseHex(line->substr(1, 3));
        ASSERT_TRUE(id && plans.count(*id)) << "unexpected line " << Visible(*line);
        const sim::PeriodicFrame& plan = plans.at(*id);
        const auto record = ParseRecord(*line, plan.timestamp);
        ASSERT_TRUE(record) << "malformed record " << Visible(*line);
        EXPECT_EQ(record->length, plan.length) << Visible(*line);
        seen[*id].push_back(*record);
    }
    ASSERT_TRUE(enough()) << "too few frames arrived";
    // 0x0A5 is left out: its length is 0, so it has no data that could change from one frame to
    // the next.
    for (const uint32_t id : {0x123u, 0x7DFu}) {
        const auto& rs = seen[id];
        for (std::size_t i = 1; i < rs.size(); ++i)
            EXPECT_NE(rs[i].data, rs[i - 1].data) << "data of " << std::hex << id << " does not change";
    }

    // After the close answer (a lone CR), nothing more.
    rig.host->Send("C\r");
    for (;;) {
        const auto line = rig.host->NextLine();
        ASSERT_TRUE(line) << "no answer to the close line";
        if (*line == kCr)
            break;
        const auto id = ParseHex(line->substr(1, 3));
        // Frames sent before the close took effect may still come first, but each must be a
        // complete record of a planned identifier.
        ASSERT_TRUE(id && plans.count(*id) && ParseRecord(*line, plans.at(*id).timestamp)) << Visible(*line);
    }
    EXPECT_FALSE(rig.adapter.ChannelOpen());
    EXPECT_EQ(Visible(rig.host->ReadFor(300ms)), "") << "frames after the channel was closed";
}

TEST(SimAdapter, FramesOnALiveBusFlowWithoutOpening)
{
    Options options;
    options.frames = {{0x321, 1, 20, true}};
    options.sendFramesWhenClosed = true;
    Rig rig(options);
    ASSERT_TRUE(rig.Ready());
    // No "O" is sent here; the records must come on their own. If none comes, the empty string
    // fails to parse and ends the test.
    for (int i = 0; i < 3; ++i) {
        const std::string line = rig.host->NextLine().value_or("");
        const auto record = ParseRecord(line, true);
        ASSERT_TRUE(record) << Visible(line);
        EXPECT_EQ(record->id, 0x321u);
    }
    EXPECT_FALSE(rig.adapter.ChannelOpen());
}

TEST(SimAdapter, WireHoldsTheHostsBytesInOrder)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    // The explicit length 4 keeps the NUL and what follows it in the string. The adapter may
    // refuse that line, but its bytes must be on the wire like the others.
    const std::vector<std::string> lines = {"S6\r", "O\r", std::string("x\0y\r", 4), "t1232ABCD\r", "\r", "C\r"};
    std::string all;
    for (const std::string& l : lines) {
        rig.host->Send(l);
        ASSERT_TRUE(rig.host->NextLine()) << Visible(l);
        all += l;
    }
    // The text looked for spans three lines: the record, the empty line's CR and the start of the
    // close line.
    EXPECT_TRUE(rig.adapter.WaitForWire("t1232ABCD\r\rC"));
    EXPECT_EQ(Visible(rig.adapter.Wire()), Visible(all));
    EXPECT_FALSE(rig.adapter.WaitForWire("S7", 100ms));

    rig.adapter.ClearWire();
    EXPECT_EQ(rig.adapter.Wire(), "");
    rig.host->Send("S4\r");
    EXPECT_TRUE(rig.adapter.WaitForWire("S4\r"));
    EXPECT_EQ(rig.adapter.Wire(), "S4\r");
}

TEST(SimAdapter, SendRawGoesOutAsIs)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    // Seven bytes, counted by hand because of the NUL among them. There is no CR or BELL, so the
    // host holds them back until "more\r" ends the line and gets both pieces as one.
    const std::string raw("junk\0\n\xff", 7);
    rig.adapter.SendRaw(raw);
    rig.adapter.SendRaw("more\r");
    EXPECT_EQ(Visible(rig.host->NextLine().value_or("")), Visible(raw + "more\r"));
}

TEST(SimAdapter, FloodDeliversExactlyCountCompleteRecords)
{
    struct Case {
        int length;
        bool timestamp;
        uint64_t count;
    };
    const Case cases[] = {{8, true, 20000}, {0, false, 3000}, {3, true, 1}};
    const std::vector<uint32_t> ids = {0x100, 0x200, 0x300, 0x400, 0x7FF};
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + " count " + std::to_string(c.count));
        Rig rig;
        ASSERT_TRUE(rig.Ready());
        rig.adapter.Flood(ids, c.length, c.timestamp, c.count);
        const std::size_t recordSize = 6 + 2 * static_cast<std::size_t>(c.length) + (c.timestamp ? 4 : 0);
        // Only the first case is large enough: 20000 records of 26 characters are 520000 bytes
        // against a limit of 262144. A small flood could fit into the terminal's buffer and be
        // done before the host reads.
        if (c.count * recordSize > 256 * 1024) {
            EXPECT_FALSE(rig.adapter.FloodDone()) << "done before the host read anything";
        }

        uint64_t records = 0;
        int answers = 0;
        bool asked = false;
        const auto end = Clock::now() + 60s;
        while ((records < c.count || answers < 1) && Clock::now() < end) {
            // A host line in the middle of the flood still gets its answer, between records.
            if (!asked && records >= c.count / 2) {
                rig.host->Send("S6\r");
                asked = true;
            }
            const auto line = rig.host->NextLine(1s);
            if (!line)
                continue;
            // A lone CR can only be the answer to "S6". An answer that landed inside a record
            // would cut it short, and ParseRecord would reject the piece.
            if (*line == kCr) {
                ++answers;
                continue;
            }
            const auto record = ParseRecord(*line, c.timestamp);
            ASSERT_TRUE(record) << "record " << records << " malformed: " << Visible(*line);
            // The identifiers are used in turn: record 7 has 7 % 5 = 2 and so 0x300. A lost or
            // doubled record would put all later ones out of step.
            EXPECT_EQ(record->id, ids[records % ids.size()]) << "record " << records;
            EXPECT_EQ(record->length, c.length);
            if (c.length > 0) {
                // The first data byte is the low byte of the record's number, so record 300
                // carries 44.
                EXPECT_EQ(record->data[0], static_cast<uint8_t>(records)) << "record " << records;
            }
            ++records;
        }
        EXPECT_EQ(records, c.count);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(Visible(rig.host->ReadFor(300ms)), "") << "more than the flood asked for";
        // The adapter may note the end of the flood slightly after the host has read the last
        // byte, hence the wait of up to 5 seconds.
        const auto doneBy = Clock::now() + 5s;
        while (!rig.adapter.FloodDone() && Clock::now() < doneBy)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(rig.adapter.FloodDone());
        EXPECT_EQ(rig.adapter.FloodSent(), c.count);
    }
}

// A flood over templates of all kinds cycles through them in order; with the
// counter pattern each template counts its own frames in bytes 0 and 1.
TEST(SimAdapter, FloodOverFrameTemplatesOfEveryKind)
{
    std::vector<sim::PeriodicFrame> templates = sim::ManyIds(300, 8, 1);
    sim::PeriodicFrame ext;
    ext.id = 0x18DAF110;
    ext.extended = true;
    ext.length = 3;
    ext.pattern = sim::Pattern::Counter;
    sim::PeriodicFrame rtr;
    rtr.id = 0x7E0;
    rtr.remote = true;
    rtr.length = 2;
    // The copy keeps the remote flag and the length 2; only the width and the identifier change.
    sim::PeriodicFrame extRtr = rtr;
    extRtr.extended = true;
    extRtr.id = 0x1FFFFFFF;
    templates.push_back(ext);
    templates.push_back(rtr);
    templates.push_back(extRtr);
    for (sim::PeriodicFrame& t : templates)
        t.timestamp = false; // so each record is known exactly
    EXPECT_EQ(templates[0].id, 0x100u);
    EXPECT_EQ(templates[299].id, 0x22Bu);

    Rig rig;
    ASSERT_TRUE(rig.Ready());
    // With 303 templates this is 90907 records: 300 full rounds and seven more. More than 256
    // rounds are needed to see the counter carry into byte 1.
    const uint64_t count = 3 * templates.size() * 100 + 7; // several batches, ending mid-cycle
    rig.adapter.Flood(templates, count);
    for (uint64_t k = 0; k < count; ++k) {
        const auto line = rig.host->NextLine();
        ASSERT_TRUE(line) << "record " << k;
        const sim::PeriodicFrame& t = templates[k % templates.size()];
        // Record 90906 belongs to template 6 and has 300 of that template's frames before it. 300
        // is 0x012C, so a counter there starts with the bytes 2C 01.
        const uint64_t own = k / templates.size(); // this template's frames before
        std::vector<uint8_t> data;
        if (t.pattern == sim::Pattern::Counter) {
            data = {static_cast<uint8_t>(own), static_cast<uint8_t>(own >> 8)};
            // From byte 2 on the identifier's bytes repeat, lowest first. The 29-bit template has
            // length 3 and so gets only 0x10; its first record is "T18DAF1103000010" and a CR.
            for (int i = 2; i < t.length; ++i)
                data.push_back(static_cast<uint8_t>(t.id >> (8 * ((i - 2) % 4))));
        }
        // Fatal, because after one lost record every later line would differ as well.
        ASSERT_EQ(*line, sim::FrameRecord(t, data, 0)) << "record " << k;
    }
    EXPECT_EQ(rig.host->ReadFor(300ms), "") << "more than the flood asked for";
    const auto doneBy = Clock::now() + 5s;
    while (!rig.adapter.FloodDone() && Clock::now() < doneBy)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(rig.adapter.FloodSent(), count);
}

TEST(SimAdapter, SecondFloodCountsFromZero)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    EXPECT_TRUE(rig.adapter.FloodDone()) << "no flood asked for yet";
    // The same adapter runs both floods. In the second round FloodSent must be 50 again and not
    // 100.
    for (int round = 0; round < 2; ++round) {
        rig.adapter.Flood({0x100}, 1, false, 50);
        int lines = 0;
        while (lines < 50 && rig.host->NextLine())
            ++lines;
        EXPECT_EQ(lines, 50);
        const auto doneBy = Clock::now() + 5s;
        while (!rig.adapter.FloodDone() && Clock::now() < doneBy)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(rig.adapter.FloodSent(), 50u) << "round " << round;
    }
}

TEST(SimAdapter, HangUpAndStartAgainGivesANewRegisteredDevice)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    rig.adapter.RegisterPort(42);
    const std::string oldPath = rig.adapter.DevicePath();
    EXPECT_EQ(platform::DescribePort(42).path, oldPath);
    EXPECT_EQ(rig.host->Ask("O"), kCr);

    rig.adapter.HangUp();
    EXPECT_FALSE(rig.adapter.ChannelOpen());
    // The host still holds its descriptor to the old device, so it can see the hang-up as a
    // program would: through poll, then read, then write.
    pollfd p{rig.host->Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    char byte = 0;
    const ssize_t r = ::read(rig.host->Fd(), &byte, 1);
    // Both outcomes count as a hang-up: the end of the file, or an error with EIO.
    EXPECT_TRUE(r == 0 || (r < 0 && errno == EIO)) << "read gave " << r << " errno " << errno;
    EXPECT_EQ(::write(rig.host->Fd(), "S6\r", 3), -1);
    EXPECT_EQ(errno, EIO);
    rig.host->Close();

    ASSERT_TRUE(rig.adapter.Start());
    const std::string newPath = rig.adapter.DevicePath();
    EXPECT_NE(newPath, oldPath);
    // RegisterPort was not called again: the number given before the hang-up must lead to the new
    // device after Start.
    const platform::PortInfo info = platform::DescribePort(42);
    EXPECT_EQ(info.path, newPath);
    EXPECT_TRUE(info.fromUserMap);
    EXPECT_TRUE(info.exists);

    // A second Host is needed because the rig's own one was opened on the old path.
    Host again(newPath);
    ASSERT_TRUE(again.IsOpen());
    EXPECT_FALSE(rig.adapter.ChannelOpen()) << "a new device starts closed";
    EXPECT_EQ(again.Ask("S6"), kCr);
    EXPECT_EQ(again.Ask("O"), kCr);
    EXPECT_TRUE(rig.adapter.ChannelOpen());
}

TEST(SimAdapter, PortRegistrationLivesAsLongAsTheAdapter)
{
    {
        // Lives in a block of its own so that its destructor runs before the checks below, which
        // expect the registration to be gone.
        SimAdapter adapter;
        adapter.RegisterPort(57); // before Start: registered once there is a device
        EXPECT_FALSE(platform::DescribePort(57).fromUserMap);
        ASSERT_TRUE(adapter.Start());
        platform::PortInfo info = platform::DescribePort(57);
        EXPECT_EQ(info.path, adapter.DevicePath());
        EXPECT_TRUE(info.fromUserMap);
        EXPECT_TRUE(info.exists);

        adapter.RegisterPort(58); // moving the registration frees the old number
        EXPECT_FALSE(platform::DescribePort(57).fromUserMap);
        EXPECT_EQ(platform::DescribePort(58).path, adapter.DevicePath());
    }
    EXPECT_FALSE(platform::DescribePort(58).fromUserMap);
    EXPECT_EQ(platform::DescribePort(58).path, "") << "the default scheme has no device for 58";

    // Here Stop has to remove the registration while the adapter object still exists; above, that
    // was left to the destructor.
    SimAdapter stopped;
    ASSERT_TRUE(stopped.Start());
    stopped.RegisterPort(59);
    EXPECT_TRUE(platform::DescribePort(59).fromUserMap);
    stopped.Stop();
    EXPECT_FALSE(platform::DescribePort(59).fromUserMap);
    stopped.Stop(); // harmless the second time
}

TEST(SimAdapter, HostMayCloseAndReopen)
{
    Rig rig;
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(rig.host->Ask("O"), kCr);
    // From here until the second Host opens, this test has no descriptor open on the device. The
    // adapter must keep it through that gap, since the same path is opened again and must still
    // answer.
    rig.host->Close();
    Host second(rig.adapter.DevicePath());
    ASSERT_TRUE(second.IsOpen());
    EXPECT_EQ(second.Ask("C"), kCr);
    EXPECT_FALSE(rig.adapter.ChannelOpen());
}

} // namespace
