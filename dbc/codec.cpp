#include "dbc/codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dbc {
namespace {

uint64_t Mask(int length)
{
    // Shifting a 64-bit value by 64 is undefined, so full width is answered apart; length 12 gives
    // 0xFFF.
    return length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
}

// The bit positions of a signal, most significant first, into `pos`; false
// when one lies past the frame's bytes.
template <typename Visit> bool ForEachBit(const Signal& s, int size, Visit visit)
{
    const int bits = 8 * size;
    if (s.order == ByteOrder::Intel) {
        // For Intel the start bit is the least significant, so the highest position is the one to
        // test against the frame's end.
        const int top = s.startBit + s.length - 1;
        if (top >= bits)
            return false;
        for (int k = s.length - 1; k >= 0; --k)
            visit(s.startBit + k, k);
        return true;
    }
    // Motorola: from the most significant bit, down within a byte, then on to
    // bit 7 of the next byte.
    int pos = s.startBit;
    // Walks to the last position before any visit, so a signal that does not fit has no effect.
    // Start bit 3 with length 12 covers 3 to 0, then 15 to 8, ending at 8, which needs two bytes.
    int last = pos;
    for (int k = 1; k < s.length; ++k)
        last = last % 8 == 0 ? last + 15 : last - 1;
    if (s.startBit >= bits || last >= bits)
        return false;
    for (int k = s.length - 1; k >= 0; --k) {
        visit(pos, k);
        pos = pos % 8 == 0 ? pos + 15 : pos - 1;
    }
    return true;
}

// Finds the fewest decimals that show x exactly, by multiplying by 10 until the result is whole:
// 0.25, 2.5, 25 gives 2. The tolerance absorbs binary rounding, and 9 is the ceiling.
int Decimals(double x)
{
    x = std::fabs(x);
    if (x == 0)
        return 0;
    double scaled = x;
    for (int d = 0; d <= 9; ++d, scaled *= 10)
        if (std::fabs(scaled - std::round(scaled)) <= 1e-7 * std::max(1.0, scaled))
            return d;
    return 9;
}

} // namespace

std::optional<uint64_t> ExtractBits(const Signal& s, const uint8_t* data, int size)
{
    uint64_t raw = 0;
    const bool ok = ForEachBit(s, size, [&](int pos, int weight) {
        if (data[pos / 8] >> (pos % 8) & 1)
            raw |= uint64_t{1} << weight;
    });
    if (!ok)
        return std::nullopt;
    return raw;
}

bool InsertBits(const Signal& s, uint64_t raw, uint8_t* data, int size)
{
    // Checked whole before a bit is written.
    if (!ForEachBit(s, size, [](int, int) {}))
        return false;
    // Bits outside the signal keep their value, and bits of `raw` above the signal's length are
    // ignored.
    ForEachBit(s, size, [&](int pos, int weight) {
        const auto bit = static_cast<uint8_t>(1u << (pos % 8));
        if (raw >> weight & 1)
            data[pos / 8] |= bit;
        else
            data[pos / 8] &= static_cast<uint8_t>(~bit);
    });
    return true;
}

int64_t RawToInteger(const Signal& s, uint64_t raw)
{
    raw &= Mask(s.length);
    // Sign extension: 0xFE in 8 bits gets all higher bits set and becomes -2. At 64 bits the cast
    // alone gives the sign.
    if (s.isSigned && s.length < 64 && (raw >> (s.length - 1) & 1))
        raw |= ~Mask(s.length);
    return static_cast<int64_t>(raw);
}

double RawToNumber(const Signal& s, uint64_t raw)
{
    switch (s.type) {
    case ValueType::Float: return std::bit_cast<float>(static_cast<uint32_t>(raw));
    case ValueType::Double: return std::bit_cast<double>(raw);
    case ValueType::Integer: break;
    }
    return s.isSigned ? static_cast<double>(RawToInteger(s, raw)) : static_cast<double>(raw & Mask(s.length));
}

double Physical(const Signal& s, uint64_t raw)
{
    return RawToNumber(s, raw) * s.factor + s.offset;
}

// Inverts Physical: with factor 0.5 and offset -40, 10 becomes raw 100. Empty when the value
// cannot be held, rather than clamped or wrapped.
std::optional<uint64_t> RawFromPhysical(const Signal& s, double physical)
{
    if (s.factor == 0 || !std::isfinite(physical))
        return std::nullopt;
    const double number = (physical - s.offset) / s.factor;
    if (s.type == ValueType::Float) {
        const auto f = static_cast<float>(number);
        if (!std::isfinite(f))
            return std::nullopt;
        return std::bit_cast<uint32_t>(f);
    }
    if (s.type == ValueType::Double)
        return std::bit_cast<uint64_t>(number);
    const double r = std::round(number);
    const double span = std::ldexp(1.0, s.length); // 2^length, exact in a double
    if (s.isSigned) {
        // Tested after rounding and before the cast, since converting an out-of-range double to an
        // integer is undefined. Signed 8 bits take -128 to 127, so 127.6 rounds to 128 and is
        // refused.
        if (r < -span / 2 || r >= span / 2)
            return std::nullopt;
        return static_cast<uint64_t>(static_cast<int64_t>(r)) & Mask(s.length);
    }
    if (r < 0 || r >= span)
        return std::nullopt;
    return static_cast<uint64_t>(r);
}

