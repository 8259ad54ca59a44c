// The reader of KCD files, the XML signal databases of the Kayak tool family,
// into the same dbc::Database the DBC reader fills, so that the views, the
// decoder and the encoder take either. QtCore's XML reader does the XML.
//
// What it reads (other elements are skipped, and counted in skippedSections):
//   <NetworkDefinition>                       the root, in any namespace
//    <Document version="..."/>                the database's version
//    <Node id="1" name="ECU"/>                nodes, named by NodeRef
//    <Bus name="...">                         every bus's messages go into the one database
//     <Message id="0x100" name="Engine" length="8" interval="100" format="standard|extended">
//                                             length "auto" (the default): the bytes the signals reach
//      <Notes>text</Notes>                    the comment (of a message or a signal)
//      <Producer><NodeRef id="1"/></Producer> the sender, then other transmitters
//      <Signal name="Speed" offset="8" length="16" endianess="little|big">
//       <Consumer><NodeRef id="2"/></Consumer>  the receivers
//       <Value type="unsigned|signed|single|double" slope="0.01" intercept="0" unit="km/h" min="0" max="300"/>
//       <LabelSet><Label name="On" value="1"/><LabelGroup name="Bad" from="2" to="3"/></LabelSet>
//      </Signal>
//      <Multiplex name="Page" offset="0" length="8">   a signal whose value selects a group:
//       <MuxGroup count="0"><Signal .../></MuxGroup>    signals present while Page is 0
//      </Multiplex>                                     (a MuxGroup may hold a Multiplex too; a
//                                                        message may have several)
//
// Bits: offset is the position of the signal's least significant bit, bit n
// being bit n%8 of byte n/8, in both byte orders. A little-endian signal goes
// on upwards from there; a big-endian one goes up to bit 7 of its byte, then on
// from bit 0 of the byte before. The model numbers a big-endian signal by its
// most significant bit, as DBC files do, so that bit is computed here:
//   offset 8, length 16, big     DBC 7|16@0   bytes 12 34: 0x1234
//   offset 12, length 8, big     DBC 3|8@0    bytes 12 34: 0x23
//   offset 0, length 16, little  DBC 0|16@1   bytes 12 34: 0x3412
//
// A single or double value on a signal of another length than 32 or 64 bits
// is a warning (the signal stays an integer), as in a DBC file.
//
// Errors name the file, line and column (1-based, in characters) and what was
// wrong; nothing of a file that has one is returned.
#pragma once

#include "dbc/database.h"
#include "dbc/reader.h"

#include <string>
#include <string_view>

namespace kcd {

// Reads `text` (the file's bytes) named `file`. True and `out` filled on
// success; false and `error` filled otherwise, `out` then unspecified.
bool Read(std::string_view text, const std::string& file, dbc::Database& out, dbc::ReadError& error);

// The file at `path`: a regular file of at most dbc::kMaxFileBytes.
bool ReadFile(const std::string& path, dbc::Database& out, dbc::ReadError& error);

// True when a database file is KCD: its name ends in ".kcd" (in any case), or
// its text begins, after a byte order mark and white space, with '<'.
bool IsKcd(const std::string& path, std::string_view text);

// A database file of either format, told apart by IsKcd.
bool ReadDatabaseFile(const std::string& path, dbc::Database& out, dbc::ReadError& error);

} // namespace kcd
