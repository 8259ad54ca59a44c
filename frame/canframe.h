// One CAN frame as the adapter reported it, and the one parser of its records.
//
// Received frames come as record lines: "tIIIL<data>", "TIIIIIIIIL<data>",
// "rIIIL", "RIIIIIIIIL" (t/T data frames, r/R remote frames; 3 identifier digits
// for standard, 8 for extended; L the length 0-8; two hex digits per data byte),
// optionally followed by four hex digits of the adapter's time stamp, then CR.
// A remote frame has no data, but some adapters write the data digits of its
// length all the same (whatever their buffer held): those are skipped. Hex
// digits may be upper or lower case.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frame {

inline constexpr uint32_t kMaxStandardId = 0x7FF;      // 11 bits
inline constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF; // 29 bits
inline constexpr int kMaxLength = 8;                   // classic CAN

// Which way a frame went: heard from the bus, or put on it by us.
enum class Direction : uint8_t { Rx, Tx };
// Where a frame came from: the live adapter channel, or a log file opened offline.
enum class Source : uint8_t { Adapter, Log };

struct CanFrame {
    uint32_t id = 0;
    bool extended = false;                  // 29-bit identifier ("T", "R")
    bool remote = false;                    // remote request ("r", "R"): no data bytes
    uint8_t length = 0;                     // 0 to 8; for a remote frame the length requested
    std::array<uint8_t, kMaxLength> data{}; // the first `length` bytes of a data frame; the rest 0
    bool hasTimeStamp = false;
    uint16_t timeStamp = 0; // the adapter's, as sent (its unit is the adapter's)
    // When the host read the chunk that completed the line.
    std::chrono::steady_clock::time_point hostTime{};     // for intervals
    std::chrono::system_clock::time_point hostWallTime{}; // for logs
    Direction direction = Direction::Rx;
    bool refused = false; // Tx only: the adapter refused it (BELL), so it never reached the bus
    Source source = Source::Adapter;

    // The bytes that travel on the bus: none for a remote frame.
    int DataSize() const { return remote ? 0 : length; }
};

// Bits a frame takes on the bus, at worst: the nominal fields from start of
// frame to end of frame plus the 3-bit intermission, and a stuff bit for each 4
// bits of the stuffed part (start of frame to CRC), the usual worst-case bound;
// what bus loads are computed with.
//   standard, 8 bytes: 135     standard, 0 bytes: 55     extended, 8 bytes: 160
constexpr int FrameBits(bool extended, int dataBytes)
{
    const int stuffed = (extended ? 54 : 34) + 8 * dataBytes; // start of frame to the end of the CRC
    const int fixed = 1 + 2 + 7 + 3;                          // CRC delimiter, ACK, end of frame, intermission
    return stuffed + fixed + (stuffed - 1) / 4;
}

// Why a line is not a frame. The checks run in this order, and the first that
// fails is the answer.
enum class FrameError {
    None,
    NotARecord,        // empty, or the first character is not t, T, r or R
    NoCR,              // the line does not end with CR (a BELL, or nothing)
    TooShort,          // ends before the length digit
    BadIdDigit,        // an identifier character is not a hex digit
    StandardIdTooBig,  // a 3-digit identifier above 7FF
    ExtendedIdTooBig,  // an 8-digit identifier above 1FFFFFFF
    BadLengthDigit,    // the length character is not a hex digit
    LengthAbove8,      // the length is a hex digit 9 to F
    WrongSize,         // after the length: neither the data alone nor the data and 4 time stamp digits
                       // (remote: nothing, 4 stamp digits, the data digits, or both)
    BadDataDigit,      // a data character is not a hex digit (a remote record's skipped ones too)
    BadTimeStampDigit, // a time stamp character is not a hex digit
};

