// quillmote-sim: a simulated CAN adapter behind a pseudo-terminal, so Quillmote
// can be tried (and tested) without hardware.
#include "tools/sim/simadapter.h"

#include "frame/canframe.h"

#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Printed as it stands with fputs by --help, so a percent sign in it needs no escaping. The
// defaults and ranges quoted here are typed by hand and not derived from the code: changing the
// port 99, the demo frames or a limit in main means changing this text too.
const char* const kUsage = "Usage: quillmote-sim [options]\n"
                           "A simulated CAN adapter on a pseudo-terminal. Runs until interrupted (SIGINT/SIGTERM).\n"
                           "\n"
                           "  --port N          register the device under port number N in the user's port map\n"
                           "                    (default 99), so Quillmote opens it as COM<N>\n"
                           "  --no-register     leave the port map alone, just print the device path\n"
                           "  --frames LIST     frames to send while the channel is open: comma-separated\n"
                           "                    id:length:periodMs[:flag...], id in hex (0..7FF, 0..1FFFFFFF with\n"
                           "                    \"ext\"), length 0..8, period >= 1 ms; flags: \"nots\" leaves out the\n"
                           "                    time stamp, \"ext\" a 29-bit identifier, \"rtr\" a remote frame,\n"
                           "                    \"count\" data bytes 0-1 a frame counter and the rest fixed,\n"
                           "                    \"fixed\" the same data bytes in every frame;\n"
                           "                    e.g. 123:8:100,7DF:2:250,1A0:0:1000:nots,18DAF110:8:200:ext,\n"
                           "                    7E0:8:500:rtr (default: 4 demo frames)\n"
                           "  --ids WHICH[:length:periodMs[:flag...]]\n"
                           "                    many identifiers: WHICH is a count N (N standard identifiers from\n"
                           "                    100 up, wrapping within 0..7FF; with ext from 18DA0000) or a hex\n"
                           "                    range FIRST-LAST; each\n"
                           "                    sends a frame every periodMs (default 8 bytes every 100 ms) with\n"
                           "                    the \"count\" pattern; flags as for --frames; may be given again;\n"
                           "                    adds to --frames (the demo frames go when either is given)\n"
                           "  --always          send the frames even while the channel is closed\n"
                           "  --mode MODE       normal | refuse (BELL to every line) | silent (no answers)\n"
                           "                    | ignore-empty (no answer to the empty line)\n"
                           "                    | refuse-options (BELL to \"Z0\", \"Z1\" and \"L\" only)\n"
                           "  --strict          refuse settings (S, Z0/Z1, O, L) while the channel is open\n"
                           "  --delay MS        answer every line MS milliseconds late\n"
                           "  --bare-cr         answer a transmit record with CR alone instead of \"z\" CR\n"
                           "  --refuse-every N  refuse (BELL) every N-th transmit record\n"
                           "  --remote-data     write remote records with the data digits of their length after\n"
                           "                    it (\"r7E02A1B2\"), as some adapters do\n"
                           "  --stamp-wrap N    time stamps wrap at N ms: 60000 (default) or 65536 (16 bits)\n"
                           "  --stamp-start MS  the time stamps start at MS ms (e.g. 60000 with --stamp-wrap 65536:\n"
                           "                    the first wrap comes after 5.5 s)\n"
                           "  --garbage MS      every MS ms send a garbage line (random printable bytes, no CR)\n"
                           "                    followed by an over-long line ending in CR\n"
                           "  --hostile MS      every MS ms send a hostile burst: random bytes (CR and BELL among\n"
                           "                    them), NUL bytes, runs of BELL, a 100 kB line, bad hex, lengths\n"
                           "                    9 to F, with good frames of identifier 100 between them\n"
                           "  --open-at-start   the channel is open when the device starts (as some adapters\n"
                           "                    power up); with --strict it refuses the bit rate until closed\n"
                           "  --bells-after-close N\n"
                           "                    send N BELL bytes after the answer to \"C\"\n"
                           "  --hangup-after MS close the device after MS ms (the host sees a hang-up)\n"
                           "  --flood N         once the channel opens, send N frames as fast as possible over five\n"
                           "                    identifiers (length 8, time stamps), then go on normally\n"
                           "  --flood-frames    let --flood cycle through the frames of --frames and --ids instead\n"
                           "  --replay FILE     play a recorded candump log (.log) or Vector ASC file (.asc), of\n"
                           "                    this program or another tool, while the channel is open, at its\n"
                           "                    own pace; lines that are not classic CAN frames are skipped and\n"
                           "                    counted; frames carry time stamps from the log's times while the\n"
                           "                    host has them on (\"Z1\"); the demo frames are left out unless\n"
                           "                    --frames or --ids is given\n"
                           "  --speed X         replay X times as fast (default 1; 0: as fast as the line takes them)\n"
                           "  --loop            replay the file over and over\n"
                           "  --profile NAME    settings application name whose port map to write (default quillmote)\n"
                           "  --verbose         log every host line and its answer to stderr\n"
                           "  --help            show this text\n";

