// Internal to platform/: the QObject that carries cross-thread events to a CWnd.
#pragma once

#include <QEvent>
#include <QObject>

class CWnd;

namespace platform {

inline const QEvent::Type kCommandEvent = static_cast<QEvent::Type>(QEvent::User + 1);
struct CommandEvent : QEvent {
    explicit CommandEvent(int commandId) : QEvent(kCommandEvent), id(commandId) {}
    int id;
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

} // namespace platform
