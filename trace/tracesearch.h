// What the trace's find field looks for: an identifier, or a run of data bytes
// with wildcards. No Qt.
#pragma once

#include "trace/tracering.h"

#include <optional>
#include <string_view>
#include <vector>

namespace trace {

// One token of hex digits (1 to 8) is an identifier: "7DF", "18DAF110".
// Two or more tokens of two hex digits or "??", separated by spaces, or one
// "??", are a data pattern found anywhere in the data: "12 ?? 34", "DE AD".
// A single byte is given as a pattern by a trailing space or "??": "12 ??"
// or "12 " (without them, "12" is identifier 012). Case does not matter.
class TraceQuery {
public:
    static std::optional<TraceQuery> Parse(std::string_view text);
    bool Matches(const TraceEntry& e) const;
    bool IsId() const { return m_isId; }

private:
    bool m_isId = false;
    uint32_t m_id = 0;
    std::vector<int> m_bytes; // -1 for "??"
};

// From `from` (exclusive) forward or backward through the held frames,
// wrapping around at the ends; `from` itself is checked last. Returns the
// frame's number, or nothing when none matches.
std::optional<uint64_t> FindFrame(const TraceRing& ring, const TraceQuery& q, uint64_t from, bool forward);

} // namespace trace
