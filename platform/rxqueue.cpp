#include "platform/rxqueue.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {
static_assert((RxQueue::kSlots & (RxQueue::kSlots - 1)) == 0, "slots are found by masking");
constexpr uint32_t kMask = RxQueue::kSlots - 1;
} // namespace

RxQueue::RxQueue(std::function<void()> ready)
{
    m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read);
    // The slot keeps its own copies: the queue may be destroyed from inside `ready`.
    QObject::connect(m_notifier, &QSocketNotifier::activated, [fd = m_fd, ready = std::move(ready)] {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
        ready();
    });
}

RxQueue::~RxQueue()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RxQueue::Ok() const
{
    return m_notifier != nullptr;
}

int RxQueue::Free() const
{
    return kSlots - static_cast<int>(m_tail.load(std::memory_order_relaxed) - m_head.load(std::memory_order_acquire));
}

RxChunk& RxQueue::Slot(int k)
{
    return m_slots[(m_tail.load(std::memory_order_relaxed) + static_cast<uint32_t>(k)) & kMask];
}

void RxQueue::Push(int count)
{
    if (count <= 0)
        return;
    m_tail.store(m_tail.load(std::memory_order_relaxed) + static_cast<uint32_t>(count), std::memory_order_seq_cst);
    // Only a consumer that found the queue empty waits for a wake-up: one per
    // empty-to-busy change, however many chunks follow.
    if (m_armed.load(std::memory_order_seq_cst) && m_armed.exchange(false))
        Signal();
}

bool RxQueue::WaitForRoom()
{
    while (!m_stop.load()) {
        if (Free() >= kRoom)
            return true;
        const uint32_t seen = m_roomSignal.load();
        m_wantRoom.store(true, std::memory_order_seq_cst);
        // Looked at again after saying so: a pop in between has either been
        // seen here or sees the wish and signals.
        if (Free() < kRoom && !m_stop.load())
            m_roomSignal.wait(seen);
        m_wantRoom.store(false);
    }
    return false;
}

void RxQueue::Wake()
{
    Signal();
}

void RxQueue::Stop()
{
    m_stop.store(true);
    m_roomSignal.fetch_add(1);
    m_roomSignal.notify_all();
}

RxChunk* RxQueue::Front()
{
    const uint32_t head = m_head.load(std::memory_order_relaxed);
    if (m_tail.load(std::memory_order_acquire) == head)
        return nullptr;
    return &m_slots[head & kMask];
}

void RxQueue::Pop()
{
    const uint32_t head = m_head.load(std::memory_order_relaxed) + 1;
    m_head.store(head, std::memory_order_seq_cst);
    // A producer waiting for room is woken once, when half the queue is free.
    if (m_wantRoom.load(std::memory_order_seq_cst) &&
        kSlots - static_cast<int>(m_tail.load(std::memory_order_relaxed) - head) >= kRoom) {
        m_roomSignal.fetch_add(1);
        m_roomSignal.notify_one();
    }
}

int RxQueue::QueuedBytes() const
{
    int bytes = 0;
    const uint32_t tail = m_tail.load(std::memory_order_acquire);
    for (uint32_t k = m_head.load(std::memory_order_relaxed); k != tail; ++k)
        bytes += m_slots[k & kMask].size;
    return bytes;
}

bool RxQueue::Rearm()
{
    m_armed.store(true, std::memory_order_seq_cst);
    if (m_tail.load(std::memory_order_seq_cst) == m_head.load(std::memory_order_relaxed))
        return true;
    // Chunks came meanwhile: take them now. Should the producer have seen the
    // flag already, its wake-up finds an empty queue later, which is harmless.
    m_armed.store(false);
    return false;
}

void RxQueue::Signal()
{
    m_wakeups.fetch_add(1, std::memory_order_relaxed);
    const uint64_t one = 1;
    while (m_fd >= 0 && ::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace platform
