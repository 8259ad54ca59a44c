// The reader of DBC files: text in, a Database or the place and reason it
// could not be read. No Qt here.
//
// What it reads (other sections are skipped, and counted):
//   VERSION "text"
//   NS_ : <names on indented lines>           skipped
//   BS_: [baud : btr1 , btr2]                 skipped
//   BU_: node node ...
//   VAL_TABLE_ name value "text" ... ;
//   BO_ id name : length sender               id: bit 31 set for a 29-bit identifier (above 7FF
//                                             without it: taken as 29-bit, with a warning)
//    SG_ name [M|mN|mNM] : start|length@order sign (factor,offset) [min|max] "unit" receiver,...
//                                             order 1 Intel, 0 Motorola; sign + or -; the
//                                             receivers go on to the next line after a comma
//   BO_TX_BU_ id : node,node ;
//   CM_ [BU_ node | BO_ id | SG_ id name | EV_ name] "text" ;
//   BA_DEF_ [BU_|BO_|SG_|EV_] "name" INT|HEX|FLOAT min max | STRING | ENUM "a","b" ;
//   BA_DEF_DEF_ "name" value ;
//   BA_ "name" [BU_ node | BO_ id | SG_ id name | EV_ name] value ;
//                                             used: GenMsgCycleTime, GenSigStartValue, VFrameFormat
//   VAL_ id signal value "text" ... ;         (VAL_ of an environment variable: skipped)
//   SIG_VALTYPE_ id signal : 1|2 ;            1 IEEE single, 2 IEEE double (on a signal of
//                                             another length: a warning, read as an integer)
//   SG_MUL_VAL_ id signal multiplexor lo-hi, ... ;
//                                             the multiplexor and its values that select the
//                                             signal (several multiplexors, nested: mNM)
//
// `//` starts a comment to the end of the line. A word that is not DBC inside
// a message (after the sender, a receiver on a line of its own) is skipped to
// the end of its line, with a warning: the signals around it are read.
// Everything adjusted or skipped is in Database::warnings, with its line.
//
// Text: a quoted string may span lines and hold any byte; \" and \\ stand for
// " and \. A file that is valid UTF-8 is read as UTF-8; any other is read as
// CP1252 (the Windows tools' code page, a superset of Latin-1's printable
// characters), so the names, units and comments come out as UTF-8 either way.
//
// Lines end in LF, CR LF or a CR alone.
//
// Errors name the file, line and column (1-based, in bytes) and what was
// expected; nothing of a file that has one is returned.
//
//   text                                           result
//   "BO_ 100 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"
//                                                  message 100 "A", signal S: start 0, length 8, Intel
//   "BO_ 2147484000 B: 8 N\n"                      message B, extended, CAN id 0x160
//   " SG_ S : 7|12@0- (0.5,-40) [-40|100] \"degC\" A,B\n" (after a BO_)
//                                                  Motorola, signed, factor 0.5, offset -40
//   " SG_ Mx M : 0|4@1+ ...", " SG_ S m3 : 8|8@1+ ..."
//                                                  multiplexor; multiplexed with value 3
//   "BO_ 100 A 8 N"                                error 1:11: expected ':' after the message name
//   " SG_ S : 0|8@2+ ..."                          error: expected 0 (Motorola) or 1 (Intel) after '@'
//   " SG_ S : 0|0@1+ ..."                          error: a signal's length is 1 to 64
//   " SG_ S : 60|8@1+ ..." in a message of 8 bytes  loads: real files hold such signals; they decode
//                                                  where a frame is long enough
//   "CM_ SG_ 100 S \"unterminated"                 error at the opening quote: the string does not end
//   "BO_ 100 A: 8 N\nBO_ 100 B: 8 N"               error 2:5: message 100 is defined twice (first on line 1)
//   "BO_ 100 A: 8 N extra"                         loads; warning on line 1 for 'extra'
//   "BO_ 284295168 A: 8 N"                         message A, extended, CAN id 0x10F21800; a warning
#pragma once

#include "dbc/database.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dbc {

struct ReadError {
    std::string file; // as given to the reader
    int line = 0;     // 1-based; 0 when the file could not be read at all
    int column = 0;   // 1-based, in bytes
    std::string message;
    // "file:line:column: message", or "file: message" without a place.
    std::string Text() const;
};

// The longest name (of a message, signal, node...) read; a longer one is an
// error at its place.
inline constexpr std::size_t kMaxNameLength = 1024;

// Reads `text` (the file's bytes) named `file` for messages. True and `out`
// filled on success; false and `error` filled otherwise, `out` then unspecified.
bool Read(std::string_view text, const std::string& file, Database& out, ReadError& error);

// Reads the file at `path`: a regular file of at most kMaxFileBytes (the
// largest real databases are a few MB). One that cannot be opened, is not a
// regular file or is larger is an error without a place.
inline constexpr uint64_t kMaxFileBytes = 256ull << 20;
bool ReadFile(const std::string& path, Database& out, ReadError& error);

// What a load came to, as the user is told: "car.dbc: 3 messages, 12 signals",
// then each warning on a line of its own, "  line 4: ...", at most
// `maxWarnings` of them and a line saying how many more.
std::string LoadReport(const Database& db, std::size_t maxWarnings);

// True when `bytes` is well-formed UTF-8.
bool IsUtf8(std::string_view bytes);
// CP1252 bytes as UTF-8 (the five bytes CP1252 leaves undefined as Latin-1's control characters).
std::string Cp1252ToUtf8(std::string_view bytes);

} // namespace dbc
