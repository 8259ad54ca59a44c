// The record parser: the table of its contract, case, and the round trip
// through EncodeFrame.
#include "frame/canframe.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using frame::CanFrame;
using frame::EncodeFrame;
using frame::ErrorName;
using frame::FrameError;
using frame::ParseFrame;

namespace {

struct Good {
    std::string line;
    uint32_t id;
    bool extended;
    bool remote;
    int length;
    std::vector<uint8_t> data;
    int timeStamp; // -1: none
    bool stampsAsked = false;
    const char* encoded = nullptr; // what EncodeFrame gives, when not the line itself
};

// The successful rows of the table next to ParseFrame, and a few more.
const Good kGood[] = {
    {"t1232AB01\r", 0x123, false, false, 2, {0xAB, 0x01}, -1},
    {"t12380102030405060708\r", 0x123, false, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}, -1},
    {"t1230\r", 0x123, false, false, 0, {}, -1},
    {"t1231ff12ab\r", 0x123, false, false, 1, {0xFF}, 0x12AB},
    {"T1FFFFFFF1AA\r", 0x1FFFFFFF, true, false, 1, {0xAA}, -1},
    {"r7FF3\r", 0x7FF, false, true, 3, {}, -1},
    {"R000000014BEEF\r", 1, true, true, 4, {}, 0xBEEF},
    {"t7ff000FF\r", 0x7FF, false, false, 0, {}, 0x00FF},
    {"t0008FFFFFFFFFFFFFFFFffff\r", 0, false, false, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF},
    {"T00000000800112233445566770000\r", 0, true, false, 8, {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, 0},
    {"r0008\r", 0, false, true, 8, {}, -1},
    // Remote records with the data digits of their length: skipped, whatever they hold.
    {"r30C5DB2ECD49FD\r", 0x30C, false, true, 5, {}, -1, false, "r30C5\r"},
    {"R1A718A6B3C57B59\r", 0x1A718A6B, true, true, 3, {}, -1, false, "R1A718A6B3\r"},
    {"r7E080102030405060708\r", 0x7E0, false, true, 8, {}, -1, false, "r7E08\r"},
    {"r7E081122334455667788BEEF\r", 0x7E0, false, true, 8, {}, 0xBEEF, false, "r7E08BEEF\r"},
    {"r7E01aa\r", 0x7E0, false, true, 1, {}, -1, false, "r7E01\r"},
    {"r7E01aa1234\r", 0x7E0, false, true, 1, {}, 0x1234, false, "r7E011234\r"},
    {"r7E011234\r", 0x7E0, false, true, 1, {}, 0x1234, true}, // 4 digits for 1 byte: a stamp
    {"r1232AB01BEEF\r", 0x123, false, true, 2, {}, 0xBEEF, false, "r1232BEEF\r"},
    {"r1232AB01BEEF\r", 0x123, false, true, 2, {}, 0xBEEF, true, "r1232BEEF\r"},
    // Four digits after a length of 2: its data unless the adapter was asked for stamps.
    {"r1232AB01\r", 0x123, false, true, 2, {}, -1, false, "r1232\r"},
    {"R1A718A6B2A870\r", 0x1A718A6B, true, true, 2, {}, -1, false, "R1A718A6B2\r"},
    {"r1232AB01\r", 0x123, false, true, 2, {}, 0xAB01, true},
    // No other length reads two ways, and data frames never do.
    {"r1230AB01\r", 0x123, false, true, 0, {}, 0xAB01},
    {"t1232AB01\r", 0x123, false, false, 2, {0xAB, 0x01}, -1, true},
};

struct Bad {
    std::string line;
    FrameError error;
};

const Bad kBad[] = {
    {"", FrameError::NotARecord},
    {"\r", FrameError::NotARecord},
    {"\a", FrameError::NotARecord},
    {"z\r", FrameError::NotARecord},
    {"Z\r", FrameError::NotARecord},
    {"x1230\r", FrameError::NotARecord},
    {"t1230\a", FrameError::NoCR},
    {"t1230", FrameError::NoCR},
    {"t\r", FrameError::TooShort},
    {"t12\r", FrameError::TooShort},
    {"t123\r", FrameError::TooShort},
    {"T1234567\r", FrameError::TooShort},
    {"T12345678\r", FrameError::TooShort},
    {"t1G30\r", FrameError::BadIdDigit},
    {"t 230\r", FrameError::BadIdDigit},
    {"T1234567g0\r", FrameError::BadIdDigit},
    {"t8000\r", FrameError::StandardIdTooBig},
    {"tFFF0\r", FrameError::StandardIdTooBig},
    {"T200000000\r", FrameError::ExtendedIdTooBig},
    {"RFFFFFFFF0\r", FrameError::ExtendedIdTooBig},
    {"t123x\r", FrameError::BadLengthDigit},
    {"t123-\r", FrameError::BadLengthDigit},
    {"t1239\r", FrameError::LengthAbove8},
    {"t123F\r", FrameError::LengthAbove8},
    {"r123a\r", FrameError::LengthAbove8},
    {"t1232AB\r", FrameError::WrongSize},
    {"t1230123\r", FrameError::WrongSize},
    {"t12301\r", FrameError::WrongSize},
    {"t1230123456\r", FrameError::WrongSize},
    {"r1232AB0102\r", FrameError::WrongSize},
    {"r12321\r", FrameError::WrongSize},
    {"t1231G0\r", FrameError::BadDataDigit},
    {"t12320G00\r", FrameError::BadDataDigit},
    {"t1231AA12G4\r", FrameError::BadTimeStampDigit},
    {"r12301 34\r", FrameError::BadTimeStampDigit},
    // A remote record's data digits are skipped, but must be digits all the same.
    {"r1232AG01BEEF\r", FrameError::BadDataDigit},
    {"r30C5DB2ECD49Fx\r", FrameError::BadDataDigit},
    {"r1232AB01BEEx\r", FrameError::BadTimeStampDigit},
    {"r30C5DB2ECD49\r", FrameError::WrongSize},     // 8 digits for 5 bytes
    {"r30C5DB2ECD49FD12\r", FrameError::WrongSize}, // 12
    {"R1A718A6B3C57B5\r", FrameError::WrongSize},
};

} // namespace

