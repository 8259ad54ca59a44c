/*
 * Implements the quillmote-log command line tool, which converts, filters, decodes and counts CAN
 * logs. Run parses the arguments into one Args, opens a LogInput and then an Output, and hands
 * both to the chosen command. LogInput reads the log in blocks, has a LogReader split them into
 * frames, and gives those that pass the identifier, time and bus selection to the command's
 * callback. The commands write through Output's buffer and close with the free function Finish,
 * which flushes and settles the exit code. The log must be open before Pass runs, and the reader's
 * summary exists only after a Pass has begun.
 */
#include "tools/log/logtool.h"

#include "dbc/codec.h"
#include "dbc/reader.h"
#include "kcd/reader.h"
#include "frame/idfilter.h"
#include "record/logformat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace logtool {

namespace {

// One mebibyte, used both as the size of a read from the log and as the fill at which Output
// writes its buffer out.
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr const char* kProgram = "quillmote-log";
// After a channel's name in an ASC file: the candump log gave its frames no direction.
constexpr std::string_view kNoDirections = " (no directions)";

// ---------------------------------------------------------------- usage

constexpr const char* kMainUsage =
    "Usage: quillmote-log COMMAND [OPTIONS] LOG\n"
    "Converts, decodes, filters and counts CAN logs (candump logs and Vector ASC files).\n"
    "\n"
    "Commands:\n"
    "  convert   a candump log to ASC, or an ASC file to a candump log\n"
    "  decode    the signals of a log's frames by CAN databases (DBC, KCD), as CSV or candump lines\n"
    "  filter    the frames of chosen identifiers, buses and times\n"
    "  stats     frames, identifiers, periods, bus load and gaps\n"
    "\n"
    "LOG is a file, or - for the standard input. quillmote-log COMMAND --help tells a command's options.\n"
    "Exit status: 0 done, 1 a file not read, a database refused or no frame matched, 2 a wrong command line.\n";

// UsageOf appends this to the text of each of the four commands, so an option described here has
// to be accepted by ParseArgs whatever the command is.
constexpr const char* kSelectUsage =
    "  --ids TEXT        only these identifiers, in the identifier filter language: 7DF, 100-10F, !7DF,\n"
    "                    18DAF110x (29-bit), 7Dx (any digit)\n"
    "  --bus BUS         only this bus: a candump interface name (can0) or a channel number (1); repeatable\n"
    "  --from TIME       from this time on: seconds after the log's first frame (2.5), or @SECONDS in the\n"
    "                    log's own times (@1436509052.25)\n"
    "  --to TIME         before this time, written as for --from\n";

constexpr const char* kCommonUsage =
    "  -o, --output FILE write to FILE instead of the standard output\n"
    "  --strict          exit 1 when a line of the log is not a frame (by default it is skipped and counted)\n"
    "  -q, --quiet       no progress and no warnings on the standard error\n"
    "  -h, --help        show this text\n";

constexpr const char* kConvertUsage =
    "Usage: quillmote-log convert [OPTIONS] LOG\n"
    "Writes a candump log as an ASC file, or an ASC file as a candump log, keeping times, directions\n"
    "and buses (interface names become channel numbers 1, 2, ... in the order they first come, and\n"
    "come back from the \"// channel N = NAME\" lines written beside them).\n"
    "\n"
    "  --output-format FORMAT  candump or asc (default: the other one of the input's)\n";

constexpr const char* kFilterUsage =
    "Usage: quillmote-log filter [OPTIONS] LOG\n"
    "Writes the frames chosen, in the input's format unless --output-format says otherwise.\n"
    "\n"
    "  --output-format FORMAT  candump or asc\n";

constexpr const char* kDecodeUsage =
    "Usage: quillmote-log decode --dbc FILE [--dbc FILE...] [OPTIONS] LOG\n"
    "Decodes the signals of the frames the databases know. CSV: a header \"time_s,message,\" and a\n"
    "column per signal (\"Message.Signal\"), then a row per frame. candump: each frame's line, then\n"
    "\" :: Message: Signal=value unit, ...\" when a database knows it.\n"
    "\n"
    "  --dbc FILE        a CAN database, DBC or KCD; repeatable (the first that knows a frame decodes it)\n"
    "  --signal NAME     only this signal, Message.Signal or Signal; repeatable\n"
    "  --message NAME    only this message's signals; repeatable\n"
    "  --format FORMAT   csv (default) or candump\n"
    "  --time BASE       absolute (default: the log's own times) or relative (since the first frame)\n"
    "  --threads N       decode in N threads beside the reading one (default: the cores but one, at most 4)\n";

// The defaults named here, 500000 and 1000, are the initial values in Args; nothing ties the two
// together, so change them in both places.
constexpr const char* kStatsUsage =
    "Usage: quillmote-log stats [OPTIONS] LOG\n"
    "Counts the frames: per identifier the count, the period (min, mean, max) and its jitter (the\n"
    "standard deviation of the periods); the bus load per second; the gaps.\n"
    "\n"
    "  --bitrate RATE    the bus's bit rate in bit/s for the load (default 500000)\n"
    "  --gap MS          a gap is a silence of the whole bus, or a period of an identifier, longer than\n"
    "                    MS milliseconds (default 1000)\n"
    "  --per-second      list the load of every second of the log\n";

// ---------------------------------------------------------------- output

// Output through a buffer of its own: millions of short lines.
class Output {
public:
    // Opens the target and truncates it at once, so the caller must have ruled out beforehand that
    // it is the log being read. An empty path or "-" means the standard output, which is used but
    // not owned.
    bool Open(const std::string& path, std::string& error)
    {
        if (path.empty() || path == "-") {
            m_fd = STDOUT_FILENO;
            return true;
        }
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        m_own = m_fd >= 0;
        if (!m_own)
            error = path + ": cannot be written (" + std::strerror(errno) + ")";
        m_name = path;
        return m_own;
    }
    // Closes only a descriptor opened here and leaves the standard output open. Text still in the
    // buffer is not written at this point: a command has to flush first, which the free function
    // Finish does.
    ~Output()
    {
        if (m_own)
            ::close(m_fd);
    }
    void Put(std::string_view s)
    {
        if (s.size() >= kBlockBytes) { // a decoded batch: written as it is, not copied
            // What is already buffered comes before this text, so it has to go out first or the
            // output would change its order.
            Flush();
            WriteAll(s);
            return;
        }
        m_buffer.append(s);
        if (m_buffer.size() >= kBlockBytes)
            Flush();
    }
    // Does not check the fill, unlike the string overload; callers that append single characters
    // or use Buffer directly call MaybeFlush when a record is complete.
    void Put(char c) { m_buffer.push_back(c); }
    // Gives direct access so that a row can be built in place without a temporary string. Whoever
    // appends here is outside the size check of Put.
    std::string& Buffer() { return m_buffer; }
    void MaybeFlush()
    {
        if (m_buffer.size() >= kBlockBytes)
            Flush();
    }
    // Empties the buffer even when the write failed, so memory does not grow after an error; the
    // result tells whether everything so far was written.
    bool Flush()
    {
        WriteAll(m_buffer);
        m_buffer.clear();
        return m_ok;
    }
    bool Ok() const { return m_ok; }
    std::string Error() const { return (m_name.empty() ? "standard output" : m_name) + ": cannot be written (" + m_error + ")"; }

private:
    void WriteAll(std::string_view data)
    {
        std::size_t at = 0;
        // A write may take only part of the data, as pipes do, so the loop goes on from where the
        // last one ended. m_ok stays false after the first failure, which turns later calls into
        // no-ops and keeps the first error's text.
        while (at < data.size() && m_ok) {
            const ssize_t n = ::write(m_fd, data.data() + at, data.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ok = false;
                m_error = std::strerror(errno);
            }
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    int m_fd = -1;
    bool m_own = false;
    bool m_ok = true;
    std::string m_error, m_name;
    std::string m_buffer;
};

// ---------------------------------------------------------------- command line

// Decoding threads: up to four, one core left for reading.
int DefaultThreads()
{
    // The core count may be reported as 0 when it is unknown. So 0, 1 or 2 cores give one thread,
    // 4 cores give three, and 8 cores are held at four.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u));
}

// The options of all commands together, with their defaults. LogInput and Decoder keep references
// to it, so it must outlive both.
struct Args {
    std::string command;
    std::string input;
    std::string output;
    std::string ids;
    std::vector<std::string> buses;
    std::string from, to;
    // Empty means not given: convert then takes the format the input does not have, and filter
    // keeps the input's.
    std::string toFormat;
    std::vector<std::string> dbcs, signalNames, messageNames;
    std::string format = "csv";
    std::string timeBase = "absolute";
    double bitrate = 500000;
    double gapMs = 1000;
    int threads = DefaultThreads();
    bool perSecond = false;
    bool strict = false;
    bool quiet = false;
    bool help = false;
};

// Prints the message with a hint and returns kUsage, so callers can write return UsageError(...).
// For the command "filter" the hint reads: Try 'quillmote-log filter --help'. With an empty
// command the name and its space are left out.
int UsageError(const std::string& command, const std::string& message)
{
    std::fprintf(stderr, "%s%s%s: %s\nTry '%s %s--help'.\n", kProgram, command.empty() ? "" : " ", command.c_str(),
                 message.c_str(), kProgram, command.empty() ? "" : (command + " ").c_str());
    return kUsage;
}

std::string UsageOf(const std::string& command)
{
    if (command == "convert")
        return std::string(kConvertUsage) + kSelectUsage + kCommonUsage;
    if (command == "filter")
        return std::string(kFilterUsage) + kSelectUsage + kCommonUsage;
    if (command == "decode")
        return std::string(kDecodeUsage) + kSelectUsage + kCommonUsage;
    if (command == "stats")
        return std::string(kStatsUsage) + kSelectUsage + kCommonUsage;
    return kMainUsage;
}

// Accepts a text only when the whole of it is a number, so "12x", "" and " 5" are refused.
// from_chars does not depend on the locale, so the decimal sign is a point everywhere; it does
// read "inf" and "nan", which is why the value is checked for being finite.
std::optional<double> ParseNumber(const std::string& text)
{
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Parses argv after the command; returns kOk, or the exit code to end with.
int ParseArgs(int argc, char** argv, Args& a)
{
    const std::string& c = a.command;
    const bool selects = true;
    // Starts at 2 because argv[0] is the program and argv[1] the command, which Run has already
    // stored in a.command.
    for (int i = 2; i < argc; ++i) {
        std::string opt = argv[i];
        std::string value;
        bool inlineValue = false;
        // Splits "--bus=can0" into the option and its value at the first '=', so a value may
        // contain further ones. Short options are not split, and a bare "--" falls through to the
        // unknown options.
        if (opt.size() > 2 && opt.rfind("--", 0) == 0) {
            const auto eq = opt.find('=');
            if (eq != std::string::npos) {
                value = opt.substr(eq + 1);
                opt = opt.substr(0, eq);
                inlineValue = true;
            }
        }
        // Fetches the option's value from behind the '=' or from the next argument, and moves i
        // past the latter. The next argument is taken even when it starts with a dash, which is
        // what lets "-o -" name the standard output.
        const auto take = [&](std::string& into) {
            if (inlineValue) {
                into = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        const auto needs = [&](const std::string& what) { return UsageError(c, opt + " needs " + what); };
        // An option that takes one of two words.
        const auto oneOf = [&](std::string& into, const std::string& first, const std::string& second) {
            const std::string both = first + " or " + second;
            // The word is stored before it is checked; that does no harm, as every refusal ends
            // the run.
            if (!take(into))
                return needs(both);
            if (into != first && into != second)
                return UsageError(c, opt + " takes " + both + ", not '" + into + "'");
            return kOk;
        };
        if (opt == "-h" || opt == "--help") {
            a.help = true;
        } else if (opt == "-o" || opt == "--output") {
            if (!take(a.output))
                return needs("a file name");
        } else if (opt == "--strict") {
            a.strict = true;
        } else if (opt == "-q" || opt == "--quiet") {
            a.quiet = true;
        } else if (selects && opt == "--ids") {
            if (!take(a.ids))
                return needs("a list of identifiers");
        } else if (selects && opt == "--bus") {
            if (!take(v))
                return needs("an interface name or a channel number");
            a.buses.push_back(v);
        } else if (selects && opt == "--from") {
            if (!take(a.from))
                return needs("a time");
        } else if (selects && opt == "--to") {
            if (!take(a.to))
                return needs("a time");
        } else if ((c == "convert" || c == "filter") && opt == "--output-format") {
            if (const int rc = oneOf(a.toFormat, "candump", "asc"); rc != kOk)
                return rc;
        } else if (c == "decode" && opt == "--dbc") {
            if (!take(v))
                return needs("a database file");
            a.dbcs.push_back(v);
        } else if (c == "decode" && opt == "--signal") {
            if (!take(v))
                return needs("a signal's name");
            a.signalNames.push_back(v);
        } else if (c == "decode" && opt == "--message") {
            if (!take(v))
                return needs("a message's name");
            a.messageNames.push_back(v);
        } else if (c == "decode" && opt == "--format") {
            if (const int rc = oneOf(a.format, "csv", "candump"); rc != kOk)
                return rc;
        } else if (c == "decode" && opt == "--time") {
            if (const int rc = oneOf(a.timeBase, "absolute", "relative"); rc != kOk)
                return rc;
        } else if (c == "decode" && opt == "--threads") {
            if (!take(v))
                return needs("a number of threads");
            const auto n = ParseNumber(v);
            // The floor comparison refuses fractions such as 2.5, and the range check comes before
            // the cast, so the conversion to int cannot overflow.
            if (!n || *n < 1 || *n > 64 || *n != std::floor(*n))
                return UsageError(c, "--threads takes 1 to 64, not '" + v + "'");
            a.threads = static_cast<int>(*n);
        } else if (c == "stats" && opt == "--bitrate") {
            if (!take(v))
                return needs("a bit rate");
            const auto n = ParseNumber(v);
            if (!n || *n < 1000 || *n > 10000000)
                return UsageError(c, "--bitrate takes a rate in bit/s from 1000 to 10000000, not '" + v + "'");
            a.bitrate = *n;
        } else if (c == "stats" && opt == "--gap") {
            if (!take(v))
                return needs("milliseconds");
            const auto n = ParseNumber(v);
            if (!n || *n <= 0)
                return UsageError(c, "--gap takes milliseconds above 0, not '" + v + "'");
            a.gapMs = *n;
        } else if (c == "stats" && opt == "--per-second") {
            a.perSecond = true;
        } else if (opt.size() > 1 && opt[0] == '-') {
            // A lone "-" has length 1 and so gets past this test: it is the name for the standard
            // input.
            return UsageError(c, "unknown option " + opt);
        } else {
            if (!a.input.empty())
                return UsageError(c, "one log at a time (" + a.input + " and " + opt + ")");
            a.input = opt;
        }
    }
    // Asking for help needs neither a log nor a database, so this comes before the checks for
    // them. An option refused in the loop above has already ended the run by then.
    if (a.help)
        return kOk;
    if (a.input.empty())
        return UsageError(c, "which log? Give a file, or - for the standard input");
    if (c == "decode" && a.dbcs.empty())
        return UsageError(c, "decode needs at least one --dbc FILE");
    return kOk;
}

// ---------------------------------------------------------------- times

// "12.5": seconds after the first frame; "@1436509052.25": the log's own time.
struct TimeSpec {
    // False when the option was left out; Deliver then skips that limit altogether, whatever
    // micros holds.
    bool given = false;
    bool absolute = false;
    int64_t micros = 0;
};

// An empty text gives a TimeSpec that is not given, while nullopt stands for a text that is no
// time; the caller has to tell the two apart.
std::optional<TimeSpec> ParseTime(const std::string& text)
{
    TimeSpec t;
    if (text.empty())
        return t;
    std::string s = text;
    if (s[0] == '@') {
        t.absolute = true;
        s = s.substr(1);
    }
    const auto v = ParseNumber(s);
    // The upper bound keeps the product in range: 1e12 seconds are 1e18 microseconds, and an
    // int64_t holds about 9.2e18.
    if (!v || *v < 0 || *v > 1e12)
        return std::nullopt;
    t.given = true;
    // Rounded rather than cut, since a decimal fraction is seldom exact in binary. "2.5" becomes
    // 2500000.
    t.micros = static_cast<int64_t>(std::llround(*v * 1e6));
    return t;
}

// Seconds with six decimals, as both formats write them; a relative time
// may be negative (a log's frames out of order).
char* PutTime(char* p, int64_t us)
{
    // The sign is written here and PutSeconds gets the magnitude: -1500000 comes out as -1.500000.
    // Returns the end of the text and adds no terminating zero.
    if (us < 0) {
        *p++ = '-';
        us = -us;
    }
    return record::PutSeconds(p, us);
}

// ---------------------------------------------------------------- reading

// One frame as the commands see it: the log's frame, its time in the log's own
// clock and in microseconds since 1970, and its bus.
struct Frame {
    // Points into the block's frames inside Pass, which are cleared after the block is delivered.
    // It is good only during the callback; whoever keeps the frame longer must copy what it points
    // to, as Parallel does.
    const record::LoggedFrame* logged = nullptr;
    // For a candump log this equals the log's own time; for an ASC file it is the file's start
    // time plus the frame's time.
    int64_t wallMicros = 0;
    const std::string* bus = nullptr; // the interface name (candump) or the one a channel stands for
    bool undirected = false;          // an ASC channel that came from a candump log without directions
};

// Reads a log in blocks, with progress on a terminal, and hands each frame
// chosen by the selection to `each`.
class LogInput {
public:
    // Keeps only the reference; nothing is opened or checked until Open is called.
    LogInput(const Args& a) : m_args(a) {}

    // False with a message on stderr when the log cannot be read.
    bool Open()
    {
        const std::string& path = m_args.input;
        m_name = path == "-" ? "standard input" : path;
        if (path == "-") {
            m_fd = STDIN_FILENO;
        } else {
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (m_fd < 0)
                return Fail(m_name + ": cannot be opened (" + std::strerror(errno) + ")");
            m_own = true;
            struct stat st {};
            // Only a regular file gets a size. A pipe or a device keeps m_size at 0, and with it
            // the percentage and the second pass are off.
            if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
                m_size = static_cast<uint64_t>(st.st_size);
            else if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode))
                return Fail(m_name + ": is a folder, not a log");
        }
        // True only for a regular file with content that was opened by name. The standard input
        // never counts, even when it is redirected from a file, so a CSV decode of "-" makes do
        // with one pass.
        m_seekable = m_size > 0;
        // The format from the first bytes (a whole first block, read once).
        m_head.resize(kBlockBytes);
        std::size_t got = 0;
        // A pipe hands over its data in small pieces, so reading goes on until the block is full
        // or the input ends. The bytes stay in m_head, as they cannot be read a second time from a
        // pipe; the first Pass starts with them.
        while (got < m_head.size()) {
            const ssize_t n = ::read(m_fd, m_head.data() + got, m_head.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Fail(m_name + ": cannot be read (" + std::strerror(errno) + ")");
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        m_head.resize(got);
        // The standard input has no file name to go by, so the detector gets an empty one and has
        // the content alone.
        const auto format = record::DetectFormat(m_head, path == "-" ? std::string() : path);
        if (!format)
            return Fail(m_name + ": neither a candump log nor an ASC file");
        m_format = *format;
        IdFilterFromArgs();
        // Carries the result of IdFilterFromArgs, which reports a bad --ids, --from or --to by
        // clearing m_ok.
        return m_ok;
    }

    bool Seekable() const { return m_seekable; }
    record::LogFormat Format() const { return m_format; }
    const std::string& Name() const { return m_name; }
    bool Ok() const { return m_ok; }
    // Null until the first Pass, and replaced by each further one, so do not hold on to the
    // pointer across passes.
    const record::LogReader* Reader() const { return m_reader.get(); }
    // Counts the frames chosen in the latest pass only; Pass sets it back to 0.
    std::size_t Matched() const { return m_matched; }
    int64_t AscStart() const { return m_ascStart; }
    // The time of the log's first frame, in its own clock (0 before one came).
    int64_t FirstTime() const { return m_firstTime.value_or(0); }
    // The name a channel stands for, as far as the log said.
    // A channel whose frames came from a candump log without directions:
    // its frames heard are written back without one.
    bool Undirected(int channel) const { return m_undirected.count(channel) != 0; }
    // Null when no usable "// channel" line named the channel. The pointer goes to a map node,
    // which stays put while other channels are added.
    const std::string* BusName(int channel) const
    {
        const auto it = m_busNames.find(channel);
        return it == m_busNames.end() ? nullptr : &it->second;
    }

    // One pass over the whole log; `passes` (1 or 2) for the progress. False
    // on a read error (said on stderr).
    bool Pass(const std::function<void(const Frame&)>& each, int passes = 1)
    {
        // Each pass gets a fresh reader, since the old one holds the line count, the skipped lines
        // and the interfaces of the pass before; reusing it would count them twice.
        m_reader = std::make_unique<record::LogReader>(m_format);
        m_matched = 0;
        m_firstTime.reset();
        m_ascStart = 0;
        // A candump log has its times in the wall clock already, so there is no start time to wait
        // for.
        m_ascStartKnown = m_format != record::LogFormat::Asc;
        m_busIndex.clear();
        std::vector<record::LoggedFrame> frames;
        frames.reserve(kBlockBytes / 24);
        std::vector<char> block(kBlockBytes);
        bool first = true;
        m_tail.clear();
        // Names are scanned before the reader gets the same piece, because BusOf fixes a channel's
        // name at its first frame. The other way round, a name standing right above that frame
        // would come too late.
        const auto feed = [&](std::string_view piece, bool last) {
            if (m_format == record::LogFormat::Asc)
                ScanChannelNames(piece, last);
            if (!piece.empty())
                m_reader->Feed(piece, frames);
            if (last)
                m_reader->Finish(frames);
            Deliver(frames, each);
            frames.clear();
        };
        // The first pass goes on from where Open stopped reading. Later ones must seek back to the
        // start, which is why a second pass is asked for only when Seekable() is true.
        if (m_pass > 0 && !Rewind())
            return false;
        ++m_pass;
        for (;;) {
            std::string_view piece;
            // The block already read by Open goes first; going straight to read would lose the
            // log's first mebibyte.
            if (first && !m_head.empty()) {
                piece = m_head;
            } else {
                if (first && m_head.empty()) {
                    // nothing: an empty log
                }
                ssize_t n = 0;
                do
                    n = ::read(m_fd, block.data(), block.size());
                while (n < 0 && errno == EINTR);
                if (n < 0)
                    return Fail(m_name + ": cannot be read (" + std::strerror(errno) + ")");
                piece = std::string_view(block.data(), static_cast<std::size_t>(n));
            }
            const bool wasFirst = first;
            first = false;
            // A read of nothing is the end of the log. The reader then gets its Finish call, so
            // that a last line without a newline still counts.
            if (piece.empty() && !wasFirst) {
                feed({}, true);
                break;
            }
            if (piece.empty()) {
                feed({}, true);
                break;
            }
            // Runs on over both passes and is not reset, to match the divisor in Progress, which
            // is the size times the number of passes.
            m_done += piece.size();
            feed(piece, false);
            Progress(passes);
        }
        ClearProgress();
        // Frees the block after the first pass. A further pass goes through Rewind and reads these
        // bytes from the file again.
        if (m_pass == 1 && m_seekable)
            m_head.clear(); // the second pass reads it from the file
        return true;
    }

    // The skipped lines, told once; true when they make the run fail (--strict).
    bool TellSkipped() const
    {
        const record::LogFrames& s = m_reader->Summary();
        if (s.skipped == 0)
            return false;
        if (!m_args.quiet || m_args.strict)
            std::fprintf(stderr, "%s: %s:%zu: %s (%s %zu line%s that %s not a frame, skipped)\n", kProgram,
                         m_name.c_str(), s.firstSkippedLine, s.firstSkipReason.c_str(),
                         s.skipped == 1 ? "the one" : "the first of", s.skipped, s.skipped == 1 ? "" : "s",
                         s.skipped == 1 ? "is" : "are");
        return m_args.strict;
    }

    ~LogInput()
    {
        if (m_own)
            ::close(m_fd);
    }

private:
    // Reports, marks the input as failed and returns false, so an error path is a single return
    // statement.
    bool Fail(const std::string& message)
    {
        std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
        m_ok = false;
        return false;
    }

    // Turns --ids, --from and --to into their parsed forms. Failures set m_usageError as well as
    // m_ok, and Run then ends with kUsage instead of kDataError, because the command line is at
    // fault and not the log.
    void IdFilterFromArgs()
    {
        if (!m_args.ids.empty()) {
            frame::IdFilterError error;
            auto f = frame::IdFilter::Parse(m_args.ids, &error);
            if (!f) {
                std::fprintf(stderr, "%s: --ids '%s': %s\n", kProgram, m_args.ids.c_str(), error.Message().c_str());
                m_ok = false;
                m_usageError = true;
                return;
            }
            m_filter = *f;
        }
        const auto from = ParseTime(m_args.from), to = ParseTime(m_args.to);
        if (!from || !to) {
            std::fprintf(stderr, "%s: --from and --to take seconds (2.5) or @SECONDS (@1436509052.25)\n", kProgram);
            m_ok = false;
            m_usageError = true;
            return;
        }
        m_from = *from;
        m_to = *to;
    }

public:
    bool UsageFault() const { return m_usageError; }

private:
    bool Rewind()
    {
        if (::lseek(m_fd, 0, SEEK_SET) != 0)
            return Fail(m_name + ": cannot be read again (" + std::strerror(errno) + ")");
        // With m_head empty, Pass takes its first piece from the file. Left in place, the block
        // would be delivered once from memory and once more from the file.
        m_head.clear();
        return true;
    }

    // "// channel N = NAME" lines, which this program writes into an ASC file
    // beside a bus's first frame, give the channel's name back.
    void ScanChannelNames(std::string_view piece, bool last)
    {
        static constexpr std::string_view kMark = "// channel ";
        // Handles one whole line. "// channel 2 = can1 (no directions)" gives n = 2, puts 2 into
        // m_undirected and stores the name can1. Lines that differ from this form are passed over
        // silently, as they are ordinary comments of an ASC file.
        const auto line = [&](std::string_view l) {
            const auto start = l.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                return;
            l.remove_prefix(start);
            if (l.substr(0, kMark.size()) != kMark)
                return;
            l.remove_prefix(kMark.size());
            int n = 0;
            const auto r = std::from_chars(l.data(), l.data() + l.size(), n);
            std::string_view rest(r.ptr, static_cast<std::size_t>(l.data() + l.size() - r.ptr));
            if (r.ec != std::errc() || n < 1 || rest.substr(0, 3) != " = ")
                return;
            rest.remove_prefix(3);
            // Trailing blanks and the carriage return of a CRLF file go first, or the ending
            // looked for next would not be found.
            while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
                rest.remove_suffix(1);
            if (rest.ends_with(kNoDirections)) {
                rest.remove_suffix(kNoDirections.size());
                m_undirected.insert(n);
            }
            // A name goes into candump lines as it is, where blanks, parentheses and '#' separate
            // the fields. One that holds any of these, or is too long, is dropped, and the channel
            // gets a made-up name from BusOf.
            if (!rest.empty() && rest.size() <= record::kMaxInterfaceName &&
                rest.find_first_of(" \t()#") == std::string_view::npos)
                m_busNames[n] = std::string(rest);
        };
        // A line begun in the piece before.
        std::size_t at = 0;
        // Joins a line cut by a block's end: with "// chan" kept and a piece starting "nel 1 =
        // can0", the whole line is put together up to the newline. If the piece has no newline
        // either, it is all added and the wait goes on.
        if (!m_tail.empty()) {
            const auto nl = piece.find('\n');
            m_tail.append(piece.substr(0, nl));
            if (nl == std::string_view::npos) {
                if (last)
                    line(m_tail);
                return;
            }
            line(m_tail);
            m_tail.clear();
            at = nl + 1;
        }
        for (;;) {
            // Searching for the mark is much cheaper than splitting a large log into lines. The
            // search may also hit in the middle of a line, so the line's start is looked up and
            // the lambda checks that the mark stands first there.
            const auto hit = piece.find(kMark, at);
            if (hit == std::string_view::npos)
                break;
            const auto begin = piece.rfind('\n', hit);
            const std::size_t lineStart = begin == std::string_view::npos ? at : begin + 1;
            const auto end = piece.find('\n', hit);
            if (end == std::string_view::npos) {
                // The line goes on in the next piece, so it is kept from its start. With no next
                // piece, it is judged as it stands.
                m_tail.assign(piece.substr(lineStart));
                if (last)
                    line(m_tail);
                return;
            }
            line(piece.substr(lineStart, end - lineStart));
            at = end + 1;
        }
        // A mark may begin in this piece's last line and end in the next.
        const auto lastNl = piece.rfind('\n');
        const std::string_view rest = piece.substr(lastNl == std::string_view::npos ? 0 : lastNl + 1);
        const auto lead = rest.find_first_not_of(" \t");
        const std::string_view begun = lead == std::string_view::npos ? std::string_view() : rest.substr(lead);
        // Keeps the last line only if it could still grow into the mark, such as "// ch". A line
        // cut after a complete mark was already kept in the loop above.
        if (!begun.empty() && begun.size() < kMark.size() && kMark.substr(0, begun.size()) == begun)
            m_tail.assign(rest);
    }

    void Deliver(const std::vector<record::LoggedFrame>& frames, const std::function<void(const Frame&)>& each)
    {
        // The start time is fixed once per pass, when the date line has been read or, in a file
        // without one, when the first frame arrives. It must be known before the loop, which adds
        // it to each ASC frame's time.
        if (!m_ascStartKnown && (!m_reader->AscDate().empty() || !frames.empty())) {
            m_ascStart = record::AscStartMicros(m_reader->AscDate());
            m_ascStartKnown = true;
        }
        const bool candump = m_format == record::LogFormat::Candump;
        const auto& interfaces = m_reader->Summary().interfaces;
        for (const record::LoggedFrame& l : frames) {
            // Set before any selection, so --from 2.5 counts from the log's first frame and not
            // from the first one that passes the filter.
            if (!m_firstTime)
                m_firstTime = l.timeMicros;
            if (!m_filter.MatchesAll() && !m_filter.Matches(l.frame))
                continue;
            const int64_t since = l.timeMicros - *m_firstTime;
            if (m_from.given && (m_from.absolute ? l.timeMicros : since) < m_from.micros)
                continue;
            // The end is exclusive and the start inclusive: with --to 5 in one run and --from 5 in
            // another, a frame at exactly 5.000000 appears only in the second.
            if (m_to.given && (m_to.absolute ? l.timeMicros : since) >= m_to.micros)
                continue;
            Frame f;
            f.logged = &l;
            f.wallMicros = candump ? l.timeMicros : m_ascStart + l.timeMicros;
            f.bus = BusOf(l.channel, candump, interfaces);
            f.undirected = !candump && Undirected(l.channel);
            // The bus is tested last because it needs the name that BusOf has just looked up.
            if (!m_args.buses.empty() && !BusChosen(l.channel, *f.bus))
                continue;
            ++m_matched;
            each(f);
        }
    }

    // A channel's name, kept where it stays put for the whole run: the
    // decoding threads hold it while the reader goes on.
    const std::string* BusOf(int channel, bool candump, const std::vector<std::string>& interfaces)
    {
        // Neighbouring frames are often from the same channel, so the last answer is kept and
        // saves the map look-up.
        if (channel == m_lastChannel && m_lastName)
            return m_lastName;
        auto it = m_names.find(channel);
        if (it == m_names.end()) {
            std::string name;
            // The reader numbers a candump log's interfaces from 1, so channel 1 is interfaces[0].
            if (candump && channel >= 1 && static_cast<std::size_t>(channel) <= interfaces.size())
                name = interfaces[static_cast<std::size_t>(channel - 1)];
            else if (const std::string* named = BusName(channel))
                name = *named;
            else
                name = "can" + std::to_string(std::max(channel - 1, 0));
            it = m_names.emplace(channel, std::move(name)).first;
        }
        m_lastChannel = channel;
        // Pointers into a std::map stay valid while others are inserted, and entries are never
        // erased. Frames handed to other threads rely on that.
        m_lastName = &it->second;
        return m_lastName;
    }

    bool BusChosen(int channel, const std::string& name)
    {
        auto it = m_busIndex.find(channel);
        if (it == m_busIndex.end()) {
            bool chosen = false;
            // A --bus value fits by name or by number, so in a candump log "--bus 1" means the
            // interface that came first. The answer is remembered per channel, and the comparison
            // of strings runs once for each channel in a pass.
            for (const std::string& b : m_args.buses)
                chosen = chosen || b == name || b == std::to_string(channel);
            it = m_busIndex.emplace(channel, chosen).first;
        }
        return it->second;
    }

    void Progress(int passes)
    {
        // Nothing is shown when the standard error goes to a file or a pipe, where the carriage
        // returns would only leave clutter.
        if (m_args.quiet || !::isatty(STDERR_FILENO))
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastProgress < std::chrono::milliseconds(200))
            return;
        m_lastProgress = now;
        // With a size known, the percentage covers the whole run: halfway through the first of two
        // passes it shows 25%. Without one, the megabytes read are shown; the shift by 20 divides
        // by 1048576.
        if (m_size > 0)
            std::fprintf(stderr, "\r%s: %s: %3d%%", kProgram, m_name.c_str(),
                         static_cast<int>(m_done * 100 / (m_size * static_cast<uint64_t>(passes))));
        else
            std::fprintf(stderr, "\r%s: %s: %" PRIu64 " MB read", kProgram, m_name.c_str(), m_done >> 20);
        m_progressShown = true;
    }

    void ClearProgress()
    {
        // Returns to the line's start and erases to its end, so that later messages do not mix
        // with the remains of the progress text. Done only if a progress line was printed.
        if (m_progressShown)
            std::fprintf(stderr, "\r\033[K");
        m_progressShown = false;
    }

    const Args& m_args;
    std::string m_name;
    int m_fd = -1;
    bool m_own = false;
    bool m_ok = true;
    bool m_usageError = false;
    bool m_seekable = false;
    uint64_t m_size = 0, m_done = 0;
    int m_pass = 0;
    std::string m_head;
    record::LogFormat m_format = record::LogFormat::Candump;
    std::unique_ptr<record::LogReader> m_reader;
    frame::IdFilter m_filter;
    TimeSpec m_from, m_to;
    std::optional<int64_t> m_firstTime;
    int64_t m_ascStart = 0;
    bool m_ascStartKnown = false;
    // m_busNames holds what the log's own comment lines say; m_names holds the name settled on for
    // each channel that had a frame past the filter, including the made-up ones, and is what
    // Frame::bus points into.
    std::map<int, std::string> m_busNames, m_names;
    int m_lastChannel = -1;
    const std::string* m_lastName = nullptr;
    std::set<int> m_undirected;
    std::unordered_map<int, bool> m_busIndex;
    std::string m_tail;
    std::size_t m_matched = 0;
    std::chrono::steady_clock::time_point m_lastProgress{};
    bool m_progressShown = false;
};

// ---------------------------------------------------------------- writing frames

// A candump line of the log's frame: the direction only where the log gave
// one, the DLC code of a frame of 8 bytes where the log wrote one. Without
// the line end; returns its end.
char* PutCandump(const Frame& f, char* out)
{
    const record::LoggedFrame& l = *f.logged;
    // An ASC file has to give each frame a direction, so one made from an undirected candump log
    // says Rx throughout. For such a channel Rx is turned back into unknown; a Tx is kept.
    const record::Direction direction = f.undirected && l.direction == record::Direction::Rx ? record::Direction::Unknown : l.direction;
    frame::CanFrame c = l.frame;
    c.direction = l.direction == record::Direction::Tx ? frame::Direction::Tx : frame::Direction::Rx;
    std::size_t n = record::FormatCandumpLine(c, f.wallMicros, *f.bus, out) - 1; // without "\n"
    // The formatter ends each line with a direction. It is cut off here because the DLC code has
    // to stand before it, and because the log may not have given one.
    n -= 2; // " R" / " T"
    // Only codes 9 to 15 need writing out, as they differ from the 8 data bytes the frame holds.
    // Code 15 adds "_F" after the data.
    if (l.dlc > 8) {
        out[n++] = '_';
        out[n++] = "0123456789ABCDEF"[l.dlc & 15];
    }
    if (direction != record::Direction::Unknown) {
        out[n++] = ' ';
        out[n++] = direction == record::Direction::Tx ? 'T' : 'R';
    }
    return out + n;
}

// Writes frames as candump lines or as an ASC file.
class FrameWriter {
public:
    FrameWriter(record::LogFormat format, Output& out, const LogInput& in) : m_format(format), m_out(out), m_in(in) {}

    void Write(const Frame& f)
    {
        // The extra 8 bytes leave room for what is added to the formatted line, such as the DLC
        // code, the direction and the line end.
        char line[record::kMaxLineSize + 8];
        if (m_format == record::LogFormat::Candump) {
            char* end = PutCandump(f, line);
            *end++ = '\n';
            m_out.Put(std::string_view(line, static_cast<std::size_t>(end - line)));
            return;
        }
        const record::LoggedFrame& l = *f.logged;
        const bool fromAsc = m_in.Format() == record::LogFormat::Asc;
        // The header waits for the first frame, because only then is the ASC file's date line read
        // or a candump log's start time known.
        if (!m_headerDone) {
            if (fromAsc && !m_in.Reader()->AscDate().empty()) {
                // The source's date line is copied as it stands, and the frames keep their times
                // relative to it, so neither is changed by rounding.
                m_out.Put(m_in.Reader()->AscDate());
                m_out.Put("\nbase hex  timestamps absolute\nno internal events logged\n");
                m_base = 0;
            } else if (fromAsc) {
                Header(record::AscStartMicros(""));
                m_base = 0;
            } else {
                // On a whole millisecond, as the date line writes it, so that
                // the times come back exactly.
                m_base = f.wallMicros - ((f.wallMicros % 1000) + 1000) % 1000;
                Header(m_base);
            }
            m_headerDone = true;
        }
        const int channel = std::max(l.channel, 1);
        // Indexed by the channel number itself, so the vector needs one element more than the
        // highest channel seen.
        if (m_named.size() <= static_cast<std::size_t>(channel))
            m_named.resize(static_cast<std::size_t>(channel) + 1, false);
        if (!m_named[static_cast<std::size_t>(channel)]) {
            m_named[static_cast<std::size_t>(channel)] = true;
            const bool undirected = fromAsc ? m_in.Undirected(channel) : l.direction == record::Direction::Unknown;
            // An ASC source whose channel has no name gets no such line, since the name in f.bus
            // was only made up for it and should not come back as if the log had said it.
            if (!fromAsc || m_in.BusName(channel))
                m_out.Put("// channel " + std::to_string(channel) + " = " + *f.bus +
                          std::string(undirected ? kNoDirections : std::string_view()) + "\n");
        }
        frame::CanFrame c = l.frame;
        c.direction = l.direction == record::Direction::Tx ? frame::Direction::Tx : frame::Direction::Rx;
        const int64_t t = fromAsc ? l.timeMicros : f.wallMicros - m_base;
        std::size_t n = record::FormatAscLine(c, t, line);
        // The formatter writes channel 1 after the 11 characters of the time.
        std::string& b = m_out.Buffer();
        // Copies the time and the blank behind it, 12 characters, then puts the real channel in
        // place of the formatter's "1" at index 12 and goes on from index 13. This depends on the
        // exact layout of FormatAscLine.
        b.append(line, 12);
        char digits[12];
        b.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, channel).ptr - digits));
        const std::size_t rest = b.size();
        b.append(line + 13, n - 13);
        if (l.dlc > 8) {
            // "d 8" or "r 8" holds the length: the log's DLC code instead.
            const std::size_t at = b.find(c.remote ? "   r 8" : "   d 8", rest);
            if (at != std::string::npos)
                b[at + 5] = "0123456789ABCDEF"[l.dlc & 15];
        }
        m_out.MaybeFlush();
    }

    // An ASC file without frames still gets its header.
    void Finish()
    {
        // Without a frame there is no time to take over, so the header gets the present one. With
        // candump output there is nothing to add.
        if (m_format == record::LogFormat::Asc && !m_headerDone)
            Header(std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count());
    }

private:
    void Header(int64_t wallMicros)
    {
        m_out.Put(record::AscHeader(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds(wallMicros)))));
        m_headerDone = true;
    }

