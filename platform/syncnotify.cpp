#include "platform/syncnotify.h"

#include "platform/cwnd.h"
#include "platform/dispatcher_p.h"

#include <QCoreApplication>
#include <condition_variable>
#include <mutex>

namespace platform {

struct SyncNotifier::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
};

namespace {

// One notification's life: pending until the UI thread takes it or the worker
// abandons it; once taken, the worker waits for its end (or its own stop).
struct Ticket {
    enum Phase { Pending, Running, Done, Dropped, Abandoned };
    Phase phase = Pending;
};

} // namespace

SyncNotifier::SyncNotifier() : m_state(std::make_shared<State>()) {}
SyncNotifier::~SyncNotifier() = default;

bool SyncNotifier::Send(CWnd* target, int commandId)
{
    if (!target || !target->GetDispatcher())
        return false;
    auto state = m_state;
    auto ticket = std::make_shared<Ticket>();
    {
        std::lock_guard lock(state->mutex);
        if (state->stopped)
            return false;
    }
    auto run = [state, ticket, target, commandId] {
        {
            std::lock_guard lock(state->mutex);
            if (ticket->phase != Ticket::Pending)
                return; // the worker gave up on it: never run a stale notification
            ticket->phase = Ticket::Running;
        }
        if (target->HasWindow())
            target->OnCmdMsg(commandId);
        std::lock_guard lock(state->mutex);
        ticket->phase = Ticket::Done;
        state->cv.notify_all();
    };
    auto dropped = [state, ticket] {
        std::lock_guard lock(state->mutex);
        if (ticket->phase == Ticket::Pending) {
            ticket->phase = Ticket::Dropped;
            state->cv.notify_all();
        }
    };
    QCoreApplication::postEvent(target->GetDispatcher(), new CallEvent(run, dropped));

    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] {
        return ticket->phase == Ticket::Done || ticket->phase == Ticket::Dropped || state->stopped;
    });
    if (ticket->phase == Ticket::Pending)
        ticket->phase = Ticket::Abandoned;
    return ticket->phase == Ticket::Done;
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
