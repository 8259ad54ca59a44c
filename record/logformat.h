// The two log formats frames are recorded in, as line formatters for the
// writer and strict readers for tests and replay.
//
// candump log: one line per frame, "(SECONDS.MICROS) IFACE ID#DATA", read by
// the Linux CAN tools, Wireshark and most analysis libraries. The line begins
// with "(" at column 0; the time has exactly 6 decimals; the identifier has 3
// hex digits (standard) or 8 (extended, at most 1FFFFFFF); the data has two
// hex digits per byte, at most 8 bytes; a remote frame is "ID#R", or
// "ID#R<length digit>" when it requests a length other than 0.
//
// Vector ASC: three header lines, then one line per frame with the time in
// seconds since the start of the recording, channel 1, the identifier in
// upper-case hex without leading zeros ("x" after a 29-bit one), "Rx", "d"
// and the length and data bytes for a data frame, "r" and the length for a
// remote one.
#pragma once

#include "frame/canframe.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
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
// microseconds since 1970 (negative times are written as 0); `iface` the
// interface name, used as it is up to kMaxInterfaceName characters.
//
//   frame                                  unixMicros         line
//   id 123, len 4, DE AD BE EF             1436509052249713   "(1436509052.249713) can0 123#DEADBEEF\n"
//   id 1ABCDEF0, extended, len 1, 05       7                  "(0.000007) can0 1ABCDEF0#05\n"
//   id 7FF, len 0                          1000000            "(1.000000) can0 7FF#\n"
//   id 123, remote, len 0                  0                  "(0.000000) can0 123#R\n"
//   id 000000FF, extended, remote, len 4   0                  "(0.000000) can0 000000FF#R4\n"
std::size_t FormatCandumpLine(const frame::CanFrame& f, int64_t unixMicros, std::string_view iface, char* out);

// The ASC header for a recording that started at `start` (local time), three
// lines, each ending in "\n":
//   "date Wed Dec 16 08:10:27.123 2026"
//   "base hex  timestamps absolute"
//   "no internal events logged"
// The day of the month is written without a leading zero ("Dec 6").
std::string AscHeader(std::chrono::system_clock::time_point start);

// An ASC frame line of `f`, ending in "\n", to `out` (kMaxLineSize bytes of
// room); returns its length. `micros` is the time since the start of the
// recording (negative written as 0), right-aligned in 11 characters.
//
//   frame                                  micros     line
//   id 680, len 3, 51 02 3E                15846      "   0.015846 1  680             Rx   d 3 51 02 3E\n"
//   id 1ABCDEF0, extended, len 0           1000000    "   1.000000 1  1ABCDEF0x       Rx   d 0\n"
//   id 5, remote, len 4                    0          "   0.000000 1  5               Rx   r 4\n"
std::size_t FormatAscLine(const frame::CanFrame& f, int64_t micros, char* out);

// ------------------------------------------------------------------ reading

// A frame read back from a log, with its time in microseconds as the log
// gives it (since 1970 in a candump log, since the start in an ASC file).
// Host times and the adapter's time stamp are not part of either format.
struct LoggedFrame {
    frame::CanFrame frame;
    int64_t timeMicros = 0;
};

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

// Reads a whole candump log or ASC file's text. Stops at the first line it
// does not understand; an empty text has no frames and is complete.
LogContents ReadCandump(std::string_view text);
LogContents ReadAsc(std::string_view text);

// Tells the format from the text (an ASC file begins with "date "; a candump
// log with "("), else from the file name's extension; nullopt when neither
// says.
std::optional<LogFormat> DetectFormat(std::string_view text, std::string_view fileName);

// Reads the file at `path` in the format DetectFormat finds. On a file that
// cannot be read, or whose format is not known, badLine is 0 and `error` says
// why (and the result holds no frames).
struct LogFile {
    LogContents contents;
    std::string error; // empty when the file was read
};
LogFile ReadLogFile(const std::string& path);

} // namespace record
