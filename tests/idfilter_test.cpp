// The identifier filter language: the texts it reads and what they match,
// the errors with their columns, and the table next to its declaration.
#include "frame/idfilter.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using frame::IdFilter;
using frame::IdFilterError;

namespace {

// The format travels with the number because the same digits name two different identifiers: the
// filter 7DF must match standard 0x7DF and miss extended 0x7DF.
struct Id {
    uint32_t id;
    bool extended;
};

// Nothing here checks the range, so a table row has to keep the number within 0x7FF itself.
constexpr Id S(uint32_t id)
{
    return {id, false};
}

// Same number, other format: X(0x100) and S(0x100) stand on opposite sides of several rows below.
constexpr Id X(uint32_t id)
{
    return {id, true};
}

// The longest result is eight digits, a blank and an X, ten characters, so 24 bytes hold it with
// its ending zero. S(1) reads 001 and X(0x100) reads 00000100 X, which keeps the two formats apart
// in a failure message.
std::string Name(Id i)
{
    char text[24];
    std::snprintf(text, sizeof text, i.extended ? "%08X X" : "%03X", i.id);
    return text;
}

// The match and miss lists are samples, not the whole set, so a row should pick identifiers at the
// edges. An empty list is allowed and simply checks nothing, as for a text that matches
// everything.
struct Accepted {
    const char* text;
    std::vector<Id> match;
    std::vector<Id> miss;
};

// The number of places written decides the format: up to three mean standard, more mean 29 bits,
// leading zeros counted. So 100 is standard and 0100 is extended 0x100. An x is usually a free
// digit, but in 100x it is the 29-bit mark, giving 0x100 and not 0x1000. In 18DAF1xx the eight
// places are digits, and in 18DAF1xxx the ninth character is the mark.
const Accepted kAccepted[] = {
    {"", {S(0), S(0x7FF), X(0), X(0x1FFFFFFF)}, {}},
    {" ,, \t", {S(0x123), X(0x123)}, {}},
    {"7DF", {S(0x7DF)}, {S(0x7DE), S(0x7E0), X(0x7DF)}},
    {"7df", {S(0x7DF)}, {S(0x7DE)}},
    {"1", {S(0x001)}, {S(0x100), S(0x010), X(1)}},
    {"100-10F, 7DF 7E0", {S(0x100), S(0x108), S(0x10F), S(0x7DF), S(0x7E0)}, {S(0x0FF), S(0x110), S(0x7E1), X(0x100)}},
    {"100 - 10F", {S(0x100), S(0x10F)}, {S(0x110)}},
    {"100,200,,300", {S(0x100), S(0x200), S(0x300)}, {S(0x400)}},
    {"!7DF", {S(0x7DE), S(0x7E0), S(0), X(0x7DF), X(0x18DAF110)}, {S(0x7DF)}},
    {"!700-7FF", {S(0x6FF), X(0x700)}, {S(0x700), S(0x750), S(0x7FF)}},
    {"!100 !200", {S(0x101), X(0x100)}, {S(0x100), S(0x200)}},
    {"100-1FF !180-18F", {S(0x100), S(0x17F), S(0x190), S(0x1FF)}, {S(0x180), S(0x18F), S(0x200), X(0x100)}},
    {"!180-18F 100-1FF", {S(0x100), S(0x190)}, {S(0x185), S(0x200)}}, // order does not matter
    {"7DF !7DF", {}, {S(0x7DF), S(0x7E0)}},
    {"18DAF110", {X(0x18DAF110)}, {X(0x18DAF111), S(0x110)}},
    {"18DAF110x", {X(0x18DAF110)}, {X(0x18DAF111), X(0x018DAF11)}},
    {"18daf110X", {X(0x18DAF110)}, {X(0x18DAF111)}},
    {"100x", {X(0x100)}, {S(0x100), X(0x1000)}},
    {"0100", {X(0x100)}, {S(0x100)}},
    {"12345", {X(0x12345)}, {S(0x345)}},
    {"00000100", {X(0x100)}, {S(0x100)}},
    {"1FFFFFFF", {X(0x1FFFFFFF)}, {X(0x1FFFFFFE)}},
    {"18DAF1xx", {X(0x18DAF100), X(0x18DAF1FF), X(0x18DAF1A5)}, {X(0x18DAF200), X(0x18DAF0FF), S(0x100)}},
    {"18DAF1XX", {X(0x18DAF1A5)}, {X(0x18DAF200)}},
    {"18DAxx10", {X(0x18DA0010), X(0x18DAF110)}, {X(0x18DAF111)}},
    {"18DAF1xxx", {X(0x18DAF1A5)}, {X(0x18DAF200)}}, // 8 places and the 29-bit mark
    {"7xxx", {X(0x700), X(0x7FF)}, {X(0x800), S(0x700)}},
    {"7Dx", {S(0x7D0), S(0x7DF)}, {S(0x7E0), S(0x7CF), X(0x7D0)}},
    {"10x", {S(0x100), S(0x10F)}, {X(0x10)}},
    {"010x", {X(0x10)}, {S(0x10), S(0x100)}},
    {"xFF", {S(0x0FF), S(0x1FF), S(0x7FF)}, {S(0x0FE)}},
    {"xxx", {S(0), S(0x7FF)}, {X(0)}},
    {"!18DAF1xx", {X(0x18DAF200), S(0x100)}, {X(0x18DAF1A5)}},
    {"0-7FF !7DF", {S(0), S(0x7DE), S(0x7FF)}, {S(0x7DF), X(0)}},
    {"18DA0000-18DAFFFF !18DAF1xx", {X(0x18DA0000), X(0x18DAF200), X(0x18DAFFFF)}, {X(0x18DAF100), X(0x18DB0000)}},
    {"100x-1FFx", {X(0x100), X(0x1FF)}, {S(0x100), X(0x200)}},
    {"0 7FF 1FFFFFFF 0x", {S(0), S(0x7FF), X(0x1FFFFFFF)}, {X(0)}}, // "0x" is 2 places: standard 000 to 00F
    // The 0x prefix, as C writes hex; what follows it reads as without it.
    {"0x165", {S(0x165)}, {S(0x065), S(0x166), X(0x165)}},
    {"0X7df 0x1", {S(0x7DF), S(0x001)}, {S(0x011), S(0x0F1)}},
    {"0x100-0x10F", {S(0x100), S(0x10F)}, {S(0x110), X(0x100)}},
    {"100 - 0x10F, !0x105", {S(0x100), S(0x10F)}, {S(0x105)}},
    {"0x18DAF110", {X(0x18DAF110)}, {S(0x110)}},
    {"0x0100 0x18DAF2xx", {X(0x100), X(0x18DAF2A5)}, {S(0x100)}},
    {"0xx", {S(0x000), S(0x0FF)}, {S(0x100)}}, // no digit after it: the x is a digit
};

} // namespace

