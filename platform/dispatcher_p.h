// Internal to platform/: the QObject that carries cross-thread events to a CWnd.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

class CWnd;

namespace platform {

inline const QEvent::Type kCommandEvent = static_cast<QEvent::Type>(QEvent::User + 1);
inline const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::User + 2);

struct CommandEvent : QEvent {
    explicit CommandEvent(int commandId) : QEvent(kCommandEvent), id(commandId) {}
    int id;
};

// Runs a function on the receiver's thread; `dropped` runs instead when the event
// is destroyed unhandled (its receiver went away).
struct CallEvent : QEvent {
    CallEvent(std::function<void()> f, std::function<void()> d)
        : QEvent(kCallEvent), call(std::move(f)), dropped(std::move(d))
    {
    }
    ~CallEvent() override
    {
        if (dropped)
            dropped();
    }
    std::function<void()> call;
    std::function<void()> dropped;
};

// Lives as long as its CWnd object, on the UI thread; events for a window that
// has no widget (not yet created, or destroyed) are dropped.
class Dispatcher : public QObject {
public:
    explicit Dispatcher(CWnd* wnd) : m_wnd(wnd) {}
    bool event(QEvent* e) override;
    CWnd* Window() const { return m_wnd; }

private:
    CWnd* m_wnd;
};

// Notifications posted from a worker thread are also announced on an eventfd
// that a socket notifier watches: its activation delivers them at once, also in
// an event loop nested inside the handling of another posted event, where Qt
// may not wake for posted events until some other event comes.
void EnsureNotificationWaker(); // UI thread, before any worker posts
void WakeForNotifications();    // any thread, after posting a notification event

} // namespace platform