// Values start at 1000 to stay clear of character codes, because getopt_long reports an unknown
// option or a missing argument as '?', which must reach the default case of the switch in main.
// The order carries no meaning; each value only ties a table row to its case.
enum OptionId {
    kPort = 1000,
    kNoRegister,
    kFrames,
    kAlways,
    kMode,
    kDelay,
    kBareCr,
    kRemoteData,
    kStampWrap,
    kStampStart,
    kStrict,
    kGarbage,
    kHangupAfter,
    kFlood,
    kFloodFrames,
    kIds,
    kReplay,
    kSpeed,
    kLoop,
    kProfile,
    kVerbose,
    kHelp,
    kHostile,
    kOpenAtStart,
    kBellsAfterClose,
    kRefuseEvery,
};

// With a null flag pointer getopt_long returns the row's last value, the OptionId. A case that
// reads optarg needs required_argument here, since optarg is null for an option without one. The
// all-zero row ends the table and has to stay last.
const option kLongOptions[] = {
    {"port", required_argument, nullptr, kPort},
    {"no-register", no_argument, nullptr, kNoRegister},
    {"frames", required_argument, nullptr, kFrames},
    {"always", no_argument, nullptr, kAlways},
    {"mode", required_argument, nullptr, kMode},
    {"delay", required_argument, nullptr, kDelay},
    {"bare-cr", no_argument, nullptr, kBareCr},
    {"remote-data", no_argument, nullptr, kRemoteData},
    {"stamp-wrap", required_argument, nullptr, kStampWrap},
    {"stamp-start", required_argument, nullptr, kStampStart},
    {"strict", no_argument, nullptr, kStrict},
    {"garbage", required_argument, nullptr, kGarbage},
    {"hangup-after", required_argument, nullptr, kHangupAfter},
    {"flood", required_argument, nullptr, kFlood},
    {"flood-frames", no_argument, nullptr, kFloodFrames},
    {"ids", required_argument, nullptr, kIds},
    {"replay", required_argument, nullptr, kReplay},
    {"speed", required_argument, nullptr, kSpeed},
    {"loop", no_argument, nullptr, kLoop},
    {"profile", required_argument, nullptr, kProfile},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, kHelp},
    {"hostile", required_argument, nullptr, kHostile},
    {"open-at-start", no_argument, nullptr, kOpenAtStart},
    {"bells-after-close", required_argument, nullptr, kBellsAfterClose},
    {"refuse-every", required_argument, nullptr, kRefuseEvery},
    {nullptr, 0, nullptr, 0},
};

// Ends the program with status 2, the status for bad usage, as opposed to 1 when no
// pseudo-terminal can be had. Callers rely on it not returning: they dereference their optionals
// right after the check. It is used only before the adapter exists, so no thread or port
// registration is left behind.
[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "quillmote-sim: %s\nTry 'quillmote-sim --help'.\n", message.c_str());
    std::exit(2);
}

// Accepts text only if the whole of it is a number within min..max, both included. It returns
// nothing instead of reporting, so that each caller can name the option and show the full item the
// user typed.
std::optional<long long> ParseNumber(const std::string& text, int base, long long min, long long max)
{
    // strtoll turns empty text into 0 with the end pointer already on the terminator, so without
    // this check an empty field would pass as a zero, for instance the length in "123::100".
    if (text.empty())
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, base);
    // A number followed by anything else stops at that character: "12x" leaves end on the 'x' and
    // is refused. Overflow shows in errno, not in the clamped value.
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return std::nullopt;
    return v;
}

