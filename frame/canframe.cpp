/*
 * Turns adapter record lines into CanFrame values and back, with one digit table behind all the
 * parsing. ParseFrame checks the letter, the CR, the identifier and the length, then uses the
 * count of remaining characters to settle where data and time stamp lie before reading either. In
 * the other direction, EncodeFrame into a caller's buffer does the writing; its string form and
 * the frame form of TransmitRecord wrap it, while the other TransmitRecord joins text fields
 * unchecked.
 */
#include "frame/canframe.h"

#include <array>

namespace frame {

namespace {

// A table, not comparisons: every received record's digits pass through here.
constexpr std::array<int8_t, 256> kHexDigits = [] {
    std::array<int8_t, 256> t{};
    // Zero is a valid digit value, so every entry must start at -1 for non-digits to be told
    // apart.
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
    return t;
}();

} // namespace

int HexDigit(char c)
{
    // Plain char may be signed; without the cast a byte of 0x80 or more could become a negative
    // index.
    return kHexDigits[static_cast<unsigned char>(c)];
}

std::optional<uint32_t> HexNumber(std::string_view text)
{
    // Eight digits fill the 32 bits exactly; a ninth would push the first one out unnoticed.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        // "7DF" grows as 7, 7D, 7DF.
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

std::string HexText(uint32_t v, int digits)
{
    // Holds eight characters without a terminator, so `digits` must not exceed 8.
    char text[8];
    return std::string(text, PutHex(text, v, digits));
}

FrameError ParseFrame(std::string_view line, CanFrame& out, bool stampsAsked)
{
    if (line.empty())
        return FrameError::NotARecord;
    const char kind = line[0];
    if (kind != 't' && kind != 'T' && kind != 'r' && kind != 'R')
        return FrameError::NotARecord;
    if (line.back() != '\r')
        return FrameError::NoCR;
    const std::string_view body = line.substr(0, line.size() - 1);

    const bool extended = kind == 'T' || kind == 'R';
    const bool remote = kind == 'r' || kind == 'R';
    const std::size_t idDigits = extended ? 8 : 3;
    const std::size_t lengthAt = 1 + idDigits;
    // The letter, the identifier and the length digit must all be present before they are indexed:
    // a standard record needs 5 characters, and "t12" has 3.
    if (body.size() < lengthAt + 1)
        return FrameError::TooShort;

    const std::optional<uint32_t> id = HexNumber(body.substr(1, idDigits));
    if (!id)
        return FrameError::BadIdDigit;
    // The digits can hold more than the identifier's width: three reach FFF against a limit of
    // 7FF.
    if (*id > MaxId(extended))
        return extended ? FrameError::ExtendedIdTooBig : FrameError::StandardIdTooBig;

    const int length = HexDigit(body[lengthAt]);
    if (length < 0)
        return FrameError::BadLengthDigit;
    if (length > kMaxLength)
        return FrameError::LengthAbove8;

    // The digits after the length: the data's (a remote record may carry them
    // or not), then four of the time stamp or none.
    const std::size_t lengthDigits = 2 * static_cast<std::size_t>(length);
    // For "t1232AB01\r" the body has 9 characters and lengthAt is 4, leaving 9 - 4 - 1 = 4, just
    // the digits of two data bytes.
    const std::size_t rest = body.size() - lengthAt - 1;
    std::size_t dataDigits = 0;
    bool stamped = false;
    if (!remote) {
        if (rest != lengthDigits && rest != lengthDigits + 4)
            return FrameError::WrongSize;
        dataDigits = lengthDigits;
        stamped = rest == lengthDigits + 4;
    } else if (rest == 4 && lengthDigits == 4) {
        stamped = stampsAsked; // data or a stamp: the adapter's setting tells
        dataDigits = stamped ? 0 : 4;
    } else if (rest == 0 || rest == 4) {
        // Length 2 with four digits was settled above, so four digits here can only be a stamp, as
        // in a remote frame of length 3.
        stamped = rest == 4;
    } else if (rest == lengthDigits || rest == lengthDigits + 4) {
        dataDigits = lengthDigits;
        stamped = rest == lengthDigits + 4;
    } else {
        return FrameError::WrongSize;
    }

    // `out` is written from here on, though a bad data or stamp digit can still fail the parse.
    // Host times, direction, refused and source are not touched.
    out.id = *id;
    out.extended = extended;
    out.remote = remote;
    out.length = static_cast<uint8_t>(length);
    // Clears what a reused frame held, so bytes past the length, and all those of a remote frame,
    // read 0.
    out.data = {};
    const std::string_view data = body.substr(lengthAt + 1, dataDigits);
    for (std::size_t j = 0; j < dataDigits / 2; ++j) {
        const int high = HexDigit(data[2 * j]);
        const int low = HexDigit(data[2 * j + 1]);
        // Valid digits are 0 to 15, so the OR is negative exactly when at least one of the two is
        // -1.
        if ((high | low) < 0)
            return FrameError::BadDataDigit;
        if (!remote) // a remote frame's are whatever the adapter's buffer held
            out.data[j] = static_cast<uint8_t>(high << 4 | low);
    }
    out.hasTimeStamp = stamped;
    out.timeStamp = 0;
    if (stamped) {
        // The stamp follows the data: in "t1231ff12ab\r" it starts at 4 + 1 + 2 = 7, giving 12AB.
        const std::optional<uint32_t> t = HexNumber(body.substr(lengthAt + 1 + dataDigits, 4));
        if (!t)
            return FrameError::BadTimeStampDigit;
        out.timeStamp = static_cast<uint16_t>(*t);
    }
    return FrameError::None;
}

std::size_t EncodeFrame(const CanFrame& f, char* out)
{
    char* p = out;
    *p++ = RecordLetter(f.extended, f.remote);
    p = PutHex(p, f.id, f.extended ? 8 : 3);
    *p++ = HexChar(f.length);
    // The second bound keeps a length above 8 from reading past the data array and from writing
    // more than kMaxRecordSize allows for.
    for (int j = 0; j < f.DataSize() && j < kMaxLength; ++j)
        p = PutHexByte(p, f.data[static_cast<std::size_t>(j)]);
    if (f.hasTimeStamp)
        p = PutHex(p, f.timeStamp, 4);
    *p++ = '\r';
    return static_cast<std::size_t>(p - out);
}

std::string EncodeFrame(const CanFrame& f)
{
    char record[kMaxRecordSize];
    // The buffer has no terminator, so the returned size sets the string's length.
    return std::string(record, EncodeFrame(f, record));
}

std::string TransmitRecord(bool extended, bool remote, std::string_view id, std::string_view length,
                           std::string_view data)
{
    std::string record(1, RecordLetter(extended, remote));
    record.reserve(1 + id.size() + length.size() + data.size());
    record += id;
    record += length;
    record += data;
    return record;
}

std::string TransmitRecord(const CanFrame& f)
{
    // Works on a copy, so the caller's frame keeps its time stamp flag.
    CanFrame unstamped = f;
    unstamped.hasTimeStamp = false;
    char record[kMaxRecordSize];
    return std::string(record, EncodeFrame(unstamped, record) - 1); // without the CR
}

const char* ErrorName(FrameError e)
{
    // Without a default case, compilers can warn when a new FrameError has no name here; "?"
    // covers values outside the enumeration.
    switch (e) {
    case FrameError::None: return "None";
    case FrameError::NotARecord: return "NotARecord";
    case FrameError::NoCR: return "NoCR";
    case FrameError::TooShort: return "TooShort";
    case FrameError::BadIdDigit: return "BadIdDigit";
    case FrameError::StandardIdTooBig: return "StandardIdTooBig";
    case FrameError::ExtendedIdTooBig: return "ExtendedIdTooBig";
    case FrameError::BadLengthDigit: return "BadLengthDigit";
    case FrameError::LengthAbove8: return "LengthAbove8";
    case FrameError::WrongSize: return "WrongSize";
    case FrameError::BadDataDigit: return "BadDataDigit";
    case FrameError::BadTimeStampDigit: return "BadTimeStampDigit";
    }
    return "?";
}

} // namespace frame
