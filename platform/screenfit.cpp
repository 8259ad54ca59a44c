#include "platform/screenfit.h"

#include "platform/profile.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <optional>

namespace {

// On a window whose content scrolls (see KeepOnScreen).
constexpr const char* kScrolls = "quillmote-scrolls";

// The outer rectangle of a top-level window: its inside and the frame around
// it. The frame is asked of the window system each time: a window manager
// frames a window after it is mapped and tells so without a move or a resize,
// so the widget's own record of its frame can be out of date.
QRect FrameRect(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    if (!handle || !handle->handle())
        return window->frameGeometry(); // not made yet: no frame, a position that is the frame's
    return window->geometry().marginsAdded(handle->frameMargins());
}

// What the frame adds to a window's inside; nothing while it has none (yet).
QSize FrameExtra(const QWidget* window)
{
    return FrameRect(window).size() - window->size();
}

// Shrinks `window` to the work area of its screen and moves it into it.
void FitToWorkArea(QWidget* window)
{
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return; // the window system fits these itself
    const QRect was = FrameRect(window);
    QScreen* screen = QGuiApplication::screenAt(was.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize extra = was.size() - window->size();
    const QSize room = (area.size() - extra).expandedTo(QSize(1, 1));
    // A window whose content scrolls goes below its minimum rather than off the screen.
    if (window->property(kScrolls).toBool() && window->minimumSize().boundedTo(room) != window->minimumSize()) {
        const bool fixed = window->minimumSize() == window->maximumSize();
        window->setMinimumSize(window->minimumSize().boundedTo(room));
        if (fixed)
            window->setMaximumSize(window->maximumSize().boundedTo(room));
    }
    // The size first, within the window's minimum; then the place, the top left
    // last, so that the title bar stays in reach of a window larger than the area still.
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    QRect frame(was.topLeft(), size + extra);
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    frame.moveTopLeft(QPoint(std::max(frame.left(), area.left()), std::max(frame.top(), area.top())));
    if (frame == was)
        return;
    const QWindow* handle = window->windowHandle();
    if (handle && handle->handle()) {
        // Both at once, as the inside: where the frame, as the window system
        // knows it now, leaves it (the widget's own record may be out of date).
        const QMargins margins = handle->frameMargins();
        window->setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), size));
    } else {
        window->resize(size);
        window->move(frame.topLeft()); // not made yet: its position is its frame's
    }
}

// An object a top-level window owns that sees the window's events first,
// found again by its name.
class Watcher : public QObject {
protected:
    Watcher(QWidget* window, const char* name) : QObject(window), m_window(window)
    {
        setObjectName(QString::fromLatin1(name));
        window->installEventFilter(this);
    }

    template <class T> static T* Find(const QWidget* window)
    {
        return static_cast<T*>(window->findChild<QObject*>(QString::fromLatin1(T::kName), Qt::FindDirectChildrenOnly));
    }

    QWidget* m_window;
};

// Watches a top-level window for the moments its frame may have become known:
// there it applies an outer size asked for before, and fits the window to the screen.
class ScreenKeeper : public Watcher {
public:
    static constexpr const char* kName = "quillmote-screen-keeper";

    explicit ScreenKeeper(QWidget* window) : Watcher(window, kName) {}

    static ScreenKeeper* Of(const QWidget* window) { return Find<ScreenKeeper>(window); }

    // An outer width or height (-1: as it is) to apply once the frame is known.
    void WantOuterSize(int cx, int cy)
    {
        m_wantW = cx;
        m_wantH = cy;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_window && e->type() == QEvent::Show) {
            // Made by now: its window tells when it is exposed, framed or not.
            if (QWindow* handle = m_window->windowHandle(); handle && handle != m_handle) {
                m_handle = handle;
                handle->installEventFilter(this);
            }
            m_extra = QSize(-1, -1);
            Settle();
        } else if ((watched == m_window || watched == m_handle) && m_window->isVisible() &&
                   (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Expose)) {
            Settle();
        }
        return false;
    }