// Decimal only. The limits passed in also guard the casts in main: each upper limit fits the type
// its result is cast to, so nothing is cut off there.
long long NumberOption(const char* name, const char* text, long long min, long long max)
{
    const auto v = ParseNumber(text, 10, min, max);
    if (!v)
        Fail(std::string("bad value for --") + name + ": '" + text + "'");
    return *v;
}

// N separators give N + 1 parts, with empty ones kept, so a missing field keeps its place and is
// refused later by ParseNumber. Empty text gives one empty part, which is why ParseIds can read
// f[0] without checking the size.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        // At the last part `at` is npos, and npos - start is still larger than what remains;
        // substr clamps it to the end of the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// Applies the flags after id:length:periodMs; false for an unknown one.
bool ApplyFlags(const std::vector<std::string>& fields, std::size_t from, sim::PeriodicFrame& frame)
{
    // Starting past the end is fine and means no flags; ParseIds relies on it for a bare count,
    // which splits into a single field. Flags apply in order, so "count:fixed" ends up Fixed. On
    // an unknown flag the earlier ones have already changed the frame, which both callers then
    // give up.
    for (std::size_t k = from; k < fields.size(); ++k) {
        if (fields[k] == "nots")
            frame.timestamp = false;
        else if (fields[k] == "ext")
            frame.extended = true;
        else if (fields[k] == "rtr")
            frame.remote = true;
        else if (fields[k] == "count")
            frame.pattern = sim::Pattern::Counter;
        else if (fields[k] == "fixed")
            frame.pattern = sim::Pattern::Fixed;
        else
            return false;
    }
    return true;
}

// The limit depends on the "ext" flag, so ApplyFlags must have run on the frame before this is
// asked.
long long MaxId(const sim::PeriodicFrame& frame)
{
    return frame::MaxId(frame.extended);
}

// Used for the demo frames as well as for --frames. One bad item ends the program, so a list is
// taken whole or not at all; a trailing comma counts as an empty, bad item. "7DF:2:250" becomes
// identifier 0x7DF with 2 data bytes every 250 ms.
std::vector<sim::PeriodicFrame> ParseFrames(const std::string& plan)
{
    std::vector<sim::PeriodicFrame> frames;
    for (const std::string& item : Split(plan, ',')) {
        const std::vector<std::string> f = Split(item, ':');
        sim::PeriodicFrame frame;
        // The size test comes first because `bad` guards the reads of f[0] to f[2] below. The
        // flags are applied ahead of the identifier, although they stand after it in the text,
        // since "ext" raises its limit: 18DAF110 would be refused against 7FF.
        const bool bad = f.size() < 3 || !ApplyFlags(f, 3, frame);
        const auto id = bad ? std::nullopt : ParseNumber(f[0], 16, 0, MaxId(frame));
        const auto length = bad ? std::nullopt : ParseNumber(f[1], 10, 0, 8);
        // The longest period is a day, 86,400,000 ms, which still fits the int it is stored in.
        const auto period = bad ? std::nullopt : ParseNumber(f[2], 10, 1, 24 * 3600 * 1000);
        if (!id || !length || !period)
            Fail("bad frame '" + item + "' in --frames (want id:length:periodMs[:nots][:ext][:rtr][:count])");
        frame.id = static_cast<uint32_t>(*id);
        frame.length = static_cast<int>(*length);
        frame.periodMs = static_cast<int>(*period);
        frames.push_back(frame);
    }
    return frames;
}

