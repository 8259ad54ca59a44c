/*
 * Turns a typed filter list into a form that is quick to test: a table with one bit per standard
 * identifier, and two lists of spans, includes and exclusions, for 29-bit ones. Parse walks the
 * text once, while Reader finds where an identifier starts and ends, judges it and fills in the
 * error; the first mistake ends the parse. Includes and exclusions are gathered apart and joined
 * after the last item, so the order of items does not matter and an exclusion wins.
 */
#include "frame/idfilter.h"

#include <algorithm>

namespace frame {
namespace {

bool IsSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

bool IsIdChar(char c)
{
    return HexDigit(c) >= 0 || c == 'x' || c == 'X';
}

bool IsX(char c)
{
    return c == 'x' || c == 'X';
}

// One identifier as written: (id & mask) == value for the identifiers it means.
struct Written {
    uint32_t value = 0;
    // Starts with all bits set so that places not written must be zero: "7Dx" ends as mask
    // FFFFFFF0 and value 7D0, which 17D0 does not match.
    uint32_t mask = ~0u;
    bool extended = false;
    bool anyDigit = false; // some place is an x digit
};

class Reader {
public:
    Reader(std::string_view text, IdFilterError* error) : m_text(text), m_error(error) {}

    bool Fail(std::size_t at, const char* expected)
    {
        if (m_error) {
            m_error->column = static_cast<int>(at) + 1;
            m_error->expected = expected;
        }
        return false;
    }

    // The identifier whose characters are m_text[from, to).
    bool Identifier(std::size_t from, std::size_t to, Written& out)
    {
        // The range must come from IdEnd and not be empty: the digits below are taken without
        // checking that HexDigit knows them.
        std::string_view s = m_text.substr(from, to - from);
        const std::size_t n = s.size();
        if (n > 9 || (n == 9 && !IsX(s.back())))
            return Fail(from, "at most 8 hex digits (or 8 and an x for 29 bits)");
        out = Written{};
        if (n > 3) {
            out.extended = true;
            // With 8 characters a last x is a digit, as in "18DAF1xx". With 4 to 7 or 9 it is
            // dropped, so "100x" becomes 29-bit 100 with no x digit and may also end a range.
            if (n != 8 && IsX(s.back())) // the 29-bit mark, not a digit
                s.remove_suffix(1);
        }
        for (const char c : s) {
            out.value <<= 4;
            out.mask <<= 4;
            if (IsX(c)) {
                out.anyDigit = true;
            } else {
                out.value |= static_cast<uint32_t>(HexDigit(c));
                out.mask |= 0xF;
            }
        }
        // An x place counts as 0 here, so the lowest identifier meant is what is judged: "8xx" is
        // refused as 800, "xxx" passes as 0.
        if (!out.extended && out.value > kMaxStandardId)
            return Fail(from, "a standard identifier of at most 7FF");
        if (out.extended && out.value > kMaxExtendedId)
            return Fail(from, "a 29-bit identifier of at most 1FFFFFFF");
        return true;
    }

    std::size_t SkipSpaces(std::size_t at) const
    {
        while (at < m_text.size() && (m_text[at] == ' ' || m_text[at] == '\t'))
            ++at;
        return at;
    }

    std::size_t IdEnd(std::size_t at) const
    {
        while (at < m_text.size() && IsIdChar(m_text[at]))
            ++at;
        return at;
    }

    // Past a "0x" that begins an identifier, as C and most tools write hex:
    // "0x165" is 165. Only before a hex digit, so that "0x" and "0xx" keep
    // their x digits.
    std::size_t SkipPrefix(std::size_t at) const
    {
        // What follows the prefix is read by the usual rules, so "0x1x" is "1x", standard 010 to
        // 01F. At the end of the text the position comes back unchanged.
        if (at + 2 < m_text.size() && m_text[at] == '0' && IsX(m_text[at + 1]) && HexDigit(m_text[at + 2]) >= 0)
            return at + 2;
        return at;
    }

    // The characters of an identifier end where the text goes on with a
    // separator, a "-" (spaces before it allowed) or nothing: anything else is
    // a mistake in the identifier itself, to be told before its value is judged.
    bool EndsWell(std::size_t end, bool dashAllowed)
    {
        // After the high end of a range no dash may follow, so "1-2-3" fails at column 4, the
        // second dash.
        const std::size_t next = dashAllowed ? SkipSpaces(end) : end;
        if (end == m_text.size() || IsSeparator(m_text[end]) ||
            (dashAllowed && next < m_text.size() && m_text[next] == '-'))
            return true;
        return Fail(end, "a hex digit, x, -, a comma or a space");
    }

