// The synchronous cross-thread notification: a worker thread hands a command to
// a window on the UI thread and blocks until the window's handler has returned.
// The worker's own stop releases it early; after that it gives up, and a
// notification it abandoned is never handled (the window may be serving a newer
// worker by then). A notification for a window that is gone is dropped.
//
// Under a stream both sides watch for each other for a short while instead of
// sleeping at once, and the UI thread serves notifications that follow close
// behind in one wake-up; see syncnotify.cpp.
#pragma once

#include <memory>

class CWnd;

namespace platform {

class SyncNotifier {
public:
    // On the UI thread, as the events that carry its notifications are made there.
    SyncNotifier();
    ~SyncNotifier();
    SyncNotifier(const SyncNotifier&) = delete;
    SyncNotifier& operator=(const SyncNotifier&) = delete;

    // Worker thread. True when the handler ran to its end; false when the
    // notification was dropped or the stop came first.
    bool Send(CWnd* target, int commandId);
    // Send in two halves, so that the worker can do other work of its own (never
    // touching what the handler uses) while the handler runs. Every StartSend that
    // returns true must be followed by FinishSend before the next StartSend.
    bool StartSend(CWnd* target, int commandId);
    bool FinishSend();
    // Worker thread, between the halves: whether FinishSend would return at once.
    bool SendDone() const;
    // Worker thread: whether it holds more to send after the current notification
    // (false until said). Only then do the two threads watch for each other
    // instead of sleeping; a stream then costs no thread wake-ups.
    void SetMoreFollows(bool more);
    // Any thread. Sticky: every later Send returns false at once.
    void Stop();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace platform