    record::LogFormat m_format;
    Output& m_out;
    const LogInput& m_in;
    bool m_headerDone = false;
    int64_t m_base = 0;
    std::vector<bool> m_named;
};

// The end of every command: output flushed, skipped lines told, the exit code.
int Finish(LogInput& in, Output& out, std::size_t written, const char* nothing)
{
    if (!out.Flush()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, out.Error().c_str());
        return kDataError;
    }
    const bool strictFail = in.TellSkipped();
    if (written == 0 && nothing) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, in.Name().c_str(), nothing);
        return kDataError;
    }
    return strictFail ? kDataError : kOk;
}


// ---------------------------------------------------------------- convert, filter

int ConvertOrFilter(const Args& a, LogInput& in, Output& out)
{
    // An explicit --output-format wins. Without one, convert swaps the two formats, and filter
    // stays with the input's.
    record::LogFormat to = in.Format();
    if (a.toFormat == "candump")
        to = record::LogFormat::Candump;
    else if (a.toFormat == "asc")
        to = record::LogFormat::Asc;
    else if (a.command == "convert")
        to = in.Format() == record::LogFormat::Asc ? record::LogFormat::Candump : record::LogFormat::Asc;
    FrameWriter writer(to, out, in);
    std::size_t written = 0;
    if (!in.Pass([&](const Frame& f) {
            writer.Write(f);
            ++written;
        }))
        return kDataError;
    writer.Finish();
    // Converting nothing is no failure; a filter that matches nothing is one.
    return Finish(in, out, written, a.command == "filter" ? "no frame matched" : nullptr);
}