    std::string_view m_text;
    IdFilterError* m_error;
};

using StandardBits = std::array<uint64_t, (kMaxStandardId + 1) / 64>;

void SetStandard(StandardBits& bits, uint32_t id)
{
    // Word and bit of the identifier: 7DF is 2015, which is bit 31 of word 31. An id above
    // kMaxStandardId would write past the table.
    bits[id >> 6] |= uint64_t{1} << (id & 63);
}

} // namespace

std::string IdFilterError::Message() const
{
    return "Column " + std::to_string(column) + ": expected " + expected;
}

IdFilter::IdFilter()
{
    // With the span lists empty and m_anyIncludes false, MatchesExtended accepts all 29-bit
    // identifiers as well.
    m_standard.fill(~uint64_t{0});
}

std::optional<IdFilter> IdFilter::Parse(std::string_view text, IdFilterError* error)
{
    Reader r(text, error);
    StandardBits included{}, excluded{};
    IdFilter f;
    bool anyItem = false;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && IsSeparator(text[at]))
            ++at;
        if (at == text.size())
            break;
        const bool exclude = text[at] == '!';
        if (exclude)
            ++at;
        const std::size_t lowAt = r.SkipPrefix(at);
        const std::size_t lowEnd = r.IdEnd(lowAt);
        // No space may stand after the "!": "! 7DF" stops here with column 2.
        if (lowEnd == lowAt) {
            r.Fail(at, exclude ? "an identifier after !" : "an identifier, a range or !");
            return std::nullopt;
        }
        // Has to come before Identifier, or "100-1FG" style mistakes would be reported by value
        // instead of at the wrong character.
        if (!r.EndsWell(lowEnd, true))
            return std::nullopt;
        Written low;
        if (!r.Identifier(lowAt, lowEnd, low))
            return std::nullopt;
        // For a single identifier the next round goes on from here; EndsWell has made sure that a
        // separator or the end follows if no dash does.
        at = lowEnd;
        const std::size_t dash = r.SkipSpaces(lowEnd);

        Span span;
        if (dash < text.size() && text[dash] == '-') {
            const std::size_t highAt = r.SkipPrefix(r.SkipSpaces(dash + 1));
            const std::size_t highEnd = r.IdEnd(highAt);
            if (highEnd == highAt) {
                r.Fail(highAt, "the identifier that ends the range");
                return std::nullopt;
            }
            if (!r.EndsWell(highEnd, false))
                return std::nullopt;
            Written high;
            if (!r.Identifier(highAt, highEnd, high))
                return std::nullopt;
            if (low.anyDigit || high.anyDigit) {
                r.Fail(low.anyDigit ? lowAt : highAt, "a range without x digits");
                return std::nullopt;
            }
            if (high.extended != low.extended) {
                r.Fail(highAt, low.extended ? "a 29-bit identifier to end a range that starts with one"
                                            : "a standard identifier (3 digits at most) to end a range that "
                                              "starts with one");
                return std::nullopt;
            }
            // Equal ends are allowed: "100-100" means 100 alone.
            if (low.value > high.value) {
                r.Fail(lowAt, "a range whose low end is not above its high end");
                return std::nullopt;
            }
            span.low = low.value;
            span.high = high.value;
            at = highEnd;
        } else if (low.anyDigit) {
            span.masked = true;
            span.mask = low.mask;
            span.value = low.value;
        } else {
            span.low = span.high = low.value;
        }

        anyItem = true;
        // Set by an include of either kind, so "100" alone also shuts out all 29-bit frames,
        // though m_extIncludes stays empty.
        f.m_anyIncludes |= !exclude;
        if (low.extended) {
            (exclude ? f.m_extExcludes : f.m_extIncludes).push_back(span);
        } else {
            StandardBits& bits = exclude ? excluded : included;
            // Trying all standard identifiers here, for ranges and x digits alike, is what leaves
            // a single bit test per frame.
            for (uint32_t id = 0; id <= kMaxStandardId; ++id)
                if (span.Contains(id))
                    SetStandard(bits, id);
        }
    }
    f.m_all = !anyItem;
    // For "100-1FF !180-18F", word 6 holds 180 to 1BF: all its bits are included, the low 16 are
    // excluded, and FFFFFFFFFFFF0000 remains. Without includes the start is all ones.
    for (std::size_t k = 0; k < f.m_standard.size(); ++k)
        f.m_standard[k] = (f.m_anyIncludes ? included[k] : ~uint64_t{0}) & ~excluded[k];
    return f;
}

bool IdFilter::MatchesExtended(uint32_t id) const
{
    const auto contains = [id](const Span& s) { return s.Contains(id); };
    // none_of is true for an empty list, so a filter whose includes are all standard ends here
    // with false.
    if (m_anyIncludes && std::none_of(m_extIncludes.begin(), m_extIncludes.end(), contains))
        return false;
    return std::none_of(m_extExcludes.begin(), m_extExcludes.end(), contains);
}

} // namespace frame