// --ids: a count or a hex range of identifiers, each with the same length, period and flags.
std::vector<sim::PeriodicFrame> ParseIds(const std::string& which)
{
    // One field takes the default length and period; three or more give both. Two fields are
    // refused below, because a length without a period is incomplete.
    const std::vector<std::string> f = Split(which, ':');
    sim::PeriodicFrame plan;
    // Set ahead of ApplyFlags so that it is a default which a flag can still override in the plan.
    plan.pattern = sim::Pattern::Counter;
    const bool bad = f.size() == 2 || !ApplyFlags(f, 3, plan);
    // When `bad` is set the 8 here and the 100 below are mere fillers that keep f[1] and f[2] from
    // being read; the check further down ends the program before they are used.
    const auto length = bad || f.size() < 3 ? std::optional<long long>(8) : ParseNumber(f[1], 10, 0, 8);
    const auto period =
        bad || f.size() < 3 ? std::optional<long long>(100) : ParseNumber(f[2], 10, 1, 24 * 3600 * 1000);
    // The dash also decides the number base: "100" is a decimal count of a hundred identifiers,
    // while "100-1FF" is a hex range of 256.
    const std::size_t dash = f[0].find('-');
    // An empty range stands for "nothing valid yet". A branch below sets both ends only when its
    // input holds up, so every refusal arrives at the one check for hi < lo.
    long long lo = 0, hi = -1; // none
    if (dash == std::string::npos) {
        const auto count = ParseNumber(f[0], 10, 1, 1000000);
        // 0x800 is the number of 11-bit identifiers, 2048; a larger standard count would have to
        // repeat some. Extended counts may go to a million, which from 18DA0000 ends at 18E9423F,
        // still within 29 bits.
        if (count && (plan.extended || *count <= 0x800)) {
            lo = plan.extended ? 0x18DA0000 : 0;
            hi = lo + *count - 1;
        }
    } else {
        const auto first = ParseNumber(f[0].substr(0, dash), 16, 0, MaxId(plan));
        const auto last = ParseNumber(f[0].substr(dash + 1), 16, 0, MaxId(plan));
        // The difference is one less than the number of identifiers, so a range may hold up to a
        // million, the same as a count.
        if (first && last && *first <= *last && *last - *first < 1000000) {
            lo = *first;
            hi = *last;
        }
    }
    if (bad || !length || !period || hi < lo)
        Fail("bad value for --ids: '" + which + "' (want N or FIRST-LAST, then [:length:periodMs[:flag...]])");
    std::vector<sim::PeriodicFrame> frames;
    // Here lo and hi carry only the count. ManyIds picks the identifiers itself, from 0x100 up and
    // wrapping after 0x7FF: the 1793rd frame gets identifier 0.
    if (dash == std::string::npos && !plan.extended) {
        frames = sim::ManyIds(static_cast<int>(hi - lo + 1), static_cast<int>(*length), static_cast<int>(*period));
        // ManyIds knows nothing of the time stamp and remote flags, so they are carried over from
        // the plan.
        for (sim::PeriodicFrame& frame : frames) {
            frame.timestamp = plan.timestamp;
            frame.remote = plan.remote;
        }
        return frames;
    }
    // Ranges and extended counts use lo and hi as real identifiers, both ends included. Copying
    // the plan brings its pattern and flags along.
    for (long long id = lo; id <= hi; ++id) {
        sim::PeriodicFrame frame = plan;
        frame.id = static_cast<uint32_t>(id);
        frame.length = static_cast<int>(*length);
        frame.periodMs = static_cast<int>(*period);
        frames.push_back(frame);
    }
    return frames;
}

