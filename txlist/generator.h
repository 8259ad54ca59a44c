// Values that change from one frame of a transmit row to the next (an alive
// counter, a ramp, a sine...) and the checksums computed over the frame as it
// goes out, so that a real ECU that checks them accepts the row. No Qt here.
//
// A generator writes into a field of the frame: a DBC signal (its name, kept
// with its layout, factor and offset so the row goes out the same without the
// database) in physical units, or a raw bit field (start bit, length, byte
// order, as in DBC files) as an unsigned integer. Its value is a function of
// the row's send number n (0 for the first frame after a start):
//   counter  start, step, wrap: (start + n x step) mod (wrap + 1): 0..wrap
//   ramp     min, max, step:    min, min+step, ... up to max, then min again
//   sine     min, max, sends:   a sine between min and max, `sends` frames a period
//   square   low, high, sends:  `sends`/2 frames at low, then the rest at high
//   random   min, max:          uniform within the limits (whole numbers on a raw field)
//   list     values:            each value in turn, then the first again
// Checksums are computed after every generator, in their order, over the bytes
// first..last of the frame (their own byte passed over), and written into the
// byte `at`:
//   xor        the XOR of the bytes
//   sum        the sum of the bytes, modulo 256
//   crc8       CRC-8 SAE J1850: polynomial 0x1D, init 0xFF, xorout 0xFF (check 0x4B)
//   crc8h2f    CRC-8 with polynomial 0x2F: init 0xFF, xorout 0xFF (check 0xDF)
// A data identifier (end-to-end protection's data ID, never sent) may be mixed
// in: its `idlen` bytes (1 or 2, the low byte first) are fed into the checksum
// before the frame's bytes ("before", as AUTOSAR's profile 1 does) or after
// them ("after").
#pragma once

#include "dbc/database.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace txlist {

enum class GenKind : uint8_t { Counter, Ramp, Sine, Square, Random, List };

struct Generator {
    GenKind kind = GenKind::Counter;
    // The field: `field.name` empty for a raw bit field (factor 1, offset 0,
    // unsigned: the value is the raw integer).
    dbc::Signal field;
    // counter: start, step, wrap; ramp: min, max, step; sine, square: min (low),
    // max (high), sends; random: min, max.
    double a = 0, b = 15, c = 1;
    std::vector<double> values; // list
    bool operator==(const Generator& o) const;
};

enum class SumKind : uint8_t { Xor, Sum, Crc8, Crc8H2F };

struct Checksum {
    SumKind kind = SumKind::Crc8;
    int first = 1, last = 7; // byte range
    int at = 0;              // the byte it is written into
    uint16_t dataId = 0;
    int idLength = 0;        // 0: no data identifier; 1 or 2 bytes
    bool idAfter = false;    // fed after the frame's bytes instead of before
    bool operator==(const Checksum& o) const;
};

uint8_t Crc8SaeJ1850(const uint8_t* data, std::size_t size, uint8_t crc = 0xFF);
uint8_t Crc8H2F(const uint8_t* data, std::size_t size, uint8_t crc = 0xFF);
// The checksum of `data` (a frame of `length` bytes) as `c` asks; the byte
// `c.at` is passed over.
uint8_t ComputeChecksum(const Checksum& c, const uint8_t* data, int length);

// The value of a generator at send n (random draws from `seed`, moved on).
double GeneratorValue(const Generator& g, uint64_t n, uint64_t& seed);
// Writes the generators' values for send n, then the checksums, into `data`.
void ApplyGenerators(const std::vector<Generator>& gens, const std::vector<Checksum>& sums, uint64_t n,
                     uint64_t& seed, std::array<uint8_t, 8>& data, int length);

// The generator a DBC signal's name suggests: an alive counter (*_CNT,
// *Counter*, *Cntr*, *_ALIV*...) or a checksum (*_CRC, *Checksum*, *_CS,
// *_CHK...). Neither: 0; counter: 1; checksum: 2.
int SuggestFor(std::string_view signalName);

// The text form, one word with no spaces, as the row's file line carries it:
//   counter:sig=AliveCounter,bits=52|4@1+,factor=1,offset=0,start=0,step=1,wrap=15
//   ramp:bits=0|16@1,min=0,max=1000,step=10
//   list:bits=8|8@1,values=1;2;4;8
//   crc8:bytes=1-7,at=0,id=0x1234,idlen=2,idat=before
std::string FormatGenerator(const Generator& g);
std::string FormatChecksum(const Checksum& c);
// Reads either; `isChecksum` says which it was. False with the reason in `error`.
bool ParseGenOrSum(std::string_view word, Generator& g, Checksum& c, bool& isChecksum, std::string& error);

const char* GenKindName(GenKind k);
const char* SumKindName(SumKind k);

} // namespace txlist
