/*
 * Turns the text of a find into a query and looks for it among the ring's frames. Parse decides
 * once whether the text is an identifier or a byte pattern, and Matches tests one entry
 * accordingly. FindFrame walks the ring from a frame number, wrapping round, until Matches accepts
 * an entry.
 */
#include "trace/tracesearch.h"

namespace trace {

std::optional<TraceQuery> TraceQuery::Parse(std::string_view text)
{
    std::vector<std::string_view> tokens;
    std::size_t k = 0;
    while (k < text.size()) {
        while (k < text.size() && text[k] == ' ')
            ++k;
        const std::size_t start = k;
        while (k < text.size() && text[k] != ' ')
            ++k;
        if (k > start)
            tokens.push_back(text.substr(start, k - start));
    }
    if (tokens.empty())
        return std::nullopt;
    const bool trailingSpace = text.back() == ' ';
    TraceQuery q;
    if (tokens.size() == 1 && tokens[0] != "??" && !trailingSpace) {
        // Eight hex digits fill the 32 bits of m_id; a ninth would push the first one out.
        // 20000000 passes here but fails the 29-bit limit below.
        if (tokens[0].size() > 8)
            return std::nullopt;
        for (char c : tokens[0]) {
            const int d = frame::HexDigit(c);
            if (d < 0)
                return std::nullopt;
            q.m_id = q.m_id * 16 + static_cast<uint32_t>(d);
        }
        if (q.m_id > frame::kMaxExtendedId)
            return std::nullopt;
        q.m_isId = true;
        return q;
    }
    if (tokens.size() > frame::kMaxLength)
        return std::nullopt;
    for (std::string_view t : tokens) {
        if (t == "??") {
            q.m_bytes.push_back(-1);
            continue;
        }
        if (t.size() != 2)
            return std::nullopt;
        const int hi = frame::HexDigit(t[0]);
        const int lo = frame::HexDigit(t[1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        q.m_bytes.push_back(hi * 16 + lo);
    }
    return q;
}

bool TraceQuery::Matches(const TraceEntry& e) const
{
    if (IsMarker(e))
        return false;
    // The width is not compared: 7DF finds the standard 7DF and the extended 000007DF alike.
    if (m_isId)
        return IdOf(e) == m_id;
    const int size = DataSizeOf(e);
    const int n = static_cast<int>(m_bytes.size());
    // Three bytes in a frame of eight are tried at offsets 0 to 5. A remote frame has size 0, so
    // no pattern fits it.
    for (int at = 0; at + n <= size; ++at) {
        int k = 0;
        while (k < n &&
               (m_bytes[static_cast<std::size_t>(k)] < 0 || m_bytes[static_cast<std::size_t>(k)] == e.data[at + k]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

std::optional<uint64_t> FindFrame(const TraceRing& ring, const TraceQuery& q, uint64_t from, bool forward)
{
    const uint64_t first = ring.First();
    const uint64_t size = ring.Size();
    if (size == 0)
        return std::nullopt;
    if (from < first || from >= ring.Total())
        from = forward ? ring.Total() - 1 : first; // nothing current: start at the end that wraps to the other
    uint64_t offset = from - first;
    // Adding size before subtracting keeps the unsigned offset from passing below 0: among 5
    // frames, back from offset 0 is (0 + 5 - 1) % 5 = 4.
    for (uint64_t n = 0; n < size; ++n) {
        offset = forward ? (offset + 1) % size : (offset + size - 1) % size;
        if (q.Matches(ring.At(first + offset)))
            return first + offset;
    }
    return std::nullopt;
}

} // namespace trace
