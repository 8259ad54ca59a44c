// The hand-over queue on its own: a producer thread and the UI thread's event loop.
#include "platform/rxqueue.h"
#include "tests/testsupport.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::RxChunk;
using platform::RxQueue;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

// Fills the next `count` free slots with one byte each, the values from `first` on.
void PushBytes(RxQueue& q, int count, int first)
{
    for (int k = 0; k < count; ++k) {
        RxChunk& c = q.Slot(k);
        c.bytes[0] = static_cast<unsigned char>(first + k);
        c.size = 1;
    }
    q.Push(count);
}

// Takes everything that waits, as the UI thread does on a wake-up.
struct Taker {
    RxQueue* queue = nullptr;
    std::vector<int> taken;
    int wakeups = 0;
    void TakeAll()
    {
        ++wakeups;
        for (;;) {
            while (RxChunk* c = queue->Front()) {
                taken.push_back(c->bytes[0]);
                queue->Pop();
            }
            if (queue->Rearm())
                return;
        }
    }
};

} // namespace

TEST(RxQueue, KeepsOrderAcrossWrapAroundAndWakesOncePerEmptyToBusy)
{
    Taker taker;
    RxQueue q([&] { taker.TakeAll(); });
    ASSERT_TRUE(q.Ok());
    taker.queue = &q;
    EXPECT_EQ(q.Free(), RxQueue::kSlots);

    // Three rounds of five eighths of the queue: the second and third wrap round.
    constexpr int kHalfRound = RxQueue::kSlots * 5 / 16;
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        PushBytes(q, kHalfRound, next);
        PushBytes(q, kHalfRound, next + kHalfRound); // still busy: no second wake-up
        next += 2 * kHalfRound;
        ASSERT_TRUE(PumpUntil([&] { return taker.taken.size() == static_cast<std::size_t>(next); }));
    }
    std::vector<int> want(static_cast<std::size_t>(next));
    for (int k = 0; k < next; ++k)
        want[static_cast<std::size_t>(k)] = k & 0xFF;
    EXPECT_EQ(taker.taken, want);
    EXPECT_EQ(q.Wakeups(), 3u);
    EXPECT_EQ(taker.wakeups, 3);
    EXPECT_EQ(q.Free(), RxQueue::kSlots);
}

// The race that loses a wake-up, played out on one thread: a chunk pushed after
// the consumer found the queue empty, just before it re-arms (it must see the
// chunk and take it in the same turn) or just after (the push must wake it).
TEST(RxQueue, AChunkPushedAsTheConsumerReArmsIsNeverStranded)
{
    enum class Push { BeforeRearm, AfterRearm };
    struct Case {
        const char* what;
        Push at;
        int turns; // wake-ups the consumer runs for the two chunks
    };
    const Case cases[] = {
        {"between finding the queue empty and re-arming", Push::BeforeRearm, 1},
        {"right after re-arming", Push::AfterRearm, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RxQueue* queue = nullptr;
        std::vector<int> taken;
        int turns = 0;
        bool pending = true; // the one chunk pushed in the gap
        RxQueue q([&] {
            ++turns;
            for (;;) {
                while (RxChunk* chunk = queue->Front()) {
                    taken.push_back(chunk->bytes[0]);
                    queue->Pop();
                }
                if (pending && c.at == Push::BeforeRearm) {
                    pending = false;
                    PushBytes(*queue, 1, 2);
                }
                const bool rearmed = queue->Rearm();
                if (pending && c.at == Push::AfterRearm) {
                    pending = false;
                    PushBytes(*queue, 1, 2);
                }
                if (rearmed)
                    return;
            }
        });
        ASSERT_TRUE(q.Ok());
        queue = &q;
        PushBytes(q, 1, 1);
        EXPECT_TRUE(PumpUntil([&] { return taken.size() == 2; })) << "the chunk pushed in the gap was stranded";
        PumpFor(20ms); // no further wake-up is owed
        EXPECT_EQ(taken, (std::vector<int>{1, 2}));
        EXPECT_EQ(turns, c.turns);
        EXPECT_EQ(q.Wakeups(), static_cast<uint64_t>(c.turns));
        EXPECT_EQ(q.Free(), RxQueue::kSlots);
    }
}

TEST(RxQueue, AFullQueueHoldsTheProducerUntilThereIsRoom)
{
    Taker taker;
    RxQueue q([&] { taker.TakeAll(); });
    taker.queue = &q;
    PushBytes(q, RxQueue::kSlots, 0);
    EXPECT_EQ(q.Free(), 0);

    std::atomic<bool> room{false};
    std::thread producer([&] {
        room = q.WaitForRoom();
        if (room)
            PushBytes(q, 1, RxQueue::kSlots);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(room.load()); // nothing taken yet: still waiting
    ASSERT_TRUE(PumpUntil([&] { return taker.taken.size() == RxQueue::kSlots + 1; }));
    producer.join();
    EXPECT_TRUE(room.load());
    EXPECT_EQ(taker.taken.back(), RxQueue::kSlots & 0xFF); // the chunk pushed after the wait (a byte holds its number)
}

TEST(RxQueue, StopReleasesAProducerWaitingForRoom)
{
    RxQueue q([] {}); // nobody takes
    PushBytes(q, RxQueue::kSlots, 0);
    std::atomic<int> result{-1};
    std::thread producer([&] { result = q.WaitForRoom() ? 1 : 0; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(result.load(), -1);
    q.Stop();
    producer.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(q.WaitForRoom()); // for good
}

// A producer at full speed against a consumer that sometimes lags: every chunk
// arrives once and in order, and wake-ups stay far below one per chunk.
TEST(RxQueue, AStreamArrivesWholeAndInOrder)
{
    constexpr int kChunks = 50000;
    std::vector<int> taken;
    taken.reserve(kChunks);
    RxQueue* queue = nullptr;
    RxQueue q([&] {
        for (;;) {
            while (RxChunk* c = queue->Front()) {
                int v = 0;
                std::memcpy(&v, c->bytes, sizeof v);
                taken.push_back(v);
                queue->Pop();
                if (taken.size() % 2000 == 0)
                    std::this_thread::sleep_for(200us); // a slow handler now and then
            }
            if (queue->Rearm())
                return;
        }
    });
    queue = &q;
    std::thread producer([&] {
        int next = 0;
        while (next < kChunks && q.WaitForRoom()) {
            const int n = std::min(q.Free(), kChunks - next);
            for (int k = 0; k < n; ++k) {
                const int v = next + k;
                std::memcpy(q.Slot(k).bytes, &v, sizeof v);
                q.Slot(k).size = sizeof v;
            }
            q.Push(n);
            next += n;
        }
    });
    const bool all = PumpUntil([&] { return taken.size() == kChunks; }, 60s);
    q.Stop();
    producer.join();
    ASSERT_TRUE(all) << taken.size();
    for (int k = 0; k < kChunks; ++k)
        ASSERT_EQ(taken[static_cast<std::size_t>(k)], k);
    EXPECT_LT(q.Wakeups(), static_cast<uint64_t>(kChunks));
    std::printf("stream: %llu wake-ups for %d chunks\n", static_cast<unsigned long long>(q.Wakeups()), kChunks);
}

TEST(RxQueue, DestroyedFromInsideItsOwnWakeUp)
{
    std::unique_ptr<RxQueue> q;
    bool ran = false;
    q = std::make_unique<RxQueue>([&] {
        ran = true;
        q.reset(); // a handler that closes the port
    });
    PushBytes(*q, 1, 7);
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    EXPECT_EQ(q, nullptr);
    PumpFor(20ms); // the wake-up's own notifier goes later, safely
}
