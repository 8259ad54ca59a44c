#include "platform/syncnotify.h"

#include "platform/cwnd.h"
#include "platform/dispatcher_p.h"

#include <QCoreApplication>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace platform {

namespace {
CallEvent* MakeEvent(const std::shared_ptr<SyncNotifier::State>& state);
} // namespace

// One notification at a time: pending until the UI thread takes it or the worker
// abandons it; once taken, the worker waits for its end (or its own stop).
//
// The event that carries a notification is built on the UI thread, ahead of the
// Send that posts it: Qt hands a posted event over under a lock that
// ThreadSanitizer cannot see, so an event the worker had built would show as a
// race wherever the UI thread reads it. The worker only passes the pointer on.
struct SyncNotifier::State {
    enum Phase { Idle, Pending, Running, Done, Dropped, Abandoned };

    ~State() { delete next; }

    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    Phase phase = Idle;
    CWnd* target = nullptr;
    int commandId = 0;
    CallEvent* next = nullptr; // the event the next Send posts; made on the UI thread

    // UI thread, under the lock: the event for the next Send.
    void Rearm(const std::shared_ptr<State>& self)
    {
        if (!stopped && !next)
            next = MakeEvent(self);
    }
};

namespace {

CallEvent* MakeEvent(const std::shared_ptr<SyncNotifier::State>& state)
{
    using State = SyncNotifier::State;
    std::weak_ptr<State> weak = state;
    auto run = [weak] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        CWnd* target = nullptr;
        int commandId = 0;
        {
            std::lock_guard lock(s->mutex);
            if (s->phase != State::Pending)
                return; // the worker gave up on it: never run a stale notification
            s->phase = State::Running;
            target = s->target;
            commandId = s->commandId;
        }
        if (target->HasWindow())
            target->OnCmdMsg(commandId);
        std::lock_guard lock(s->mutex);
        s->Rearm(s);
        s->phase = State::Done;
        s->cv.notify_all();
    };
    auto dropped = [weak] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        std::lock_guard lock(s->mutex);
        if (s->phase == State::Pending) {
            s->Rearm(s);
            s->phase = State::Dropped;
            s->cv.notify_all();
        }
    };
    return new CallEvent(run, dropped);
}

} // namespace

SyncNotifier::SyncNotifier() : m_state(std::make_shared<State>())
{
    m_state->next = MakeEvent(m_state);
}

SyncNotifier::~SyncNotifier() = default;

bool SyncNotifier::Send(CWnd* target, int commandId)
{
    if (!target || !target->GetDispatcher())
        return false;
    const std::shared_ptr<State> state = m_state;
    CallEvent* event = nullptr;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopped || !state->next)
            return false;
        event = std::exchange(state->next, nullptr);
        state->phase = State::Pending;
        state->target = target;
        state->commandId = commandId;
    }
    QCoreApplication::postEvent(target->GetDispatcher(), event);
    WakeForNotifications();

    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] {
        return state->phase == State::Done || state->phase == State::Dropped || state->stopped;
    });
    if (state->phase == State::Pending)
        state->phase = State::Abandoned;
    return state->phase == State::Done;
}

void SyncNotifier::Stop()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    m_state->cv.notify_all();
}

bool SyncNotifier::IsStopped() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->stopped;
}

} // namespace platform
