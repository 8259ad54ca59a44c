// The identifier filter language: what an engineer types to pick frames by
// identifier, read once into a filter that answers per frame.
//
// The text is a list of items separated by commas, spaces or both (any number
// of them): an identifier, a range "low-high" (spaces around the "-" are
// allowed), or either of those after "!" to exclude it. Hex digits and "x" in
// either case. An identifier may be written with the prefix "0x" before its
// first digit, as C writes hex: "0x165" is "165", "0x18DAF110" is "18DAF110";
// the rules below apply to what follows the prefix.
//
// Which identifiers an item means, by how it is written:
// - 1 to 3 characters: a standard (11-bit) identifier, at most 7FF.
// - 8 characters: a 29-bit identifier, at most 1FFFFFFF.
// - 4 to 7 characters: a 29-bit identifier too, zeros assumed in front: a
//   standard one never needs more than 3 digits.
// - 4 to 7 or 9 characters ending in "x": a 29-bit identifier written as
//   Vector's ASC logs and many tools do, "18DAF110x" or "100x"; the "x" only
//   says 29-bit.
// - Any other "x" stands for any hex digit in that place: "7Dx" is standard
//   7D0 to 7DF, "18DAF1xx" is 29-bit 18DAF100 to 18DAF1FF. Only in single
//   identifiers, not in ranges. So "10x" is standard 100 to 10F; a short
//   29-bit identifier takes 4 characters or more: "010x", "0010".
// A standard identifier never matches a 29-bit frame, whatever its value, nor
// the reverse: "100" is not 29-bit 00000100. A range's ends are of one kind,
// and the low end is not above the high one. Remote frames match as data
// frames of their identifier do.
//
// What the list matches:
// - empty (or only separators): every frame;
// - includes only: the frames any of them matches;
// - exclusions only: every frame but those any of them matches;
// - both: the frames an include matches and no exclusion does.
//
//   text                     matches
//   ""                       everything
//   "7DF"                    standard 7DF
//   "100-10F, 7DF 7E0"       standard 100 to 10F, 7DF and 7E0
//   "!7DF"                   everything but standard 7DF
//   "!700-7FF"               everything but standard 700 to 7FF
//   "100-1FF !180-18F"       standard 100 to 1FF except 180 to 18F
//   "18DAF110"               29-bit 18DAF110 only (not standard 110)
//   "18DAF110x", "18daf110X" the same
//   "100x", "0100", "00000100"  29-bit 00000100 (not standard 100)
//   "18DAF1xx"               29-bit 18DAF100 to 18DAF1FF
//   "7Dx"                    standard 7D0 to 7DF
//   "xxx"                    every standard identifier
//   "0-7FF !7DF"             every standard identifier but 7DF, no 29-bit one
//   "0x165", "0x100-0x10F"   standard 165; standard 100 to 10F
//   "0x", "0xx"              standard 000 to 00F, 000 to 0FF: no digit follows,
//                            so the x is a digit, not a prefix
//
//   errors (column counted from 1)          column  expected
//   "800"                                   1       "a standard identifier of at most 7FF"
//   "20000000"                              1       "a 29-bit identifier of at most 1FFFFFFF"
//   "123456789"                             1       "at most 8 hex digits (or 8 and an x for 29 bits)"
//   "10G"                                   3       "a hex digit, x, -, a comma or a space"
//   "100-1FG"                               7       the same: a wrong character is told before the
//                                                    value it ends
//   "!"                                     2       "an identifier after !"
//   "100-"                                  5       "the identifier that ends the range"
//   "10F-100"                               1       "a range whose low end is not above its high end"
//   "100-18DAF110"                          5       "a standard identifier (3 digits at most) to end a
//                                                    range that starts with one"
//   "-100"                                  1       "an identifier, a range or !"
//   "7xx-7FF"                               1       "a range without x digits"
#pragma once

#include "frame/canframe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frame {

// The language in a few sentences, for the tooltips of the fields that take it.
inline constexpr const char* kIdFilterHelp =
    "Identifiers in hex, separated by commas or spaces: 7DF; ranges 100-10F; ! excludes (!7DF, !700-7FF). "
    "Up to 3 digits: standard; more, or a trailing x (18DAF110x): 29-bit. An x among the digits stands "
    "for any digit (7Dx, 18DAF1xx). A 0x prefix may come first (0x7DF).";

struct IdFilterError {
    int column = 0;       // from 1, where the text stops making sense
    std::string expected; // what would have made sense there, in words

    // "Column 5: expected the identifier that ends the range"
    std::string Message() const;
};

class IdFilter {
public:
    IdFilter(); // matches every frame

    // The filter the text means, or nothing with `error` (when given) filled.
    static std::optional<IdFilter> Parse(std::string_view text, IdFilterError* error = nullptr);

    // Per frame: a table look-up for a standard identifier, a few comparisons
    // per item for a 29-bit one.
    bool Matches(uint32_t id, bool extended) const
    {
        if (!extended)
            return (m_standard[(id & kMaxStandardId) >> 6] >> (id & 63)) & 1;
        return MatchesExtended(id);
    }
    bool Matches(const CanFrame& f) const { return Matches(f.id, f.extended); }

    // Empty text: nothing to check.
    bool MatchesAll() const { return m_all; }

private:
    struct Span { // a range, or a single identifier with x digits: (id & mask) == value
        uint32_t low = 0, high = 0;
        uint32_t mask = 0, value = 0;
        bool masked = false;
        bool Contains(uint32_t id) const { return masked ? (id & mask) == value : id >= low && id <= high; }
    };
    bool MatchesExtended(uint32_t id) const;

    std::array<uint64_t, (kMaxStandardId + 1) / 64> m_standard{}; // one bit per standard identifier: matches
    std::vector<Span> m_extIncludes, m_extExcludes;
    bool m_anyIncludes = false; // of either kind: without, everything not excluded matches
    bool m_all = true;
};

} // namespace frame
