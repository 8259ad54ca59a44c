// The trace's memory: every frame heard or sent, in order, in a ring of fixed
// capacity that drops the oldest, and the channel's events as marker rows
// among them. No Qt: it collects whether any window shows it.
#pragma once

#include "frame/canframe.h"
#include "stream/channelevent.h"
#include "stream/framehistory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace trace {

// One frame in half the room of a CanFrame: a million of them are 32 MB. A
// marker (an event of the channel) has its kind in `event`, its bit rate in
// idFlags, the rate before in the first four data bytes and its options in
// timeStamp; its length is 0.
struct TraceEntry {
    int64_t hostNs;   // steady clock, for intervals
    int64_t wallUs;   // microseconds since 1970, for absolute times and candump lines
    uint32_t idFlags; // identifier in the low 29 bits, then extended, remote, sent
    uint8_t data[frame::kMaxLength];
    uint8_t lenFlags; // length in the low 4 bits, then refused, has a time stamp, from a log
    uint8_t event;    // 0 for a frame, else a stream::ChannelEvent::Kind
    uint16_t timeStamp;
};
static_assert(sizeof(TraceEntry) == 32);

inline constexpr std::size_t kDefaultCapacity = 1'000'000;
inline constexpr std::size_t kMinCapacity = 1'000;
inline constexpr std::size_t kMaxCapacity = 50'000'000;

// It is also the views' history (stream::FrameHistory) of what they were shown.
class TraceRing : public stream::FrameHistory {
public:
    // `capacity` frames at most, kept within kMinCapacity and kMaxCapacity.
    // Memory grows as frames come, up to the capacity.
    explicit TraceRing(std::size_t capacity = kDefaultCapacity);

    void Push(const frame::CanFrame& f);
    void Push(const stream::ChannelEvent& e);
    void Clear();
    // Exchanges the two rings' contents: a view that looks at either sees a
    // new story (Clears() goes up on both).
    void Swap(TraceRing& other);

    // Frames are numbered from 0 in order of arrival since the last Clear;
    // those from First() to Total()-1 are held.
    uint64_t Total() const { return m_total; }
    uint64_t First() const { return m_total - m_size; }
    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }
    // How many times it was cleared: a view tells a new story from the old one
    // even when the new has as many frames by the time it looks.
    uint64_t Clears() const { return m_clears; }
    // `seq` must be held.
    const TraceEntry& At(uint64_t seq) const
    {
        const std::size_t slot = static_cast<std::size_t>(seq % m_capacity);
        return m_blocks[slot / kBlockEntries][slot % kBlockEntries];
    }
    frame::CanFrame FrameAt(uint64_t seq) const;
    // The steady time of the first frame since the last Clear (relative times count from it).
    int64_t StartNs() const { return m_startNs; }

    uint64_t HeldFrom() const override { return First(); }
    uint64_t HeldEnd() const override { return Total(); }
    std::optional<frame::CanFrame> HeldFrame(uint64_t seq) const override
    {
        return At(seq).event != 0 ? std::nullopt : std::optional<frame::CanFrame>(FrameAt(seq));
    }
    uint64_t Stories() const override { return Clears(); }

    // Bytes the ring takes when full.
    static std::size_t BytesFor(std::size_t capacity) { return capacity * sizeof(TraceEntry); }

    // Storage comes in blocks of this many entries (1 MB), each allocated once
    // and never moved: growing never copies what is held, so a filling ring
    // costs the UI thread no pause however large it is.
    static constexpr std::size_t kBlockEntries = 32768;

private:
    void Append(const TraceEntry& e);
    void AddBlock();

    std::size_t m_capacity;
    uint64_t m_total = 0;
    uint64_t m_clears = 0;
    int64_t m_startNs = 0;
    std::size_t m_size = 0;      // entries held
    std::size_t m_allocated = 0; // entries the blocks have room for
    std::vector<std::unique_ptr<TraceEntry[]>> m_blocks;
};

// Fields of an entry.
inline bool IsMarker(const TraceEntry& e)
{
    return e.event != 0;
}
// A marker's event as it was published.
stream::ChannelEvent EventOf(const TraceEntry& e);
inline uint32_t IdOf(const TraceEntry& e)
{
    return e.idFlags & frame::kMaxExtendedId;
}
inline bool IsExtended(const TraceEntry& e)
{
    return (e.idFlags >> 29) & 1;
}
inline bool IsRemote(const TraceEntry& e)
{
    return (e.idFlags >> 30) & 1;
}
inline bool IsSent(const TraceEntry& e)
{
    return (e.idFlags >> 31) & 1;
}
inline int LengthOf(const TraceEntry& e)
{
    return e.lenFlags & 0x0F;
}
inline bool IsRefused(const TraceEntry& e)
{
    return (e.lenFlags >> 4) & 1;
}
inline int DataSizeOf(const TraceEntry& e)
{
    return IsRemote(e) ? 0 : LengthOf(e);
}
// Identifier and width together: what "the same identifier" means.
inline uint32_t KeyOf(const TraceEntry& e)
{
    return e.idFlags & (frame::kMaxExtendedId | (1u << 29));
}

} // namespace trace
