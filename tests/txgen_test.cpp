// Generators and checksums of the transmit list's rows: their values send by
// send, the checksums against published check values, and their text form.
#include "dbc/codec.h"
#include "txlist/generator.h"
#include "txlist/txrow.h"

#include <gtest/gtest.h>
#include <set>

using txlist::Checksum;
using txlist::GenKind;
using txlist::Generator;
using txlist::SumKind;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (const int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

Generator Gen(GenKind kind, const char* bits, double a, double b, double c)
{
    Generator g;
    std::string error;
    Checksum unused;
    bool isSum = false;
    EXPECT_TRUE(txlist::ParseGenOrSum(std::string("counter:bits=") + bits, g, unused, isSum, error)) << error;
    g.kind = kind;
    g.a = a;
    g.b = b;
    g.c = c;
    return g;
}

std::vector<double> Values(const Generator& g, int sends)
{
    uint64_t seed = 1;
    std::vector<double> out;
    for (int n = 0; n < sends; ++n)
        out.push_back(txlist::GeneratorValue(g, static_cast<uint64_t>(n), seed));
    return out;
}

} // namespace

// Check values: "123456789" from the CRC catalogue, the others AUTOSAR's
// published examples for the two CRC-8 of end-to-end protection.
TEST(TxChecksum, BothCrc8MatchTheirPublishedCheckValues)
{
    const struct {
        std::vector<uint8_t> data;
        uint8_t j1850, h2f;
    } cases[] = {
        {Bytes({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x4B, 0xDF},
        {Bytes({0x00, 0x00, 0x00, 0x00}), 0x59, 0x12},
        {Bytes({0xF2, 0x01, 0x83}), 0x37, 0xC2},
        {Bytes({0x0F, 0xAA, 0x00, 0x55}), 0x79, 0xC6},
        {Bytes({0x00, 0xFF, 0x55, 0x11}), 0xB8, 0x77},
        {Bytes({0x33, 0x22, 0x55, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}), 0xCB, 0x11},
        {Bytes({0x92, 0x6B, 0x55}), 0x8C, 0x33},
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0x74, 0x6C},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(txlist::Crc8SaeJ1850(c.data.data(), c.data.size()) ^ 0xFF, c.j1850);
        EXPECT_EQ(txlist::Crc8H2F(c.data.data(), c.data.size()) ^ 0xFF, c.h2f);
    }
}

// Over a frame: the range, its own byte passed over, the data identifier
// (low byte first) before or after the frame's bytes, so that "12" + "3456789"
// and "1234567" + "89" give the check values again.
TEST(TxChecksum, OverTheFramesRangeWithTheDataIdentifierMixedIn)
{
    const std::array<uint8_t, 8> head = {0xEE, '1', '2', '3', '4', '5', '6', '7'};
    const std::array<uint8_t, 8> tail = {0xEE, '3', '4', '5', '6', '7', '8', '9'};
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7'};
    const struct {
        const std::array<uint8_t, 8>* frame;
        Checksum c;
        uint8_t expected;
    } cases[] = {
        {&head, {SumKind::Xor, 0, 3, 3, 0, 0, false}, static_cast<uint8_t>(0xEE ^ '1' ^ '2')},
        {&head, {SumKind::Sum, 1, 7, 0, 0, 0, false}, static_cast<uint8_t>('1' + '2' + '3' + '4' + '5' + '6' + '7')},
        {&head, {SumKind::Sum, 0, 2, 7, 0x0102, 2, true}, static_cast<uint8_t>(0xEE + '1' + '2' + 3)},
        {&head, {SumKind::Crc8, 0, 7, 0, 0, 0, false}, static_cast<uint8_t>(txlist::Crc8SaeJ1850(digits, 7) ^ 0xFF)},
        {&tail, {SumKind::Crc8, 1, 7, 0, 0x3231, 2, false}, 0x4B},
        {&tail, {SumKind::Crc8H2F, 1, 7, 0, 0x3231, 2, false}, 0xDF},
        {&head, {SumKind::Crc8, 1, 7, 0, 0x3938, 2, true}, 0x4B},
        {&head, {SumKind::Crc8H2F, 1, 7, 0, 0x3938, 2, true}, 0xDF},
        // One byte of the identifier: only its low byte goes in.
        {&tail, {SumKind::Crc8, 0, 7, 0, 0xAA32, 1, false},
         static_cast<uint8_t>(txlist::Crc8SaeJ1850(reinterpret_cast<const uint8_t*>("23456789"), 8) ^ 0xFF)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(txlist::ComputeChecksum(c.c, c.frame->data(), 8), c.expected) << txlist::FormatChecksum(c.c);
}

TEST(TxGenerator, EachKindsValuesSendBySend)
{
    Generator list = Gen(GenKind::List, "0|8@1+", 0, 0, 0);
    list.values = {3, 1, 4};
    const struct {
        Generator g;
        std::vector<double> expected;
    } cases[] = {
        // A 4-bit alive counter wraps from 15 to 0.
        {Gen(GenKind::Counter, "0|4@1+", 13, 15, 1), {13, 14, 15, 0, 1, 2}},
        // Step 2 up to 14 from 0, then wraps to 1 (mod 15): a counter 0..14.
        {Gen(GenKind::Counter, "0|4@1+", 0, 14, 2), {0, 2, 4, 6, 8, 10, 12, 14, 1, 3}},
        {Gen(GenKind::Counter, "0|8@1+", 5, 255, -1), {5, 4, 3, 2, 1, 0, 255, 254}},
        // A 32-bit counter: its step times its send number would not fit 64 bits.
        {Gen(GenKind::Counter, "0|32@1+", 4294967290.0, 4294967295.0, 4294967295.0),
         {4294967290.0, 4294967289.0, 4294967288.0}},
        {Gen(GenKind::Ramp, "0|8@1+", 10, 20, 5), {10, 15, 20, 10, 15}},
        {Gen(GenKind::Square, "0|8@1+", 1, 9, 4), {1, 1, 9, 9, 1, 1, 9}},
        {Gen(GenKind::Sine, "0|8@1+", 0, 100, 4), {50, 100, 50, 0, 50}},
        {list, {3, 1, 4, 3, 1}},
    };
    for (const auto& c : cases) {
        const std::vector<double> got = Values(c.g, static_cast<int>(c.expected.size()));
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-9) << txlist::FormatGenerator(c.g) << " send " << i;
    }
    // Far into a 32-bit counter's run: step x n is beyond 64 bits.
    uint64_t seed = 0;
    const Generator big = Gen(GenKind::Counter, "0|32@1+", 0, 3999999999.0, 3999999999.0); // a step of -1
    EXPECT_EQ(txlist::GeneratorValue(big, 3999999998ull, seed), 2.0);
    // Random: within its limits, whole on a raw field, and not one value.
    const Generator random = Gen(GenKind::Random, "0|8@1+", 10, 13, 0);
    const std::vector<double> r = Values(random, 400);
    std::set<double> seen(r.begin(), r.end());
    EXPECT_EQ(seen, (std::set<double>{10, 11, 12, 13}));
}

// Physical units on a DBC signal, raw integers on a bit field, Motorola too;
// the checksum last, over the bytes the generators wrote.
TEST(TxGenerator, ValuesGoIntoTheirFieldsThenTheChecksumOverThem)
{
    Generator speed = Gen(GenKind::Ramp, "8|16@1+", 0, 100, 25);
    speed.field.name = "Speed";
    speed.field.factor = 0.5;
    speed.field.offset = -10;
    const Generator counter = Gen(GenKind::Counter, "63|4@0+", 0, 15, 1); // high nibble of byte 7
    const Checksum crc{SumKind::Crc8, 1, 7, 0, 0, 0, false};
    std::array<uint8_t, 8> data = {0, 0, 0, 0x5A, 0, 0, 0, 0x0C};
    uint64_t seed = 0;
    for (uint64_t n = 0; n < 20; ++n) {
        txlist::ApplyGenerators({speed, counter}, {crc}, n, seed, data, 8);
        const double phys = 25.0 * static_cast<double>(n % 5);
        EXPECT_EQ(data[1] | data[2] << 8, static_cast<int>((phys + 10) / 0.5)) << n;
        EXPECT_EQ(data[7] >> 4, static_cast<int>(n % 16)) << n;
        EXPECT_EQ(data[7] & 0x0F, 0x0C) << "the other bits stay";
        EXPECT_EQ(data[3], 0x5A);
        EXPECT_EQ(data[0], txlist::Crc8SaeJ1850(data.data() + 1, 7) ^ 0xFF) << n;
    }
}

TEST(TxGenerator, SignalNamesSuggestACounterOrAChecksum)
{
    const struct {
        const char* name;
        int suggested;
    } cases[] = {{"ABS_CNT", 1},       {"AliveCounter", 1}, {"MsgCounter_1", 1}, {"ESP_ALIV_Cntr", 1},
                 {"ABS_CRC", 2},        {"Checksum_ESP", 2}, {"BRK_CS", 2},       {"VehicleSpeed", 0},
                 {"CountryCode", 0},    {"CS_Active", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(txlist::SuggestFor(c.name), c.suggested) << c.name;
}

// Rows with generators round-trip exactly; a row without is written as ever.
TEST(TxGenerator, RowsWithGeneratorsComeBackExactly)
{
    const std::string line = "123 8 0011223344556677 10 0 on "
                             "counter:sig=ABS_CNT,bits=52|4@1+,factor=1,offset=0,start=0,step=1,wrap=14 "
                             "sine:sig=Speed,bits=7|16@0-,factor=0.01,offset=-327.68,min=-5.5,max=0.1,sends=100 "
                             "random:bits=0|3@1+,min=0,max=7 list:bits=8|8@1+,values=1;2;0.125 "
                             "square:bits=16|1@1+,low=0,high=1,sends=2 ramp:bits=17|7@1+,min=0,max=100,step=3 "
                             "crc8:bytes=1-7,at=0,id=0x1234,idlen=2,idat=before "
                             "xor:bytes=0-6,at=7 crc8h2f:bytes=0-7,at=6,id=0x00AB,idlen=1,idat=after sum:bytes=2-3,at=4";
    txlist::TxRow row;
    std::string error;
    ASSERT_TRUE(txlist::ParseRow(line, row, error)) << error;
    ASSERT_EQ(row.generators.size(), 6u);
    ASSERT_EQ(row.checksums.size(), 4u);
    EXPECT_EQ(row.generators[1].field.factor, 0.01);
    EXPECT_EQ(row.generators[1].field.order, dbc::ByteOrder::Motorola);
    EXPECT_TRUE(row.generators[1].field.isSigned);
    EXPECT_EQ(txlist::FormatRow(row), line);
    txlist::TxRow back;
    ASSERT_TRUE(txlist::ParseRow(txlist::FormatRow(row), back, error)) << error;
    EXPECT_EQ(back, row);
    // Shortened after its generators were set: it still round-trips (nothing
    // is lost in the settings), the fields beyond its bytes are named and left out.
    for (const char* shortened : {"123 2 0000 10 0 on counter:bits=16|4@1+,start=0,step=1,wrap=15",
                                  "123 2 0000 10 0 on crc8:bytes=0-1,at=2"}) {
        ASSERT_TRUE(txlist::ParseRow(shortened, back, error)) << error;
        EXPECT_EQ(txlist::FormatRow(back), shortened);
        EXPECT_NE(txlist::GeneratorProblem(back).find("reaches beyond the frame's 2 bytes"), std::string::npos);
        uint64_t seed = 0;
        std::array<uint8_t, 8> data{};
        txlist::ApplyGenerators(back.generators, back.checksums, 5, seed, data, 2);
        EXPECT_EQ(data, (std::array<uint8_t, 8>{})) << shortened;
    }
    EXPECT_EQ(txlist::GeneratorProblem(row), "");
    // An old row has none, and stays as it was.
    ASSERT_TRUE(txlist::ParseRow("123 2 DEAD 100 0 on", back, error));
    EXPECT_TRUE(back.generators.empty() && back.checksums.empty());
    EXPECT_EQ(txlist::FormatRow(back), "123 2 DEAD 100 0 on");
}

TEST(TxGenerator, ABadGeneratorSaysWhatIsWrong)
{
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"123 8 0000000000000000 10 0 on blink:bits=0|1@1", "\"blink\" is not a generator"},
        {"123 8 0000000000000000 10 0 on counter:step=1", "\"counter\" needs bits=START|LENGTH@ORDER"},
        {"123 8 0000000000000000 10 0 on counter:bits=0|65@1", "the bits are START|LENGTH@1"},
        {"123 8 0000000000000000 10 0 on crc8:bytes=0-7,at=8", "\"at=8\" in \"crc8\": the byte is 0 to 7"},
        {"123 8 0000000000000000 10 0 on crc8:bytes=0-7", "needs bytes=FIRST-LAST and at=BYTE"},
        {"123 8 0000000000000000 10 0 on crc8:bytes=1-7,at=0,idlen=3", "0, 1 or 2 bytes"},
        {"123 8 0000000000000000 10 0 on crc8:bytes=1-7,at=0 counter:bits=8|4@1", "generators come first"},
        {"123 8 R 10 0 on counter:bits=8|4@1", "a remote frame has no data"},
        {"123 8 0000000000000000 10 0 on list:bits=8|4@1,values=", "the values are numbers"},
        {"123 8 0000000000000000 10 0 on counter:bits=8|4@1,wrap=7.5", "whole steps"},
    };
    for (const auto& c : cases) {
        txlist::TxRow row;
        std::string error;
        EXPECT_FALSE(txlist::ParseRow(c.line, row, error)) << c.line;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.line << "\n  said: " << error;
    }
}
