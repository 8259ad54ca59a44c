// The two log formats frames are recorded in, as line formatters for the
// writer, strict checkers of what the writer wrote, and lenient readers of
// what other tools write (for replay).
//
// candump log: one line per frame, "(SECONDS.MICROS) IFACE ID#DATA", read by
// the Linux CAN tools, Wireshark and most analysis libraries. The line begins
// with "(" at column 0; the time has exactly 6 decimals; the identifier has 3
// hex digits (standard) or 8 (extended, at most 1FFFFFFF); the data has two
// hex digits per byte, at most 8 bytes; a remote frame is "ID#R", or
// "ID#R<length digit>" when it requests a length other than 0; then the
// direction, " R" (heard) or " T" (sent), on every line.
//
// Vector ASC: three header lines, then one line per frame with the time in
// seconds since the start of the recording, channel 1, the identifier in
// upper-case hex without leading zeros ("x" after a 29-bit one), "Rx" ("Tx"
// for a frame sent), "d" and the length and data bytes for a data frame, "r"
// and the length for a remote one.
#pragma once

#include "frame/canframe.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace record {

enum class LogFormat { Candump, Asc };

// The file name extension of each format, with its dot.
const char* Extension(LogFormat format);

// Room for any line the formatters write (the interface name is cut to
// kMaxInterfaceName characters).
inline constexpr std::size_t kMaxLineSize = 128;
inline constexpr std::size_t kMaxInterfaceName = 32;

// A candump log line of `f`, ending in "\n", written to `out` (kMaxLineSize
// bytes of room); returns its length. `unixMicros` is the frame's time in
// microseconds since 1970 (negative times are written as 0, times past
// 999999999999.999999 s, the most the readers take, as that); `iface` the
// interface name, used as it is up to kMaxInterfaceName characters. The
// direction field ends every line: " R" for a frame heard, " T" for one sent.
//
//   frame                                  unixMicros         line
//   id 123, len 4, DE AD BE EF             1436509052249713   "(1436509052.249713) can0 123#DEADBEEF R\n"
//   id 1ABCDEF0, extended, len 1, 05       7                  "(0.000007) can0 1ABCDEF0#05 R\n"
//   id 7FF, len 0                          1000000            "(1.000000) can0 7FF# R\n"
//   id 123, remote, len 0                  0                  "(0.000000) can0 123#R R\n"
//   id 000000FF, extended, remote, len 4   0                  "(0.000000) can0 000000FF#R4 R\n"
//   id 123, len 1, 05, sent                2                  "(0.000002) can0 123#05 T\n"
std::size_t FormatCandumpLine(const frame::CanFrame& f, int64_t unixMicros, std::string_view iface, char* out);

// A time as both formats write it: whole seconds, a dot and exactly six
// decimals ("1436509052.249713"), to `p`; returns the end. Negative times are
// written as 0, times past 999999999999.999999 s (the most the readers take)
// as that. At most 19 characters.
char* PutSeconds(char* p, int64_t micros);

// The interface name candump lines get from the setting that names it
// (kInterfaceSection, kInterfaceKey): the setting when the candump tools take
// it as one (not empty, no blanks, parentheses or "#", at most
// kMaxInterfaceName characters), else "can0". Recordings and every Copy of
// frames use it, so that their lines match.
//   "vcan1" "vcan1"   "" "can0"   "my can" "can0"   "can#1" "can0"
inline constexpr const char* kInterfaceSection = "Recording";
inline constexpr const char* kInterfaceKey = "Interface";
std::string_view CandumpInterface(std::string_view setting);

// The ASC header for a recording that started at `start` (local time), three
// lines, each ending in "\n":
//   "date Wed Dec 16 08:10:27.123 2026"
//   "base hex  timestamps absolute"
//   "no internal events logged"
// The day of the month is written without a leading zero ("Dec 6").
std::string AscHeader(std::chrono::system_clock::time_point start);

// An ASC frame line of `f`, ending in "\n", to `out` (kMaxLineSize bytes of
// room); returns its length. `micros` is the time since the start of the
// recording (negative written as 0, past 999999999999.999999 s as that),
// right-aligned in 11 characters.
//
//   frame                                  micros     line
//   id 680, len 3, 51 02 3E                15846      "   0.015846 1  680             Rx   d 3 51 02 3E\n"
//   id 1ABCDEF0, extended, len 0           1000000    "   1.000000 1  1ABCDEF0x       Rx   d 0\n"
//   id 5, remote, len 4                    0          "   0.000000 1  5               Rx   r 4\n"
//   id 5, len 0, sent                      0          "   0.000000 1  5               Tx   d 0\n"
std::size_t FormatAscLine(const frame::CanFrame& f, int64_t micros, char* out);

