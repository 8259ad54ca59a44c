#include "platform/syncnotify.h"

#include "platform/cwnd.h"
#include "platform/dispatcher_p.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A notification costs two thread wake-ups when each side sleeps while the other
// works; on a virtual machine that is tens of microseconds, against about one for
// the handler. So while the worker says that more notifications follow (it holds
// work in hand), each side watches for the other for a while instead:
// - the worker, for the handler's end (a handler that runs longer, say one that
//   shows a message box, puts it to sleep);
// - the UI thread, after a handler, for the worker's next notification: one
//   wake-up serves a whole stream. The watch is long, as a worker that was
//   pre-empted for a moment still comes back sooner than a wake-up through the
//   event loop would.
// When nothing more follows, both sleep at once: a trickle costs no spinning.
//
// After a few quick looks the worker yields its core between looks: other work
// that is ready to run (under a serial flood, the kernel's tty work that feeds
// the worker) would otherwise wait while both threads watch. The UI thread sets
// the pace of a stream, and giving its core away costs more than it gains, but
// for one case: when the worker last ran on this very core. On a machine whose
// other cores are busy both threads share one, and a watch that kept it would
// hold the worker off until the scheduler took the core away: a millisecond or
// more per notification.
constexpr auto kWorkerSpin = 50us;
constexpr auto kUiSpin = 1ms;
constexpr unsigned kQuickLooks = 16;
// The UI thread serves a stream for at most this long before it lets the rest of
// its events (paint, timers, input) through.
constexpr auto kMaxServe = 4ms;