TEST(CanFrame, ParsesEveryRecordKind)
{
    for (const Good& g : kGood) {
        SCOPED_TRACE(g.line);
        CanFrame f;
        f.data.fill(0x5A); // bytes past the length must not survive
        ASSERT_EQ(ParseFrame(g.line, f, g.stampsAsked), FrameError::None);
        EXPECT_EQ(f.id, g.id);
        EXPECT_EQ(f.extended, g.extended);
        EXPECT_EQ(f.remote, g.remote);
        EXPECT_EQ(f.length, g.length);
        EXPECT_EQ(f.DataSize(), static_cast<int>(g.data.size()));
        for (int j = 0; j < frame::kMaxLength; ++j)
            EXPECT_EQ(f.data[j], j < static_cast<int>(g.data.size()) ? g.data[j] : 0) << "byte " << j;
        EXPECT_EQ(f.hasTimeStamp, g.timeStamp >= 0);
        EXPECT_EQ(f.timeStamp, g.timeStamp >= 0 ? g.timeStamp : 0);
    }
}

TEST(CanFrame, ExtendedIdentifierInRange)
{
    // 8 digits hold more than 29 bits: the last value that fits and the first that does not.
    CanFrame f;
    EXPECT_EQ(ParseFrame("T1fffffff0\r", f), FrameError::None);
    EXPECT_EQ(f.id, 0x1FFFFFFFu);
    EXPECT_EQ(ParseFrame("T200000000\r", f), FrameError::ExtendedIdTooBig);
    EXPECT_EQ(ParseFrame("R000007FF0\r", f), FrameError::None);
    EXPECT_TRUE(f.extended);
    EXPECT_EQ(f.id, 0x7FFu);
}

TEST(CanFrame, SaysWhyALineIsNotAFrame)
{
    for (const Bad& b : kBad) {
        for (bool stampsAsked : {false, true}) {
            CanFrame f;
            EXPECT_STREQ(ErrorName(ParseFrame(b.line, f, stampsAsked)), ErrorName(b.error))
                << "line \"" << b.line << "\"" << (stampsAsked ? ", stamps asked" : "");
        }
    }
}