// ------------------------------------------------------------------ reading

// Which way a frame went, where the log says.
enum class Direction : uint8_t { Unknown, Rx, Tx };

// A frame read back from a log, with its time in microseconds as the log
// gives it (since 1970 in a candump log, since the start in an ASC file).
// Host times and the adapter's time stamp are not part of either format.
// Direction and channel belong to the log, not to what an adapter reports,
// so they live here and not in frame::CanFrame.
struct LoggedFrame {
    frame::CanFrame frame;
    int64_t timeMicros = 0;
    Direction direction = Direction::Unknown;
    // ASC: the channel number as written. candump: 1 + the index of the
    // line's interface in LogFrames::interfaces. 0 when not known.
    int channel = 0;
    // A classic frame whose DLC code is 9 to F (legal: its length is 8) keeps
    // the code here, as the log wrote it; 0 for every other frame. The frame
    // itself holds only the length.
    uint8_t dlc = 0;
};

// ---------------------------------------------- strict: this program's files

struct LogContents {
    LogFormat format = LogFormat::Candump;
    std::vector<LoggedFrame> frames; // every frame before the first line not understood
    std::string interfaceName;       // candump: the first line's
    // The first line that is not understood (1-based), 0 when every line was;
    // and why. A last line without its line end is reported as cut, however
    // it reads: a crash mid-write leaves such a line.
    int badLine = 0;
    std::string reason;
    bool Complete() const { return badLine == 0; }
};

// Checks a whole candump log or ASC file's text against exactly what the
// formatters above write, and gives its frames. Stops at the first line that
// differs; an empty text has no frames and is complete. For files of other
// tools use the lenient readers below.
LogContents CheckCandump(std::string_view text);
LogContents CheckAsc(std::string_view text);

// Tells the format from the text's first line that is not blank (an ASC file
// begins with "date ", "base ", "//" or "Begin"; a candump log with "("),
// else from the file name's extension; nullopt when neither says.
std::optional<LogFormat> DetectFormat(std::string_view text, std::string_view fileName);

// The whole-file readers below take regular files of at most this size (the
// text is held whole, and its frames beside it); LogReader reads any size.
inline constexpr uint64_t kMaxWholeLogBytes = 1ull << 30;

// Checks the file at `path` in the format DetectFormat finds. On a file that
// cannot be read (or is not a regular file of at most kMaxWholeLogBytes), or whose format is not known, badLine is 0 and `error` says
// why (and the result holds no frames).
struct LogFile {
    LogContents contents;
    std::string error; // empty when the file was read
};
LogFile CheckLogFile(const std::string& path);

// -------------------------------------------------- lenient: any tool's files

struct LogFrames {
    LogFormat format = LogFormat::Candump;
    std::vector<LoggedFrame> frames;     // the classic CAN frames, in file order
    std::vector<std::string> interfaces; // candump: the interface names, in order of first use
    // Lines skipped (neither a classic frame nor a line the format knows to
    // carry none), the first of them (1-based, 0 when none) and why.
    std::size_t skipped = 0;
    std::size_t firstSkippedLine = 0;
    std::string firstSkipReason;
};