// Runs the table in both directions, since a filter that matched too much would pass the match
// lists alone.
TEST(IdFilter, WhatEachTextMatches)
{
    for (const Accepted& a : kAccepted) {
        SCOPED_TRACE(std::string("\"") + a.text + "\"");
        IdFilterError error;
        const std::optional<IdFilter> f = IdFilter::Parse(a.text, &error);
        // Must stop here on failure, because the loops below dereference the optional.
        ASSERT_TRUE(f) << error.Message();
        for (const Id i : a.match)
            EXPECT_TRUE(f->Matches(i.id, i.extended)) << Name(i) << " should match";
        for (const Id i : a.miss)
            EXPECT_FALSE(f->Matches(i.id, i.extended)) << Name(i) << " should not match";
        // MatchesAll is expected exactly when the text holds nothing but blanks, commas and tabs,
        // which is when the search finds no other character. The empty text counts too, as npos is
        // returned for it.
        EXPECT_EQ(f->MatchesAll(), std::string(a.text).find_first_not_of(" ,\t") == std::string::npos);
    }
    // The default filter and the frame form.
    frame::CanFrame remote;
    // The frame overload has to take the identifier and the format from the frame. The remote flag
    // must play no part in the answer.
    remote.id = 0x7DF;
    remote.remote = true;
    EXPECT_TRUE(IdFilter().Matches(remote));
    EXPECT_TRUE(IdFilter::Parse("7DF")->Matches(remote)) << "a remote frame matches as its identifier does";
    // Only the format changes, the number stays 0x7DF, so a filter for the standard identifier
    // must now say no.
    remote.extended = true;
    EXPECT_FALSE(IdFilter::Parse("7DF")->Matches(remote));
}