TEST(CanFrame, HostTimesAreLeftAsTheyWere)
{
    CanFrame f;
    f.hostTime = std::chrono::steady_clock::time_point(std::chrono::seconds(7));
    f.hostWallTime = std::chrono::system_clock::time_point(std::chrono::seconds(9));
    ASSERT_EQ(ParseFrame("t1230\r", f), FrameError::None);
    EXPECT_EQ(f.hostTime.time_since_epoch(), std::chrono::seconds(7));
    EXPECT_EQ(f.hostWallTime.time_since_epoch(), std::chrono::seconds(9));
}

TEST(CanFrame, EncodeGivesTheLineBackUpperCase)
{
    for (const Good& g : kGood) {
        CanFrame f;
        ASSERT_EQ(ParseFrame(g.line, f, g.stampsAsked), FrameError::None) << g.line;
        std::string upper = g.encoded ? g.encoded : g.line;
        for (char& c : upper)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
        const std::string encoded = EncodeFrame(f);
        EXPECT_EQ(encoded, upper);
        // And back: the same frame, read as an adapter with its stamps as they were.
        CanFrame again;
        ASSERT_EQ(ParseFrame(encoded, again, f.hasTimeStamp), FrameError::None) << encoded;
        EXPECT_EQ(EncodeFrame(again), encoded);
        EXPECT_EQ(again.hasTimeStamp, f.hasTimeStamp) << encoded;
    }
}

TEST(CanFrame, EncodeExamples)
{
    CanFrame a;
    a.id = 0x123;
    a.length = 2;
    a.data = {0xAB, 0x01};
    EXPECT_EQ(EncodeFrame(a), "t1232AB01\r");

    CanFrame b;
    b.id = 0x1FFFFFFF;
    b.extended = true;
    b.remote = true;
    b.data = {1, 2, 3}; // a remote frame sends none
    EXPECT_EQ(EncodeFrame(b), "R1FFFFFFF0\r");

    CanFrame c;
    c.id = 0x7FF;
    c.hasTimeStamp = true;
    c.timeStamp = 0xFF;
    EXPECT_EQ(EncodeFrame(c), "t7FF000FF\r");
}

// The one reader of hex digits: exactly 0-9, A-F and a-f, for every byte value
// (a sign-extended char, a locale's idea of a digit or a table off by one
// would show here).
TEST(HexCodec, DigitsOfEveryCharacter)
{
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        int want = -1;
        if (c >= '0' && c <= '9')
            want = c - '0';
        else if (c >= 'A' && c <= 'F')
            want = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            want = c - 'a' + 10;
        EXPECT_EQ(frame::HexDigit(ch), want) << "character " << c;
        EXPECT_EQ(frame::IsHexDigit(ch), want >= 0) << "character " << c;
    }
}

TEST(HexCodec, NumbersOfOneToEightDigits)
{
    const struct {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"0", 0},
        {"f", 0xF},
        {"7df", 0x7DF},
        {"7DF", 0x7DF},
        {"0100", 0x100},
        {"1FFFFFFF", 0x1FFFFFFF},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"00000000", 0},
        {"", std::nullopt},
        {"123456789", std::nullopt}, // a ninth digit would not fit
        {"12G", std::nullopt},
        {" 12", std::nullopt},
        {"-1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame::HexNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(HexCodec, WritesEveryWidthUpperCase)
{
    const struct {
        uint32_t value;
        int digits;
        const char* text;
    } cases[] = {
        {0x0, 1, "0"},
        {0xA, 1, "A"},
        {0x1AB, 1, "B"}, // the low digits only
        {0x5, 2, "05"},
        {0xFF, 2, "FF"},
        {0x7DF, 3, "7DF"},
        {0x1, 3, "001"},
        {0xBEEF, 4, "BEEF"},
        {0x12, 4, "0012"},
        {0xABCDE, 5, "ABCDE"},
        {0x1, 6, "000001"},
        {0xABCDEF1, 7, "ABCDEF1"},
        {0x1FFFFFFF, 8, "1FFFFFFF"},
        {0x5, 8, "00000005"},
        {0xFFFFFFFF, 8, "FFFFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame::HexText(c.value, c.digits), c.text);
        char buf[9] = {};
        EXPECT_EQ(frame::PutHex(buf, c.value, c.digits) - buf, c.digits);
        EXPECT_STREQ(buf, c.text);
    }
    // Every byte as its pair, read back by the reader.
    for (int b = 0; b < 256; ++b) {
        char pair[2];
        EXPECT_EQ(frame::PutHexByte(pair, static_cast<uint8_t>(b)), pair + 2);
        EXPECT_EQ(frame::HexDigit(pair[0]) * 16 + frame::HexDigit(pair[1]), b);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(pair[0])) || (pair[0] >= 'A' && pair[0] <= 'F'));
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(pair[1])) || (pair[1] >= 'A' && pair[1] <= 'F'));
    }
}

