// The hand-over of received bytes from the receive thread to the UI thread: a
// bounded single-producer/single-consumer queue of chunks, and the one
// descriptor that wakes the UI thread's event loop when chunks wait.
//
// The producer never waits for the consumer's work, only for room when the
// queue is full. Wake-ups are coalesced: the producer wakes the UI thread only
// when the consumer has said it found the queue empty (Rearm), and the consumer
// takes everything that waits per wake-up. Nothing spins.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// Bytes read in one go, at most 100, and when they were read.
struct RxChunk {
    static constexpr int kMaxSize = 100;
    unsigned char bytes[kMaxSize + 1];
    int size = 0;
    std::chrono::steady_clock::time_point readAt;     // for intervals
    std::chrono::system_clock::time_point readAtWall; // for logs
};

class RxQueue {
public:
    // 25 KB: enough that under a flood the reader rarely waits for the UI
    // thread, which takes the chunks in turns of half a queue.
    static constexpr int kSlots = 256;
    static constexpr int kRoom = kSlots / 2; // what a full queue waits for

    // UI thread. `ready` runs on the UI thread, from its event loop (nested
    // loops included), after the producer has woken it.
    explicit RxQueue(std::function<void()> ready);
    ~RxQueue(); // UI thread; the producer must have ended
    RxQueue(const RxQueue&) = delete;
    RxQueue& operator=(const RxQueue&) = delete;
    bool Ok() const; // false when the wake-up could not be made

    // ---- producer (one thread)
    int Free() const;     // slots it may fill now
    RxChunk& Slot(int k); // the k-th free slot, 0 <= k < Free()
    void Push(int count); // publishes the first `count` free slots, in order
    // Blocks until at least half of the queue is free: one read then fills many
    // slots, instead of the two threads taking turns slot by slot. False once
    // stopped.
    bool WaitForRoom();
    void Wake(); // wakes the consumer whatever the queue holds (an event to report)

    // ---- any thread
    void Stop(); // releases WaitForRoom for good
    bool Stopped() const { return m_stop.load(); }

    // ---- consumer (the UI thread)
    RxChunk* Front();        // the oldest chunk, null when none waits
    void Pop();              // frees the oldest chunk's slot
    int QueuedBytes() const; // the bytes of the chunks waiting
    // Says the consumer is about to stop taking: true when the queue is empty
    // now, so that the producer's next push wakes it; false when chunks came
    // meanwhile (take them first).
    bool Rearm();

    // Wake-ups the producer has made (tests: coalescing).
    uint64_t Wakeups() const { return m_wakeups.load(std::memory_order_relaxed); }

private:
    void Signal();

    RxChunk m_slots[kSlots];
    // Free-running counts: the producer writes m_tail, the consumer m_head.
    std::atomic<uint32_t> m_head{0};
    std::atomic<uint32_t> m_tail{0};
    std::atomic<bool> m_armed{true};     // the consumer waits for a wake-up
    std::atomic<bool> m_wantRoom{false}; // the producer waits for room
    std::atomic<uint32_t> m_roomSignal{0};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_wakeups{0};
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr; // deleted later: it may be signalling now
};

} // namespace platform
