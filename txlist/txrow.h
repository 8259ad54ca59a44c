// One row of the transmit list, its transmit record, the load a list puts on
// the serial line, and the list's text file format. No Qt here.
#pragma once

#include "frame/canframe.h"
#include "txlist/generator.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace txlist {

struct TxRow {
    frame::CanFrame frame;   // identifier, 29-bit, remote, length, data
    int periodMs = 0;        // 0: sent only by hand
    uint64_t countLimit = 0; // frames to send once started; 0: no limit
    bool enabled = true;
    // Written into each frame as it goes out, generators first (generator.h).
    std::vector<Generator> generators;
    std::vector<Checksum> checksums;
    bool operator==(const TxRow& o) const;
};

// The record the adapter is written for the row's frame, with its CR. Every
// record of the list and the player is made here.
std::string RecordLine(const frame::CanFrame& f);

// The serial line's load of the rows that run when the list starts (enabled,
// with a period): characters of each record with its CR at 10 bits a
// character (start, 8 data, stop), times its sends a second.
struct LineLoad {
    double bitsPerSecond = 0;
    double percent = 0; // of `bitRate`; 0 when the rate is not known
};
LineLoad ComputeLoad(const std::vector<TxRow>& rows, uint32_t bitRate);
// Above this share of the line, the list does not start.
inline constexpr double kMaxLinePercent = 90.0;
// Why the list may not start for its load; empty when it may.
std::string LoadRefusal(const std::vector<TxRow>& rows, uint32_t bitRate);

// The text file: a header comment, then one row a line, fields apart by spaces:
//   ID[x] LENGTH DATA PERIOD COUNT on|off
// ID in hex ("x" after a 29-bit one); DATA the data bytes in hex without
// spaces, "-" for none, "R" for a remote frame; PERIOD in ms (0: by hand);
// COUNT the frames to send (0: no limit). Lines starting with "#" and blank
// lines are passed over.
//   "123 2 DEAD 100 0 on"      id 123, data DE AD, every 100 ms, no limit
//   "1ABCDEF0x 4 R 0 0 off"    29-bit remote request of 4 bytes, by hand, disabled
// After the six fields, a row may have generators and checksums, one word
// each in their text form (generator.h), generators first:
//   "123 8 0000000000000000 10 0 on counter:bits=8|4@1+,start=0,step=1,wrap=15 crc8:bytes=1-7,at=0"
// A row without them is written as it always was.
std::string FormatRow(const TxRow& row);
// A generator or checksum the row's length does not hold, as a reason; empty
// when none. Such a row still reads and writes (its length may have been
// shortened after): those fields are left out of its frames.
std::string GeneratorProblem(const TxRow& row);
std::string FormatList(const std::vector<TxRow>& rows);
// Reads one row; on failure returns false and says why in `error`.
bool ParseRow(std::string_view line, TxRow& out, std::string& error);
// The most rows a list holds (in a file, in the settings): far more than any
// bus schedule needs, and few enough that the window and the scheduler stay quick.
inline constexpr int kMaxRows = 10000;
// Reads a whole file, its lines ended by LF, CR LF or CR alone; on the first
// bad line returns false and `error` reads "Line N: why." (rows holds the rows
// before it). A file without a row, or with more than kMaxRows, is refused too:
// loading it would only empty or cut the list the user has.
bool ParseList(std::string_view text, std::vector<TxRow>& rows, std::string& error);

} // namespace txlist