std::optional<uint64_t> RawFromName(const Signal& s, const std::string& name)
{
    // The first entry with this text wins. The mask cuts a negative value to the signal's width:
    // -1 in 4 bits is 0xF.
    for (const auto& [value, text] : s.values)
        if (text == name)
            return static_cast<uint64_t>(value) & Mask(s.length);
    return std::nullopt;
}

bool Present(const Message& m, const Signal& s, const uint8_t* data, int size)
{
    const Signal* at = &s;
    // Up the tree; the reader leaves no loops, the bound keeps a hand-made model safe.
    for (std::size_t depth = 0; at->multiplexed; ++depth) {
        if (at->muxSwitch < 0 || static_cast<std::size_t>(at->muxSwitch) >= m.signalList.size() ||
            depth > m.signalList.size())
            return false;
        const Signal& mux = m.signalList[static_cast<std::size_t>(at->muxSwitch)];
        const std::optional<uint64_t> value = ExtractBits(mux, data, size);
        if (!value || !std::any_of(at->muxRanges.begin(), at->muxRanges.end(),
                                   [&](const MuxRange& r) { return *value >= r.lo && *value <= r.hi; }))
            return false;
        at = &mux;
    }
    return true;
}

void DecodeMessage(const Message& m, const uint8_t* data, int size, std::vector<DecodedSignal>& out)
{
    out.clear();
    for (const Signal& s : m.signalList) {
        if (s.multiplexed && !Present(m, s, data, size))
            continue;
        const std::optional<uint64_t> raw = ExtractBits(s, data, size);
        if (!raw)
            continue;
        DecodedSignal d;
        d.signal = &s;
        d.raw = *raw;
        d.value = Physical(s, *raw);
        if (!s.values.empty() && s.type == ValueType::Integer) {
            const auto it = s.values.find(RawToInteger(s, *raw));
            if (it != s.values.end())
                d.description = &it->second;
        }
        if (s.HasRange()) {
            const double slack = 1e-9 * std::max({1.0, std::fabs(s.minimum), std::fabs(s.maximum)});
            d.outOfRange = !(d.value >= s.minimum - slack && d.value <= s.maximum + slack);
        }
        out.push_back(d);
    }
}

std::vector<DecodedSignal> DecodeMessage(const Message& m, const uint8_t* data, int size)
{
    std::vector<DecodedSignal> out;
    DecodeMessage(m, data, size, out);
    return out;
}

// The hexadecimal part shows the bits as they are, without sign extension: 8-bit signed 0xFE
// prints as "-2 (0xFE)".
std::string FormatRaw(const Signal& s, uint64_t raw)
{
    char text[64];
    if (s.type == ValueType::Integer && s.isSigned)
        std::snprintf(text, sizeof text, "%lld (0x%llX)", static_cast<long long>(RawToInteger(s, raw)),
                      static_cast<unsigned long long>(raw));
    else
        std::snprintf(text, sizeof text, "%llu (0x%llX)", static_cast<unsigned long long>(raw),
                      static_cast<unsigned long long>(raw));
    return text;
}

// Integer signals get the decimals their factor and offset need, so every value of a signal has
// the same number: factor 0.25 and offset -40 print 10.5 as "10.50".
std::string FormatValue(const Signal& s, double value)
{
    char text[64];
    if (s.type == ValueType::Float)
        std::snprintf(text, sizeof text, "%.7g", value);
    else if (s.type == ValueType::Double)
        std::snprintf(text, sizeof text, "%.15g", value);
    else
        std::snprintf(text, sizeof text, "%.*f", std::max(Decimals(s.factor), Decimals(s.offset)), value);
    // "-0" of a tiny negative product reads as a fault where there is none.
    if (std::strcmp(text, "-0") == 0)
        return "0";
    return text;
}

std::vector<uint8_t> StartFrame(const Message& m)
{
    std::vector<uint8_t> data(static_cast<std::size_t>(m.length), 0);
    for (const Signal& s : m.signalList)
        if (s.startValue) {
            // A raw value, as the tools that write the attribute mean it.
            uint64_t raw = 0;
            if (s.type == ValueType::Float)
                raw = std::bit_cast<uint32_t>(static_cast<float>(*s.startValue));
            else if (s.type == ValueType::Double)
                raw = std::bit_cast<uint64_t>(*s.startValue);
            else
                raw = static_cast<uint64_t>(static_cast<int64_t>(std::llround(*s.startValue)));
            // Only the signal's own width is taken, so -1 in 8 bits writes 0xFF. A signal that
            // does not fit is skipped and leaves its bytes as they were.
            InsertBits(s, raw, data.data(), m.length);
        }
    return data;
}

bool EncodeSignal(const Signal& s, double physical, uint8_t* data, int size)
{
    const std::optional<uint64_t> raw = RawFromPhysical(s, physical);
    // InsertBits runs only when there is a raw value, so on false `data` is unchanged.
    return raw && InsertBits(s, *raw, data, size);
}

bool EncodeSignalByName(const Signal& s, const std::string& name, uint8_t* data, int size)
{
    const std::optional<uint64_t> raw = RawFromName(s, name);
    return raw && InsertBits(s, *raw, data, size);
}

} // namespace dbc
