// The writers' records written and not answered yet, oldest first. Message
// boxes and waits run event loops, in which the device's loss, an answer or a
// drop may change the queue under a caller: each record is therefore taken
// out by its own ticket, and every taking of a record that is no longer there
// is a no-op rather than a pop from an empty queue.
#pragma once

#include "frame/canframe.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

class TransmitQueue {
public:
    struct Outstanding {
        int writer = 0;
        std::optional<frame::CanFrame> frame; // published as sent or refused when answered
        std::chrono::steady_clock::time_point writtenAt;
        uint64_t ticket = 0;
    };

    // Queues a record as the newest; its ticket, for Withdraw.
    uint64_t Push(int writer, std::optional<frame::CanFrame> frame, std::chrono::steady_clock::time_point at);
    // Takes back the record of `ticket` (its write failed), wherever it is;
    // nothing when it has gone meanwhile.
    void Withdraw(uint64_t ticket);
    // The oldest record, taken out; none when the queue is empty.
    std::optional<Outstanding> TakeOldest();
    // Every record, taken out, oldest first.
    std::deque<Outstanding> TakeAll();

    bool empty() const { return m_records.empty(); }
    std::size_t size() const { return m_records.size(); }
    // When the oldest record was written; the queue must not be empty.
    std::chrono::steady_clock::time_point OldestWrittenAt() const { return m_records.front().writtenAt; }

private:
    std::deque<Outstanding> m_records;
    uint64_t m_nextTicket = 1;
};