// Parses one record line as the reply handler cuts it: with its terminator, so
// that a line cut at a BELL is told apart (NoCR). On success fills `out`'s
// frame fields (identifier, flags, length, data, time stamp; the host times
// are left as they were) and returns None; otherwise leaves `out` unspecified
// and returns the first reason found.
//
// Only one record reads two ways: a remote frame of length 2 followed by four
// digits, its data digits or a time stamp. `stampsAsked` (the adapter was
// switched to time stamps) decides: a stamp if so, else data.
//
//   line                       result             frame
//   "t1232AB01\r"              None               id 123, std, len 2, data AB 01
//   "t12380102030405060708\r"  None               len 8
//   "t1230\r"                  None               len 0, no data
//   "t1231ff12ab\r"            None               data FF, time stamp 12AB
//   "T1FFFFFFF1AA\r"           None               extended id 1FFFFFFF, data AA
//   "r7FF3\r"                  None               remote, len 3, no data
//   "R000000014BEEF\r"         None               extended remote, len 4, time stamp BEEF
//   ""                         NotARecord
//   "\r"                       NotARecord
//   "z\r"                      NotARecord
//   "t1230\a"                  NoCR
//   "t1230"                    NoCR
//   "t12\r"                    TooShort
//   "T1234567\r"               TooShort
//   "t1G30\r"                  BadIdDigit
//   "t8000\r"                  StandardIdTooBig
//   "T200000000\r"             ExtendedIdTooBig
//   "t123x\r"                  BadLengthDigit
//   "t1239\r"                  LengthAbove8
//   "t1232AB\r"                WrongSize          (2 data digits of 4)
//   "t1230123\r"               WrongSize          (3 characters after the length)
//   "r30C5DB2ECD49FD\r"        None               remote, len 5, no data (DB2ECD49FD skipped)
//   "R1A718A6B3C57B59\r"       None               extended remote, len 3 (C57B59 skipped)
//   "r1232AB01BEEF\r"          None               remote, len 2, time stamp BEEF (AB01 skipped)
//   "r1232AB01\r"              None               remote, len 2: no time stamp (AB01 skipped);
//                                                 with stampsAsked, time stamp AB01
//   "r1232AB0102\r"            WrongSize          (6 digits for 2 bytes)
//   "t1231G0\r"                BadDataDigit
//   "t1231AA12G4\r"            BadTimeStampDigit
FrameError ParseFrame(std::string_view line, CanFrame& out, bool stampsAsked = false);

// The record line of a frame, upper-case hex and CR, with the time stamp when
// it has one (no data digits for a remote frame): ParseFrame of the result,
// asked for stamps when the frame has one, gives the frame back.
//   {id 123, len 2, data AB 01}                 "t1232AB01\r"
//   {id 1FFFFFFF, extended, remote, len 0}      "R1FFFFFFF0\r"
//   {id 7FF, len 0, time stamp 00FF}            "t7FF000FF\r"
std::string EncodeFrame(const CanFrame& f);
// The same into `out`, which has room for kMaxRecordSize bytes; returns the
// record's size. No allocation: floods encode millions of records.
inline constexpr std::size_t kMaxRecordSize = 1 + 8 + 1 + 2 * kMaxLength + 4 + 1;
std::size_t EncodeFrame(const CanFrame& f, char* out);

// A short name of a reason, for messages and test output.
const char* ErrorName(FrameError e);

// ------------------------------------------------ hex digits, in and out
// Every reader and writer of hex digits in the program goes through these.

// The value of a hex digit (either case), -1 for any other character.
int HexDigit(char c);
inline bool IsHexDigit(char c)
{
    return HexDigit(c) >= 0;
}

// The value of `text`, 1 to 8 hex digits of either case; nothing when it is
// empty, longer or holds another character.
//   "7df" -> 7DF   "1FFFFFFF" -> 1FFFFFFF   "" -> none   "123456789" -> none   "12G" -> none
std::optional<uint32_t> HexNumber(std::string_view text);

// The upper-case digit of the low four bits of `v`.
inline char HexChar(uint32_t v)
{
    return "0123456789ABCDEF"[v & 0xF];
}

// The low `digits` hex digits of `v` (1 to 8), upper case, leading zeros kept,
// to `out`; returns the end.   (0x7DF, 3) "7DF"   (0x5, 8) "00000005"   (0x1ABC, 2) "BC"
inline char* PutHex(char* out, uint32_t v, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        *out++ = HexChar(v >> shift);
    return out;
}
// One byte as its two digits: 0x0A "0A".
inline char* PutHexByte(char* out, uint8_t b)
{
    out[0] = HexChar(b >> 4u);
    out[1] = HexChar(b);
    return out + 2;
}
// PutHex as a string.
std::string HexText(uint32_t v, int digits);

// The largest identifier of a frame of this width.
inline constexpr uint32_t MaxId(bool extended)
{
    return extended ? kMaxExtendedId : kMaxStandardId;
}

// ------------------------------------------------ transmit records

// The letter a record of this kind starts with: t, T, r or R.
inline char RecordLetter(bool extended, bool remote)
{
    return extended ? (remote ? 'R' : 'T') : (remote ? 'r' : 't');
}

// A transmit record as the command channel takes it (it appends the CR):
// the letter, then the identifier, length and data fields as they stand.
// Checking them is the caller's business: the send box sends what was typed.
//   (false, false, "7DF", "2", "01ab")     "t7DF201ab"
//   (true, true, "18DAF110", "8", "")       "R18DAF1108"
std::string TransmitRecord(bool extended, bool remote, std::string_view id, std::string_view length,
                           std::string_view data);
// The transmit record of a frame: upper-case hex, no time stamp, no CR;
// the frame's identifier must be within MaxId and its length at most 8.
//   {id 123, len 2, data AB 01}              "t1232AB01"
//   {id 1FFFFFFF, extended, remote, len 8}   "R1FFFFFFF8"
std::string TransmitRecord(const CanFrame& f);

} // namespace frame