// ---------------------------------------------------------------- decode

// What a frame of a message writes: its columns, in column order, each with
// the index of its signal in the message.
struct Plan {
    // The column numbers only rise along this list, since AddSignal hands them out in sequence;
    // the CSV writer counts its commas on that.
    std::vector<std::pair<std::size_t, std::size_t>> columns; // (column, signal index)
    std::vector<bool> chosen;                                 // per signal of the message: shown (candump)
};

// Appends a field and quotes it only when it holds a comma, a quote or a line break. Inner quotes
// are doubled, so a"b is written as "a""b".
void CsvField(std::string_view text, std::string& out)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// Decodes the log by the databases given. Run loads them, fixes the columns and plans, and then
// passes over the log; from then on the plans are only read, which is what lets several Formatters
// share them without a lock.
class Decoder {
public:
    Decoder(const Args& a, LogInput& in, Output& out) : m_args(a), m_in(in), m_out(out) {}

    int Run()
    {
        for (const std::string& path : m_args.dbcs) {
            auto d = std::make_unique<dbc::Database>();
            dbc::ReadError error;
            if (!kcd::ReadDatabaseFile(path, *d, error)) {
                std::fprintf(stderr, "%s: %s\n", kProgram, error.Text().c_str());
                return kDataError;
            }
            // Each database sits behind its own pointer, because messages and signals are referred
            // to by address all through the decoder; growing the vector moves the pointers but not
            // the databases.
            m_databases.push_back(std::move(d));
        }
        if (const int rc = Choose(); rc != kOk)
            return rc;
        const bool csv = m_args.format == "csv";
        if (csv) {
            if (m_signals.empty() && m_messages.empty()) {
                // The header comes before the rows but depends on which messages occur, so a log
                // that can be read twice is scanned first. From a pipe this is impossible, and
                // each signal of the databases gets a column.
                if (m_in.Seekable()) {
                    m_passes = 2;
                    // The messages the log holds, so that the header names only their signals.
                    std::vector<std::pair<std::pair<std::size_t, std::size_t>, const dbc::Message*>> present;
                    std::unordered_map<const dbc::Message*, bool> seen;
                    if (!m_in.Pass(
                            [&](const Frame& f) {
                                const dbc::Message* m = Find(f.logged->frame);
                                if (m && seen.emplace(m, true).second)
                                    present.push_back({Where(m), m});
                            },
                            2))
                        return kDataError;
                    // Sorts by database and then by position within it, so the columns follow the
                    // databases and not the order in which frames happen to arrive. The positions
                    // are all different, so the addresses in the pairs never decide.
                    std::sort(present.begin(), present.end());
                    for (const auto& p : present)
                        AddMessage(p.second);
                } else {
                    for (const auto& d : m_databases)
                        for (const dbc::Message& m : d->messages)
                            AddMessage(&m);
                }
            }
            std::string& b = m_out.Buffer();
            b.append("time_s,message");
            for (const auto& [m, s] : m_columns) {
                b.push_back(',');
                CsvField(m->name + "." + s->name, b);
            }
            b.push_back('\n');
        }
        // Both flags must be set before the pass below starts, as the Formatters read them, in
        // parallel runs from other threads.
        m_relative = m_args.timeBase == "relative";
        m_csv = csv;
        std::size_t rows = 0;
        bool ok = false;
        // With one thread the reading thread decodes for itself, which spares the copying and the
        // hand-over between threads.
        if (m_args.threads <= 1) {
            Formatter one(*this);
            ok = m_in.Pass(
                [&](const Frame& f) {
                    rows += one.Write(f, m_in.FirstTime(), m_out.Buffer());
                    m_out.MaybeFlush();
                },
                m_passes);
        } else {
            ok = Parallel(rows);
        }
        // A read error was already reported by Pass, so only the exit code is left to return.
        if (!ok)
            return kDataError;
        return Finish(m_in, m_out, rows, csv ? "no frame of a message the databases know" : "no frame matched");
    }

private:
    // Decodes and writes frames; one per thread, with its own scratch and
    // look-ups, reading the decoder's plans only.
    class Formatter {
    public:
        // Holds mutable scratch and a cache, so a Formatter must not be shared between threads;
        // the Decoder behind it may be.
        explicit Formatter(const Decoder& d) : m_d(d) {}