// Between two looks of a watch: gives the core up, or only pauses.
inline void BetweenLooks(bool yield)
{
    if (yield) {
        sched_yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

// One notification at a time. The worker marks it Pending; the UI thread claims
// it (Pending -> Running), runs the handler and marks it Done; a worker whose stop
// comes first marks it Abandoned, and an abandoned notification is never run (the
// window may be serving a newer worker by then).
//
// A posted event only wakes the UI thread: whichever event runs claims whatever is
// pending. The worker posts one only when the UI thread is not already watching
// (`serving`) and no earlier one is still on its way (`next` taken).
//
// The events are built on the UI thread, ahead of the Send that posts them: Qt
// hands a posted event over under a lock that ThreadSanitizer cannot see, so an
// event the worker had built would show as a race wherever the UI thread reads
// it. The worker only passes the pointer on.
struct SyncNotifier::State {
    enum Phase : int { Idle, Pending, Running, Done, Dropped, Abandoned };

    ~State() { delete next.load(); }

    std::atomic<int> phase{Idle};
    std::atomic<bool> stopped{false};
    std::atomic<bool> serving{false};  // the UI thread watches for Pending
    std::atomic<bool> sleeping{false}; // the worker sleeps on the condition variable
    std::atomic<bool> gone{false};     // an event was dropped: its window is gone
    std::atomic<bool> more{false};     // the worker holds more to send after this one
    std::atomic<int> workerCore{-1};   // the core the worker last sent from
    // The event the next Send posts, made on the UI thread. Null only while the
    // last one posted has not yet run, and that one serves what is pending.
    std::atomic<CallEvent*> next{nullptr};
    std::mutex mutex;
    std::condition_variable cv;
    // Written by the worker before it marks a notification Pending; read by the
    // UI thread after it claimed it.
    CWnd* target = nullptr;
    int commandId = 0;

    // The end of a notification, told to a worker that sleeps.
    void WakeWorker()
    {
        if (sleeping.load()) {
            std::lock_guard lock(mutex);
            cv.notify_all();
        }
    }
    // Pending -> Dropped; false when the UI thread claimed it first.
    bool Drop()
    {
        int expected = Pending;
        if (!phase.compare_exchange_strong(expected, Dropped))
            return false;
        WakeWorker();
        return true;
    }
    bool Claim()
    {
        // Look before taking: a failed exchange in a watch loop would take the
        // line from the worker again and again.
        if (phase.load(std::memory_order_relaxed) != Pending)
            return false;
        int expected = Pending;
        return phase.compare_exchange_strong(expected, Running);
    }
    void RunClaimed()
    {
        if (target->HasWindow())
            target->OnCmdMsg(commandId);
        phase.store(Done);
        WakeWorker();
    }
    bool Finished() const
    {
        const int p = phase.load();
        return p == Done || p == Dropped || stopped.load();
    }
};

namespace {

CallEvent* MakeEvent(const std::shared_ptr<SyncNotifier::State>& state);

// UI thread: the event for the next Send, unless one is ready.
void Rearm(const std::shared_ptr<SyncNotifier::State>& s)
{
    if (s->next.load() || s->stopped.load())
        return;
    CallEvent* fresh = MakeEvent(s);
    CallEvent* none = nullptr;
    if (!s->next.compare_exchange_strong(none, fresh))
        delete fresh;
}

// Worker: wakes the UI thread for a pending notification.
void Post(const std::shared_ptr<SyncNotifier::State>& s)
{
    if (CallEvent* event = s->next.exchange(nullptr)) {
        QCoreApplication::postEvent(s->target->GetDispatcher(), event);
        WakeForNotifications();
        return;
    }
    // The last event posted has not run yet and will serve this one, unless it
    // was dropped with its window.
    if (s->gone.load())
        s->Drop();
}

// UI thread: runs what is pending, then what follows close behind, for a while.
void Serve(const std::shared_ptr<SyncNotifier::State>& s)
{
    s->serving.store(true);
    const auto start = Clock::now();
    auto idleSince = start;
    for (unsigned spins = 0;; ++spins) {
        if (s->Claim()) {
            s->RunClaimed();
            idleSince = Clock::now();
            if (idleSince - start > kMaxServe)
                break;
            spins = 0;
            continue;
        }
        if (s->stopped.load() || !s->more.load(std::memory_order_relaxed))
            break;
        if (spins % 64 == 63 && Clock::now() - idleSince > kUiSpin)
            break;
        BetweenLooks(spins > kQuickLooks && ::sched_getcpu() == s->workerCore.load(std::memory_order_relaxed));
    }
    s->serving.store(false);
    // A worker that saw us watching did not post: what it marked pending before
    // we stopped watching is seen here, and gets an event of its own.
    if (s->phase.load() == SyncNotifier::State::Pending)
        Post(s);
}

CallEvent* MakeEvent(const std::shared_ptr<SyncNotifier::State>& state)
{
    using State = SyncNotifier::State;
    std::weak_ptr<State> weak = state;
    auto run = [weak] {
        if (const std::shared_ptr<State> s = weak.lock()) {
            Rearm(s);
            Serve(s);
        }
    };
    auto dropped = [weak] {
        if (const std::shared_ptr<State> s = weak.lock()) {
            s->gone.store(true);
            s->Drop();
        }
    };
    return new CallEvent(run, dropped);
}

} // namespace

SyncNotifier::SyncNotifier() : m_state(std::make_shared<State>())
{
    m_state->next.store(MakeEvent(m_state));
}

SyncNotifier::~SyncNotifier() = default;

bool SyncNotifier::Send(CWnd* target, int commandId)
{
    return StartSend(target, commandId) && FinishSend();
}

bool SyncNotifier::StartSend(CWnd* target, int commandId)
{
    if (!target || !target->GetDispatcher())
        return false;
    State& s = *m_state;
    if (s.stopped.load() || s.gone.load())
        return false;
    // Written only when they change: rewriting the same values would still take
    // their cache line from the UI thread once per notification.
    if (s.target != target)
        s.target = target;
    if (s.commandId != commandId)
        s.commandId = commandId;
    const int core = ::sched_getcpu();
    if (s.workerCore.load(std::memory_order_relaxed) != core)
        s.workerCore.store(core, std::memory_order_relaxed);
    s.phase.store(State::Pending);
    if (!s.serving.load())
        Post(m_state);
    return true;
}

bool SyncNotifier::FinishSend()
{
    State& s = *m_state;
    const auto start = Clock::now();
    const bool watch = s.more.load(std::memory_order_relaxed);
    for (unsigned spins = 1; !s.Finished(); ++spins) {
        if (!watch || (spins % 64 == 0 && Clock::now() - start > kWorkerSpin)) {
            std::unique_lock lock(s.mutex);
            s.sleeping.store(true);
            s.cv.wait(lock, [&] { return s.Finished(); });
            s.sleeping.store(false);
            break;
        }
        BetweenLooks(spins > kQuickLooks);
    }
    // The stop came first: what was not taken yet is never run.
    int expected = State::Pending;
    if (s.phase.load() == State::Pending)
        s.phase.compare_exchange_strong(expected, State::Abandoned);
    return s.phase.load() == State::Done;
}

void SyncNotifier::SetMoreFollows(bool more)
{
    // Stored only when it changes, for the reason given in StartSend.
    if (m_state->more.load(std::memory_order_relaxed) != more)
        m_state->more.store(more, std::memory_order_relaxed);
}

bool SyncNotifier::SendDone() const
{
    return m_state->Finished();
}

void SyncNotifier::Stop()
{
    m_state->stopped.store(true);
    std::lock_guard lock(m_state->mutex);
    m_state->cv.notify_all();
}

} // namespace platform
