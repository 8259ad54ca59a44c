// What must hold whatever a file holds, for each reader of the user's files:
// the fuzz targets run these on every input they make, and the tests run them
// on the inputs that once found a fault (tests/data/hostile/fuzz/). Each
// returns an empty text when all held, else what broke. No Qt here.
#pragma once

#include <string>
#include <string_view>

namespace fuzzcheck {

// The lenient candump and ASC readers, on `input` whole and fed in pieces (their
// size from the first byte): the same frames both ways; every frame one a
// classic bus can carry; every frame read back the same from the line the
// writers make of it.
std::string CheckLogReaders(std::string_view input);

// The DBC reader: a database read has each message found by its identifier and
// signals that decode from, and encode into, a frame of the input's bytes.
std::string CheckDbcReader(std::string_view input);

// The transmit list's file: a list read is written and read back the same.
std::string CheckListParser(std::string_view input);

} // namespace fuzzcheck