        // Writes the frame's row or line to `b`; 1 when it wrote one.
        std::size_t Write(const Frame& f, int64_t firstTime, std::string& b)
        {
            const record::LoggedFrame& l = *f.logged;
            const auto [m, plan] = Lookup(l.frame);
            // CSV has rows only for messages with columns. Candump output drops a frame here only
            // when --signal or --message was given; otherwise an unknown frame still gets its
            // plain line, and with no plan all signals of a known one are shown.
            if (!plan && (m_d.m_csv || m_d.m_restricted))
                return 0; // a frame no database knows, or of a message not chosen
            if (m)
                dbc::DecodeMessage(*m, l.frame.data.data(), l.frame.DataSize(), m_decoded);
            else
                m_decoded.clear();
            if (!m_d.m_csv) {
                char line[record::kMaxLineSize + 8];
                b.append(line, static_cast<std::size_t>(PutCandump(f, line) - line));
                if (m) {
                    b.append(" :: ");
                    b.append(m->name);
                    b.push_back(':');
                    bool any = false;
                    for (const dbc::DecodedSignal& d : m_decoded) {
                        // Signals are told apart by their place in the message's list, found by
                        // subtracting addresses, so the decoded signals must point into that same
                        // list.
                        if (plan && !plan->chosen[static_cast<std::size_t>(d.signal - m->signalList.data())])
                            continue;
                        b.append(any ? ", " : " ");
                        any = true;
                        b.append(d.signal->name);
                        b.push_back('=');
                        b.append(dbc::FormatValue(*d.signal, d.value));
                        if (d.description) {
                            b.append(" \"");
                            b.append(*d.description);
                            b.push_back('"');
                        } else if (!d.signal->unit.empty()) {
                            b.push_back(' ');
                            b.append(d.signal->unit);
                        }
                    }
                }
                b.push_back('\n');
                return 1;
            }
            char text[48];
            // Relative times count from the log's first frame even when --from cuts the start off,
            // so the first row need not be at 0.
            const int64_t t = m_d.m_relative ? l.timeMicros - firstTime : l.timeMicros;
            b.append(text, static_cast<std::size_t>(PutTime(text, t) - text));
            b.push_back(',');
            CsvField(m->name, b);
            // Cleared for each frame, so a signal that the decoder did not deliver this time
            // leaves its field empty and does not show an old value. The pointers go into
            // m_decoded and last until the next decode.
            m_bySignal.assign(m->signalList.size(), nullptr);
            for (const dbc::DecodedSignal& d : m_decoded)
                m_bySignal[static_cast<std::size_t>(d.signal - m->signalList.data())] = &d;
            std::size_t column = 0;
            for (const auto& [c, s] : plan->columns) {
                // Writes the commas up to column c. With five columns in all and a message owning
                // 2 and 3, that is three commas, a value, one comma, a value, and then one comma
                // to fill up: five in total, as in the header.
                b.append(c + 1 - column, ',');
                column = c + 1;
                if (const dbc::DecodedSignal* d = m_bySignal[s]) {
                    // Gives the shortest text that reads back as the same number, with a point as
                    // the decimal sign in any locale.
                    const auto r = std::to_chars(text, text + sizeof text, d->value);
                    b.append(text, static_cast<std::size_t>(r.ptr - text));
                }
            }
            b.append(m_d.m_columns.size() - column, ',');
            b.push_back('\n');
            return 1;
        }

