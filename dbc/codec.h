// Signals out of a frame's bytes and into them. No Qt here.
//
// Bits are numbered as in DBC files: bit n is bit n%8 (0 the least
// significant) of byte n/8.
//   Intel (@1): the start bit is the least significant bit; the value goes on
//     to higher bit numbers, across bytes upwards.
//   Motorola (@0): the start bit is the most significant bit; the value goes on
//     to lower bit numbers within a byte, and from bit 0 of a byte to bit 7 of
//     the next ("sawtooth").
//
//   signal                 bytes                      raw
//   Intel 0|8              12 34                      0x12
//   Intel 4|8              12 34                      0x41    (high nibble of 12, low of 34)
//   Intel 0|16             12 34                      0x3412
//   Motorola 7|16          12 34                      0x1234
//   Motorola 3|8           12 34                      0x23    (bits 3..0 of byte 0, 7..4 of byte 1)
//   Motorola 7|64          01 02 .. 08                0x0102030405060708
//   Intel 0|64             01 02 .. 08                0x0807060504030201
//   signed Intel 0|4       0F                         -1
//
// Physical value = raw × factor + offset; a float or double signal's raw bits
// are the IEEE value itself (factor and offset still apply).
#pragma once

#include "dbc/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbc {

// The raw bits of `s` in `data` (`size` bytes), right-aligned; nullopt when
// the frame is too short to hold all of them.
std::optional<uint64_t> ExtractBits(const Signal& s, const uint8_t* data, int size);
// Writes the low `s.length` bits of `raw` into `data`; the other bits stay.
// False (nothing written) when the frame is too short.
bool InsertBits(const Signal& s, uint64_t raw, uint8_t* data, int size);

// The raw bits as the number they stand for: sign-extended for a signed
// integer, the IEEE value for a float or double.
double RawToNumber(const Signal& s, uint64_t raw);
// The integer a raw integer signal stands for (sign-extended when signed).
int64_t RawToInteger(const Signal& s, uint64_t raw);
double Physical(const Signal& s, uint64_t raw);

// The raw bits for a physical value: rounded to the nearest step of the
// factor. nullopt when the value cannot be represented (outside the bits'
// range, not a number, or a factor of 0).
std::optional<uint64_t> RawFromPhysical(const Signal& s, double physical);
// The raw bits of a value description's name; nullopt when no value has it.
std::optional<uint64_t> RawFromName(const Signal& s, const std::string& name);

struct DecodedSignal {
    const Signal* signal = nullptr;
    uint64_t raw = 0;
    double value = 0;                         // physical
    const std::string* description = nullptr; // the value's description, if it has one
    bool outOfRange = false;                  // outside minimum..maximum (when a range is given)
};

// True when signal `s` of `m` is in the frame: it is not multiplexed, or its
// multiplexor's value selects it and that multiplexor is present in turn, up
// the tree (a multiplexor the frame is too short for selects nothing).
bool Present(const Message& m, const Signal& s, const uint8_t* data, int size);

// The signals of `m` the frame holds: those Present, and none that the frame
// is too short for. In the message's order.
void DecodeMessage(const Message& m, const uint8_t* data, int size, std::vector<DecodedSignal>& out);
std::vector<DecodedSignal> DecodeMessage(const Message& m, const uint8_t* data, int size);

// A physical value as text: integers without a point, others with up to the
// digits the factor has (at least 1, at most 9).
std::string FormatValue(const Signal& s, double value);
// Raw bits as the signal panes show them: the integer they stand for, then
// the bits in hex, "-3 (0xFD)"; a float's or double's bits as one number.
std::string FormatRaw(const Signal& s, uint64_t raw);

// The bytes of a frame of `m` as it would first be sent: zeros, each signal
// set to its start value (GenSigStartValue, a raw value) where it has one.
std::vector<uint8_t> StartFrame(const Message& m);

// Writes a physical value, or a description's name, into `data`; the bits of
// other signals and the bits no signal covers keep their values. False when
// the value cannot be represented or the frame is too short; `data` unchanged.
bool EncodeSignal(const Signal& s, double physical, uint8_t* data, int size);
bool EncodeSignalByName(const Signal& s, const std::string& name, uint8_t* data, int size);

} // namespace dbc