// Makes a protocol line readable in the --verbose log: "z" and a carriage return become "z<CR>", a
// zero byte becomes "<00>". A '<' in the input is passed through unchanged, so the result is for
// reading and cannot be turned back reliably.
std::string Printable(const std::string& bytes)
{
    // The loop takes bytes as unsigned char so that those from 0x80 up compare as 128 to 255 and
    // not as negative numbers.
    std::string out;
    for (const unsigned char c : bytes) {
        if (c == '\r') {
            out += "<CR>";
        } else if (c == 7) {
            out += "<BELL>";
        } else if (c < 0x20 || c >= 0x7F) {
            // Two digits fill the buffer and leave no room for a terminator, hence the append with
            // an explicit length.
            char hex[2];
            frame::PutHexByte(hex, c);
            out += '<';
            out.append(hex, 2);
            out += '>';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

// The frames of a log to replay: every classic CAN frame, whatever else the
// file holds; what was skipped is said once.
std::vector<sim::ReplayFrame> LoadReplay(const std::string& path)
{
    sim::ReplayLog log = sim::LoadReplayLog(path);
    // A log that cannot be used ends the program here, before a device has been created or
    // registered.
    if (!log.error.empty())
        Fail(log.error);
    // These notes go to stderr because stdout carries the device path, which a script may be
    // reading.
    if (!log.skipped.empty())
        std::fprintf(stderr, "quillmote-sim: %s\n", log.skipped.c_str());
    std::fprintf(stderr, "quillmote-sim: replaying %zu frames from %s\n", log.frames.size(), path.c_str());
    // A member of a local is not moved by a plain return, so without std::move the whole frame
    // list would be copied.
    return std::move(log.frames);
}

// Runs in strict order: read the options, load the replay, block the signals, start the adapter,
// register its port, then loop on timers until SIGINT or SIGTERM. The adapter's own thread does
// the serial work; this one only queues raw bytes and floods for it. Returns 0 after a normal stop
// or --help, 1 without a pseudo-terminal, 2 for bad usage.
int main(int argc, char** argv)
{
    int port = 99;
    bool reg = true;
    bool verbose = false;
    int garbageMs = 0;
    int hangupMs = 0;
    int hostileMs = 0;
    uint64_t flood = 0;
    std::string profile = "quillmote";
    bool floodFrames = false;
    bool framesGiven = false;
    std::string replayPath;
    sim::Options options;
    options.frames = ParseFrames("100:8:100,1A0:4:250,2F3:8:500,7DF:2:1000:nots");
    // --frames and --ids add up; the first of them replaces the demo frames.
    const auto addFrames = [&](std::vector<sim::PeriodicFrame> more) {
        // A flag is needed because the list is not empty at the start: it holds the demo frames.
        // "--frames 123:8:100 --ids 3" drops the four of them and leaves four others, one plus
        // three.
        if (!framesGiven)
            options.frames.clear();
        framesGiven = true;
        options.frames.insert(options.frames.end(), more.begin(), more.end());
    };

    for (;;) {
        // The empty short-option string means that only long options exist. Where an option that
        // sets a single value is given twice, the last one wins.
        const int c = getopt_long(argc, argv, "", kLongOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case kPort: port = static_cast<int>(NumberOption("port", optarg, 1, 2147483647)); break;
        case kNoRegister: reg = false; break;
        case kFrames: addFrames(ParseFrames(optarg)); break;
        case kIds: addFrames(ParseIds(optarg)); break;
        case kFloodFrames: floodFrames = true; break;
        case kAlways: options.sendFramesWhenClosed = true; break;
        case kMode: {
            const std::string m = optarg;
            if (m == "normal")
                options.mode = sim::Mode::Normal;
            else if (m == "refuse")
                options.mode = sim::Mode::RefuseAll;
            else if (m == "silent")
                options.mode = sim::Mode::Silent;
            else if (m == "ignore-empty")
                options.mode = sim::Mode::IgnoreEmpty;
            else if (m == "refuse-options")
                options.mode = sim::Mode::RefuseOptions;
            else
                Fail("bad value for --mode: '" + m + "'");
            break;
        }
        case kDelay: options.answerDelayMs = static_cast<int>(NumberOption("delay", optarg, 0, 600000)); break;
        case kBareCr: options.bareCrForTransmit = true; break;
        case kRefuseEvery:
            // 1 refuses each transmit record that would otherwise be accepted. Refused ones are
            // not counted by the adapter, so the N-th is taken among the acceptable ones.
            options.refuseEveryNthTransmit = static_cast<int>(NumberOption("refuse-every", optarg, 1, 1000000));
            break;
        case kRemoteData: options.remoteData = true; break;
        case kStampWrap: {
            // The range only sorts out the far-off values; the next check leaves just its two
            // ends.
            const long long wrap = NumberOption("stamp-wrap", optarg, 60000, 65536);
            if (wrap != 60000 && wrap != 65536)
                Fail(std::string("bad value for --stamp-wrap: '") + optarg + "' (want 60000 or 65536)");
            options.stampWrap = static_cast<uint32_t>(wrap);
            break;
        }
        case kStampStart:
            // The start is added to the elapsed time before the wrap is applied, so a start past a
            // 60000 wrap is legal: 65535 begins at 5535.
            options.stampStartMs = static_cast<uint32_t>(NumberOption("stamp-start", optarg, 0, 65535));
            break;
        case kStrict: options.strict = true; break;
        case kGarbage: garbageMs = static_cast<int>(NumberOption("garbage", optarg, 1, 3600000)); break;
        case kHostile: hostileMs = static_cast<int>(NumberOption("hostile", optarg, 1, 3600000)); break;
        case kOpenAtStart: options.openAtStart = true; break;
        case kBellsAfterClose:
            options.bellsAfterClose = static_cast<int>(NumberOption("bells-after-close", optarg, 0, 1000));
            break;
        case kHangupAfter: hangupMs = static_cast<int>(NumberOption("hangup-after", optarg, 1, 24 * 3600000)); break;
        case kFlood: flood = static_cast<uint64_t>(NumberOption("flood", optarg, 1, 1000000000000LL)); break;
        // Only noted here. The file is loaded after all options are read, because whether the demo
        // frames stay depends on a --frames or --ids that may follow.
        case kReplay: replayPath = optarg; break;
        case kSpeed: {
            char* end = nullptr;
            errno = 0;
            const double speed = std::strtod(optarg, &end);
            // Written as a negated range so that "nan", which strtod accepts, fails too: every
            // comparison with it is false. Empty text is caught by end == optarg.
            if (errno != 0 || end == optarg || *end != '\0' || !(speed >= 0 && speed <= 1e6))
                Fail(std::string("bad value for --speed: '") + optarg + "' (want a number from 0 to 1000000)");
            options.replaySpeed = speed;
            break;
        }
        case kLoop: options.replayLoop = true; break;
        case kProfile: profile = optarg; break;
        case kVerbose: verbose = true; break;
        case kHelp: std::fputs(kUsage, stdout); return 0;
        // getopt_long has already printed what was wrong, so only the hint is added.
        default: std::fputs("Try 'quillmote-sim --help'.\n", stderr); return 2;
        }
    }
    // getopt_long leaves optind at the first argument that is no option, so a stray word is
    // reported instead of being ignored.
    if (optind < argc)
        Fail(std::string("unexpected argument '") + argv[optind] + "'");
    if (!replayPath.empty()) {
        options.replay = LoadReplay(replayPath);
        if (!framesGiven)
            options.frames.clear();
    }

    // Signals are taken synchronously below; block them before the adapter's thread
    // starts so it inherits the mask and never takes one itself.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking also closes a gap: a signal that arrives while the adapter is starting stays
    // pending until sigtimedwait below picks it up, so the program still leaves through Stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The adapter gets its own copy of the options, so they must be complete by now; later changes
    // here would not reach it. The frame list in this copy is still used below for --flood-frames.
    sim::SimAdapter adapter(options);
    if (verbose) {
        // Must be set before Start, since SetLineLog does nothing once the thread runs. The
        // callback is called on the adapter's thread and captures nothing, so it shares no state
        // with main.
        adapter.SetLineLog([](const std::string& line, const std::string& answer) {
            std::fprintf(stderr, "quillmote-sim: host \"%s\" -> %s\n", Printable(line).c_str(),
                         answer.empty() ? "(no answer)" : Printable(answer).c_str());
        });
    }
    if (!adapter.Start()) {
        std::fprintf(stderr, "quillmote-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    if (reg) {
        // The application name selects which port map is written, so it has to be set before the
        // port is registered.
        platform::SetProfileApplication(profile);
        adapter.RegisterPort(port);
        std::printf("quillmote-sim: COM%d = %s\n", port, adapter.DevicePath().c_str());
    } else {
        // The bare path, without a prefix, so that a script can use the line as it is.
        std::printf("%s\n", adapter.DevicePath().c_str());
    }
    // Into a pipe stdout is buffered in full, and a reader would wait for the path until the
    // program ends.
    std::fflush(stdout);

    const auto start = Clock::now();
    // Stands for "not scheduled": no clock reading reaches it and std::min passes over it. Nothing
    // may be added to it, as that would overflow.
    constexpr Clock::time_point kNever = Clock::time_point::max();
    Clock::time_point hangupAt = hangupMs > 0 ? start + std::chrono::milliseconds(hangupMs) : kNever;
    Clock::time_point garbageAt = garbageMs > 0 ? start + std::chrono::milliseconds(garbageMs) : kNever;
    Clock::time_point hostileAt = hostileMs > 0 ? start + std::chrono::milliseconds(hostileMs) : kNever;
    bool floodPending = flood > 0;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::uniform_int_distribution<int> garbageLength(1, 40);

    for (;;) {
        const auto now = Clock::now();
        // Checked first so that nothing more is queued in the pass that hangs up. The other timers
        // go off too: with the adapter's thread gone, raw bytes would only pile up in its queue.
        // The process then stays until a signal comes, and the port registration is kept until
        // Stop.
        if (now >= hangupAt) {
            adapter.HangUp();
            hangupAt = kNever;
            garbageAt = kNever;
            hostileAt = kNever;
            floodPending = false;
            std::fprintf(stderr, "quillmote-sim: hung up %s\n", adapter.DevicePath().c_str());
        }
        if (now >= garbageAt) {
            std::string junk;
            for (int i = garbageLength(random); i > 0; --i)
                junk += static_cast<char>(printable(random));
            // No carriage return follows, so the host joins this to what comes next. If nothing
            // slips in between the two sends, it sees one line of 301 to 340 characters.
            adapter.SendRaw(junk);
            std::string overlong(300, 'x');
            for (char& ch : overlong)
                ch = static_cast<char>(printable(random));
            adapter.SendRaw(overlong + "\r");
            // Counting from the due time and not from now keeps the rhythm when a wake-up is a
            // little late. After a longer stall the missed turns are dropped: due at 1000 with a
            // period of 100, handled at 1250, the next is 1350.
            garbageAt += std::chrono::milliseconds(garbageMs);
            if (garbageAt <= now)
                garbageAt = now + std::chrono::milliseconds(garbageMs);
        }
        if (now >= hostileAt) {
            // The burst follows entirely from its seed, so a fresh one is drawn for each.
            adapter.SendRaw(sim::HostileBurst(static_cast<uint32_t>(random())));
            hostileAt += std::chrono::milliseconds(hostileMs);
            if (hostileAt <= now)
                hostileAt = now + std::chrono::milliseconds(hostileMs);
        }
        // Flood only queues the request and returns; the adapter's thread writes the frames.
        // Clearing the flag makes it once per run, so closing and reopening the channel starts no
        // second flood.
        if (floodPending && adapter.ChannelOpen()) {
            // The list can be empty, with --replay and neither --frames nor --ids, and then the
            // five fixed identifiers are used.
            if (floodFrames && !options.frames.empty())
                adapter.Flood(options.frames, flood);
            else
                adapter.Flood({0x100, 0x200, 0x300, 0x400, 0x7FF}, 8, true, flood);
            floodPending = false;
        }

        // Sleep until a signal or the next thing to do; watching for the channel
        // to open (for --flood) is the only polling, and only until it has.
        Clock::time_point wakeAt = std::min({now + std::chrono::hours(1), hangupAt, garbageAt, hostileAt});
        // The adapter does not signal the opening of its channel to this thread, so a flood starts
        // at most about 20 ms after it.
        if (floodPending)
            wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(20));
        // The clock is read again because the work above took time. A deadline already passed is
        // raised to zero, since sigtimedwait refuses a negative timeout.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::max(wakeAt - Clock::now(), Clock::duration::zero()))
                            .count();
        // tv_nsec must stay below one second: 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // Returns the signal's number, or -1 when the time is up or another signal's handler
        // interrupts; both of those just start the next pass.
        const int sig = sigtimedwait(&signals, nullptr, &timeout);
        if (sig == SIGINT || sig == SIGTERM)
            break;
    }

    // Joins the adapter's thread, so no callback runs after it. It also works after a hang-up,
    // when the thread is already gone but the port is still registered, and the destructor's
    // second call finds nothing left to undo.
    adapter.Stop(); // removes the port registration
    if (verbose)
        std::fprintf(stderr, "quillmote-sim: stopped\n");
    return 0;
}