// Every standard identifier against a filter of includes and exclusions, each
// checked against the rule in plain code.
TEST(IdFilter, EveryStandardIdentifierFollowsTheRule)
{
    // Exclusions overlap the includes on purpose: 0x155 lies in 100-2FF and 0x7F5 in 7xx, yet both
    // must be refused. The single 050 comes last, after the exclusions, to show that position has
    // no effect.
    const std::optional<IdFilter> f = IdFilter::Parse("100-2FF 7xx !150-15F !7Fx 050");
    ASSERT_TRUE(f);
    for (uint32_t id = 0; id <= frame::kMaxStandardId; ++id) {
        // The 7xx test needs no upper bound, as the loop ends at the largest standard identifier.
        const bool included = (id >= 0x100 && id <= 0x2FF) || (id >= 0x700) || id == 0x050;
        const bool excluded = (id >= 0x150 && id <= 0x15F) || (id >= 0x7F0);
        // ASSERT rather than EXPECT, so a broken rule reports its first identifier instead of
        // hundreds.
        ASSERT_EQ(f->Matches(id, false), included && !excluded) << std::hex << id;
    }
}

TEST(IdFilter, ErrorsSayTheColumnAndWhatWasExpected)
{
    struct Bad {
        const char* text;
        int column;
        const char* expected;
    };
    // Columns count from 1 and may lie one past the end: 100- has four characters and fails at 5,
    // where the missing identifier would begin. After a prefix the digits are meant, so 0x800
    // fails at 3. For a range, the column tells which end is at fault: 10F-100 points at its low
    // end, 100-1FFx at the end whose format differs.
    const Bad bad[] = {
        {"800", 1, "a standard identifier of at most 7FF"},
        {"100 8xx", 5, "a standard identifier of at most 7FF"},
        {"20000000", 1, "a 29-bit identifier of at most 1FFFFFFF"},
        {"123456789", 1, "at most 8 hex digits (or 8 and an x for 29 bits)"},
        {"18DAF110xx", 1, "at most 8 hex digits (or 8 and an x for 29 bits)"},
        {"10G", 3, "a hex digit, x, -, a comma or a space"},
        // A wrong character is told where it is, not as a value it cuts short.
        {"100-1FG", 7, "a hex digit, x, -, a comma or a space"},
        {"800G", 4, "a hex digit, x, -, a comma or a space"},
        {"0x10G", 5, "a hex digit, x, -, a comma or a space"},
        {"0x800", 3, "a standard identifier of at most 7FF"},
        {"0x100-0x", 7, "a range without x digits"}, // "0x" alone is two digits
        {"100;200", 4, "a hex digit, x, -, a comma or a space"},
        {"100-200-300", 8, "a hex digit, x, -, a comma or a space"},
        {"!", 2, "an identifier after !"},
        {"100 ! 200", 6, "an identifier after !"},
        {"!!100", 2, "an identifier after !"},
        {"100-", 5, "the identifier that ends the range"},
        {"100 -  ,", 8, "the identifier that ends the range"},
        {"10F-100", 1, "a range whose low end is not above its high end"},
        {"1, 10F-100", 4, "a range whose low end is not above its high end"},
        {"100-18DAF110", 5, "a standard identifier (3 digits at most) to end a range that starts with one"},
        {"100-1FFx", 5, "a standard identifier (3 digits at most) to end a range that starts with one"},
        {"18DAF110-7FF", 10, "a 29-bit identifier to end a range that starts with one"},
        {"7xx-7FF", 1, "a range without x digits"},
        {"700-7Fx", 5, "a range without x digits"},
        {"-100", 1, "an identifier, a range or !"},
        {"100, g", 6, "an identifier, a range or !"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(std::string("\"") + b.text + "\"");
        // A fresh error for each row, so that no column or text from the row before can pass for
        // this one's.
        IdFilterError error;
        EXPECT_FALSE(IdFilter::Parse(b.text, &error));
        EXPECT_EQ(error.column, b.column);
        EXPECT_EQ(error.expected, b.expected);
    }
    IdFilterError error;
    EXPECT_FALSE(IdFilter::Parse("100-", &error));
    // The message is put together from the column and the expected text, the same two values the
    // loop compares singly.
    EXPECT_EQ(error.Message(), "Column 5: expected the identifier that ends the range");
    EXPECT_FALSE(IdFilter::Parse("800")) << "no error to fill: only the answer";
}
