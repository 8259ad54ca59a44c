/*
 * Packs each frame into a fixed-size entry and keeps it in a ring made of blocks; FrameAt unpacks
 * it again. A frame's slot is its number modulo the capacity, so in a full ring a new frame
 * overwrites the oldest: m_total goes on while m_size stays. Clear frees the blocks and starts the
 * numbering at 0 again.
 */
#include "trace/tracering.h"

#include <algorithm>
#include <chrono>

namespace trace {

TraceRing::TraceRing(std::size_t capacity) : m_capacity(std::clamp(capacity, kMinCapacity, kMaxCapacity)) {}

void TraceRing::Push(const frame::CanFrame& f)
{
    TraceEntry e;
    e.hostNs = std::chrono::duration_cast<std::chrono::nanoseconds>(f.hostTime.time_since_epoch()).count();
    e.wallUs = std::chrono::duration_cast<std::chrono::microseconds>(f.hostWallTime.time_since_epoch()).count();
    // A sent extended 18DAF110 is kept as B8DAF110: bits 29 and 31 on top of the identifier.
    e.idFlags = (f.id & frame::kMaxExtendedId) | (f.extended ? 1u << 29 : 0u) | (f.remote ? 1u << 30 : 0u) |
                (f.direction == frame::Direction::Tx ? 1u << 31 : 0u);
    std::copy(f.data.begin(), f.data.end(), e.data);
    e.lenFlags = static_cast<uint8_t>((f.length & 0x0F) | (f.refused ? 0x10 : 0) | (f.hasTimeStamp ? 0x20 : 0) |
                                      (f.source == frame::Source::Log ? 0x40 : 0));
    e.spare = 0;
    e.timeStamp = f.timeStamp;
    if (m_total == 0)
        m_startNs = e.hostNs;
    const std::size_t slot = static_cast<std::size_t>(m_total % m_capacity);
    if (m_size < m_capacity) {
        // Until the ring is full, slot equals m_size, so it meets m_allocated just when the blocks
        // are used up.
        if (slot == m_allocated)
            AddBlock();
        ++m_size;
    }
    m_blocks[slot / kBlockEntries][slot % kBlockEntries] = e;
    ++m_total;
}

// With a capacity of 1,000,000, 30 full blocks hold 983,040 entries and the last one gets 16,960.
void TraceRing::AddBlock()
{
    // The last block holds only what the capacity leaves, so a full ring takes BytesFor(capacity).
    const std::size_t entries = std::min(kBlockEntries, m_capacity - m_allocated);
    m_blocks.emplace_back(new TraceEntry[entries]);
    m_allocated += entries;
}

void TraceRing::Clear()
{
    m_blocks.clear(); // a large log's frames go with it
    m_blocks.shrink_to_fit();
    m_allocated = 0;
    m_size = 0;
    m_total = 0;
    ++m_clears;
    m_startNs = 0;
}

// `seq` must be held, as for At. The result is a copy, so it outlasts the entry; the wall time
// comes back in whole microseconds.
frame::CanFrame TraceRing::FrameAt(uint64_t seq) const
{
    const TraceEntry& e = At(seq);
    frame::CanFrame f;
    f.id = IdOf(e);
    f.extended = IsExtended(e);
    f.remote = IsRemote(e);
    f.length = static_cast<uint8_t>(LengthOf(e));
    std::copy(e.data, e.data + frame::kMaxLength, f.data.begin());
    f.hasTimeStamp = (e.lenFlags >> 5) & 1;
    f.timeStamp = e.timeStamp;
    f.hostTime = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(e.hostNs));
    f.hostWallTime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds(e.wallUs)));
    f.direction = IsSent(e) ? frame::Direction::Tx : frame::Direction::Rx;
    f.refused = IsRefused(e);
    f.source = (e.lenFlags >> 6) & 1 ? frame::Source::Log : frame::Source::Adapter;
    return f;
}

} // namespace trace