private:
    void Settle()
    {
        const QSize extra = FrameExtra(m_window);
        if (extra == m_extra)
            return; // nothing new of the frame: a move or size of the user's
        m_extra = extra;
        if (m_wantW >= 0 || m_wantH >= 0) {
            m_window->resize(m_wantW >= 0 ? m_wantW - extra.width() : m_window->width(),
                             m_wantH >= 0 ? m_wantH - extra.height() : m_window->height());
            if (extra != QSize(0, 0)) // the frame was known: done
                m_wantW = m_wantH = -1;
        }
        FitToWorkArea(m_window);
    }

    QPointer<QWindow> m_handle;
    QSize m_extra{-1, -1};
    int m_wantW = -1;
    int m_wantH = -1;
};

// Follows a window whose place is kept in the settings: the place it last had
// as a normal window, and whether it was maximised before it was minimised,
// for a save while it is neither.
class PlaceKeeper : public Watcher {
public:
    static constexpr const char* kName = "quillmote-place-keeper";

    explicit PlaceKeeper(QWidget* window) : Watcher(window, kName) {}

    static PlaceKeeper* Of(const QWidget* window) { return Find<PlaceKeeper>(window); }

    bool restored = false;
    bool maximized = false;      // as of its last state that was not minimised
    std::optional<QRect> normal; // the frame's top left, the inside's size

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != m_window)
            return false;
        const Qt::WindowStates state = m_window->windowState();
        if (e->type() == QEvent::WindowStateChange && !(state & Qt::WindowMinimized))
            maximized = (state & Qt::WindowMaximized) != 0;
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show) &&
            m_window->isVisible() && !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            normal = QRect(FrameRect(m_window).topLeft(), m_window->size());
        return false;
    }
};

} // namespace

QRect platform::FrameGeometry(const QWidget* window)
{
    return FrameRect(window);
}

void platform::KeepOnScreen(QWidget* window, bool scrolls)
{
    if (!window || !window->isWindow())
        return;
    if (scrolls)
        window->setProperty(kScrolls, true);
    if (!ScreenKeeper::Of(window))
        new ScreenKeeper(window);
}

void platform::WantOuterSize(QWidget* window, int cx, int cy)
{
    KeepOnScreen(window);
    if (ScreenKeeper* keeper = ScreenKeeper::Of(window))
        keeper->WantOuterSize(cx, cy);
}

void platform::RestoreWindowPlace(QWidget* window, const char* section)
{
    PlaceKeeper* keeper = PlaceKeeper::Of(window);
    if (!keeper)
        keeper = new PlaceKeeper(window);
    const int w = GetProfileInt(section, "Width", -1);
    const int h = GetProfileInt(section, "Height", -1);
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (w >= least.width() && h >= least.height())
        window->resize(w, h);
    const int x = GetProfileInt(section, "X", INT32_MIN);
    const int y = GetProfileInt(section, "Y", INT32_MIN);
    if (x != INT32_MIN && y != INT32_MIN) {
        const QRect wanted(x, y, window->width(), window->height());
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen->availableGeometry().intersects(
                    wanted.adjusted(0, 0, -window->width() / 2, -window->height() / 2))) {
                window->move(x, y);
                keeper->restored = true;
                break;
            }
    }
    if (GetProfileInt(section, "Maximized", 0) != 0) {
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
        keeper->maximized = true;
    }
}

bool platform::PlaceRestored(const QWidget* window)
{
    const PlaceKeeper* keeper = PlaceKeeper::Of(window);
    return keeper && keeper->restored;
}

void platform::SaveWindowPlace(const QWidget* window, const char* section)
{
    const PlaceKeeper* keeper = PlaceKeeper::Of(window);
    const bool minimized = window->isMinimized();
    WriteProfileInt(section, "Maximized", window->isMaximized() || (minimized && keeper && keeper->maximized) ? 1 : 0);
    std::optional<QRect> place;
    if (!window->isMaximized() && !window->isFullScreen() && !minimized)
        // The frame's position, as move() takes it; the size of the inside.
        place = QRect(FrameGeometry(window).topLeft(), window->size());
    else if (keeper)
        place = keeper->normal;
    if (place) {
        WriteProfileInt(section, "X", place->x());
        WriteProfileInt(section, "Y", place->y());
        WriteProfileInt(section, "Width", place->width());
        WriteProfileInt(section, "Height", place->height());
    }
}