    private:
        // The frame's message and what it writes, looked up once per identifier.
        std::pair<const dbc::Message*, const Plan*> Lookup(const frame::CanFrame& f)
        {
            if (f.remote)
                return {nullptr, nullptr};
            // Bit 31 sets 29-bit identifiers apart from 11-bit ones with the same number: 123
            // standard is key 00000123, 123 extended is 80000123.
            const uint32_t key = f.id | (f.extended ? 0x80000000u : 0);
            auto it = m_cache.find(key);
            if (it == m_cache.end()) {
                const dbc::Message* m = m_d.Find(f);
                const auto p = m ? m_d.m_plans.find(m) : m_d.m_plans.end();
                const Plan* plan = p == m_d.m_plans.end() ? nullptr : &p->second;
                // Unknown identifiers are cached too, with null pointers, so the databases are not
                // searched again for each of their frames.
                it = m_cache.emplace(key, std::make_pair(m, plan)).first;
            }
            return it->second;
        }

        const Decoder& m_d;
        std::vector<dbc::DecodedSignal> m_decoded;
        std::vector<const dbc::DecodedSignal*> m_bySignal;
        std::unordered_map<uint32_t, std::pair<const dbc::Message*, const Plan*>> m_cache;
    };

    // The frames of a block of the log, copied for a decoding thread.
    struct Batch {
        std::vector<record::LoggedFrame> logged;
        std::vector<Frame> frames;
        int64_t firstTime = 0;
        std::string out;
        std::size_t rows = 0;
        // Guarded by the mutex. A worker fills out and rows before it sets this, and the reader
        // touches them only after seeing it set, so those two need no lock of their own.
        bool done = false;
    };
    static constexpr std::size_t kBatchFrames = 8192;