// Reads a whole file's text as the Linux CAN tools, the common Python CAN
// library and commercial analysers write it. Every line is read on its own:
// one that is not a classic CAN frame is skipped and counted, and reading goes
// on. Lines may end in LF, CR LF or CR alone; a UTF-8 byte order mark is ignored; blank
// lines are passed over without counting. A last line without its line end is
// taken as cut off by a crash: skipped and counted if it is a frame line,
// however it reads (its data may be cut short).
//
// candump: "(SECONDS.FRACTION) IFACE FRAME [R|T]", fields apart by any run of
// spaces (interface names are padded); 0 to 9 decimals, kept to the
// microsecond; identifier 3 hex digits (standard) or 8 (extended); an
// 8-digit identifier with the error bit 20000000 is an error frame; "##" is a
// CAN FD frame; the trailing "R" or "T" is the direction. "_9" to "_F" after
// 8 data bytes (or after "R8") is the DLC code of a classic frame of 8 bytes.
//
//   line                                        result
//   "(1436509052.249713) can0 123#DEADBEEF"     id 123, len 4, t 1436509052249713, channel 1
//   "(1.5) vcan10 1ABCDEF0#05 T"                extended, len 1, t 1500000, Tx
//   "(1.000000) can0  7FF#R4 R"                 remote, len 4, Rx (padded interface)
//   "(1.000000) can0 123#DEAD\r"               len 2 (CR LF line end)
//   "(1.000000) can0 20000080#0000000000000000" skipped: an error frame
//   "(1.000000) can0 123##1DEADBEEF"            skipped: a CAN FD frame
//   "(1.000000) can0 123#0"                     skipped: an odd number of data digits
//   "(1.0) can0 123#1122334455667788_F"         len 8, dlc F
//   ""                                          passed over
//
// ASC: header and comment lines ("date ..." in any language and clock, "base
// hex|dec  timestamps absolute|relative", "[no] internal events logged",
// "// ...", "Begin Triggerblock ...", "End TriggerBlock", "... Start of
// measurement") carry no frame and are passed over; a "base" line rules the
// lines after it. A frame line is "TIME CHANNEL ID[x] Rx|Tx d LENGTH BYTES..."
// or "TIME CHANNEL ID[x] Rx|Tx r [LENGTH]", optionally followed by
// "Length = ... BitCount = ... ID = ...". TIME is seconds with up to 9
// decimals, kept to the microsecond; with "timestamps relative" each time
// counts from the line before that has one, and is given from the start.
// With "base dec", identifier and bytes are decimal. A LENGTH of 9 to F
// (the DLC code) is a frame of 8 bytes. Error frames, CAN FD
// frames, statistics, bus status and J1939 transport lines are skipped and
// counted.
//
//   line                                                 result
//   "   0.015846 1  680  Rx   d 3 51 02 3E"              id 680, len 3, t 15846, channel 1, Rx
//   "   1.5 2  1ABCDEF0x  Tx   d 1 05"                   extended, t 1500000, channel 2, Tx
//   "   2.000000001 1  5  Rx   r"                        remote, len 0, t 2000000
//   "   3.0 1  5  Rx   r 4"                              remote, len 4
//   "   4.0 1  100  Rx   d 1 00  Length = 1 BitCount = 2 ID = 256"  id 100, len 1
//   "   5.0 1  1664  Rx   d 2 10 255" (base dec)         id 680, data 0A FF
//   "   6.0 1  ErrorFrame"                               skipped: an error frame
//   "   7.0 CANFD   1 Rx  123  1 0 8 8 11 22 ..."        skipped: a CAN FD frame
//   "   8.0 1  Statistic: D 0 R 0 XD 0 ..."              skipped: statistics
//   "   9.0 CAN 1 Status:chip status error active"       skipped: bus status
//   "  10.0 1  J1939TP FEEBp 6 0 0 - Rx d 23 ..."        skipped: J1939 transport
//   "  11.0 1  680  Rx   d 3 51 0G 3E"                   skipped: a data byte is not a number
LogFrames ReadCandump(std::string_view text);
LogFrames ReadAsc(std::string_view text);

// The same lenient reading, piece by piece as a file comes from the disk, so
// that neither its text nor its frames need to be held at once: Feed takes
// the next piece (cut anywhere, even inside a line) and appends the frames of
// the lines it completes; Finish reads a last line without its line end. The
// frames and counts are those ReadCandump or ReadAsc give for the whole text.
class LogReader {
public:
    explicit LogReader(LogFormat format);
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    void Feed(std::string_view piece, std::vector<LoggedFrame>& frames);
    void Finish(std::vector<LoggedFrame>& frames);
    // Format, interfaces, skipped lines so far; its `frames` stays empty.
    const LogFrames& Summary() const { return m_summary; }
    // Lines read so far (blank ones included).
    std::size_t Lines() const { return m_lines; }
    // ASC: the header's "date" line as written (any language), empty when none came.
    const std::string& AscDate() const { return m_ascDate; }

private:
    struct State;
    void Line(std::string_view line, bool cut, std::vector<LoggedFrame>& frames);
    LogFrames m_summary;
    std::unique_ptr<State> m_state;
    std::string m_partial; // a line begun in the last piece
    std::size_t m_lines = 0;
    bool m_started = false; // past a byte order mark
    bool m_afterCr = false; // the last piece ended in a CR (an LF may follow)
    std::string m_ascDate;
};

// The wall time an ASC file's times count from, from its "date" line, local
// time: its date and time of day where the month is written in English or
// German, else the time of day (any language's names around it) on 2 January
// 1970; 0 when it gives no time. A candump log's times are already since 1970.
int64_t AscStartMicros(const std::string& dateLine);

// Reads the file at `path` leniently in the format DetectFormat finds; when
// it cannot be read, or its format is not known, `error` says why.
struct LogFileFrames {
    LogFrames log;
    std::string error; // empty when the file was read
};
LogFileFrames ReadLogFile(const std::string& path);

} // namespace record