TEST(HexCodec, IdentifierBounds)
{
    EXPECT_EQ(frame::MaxId(false), 0x7FFu);
    EXPECT_EQ(frame::MaxId(true), 0x1FFFFFFFu);
    // The parser takes the bounds and refuses one past them.
    CanFrame f;
    EXPECT_EQ(ParseFrame("t7FF0\r", f), FrameError::None);
    EXPECT_EQ(ParseFrame("t8000\r", f), FrameError::StandardIdTooBig);
    EXPECT_EQ(ParseFrame("T1FFFFFFF0\r", f), FrameError::None);
    EXPECT_EQ(ParseFrame("T200000000\r", f), FrameError::ExtendedIdTooBig);
}

// The transmit record: from a frame (upper case, no stamp, no CR) and from
// fields as typed (as they stand), for each of t, T, r and R.
TEST(TransmitRecord, FromFramesOfEveryKind)
{
    const struct {
        uint32_t id;
        bool extended, remote;
        int length;
        std::vector<uint8_t> data;
        const char* record;
    } cases[] = {
        {0x7DF, false, false, 2, {0x01, 0xAB}, "t7DF201AB"},
        {0x0, false, false, 0, {}, "t0000"},
        {0x7FF, false, false, 8, {1, 2, 3, 4, 5, 6, 7, 0xFF}, "t7FF801020304050607FF"},
        {0x1ABCDE, true, false, 1, {0xFF}, "T001ABCDE1FF"},
        {0x1FFFFFFF, true, false, 0, {}, "T1FFFFFFF0"},
        {0x7DF, false, true, 8, {}, "r7DF8"},
        {0x123, false, true, 2, {0xAA, 0xBB}, "r1232"}, // data of a remote frame is not sent
        {0x1FFFFFFF, true, true, 0, {}, "R1FFFFFFF0"},
        {0x18DAF110, true, true, 3, {}, "R18DAF1103"},
    };
    for (const auto& c : cases) {
        CanFrame f;
        f.id = c.id;
        f.extended = c.extended;
        f.remote = c.remote;
        f.length = static_cast<uint8_t>(c.length);
        std::copy(c.data.begin(), c.data.end(), f.data.begin());
        f.hasTimeStamp = true; // the adapter's stamp is no part of what we send
        f.timeStamp = 0xBEEF;
        const std::string record = frame::TransmitRecord(f);
        EXPECT_EQ(record, c.record);
        // The adapter's reader takes it back as the same frame.
        CanFrame back;
        ASSERT_EQ(ParseFrame(record + "\r", back), FrameError::None) << record;
        EXPECT_EQ(back.id, c.id);
        EXPECT_EQ(back.extended, c.extended);
        EXPECT_EQ(back.remote, c.remote);
        EXPECT_EQ(back.length, c.length);
        EXPECT_FALSE(back.hasTimeStamp);
        if (!c.remote) {
            EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), back.data.begin())) << record;
        }
    }
}

TEST(TransmitRecord, FromFieldsAsTheyStand)
{
    EXPECT_EQ(frame::TransmitRecord(false, false, "7DF", "2", "01ab"), "t7DF201ab");
    EXPECT_EQ(frame::TransmitRecord(false, false, "xyz", "1", "00"), "txyz100");
    EXPECT_EQ(frame::TransmitRecord(true, false, "18DAF110", "1", "FF"), "T18DAF1101FF");
    EXPECT_EQ(frame::TransmitRecord(false, true, "123", "4", ""), "r1234");
    EXPECT_EQ(frame::TransmitRecord(true, true, "18DAF110", "8", ""), "R18DAF1108");
    EXPECT_EQ(frame::RecordLetter(false, false), 't');
    EXPECT_EQ(frame::RecordLetter(true, false), 'T');
    EXPECT_EQ(frame::RecordLetter(false, true), 'r');
    EXPECT_EQ(frame::RecordLetter(true, true), 'R');
}
