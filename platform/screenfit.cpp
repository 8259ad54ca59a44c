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

// Watches a top-level window for the moments its frame may have become known:
// there it applies an outer size asked for before, and fits the window to the screen.
class ScreenKeeper : public QObject {
public:
    static constexpr const char* kName = "quillmote-screen-keeper";

    explicit ScreenKeeper(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QString::fromLatin1(kName));
        window->installEventFilter(this);
    }

    static ScreenKeeper* Of(QWidget* window)
    {
        return static_cast<ScreenKeeper*>(
            window->findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
    }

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

    QWidget* m_window;
    QPointer<QWindow> m_handle;
    QSize m_extra{-1, -1};
    int m_wantW = -1;
    int m_wantH = -1;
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
                break;
            }
    }
    if (GetProfileInt(section, "Maximized", 0) != 0)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void platform::SaveWindowPlace(const QWidget* window, const char* section)
{
    WriteProfileInt(section, "Maximized", window->isMaximized() ? 1 : 0);
    if (!window->isMaximized() && !window->isFullScreen() && !window->isMinimized()) {
        // The frame's position, as move() takes it; the size of the inside.
        const QPoint at = FrameGeometry(window).topLeft();
        WriteProfileInt(section, "X", at.x());
        WriteProfileInt(section, "Y", at.y());
        WriteProfileInt(section, "Width", window->width());
        WriteProfileInt(section, "Height", window->height());
    }
}