    // The reader (this thread) hands batches of frames to decoding threads
    // and writes their text in the log's order; at most two batches per
    // thread are under way, so the memory stays bounded whatever the log's size.
    bool Parallel(std::size_t& rows)
    {
        const std::size_t threads = static_cast<std::size_t>(m_args.threads);
        std::mutex mutex;
        std::condition_variable work, finished;
        std::deque<Batch*> todo;
        bool stop = false;
        std::vector<std::thread> pool;
        for (std::size_t k = 0; k < threads; ++k)
            pool.emplace_back([&] {
                Formatter formatter(*this);
                for (;;) {
                    Batch* b = nullptr;
                    {
                        std::unique_lock lock(mutex);
                        work.wait(lock, [&] { return stop || !todo.empty(); });
                        // The wait ends with an empty queue only when stop is set, so this is the
                        // end of the thread. While work is queued it goes on, even after stop.
                        if (todo.empty())
                            return;
                        b = todo.front();
                        todo.pop_front();
                    }
                    // Runs without the lock, which is what makes the threads worthwhile; the batch
                    // belongs to this worker alone until done is set.
                    for (const Frame& f : b->frames)
                        b->rows += formatter.Write(f, b->firstTime, b->out);
                    std::lock_guard lock(mutex);
                    b->done = true;
                    finished.notify_all();
                }
            });
        std::deque<std::unique_ptr<Batch>> inflight; // in the log's order; this thread's
        // Waits for the oldest batch, not for any finished one, and so the text comes out in the
        // log's order. Must not be called with inflight empty.
        const auto writeFront = [&] {
            {
                std::unique_lock lock(mutex);
                finished.wait(lock, [&] { return inflight.front()->done; });
            }
            rows += inflight.front()->rows;
            m_out.Put(inflight.front()->out);
            inflight.pop_front();
        };
        auto batch = std::make_unique<Batch>();
        const auto submit = [&] {
            // The pointers are set only now, when the batch no longer grows: adding to the vector
            // may move the frames and would leave earlier pointers dangling.
            for (std::size_t k = 0; k < batch->frames.size(); ++k)
                batch->frames[k].logged = &batch->logged[k];
            {
                std::lock_guard lock(mutex);
                todo.push_back(batch.get());
            }
            work.notify_one();
            // Ownership goes to inflight while the queue holds a plain pointer. The batch itself
            // does not move, and it is released only after its worker has set done.
            inflight.push_back(std::move(batch));
            batch = std::make_unique<Batch>();
            // Holds the reader back once too much is under way: with 4 threads the ninth batch
            // waits for the first to be written. Otherwise it writes whatever is ready at the
            // front. The inner lock is released before writeFront, which takes the same mutex
            // again.
            while (inflight.size() > 2 * threads || (!inflight.empty() && [&] {
                       std::lock_guard lock(mutex);
                       return inflight.front()->done;
                   }()))
                writeFront();
        };
        const bool ok = m_in.Pass(
            [&](const Frame& f) {
                if (batch->logged.empty())
                    batch->firstTime = m_in.FirstTime();
                // Both are copied, since the frame's data lives only during this callback. The bus
                // name is not; it stays in LogInput for the whole run.
                batch->logged.push_back(*f.logged);
                batch->frames.push_back(f);
                if (batch->logged.size() == kBatchFrames)
                    submit();
            },
            m_passes);
        // Hands over the last, partly filled batch. This and the clean-up below also run after a
        // read error, because the threads have to be joined in any case before they go out of
        // scope.
        if (!batch->logged.empty())
            submit();
        while (!inflight.empty())
            writeFront();
        {
            std::lock_guard lock(mutex);
            // Set under the lock, so that a worker between testing the condition and going to
            // sleep cannot miss it.
            stop = true;
        }
        work.notify_all();
        for (std::thread& t : pool)
            t.join();
        return ok;
    }

    // --signal and --message against the databases.
    int Choose()
    {
        for (const std::string& name : m_args.messageNames) {
            const dbc::Message* found = nullptr;
            for (const auto& d : m_databases)
                for (const dbc::Message& m : d->messages)
                    if (!found && m.name == name)
                        found = &m;
            if (!found)
                return UsageError("decode", "no message " + name + " in the databases");
            m_messages.push_back(found);
        }
        for (const std::string& name : m_args.signalNames) {
            // "Engine.Speed" is split at the first dot into message and signal; a name without a
            // dot is looked for in all messages.
            const auto dot = name.find('.');
            const std::string message = dot == std::string::npos ? std::string() : name.substr(0, dot);
            const std::string signal = dot == std::string::npos ? name : name.substr(dot + 1);
            std::vector<std::pair<const dbc::Message*, const dbc::Signal*>> found;
            for (const auto& d : m_databases)
                for (const dbc::Message& m : d->messages)
                    if (message.empty() || m.name == message)
                        if (const dbc::Signal* s = m.FindSignal(signal))
                            found.push_back({&m, s});
            if (found.empty())
                return UsageError("decode", "no signal " + name + " in the databases");
            // A bare signal name must be unique, or the choice would be arbitrary. With the
            // message given, the first database that has it wins, as in Find.
            if (found.size() > 1 && message.empty())
                return UsageError("decode", "signal " + name + " is in " + found[0].first->name + " and " +
                                                found[1].first->name + ": write Message.Signal");
            m_signals.push_back(found[0]);
        }
        m_restricted = !m_signals.empty() || !m_messages.empty();
        for (const dbc::Message* m : m_messages)
            AddMessage(m);
        for (const auto& [m, s] : m_signals)
            AddSignal(m, s);
        return kOk;
    }

    // A message's position as (database, index), worked out from its address in the database's
    // list. Used only to sort the columns.
    std::pair<std::size_t, std::size_t> Where(const dbc::Message* m) const
    {
        for (std::size_t d = 0; d < m_databases.size(); ++d) {
            const auto& list = m_databases[d]->messages;
            if (!list.empty() && m >= list.data() && m < list.data() + list.size())
                return {d, static_cast<std::size_t>(m - list.data())};
        }
        return {0, 0};
    }

    void AddMessage(const dbc::Message* m)
    {
        for (const dbc::Signal& s : m->signalList)
            AddSignal(m, &s);
    }

    void AddSignal(const dbc::Message* m, const dbc::Signal* s)
    {
        Plan& plan = m_plans[m];
        plan.chosen.resize(m->signalList.size(), false);
        const std::size_t index = static_cast<std::size_t>(s - m->signalList.data());
        // Naming a signal twice, or once by itself and once through its message, gives a single
        // column.
        if (plan.chosen[index])
            return;
        plan.chosen[index] = true;
        plan.columns.push_back({m_columns.size(), index});
        m_columns.push_back({m, s});
    }

    const dbc::Message* Find(const frame::CanFrame& f) const
    {
        if (f.remote)
            return nullptr;
        // The databases are asked in the order of the command line, so the first one that knows
        // the identifier decides. Remote frames carry no data and match nothing.
        for (const auto& d : m_databases)
            if (const dbc::Message* m = d->Find(f.id, f.extended))
                return m;
        return nullptr;
    }

    const Args& m_args;
    LogInput& m_in;
    Output& m_out;
    std::vector<std::unique_ptr<dbc::Database>> m_databases;
    std::vector<const dbc::Message*> m_messages;
    std::vector<std::pair<const dbc::Message*, const dbc::Signal*>> m_signals;
    bool m_restricted = false;
    std::vector<std::pair<const dbc::Message*, const dbc::Signal*>> m_columns;
    std::unordered_map<const dbc::Message*, Plan> m_plans;
    int m_passes = 1;
    bool m_csv = true;
    bool m_relative = false;
};

// ---------------------------------------------------------------- stats

struct IdStats {
    uint64_t count = 0;
    int64_t last = 0;
    // One less than count once a frame has come, because the first frame has no predecessor. Mean
    // and jitter divide by this, not by count.
    uint64_t periods = 0;
    int64_t minPeriod = 0, maxPeriod = 0;
    // Running sums in microseconds, enough for mean and standard deviation without keeping the
    // single periods.
    double sum = 0, sumSquares = 0;
    uint64_t gaps = 0;
};

std::string Seconds(int64_t us)
{
    char text[48];
    return std::string(text, static_cast<std::size_t>(PutTime(text, us) - text));
}

std::string Ms(double us)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", us / 1000.0);
    return text;
}

// Counts everything in one pass without keeping frames, then writes the report. The tables of
// identifiers and of gaps are capped, so a long or damaged log does not fill the memory with them.
int Stats(const Args& a, LogInput& in, Output& out)
{
    std::map<uint32_t, IdStats> ids; // key: id, bit 31 for 29-bit; sorted for the table
    uint64_t frames = 0, extended = 0, remote = 0, tx = 0;
    constexpr std::size_t kMaxIds = 65536;
    uint64_t pastCap = 0; // frames of identifiers past kMaxIds
    int64_t first = 0, last = 0;
    const int64_t gapUs = static_cast<int64_t>(a.gapMs * 1000);
    std::vector<std::pair<int64_t, int64_t>> gaps; // (start, length): silences of the whole bus
    uint64_t gapCount = 0;
    constexpr std::size_t kGapsListed = 100;
    // The load per second, one second at a time: only the current one is held.
    int64_t second = 0;
    uint64_t secondBits = 0, secondFrames = 0, seconds = 0;
    double loadSum = 0, loadMax = 0;
    int64_t loadMaxAt = 0;
    std::string perSecond;
    const auto closeSecond = [&] {
        // For example, 250000 bits within one second at 500000 bit/s are a load of 50.00 percent.
        const double load = 100.0 * static_cast<double>(secondBits) / a.bitrate;
        loadSum += load;
        ++seconds;
        // Strictly greater, so of several equally loaded seconds the earliest is reported.
        if (load > loadMax) {
            loadMax = load;
            loadMaxAt = second;
        }
        if (a.perSecond) {
            char text[96];
            std::snprintf(text, sizeof text, "%" PRId64 ".000000,%" PRIu64 ",%" PRIu64 ",%.2f\n", second, secondFrames,
                          secondBits, load);
            perSecond += text;
        }
    };
    if (!in.Pass([&](const Frame& f) {
            const record::LoggedFrame& l = *f.logged;
            const int64_t t = l.timeMicros;
            if (frames == 0) {
                first = t;
                second = t / 1000000;
            } else if (t - last > gapUs) {
                if (gaps.size() < kGapsListed)
                    gaps.push_back({last, t - last});
                ++gapCount;
            }
            if (t / 1000000 != second) {
                closeSecond();
                // Seconds without a frame between the two count as idle.
                const int64_t next = t / 1000000;
                // From second 10 to 14, the three seconds 11, 12 and 13 were silent. They enter
                // the mean as zero load; as rows they are listed only up to 3600 at a time, so
                // that a jump of the clock does not produce millions of lines.
                if (next > second + 1) {
                    const int64_t idle = next - second - 1;
                    seconds += static_cast<uint64_t>(idle);
                    if (a.perSecond && idle <= 3600)
                        for (int64_t s = second + 1; s < next; ++s)
                            perSecond += std::to_string(s) + ".000000,0,0,0.00\n";
                }
                second = next;
                secondBits = secondFrames = 0;
            }
            // Keeps the latest time and not the most recent frame's, so frames out of order do not
            // shorten the log's span.
            last = std::max(last, t);
            ++frames;
            extended += l.frame.extended;
            remote += l.frame.remote;
            tx += l.direction == record::Direction::Tx;
            secondBits += static_cast<uint64_t>(frame::FrameBits(l.frame.extended, l.frame.DataSize()));
            ++secondFrames;
            // The mark in bit 31 keeps the two kinds of identifier apart and sorts all 29-bit ones
            // behind the 11-bit ones in the table.
            const uint32_t key = l.frame.id | (l.frame.extended ? 0x80000000u : 0);
            auto found = ids.find(key);
            if (found == ids.end()) {
                // A wrong bit rate or a broken node can make up any number of
                // identifiers: past the cap they are only counted.
                if (ids.size() >= kMaxIds) {
                    ++pastCap;
                    // Leaves after the totals and the second's load were updated, so only the
                    // table misses these frames.
                    return;
                }
                found = ids.emplace(key, IdStats{}).first;
            }
            IdStats& s = found->second;
            if (s.count > 0) {
                const int64_t p = t - s.last;
                // The first period replaces the initial 0, which would otherwise stay the minimum
                // for good.
                s.minPeriod = s.periods == 0 ? p : std::min(s.minPeriod, p);
                s.maxPeriod = s.periods == 0 ? p : std::max(s.maxPeriod, p);
                s.sum += static_cast<double>(p);
                s.sumSquares += static_cast<double>(p) * static_cast<double>(p);
                ++s.periods;
                s.gaps += p > gapUs;
            }
            s.last = t;
            ++s.count;
        }))
        return kDataError;
    // A second is closed when the next one starts, so the last one is still open here. An empty
    // log has none to close.
    if (frames > 0)
        closeSecond();
    const auto& summary = in.Reader()->Summary();
    std::string& b = out.Buffer();
    char text[256];
    b += "log: " + in.Name() + " (" + (in.Format() == record::LogFormat::Asc ? "ASC" : "candump") + ")\n";
    std::snprintf(text, sizeof text,
                  "frames: %" PRIu64 " (%" PRIu64 " 29-bit, %" PRIu64 " remote, %" PRIu64 " sent); lines skipped: %zu\n",
                  frames, extended, remote, tx, summary.skipped);
    b += text;
    b += "identifiers: " + std::to_string(ids.size());
    if (pastCap > 0)
        b += " (the first " + std::to_string(kMaxIds) + "; " + std::to_string(pastCap) +
             " frames of more identifiers counted, not listed)";
    b += "\n";
    if (frames > 0) {
        b += "time: " + Seconds(first) + " to " + Seconds(last) + " s, " + Seconds(last - first) + " s\n";
        std::snprintf(text, sizeof text, "load at %.0f bit/s: mean %.2f %%, max %.2f %% (the second from %" PRId64
                      " s)\n", a.bitrate, seconds ? loadSum / static_cast<double>(seconds) : 0.0, loadMax, loadMaxAt);
        b += text;
    }
    b += "gaps over " + Ms(gapUs) + " ms (the whole bus silent): " + std::to_string(gapCount) + "\n";
    for (const auto& [at, length] : gaps)
        b += "  at " + Seconds(at) + " s: " + Ms(static_cast<double>(length)) + " ms\n";
    if (gapCount > gaps.size())
        b += "  (the first " + std::to_string(gaps.size()) + " listed)\n";
    if (!ids.empty()) {
        std::snprintf(text, sizeof text, "\n%-10s %10s %10s %10s %10s %10s %6s\n", "id", "count", "min_ms",
                      "mean_ms", "max_ms", "jitter_ms", "gaps");
        b += text;
    }
    for (const auto& [key, s] : ids) {
        char id[16];
        // Takes the mark off again before printing, and shows the kind by the width: 8 digits for
        // 29-bit identifiers, 3 for the others.
        if (key & 0x80000000u)
            std::snprintf(id, sizeof id, "%08X", key & 0x1FFFFFFFu);
        else
            std::snprintf(id, sizeof id, "%03X", key);
        if (s.periods == 0) {
            std::snprintf(text, sizeof text, "%-10s %10" PRIu64 " %10s %10s %10s %10s %6s\n", id, s.count, "-", "-",
                          "-", "-", "-");
        } else {
            const double n = static_cast<double>(s.periods);
            const double mean = s.sum / n;
            // The root of the mean square less the squared mean. Periods of 9, 10 and 11 ms have a
            // mean of 10 and a jitter of 0.816 ms. With nearly equal periods rounding can push the
            // difference just below 0, and max keeps the root from giving NaN.
            const double jitter = std::sqrt(std::max(0.0, s.sumSquares / n - mean * mean));
            std::snprintf(text, sizeof text, "%-10s %10" PRIu64 " %10.3f %10.3f %10.3f %10.3f %6" PRIu64 "\n", id,
                          s.count, static_cast<double>(s.minPeriod) / 1000.0, mean / 1000.0,
                          static_cast<double>(s.maxPeriod) / 1000.0, jitter / 1000.0, s.gaps);
        }
        b += text;
        out.MaybeFlush();
    }
    if (a.perSecond) {
        b += "\nsecond,frames,bits,load_percent\n";
        // Collected during the pass and added only now, because the rows come last in the report.
        b += perSecond;
    }
    return Finish(in, out, frames, "no frame matched");
}

} // namespace

// Returns the process's exit code. The order of the steps matters: the log is opened and its
// format recognised before the output is touched, so a mistyped log name does not empty an
// existing output file.
int Run(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("", "which command? convert, decode, filter or stats");
    Args a;
    a.command = argv[1];
    if (a.command == "-h" || a.command == "--help" || a.command == "help") {
        std::fputs(kMainUsage, stdout);
        return kOk;
    }
    if (a.command != "convert" && a.command != "decode" && a.command != "filter" && a.command != "stats")
        return UsageError("", "unknown command '" + a.command + "': convert, decode, filter or stats");
    if (const int rc = ParseArgs(argc, argv, a); rc != kOk)
        return rc;
    if (a.help) {
        std::fputs(UsageOf(a.command).c_str(), stdout);
        return kOk;
    }
    LogInput in(a);
    if (!in.Open())
        return in.UsageFault() ? kUsage : kDataError;
    // Writing over the log being read would lose the rest of it.
    struct stat inStat {}, outStat {};
    // Compares device and inode, not names, so another spelling of the path or a link to the log
    // is caught as well. It has to come before Output::Open, which truncates. When the output does
    // not exist yet, stat fails and there is nothing to compare.
    if (!a.output.empty() && a.output != "-" && a.input != "-" && ::stat(a.input.c_str(), &inStat) == 0 &&
        ::stat(a.output.c_str(), &outStat) == 0 && inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino)
        return UsageError(a.command, a.output + " is the log being read: write to another file");
    Output out;
    std::string error;
    if (!out.Open(a.output, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kDataError;
    }
    if (a.command == "decode")
        return Decoder(a, in, out).Run();
    if (a.command == "stats")
        return Stats(a, in, out);
    return ConvertOrFilter(a, in, out);
}

} // namespace logtool
