#include "platform/cwnd.h"

#include "platform/controls.h"
#include "platform/dispatcher_p.h"
#include "platform/latin1_p.h"
#include "platform/widgets_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace {

QColor ToQColor(COLORREF c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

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
    // The size first, within the window's minimum; then the place, the top left
    // last, so that the title bar stays in reach of a window larger than the area still.
    const QSize size = window->size().boundedTo(area.size() - extra).expandedTo(window->minimumSize());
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

void platform::KeepOnScreen(QWidget* window)
{
    if (window && window->isWindow() && !ScreenKeeper::Of(window))
        new ScreenKeeper(window);
}

// ---------------------------------------------------------------- CDC

CDC::CDC(CWnd* wnd) : m_wnd(wnd), m_painter(wnd ? wnd->m_painter : nullptr) {}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* old = m_brush;
    m_brush = brush;
    return old;
}

void CDC::Rectangle(int left, int top, int right, int bottom)
{
    if (!m_wnd || !m_wnd->m_client)
        return;
    if (!m_painter) {
        // Outside a paint cycle: have the area painted at the next display refresh.
        m_wnd->m_client->update(QRect(left, top, right - left, bottom - top));
        return;
    }
    m_painter->setPen(QPen(Qt::black, 1));
    m_painter->setBrush(m_brush ? QBrush(ToQColor(m_brush->Colour())) : QBrush(Qt::white));
    // The rectangle's right and bottom edges are outside it, as the outline is drawn inside.
    m_painter->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

bool CDC::PaintsWhole(const CRect& rect) const
{
    if (!m_painter || !m_wnd || !m_wnd->m_paintRegion)
        return false;
    const QRect r(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return m_wnd->m_paintRegion->intersected(r) == QRegion(r);
}

bool CDC::PaintsAny(const CRect& rect) const
{
    if (!m_painter || !m_wnd || !m_wnd->m_paintRegion)
        return false;
    return m_wnd->m_paintRegion->intersects(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

CClientDC::CClientDC(CWnd* wnd) : CDC(wnd) {}

CPaintDC::CPaintDC(CWnd* wnd) : CDC(wnd) {}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text)
{
    if (flags & MF_SEPARATOR)
        m_items.push_back({true, 0, {}});
    else
        m_items.push_back({false, id, text ? text : ""});
    return TRUE;
}

// ---------------------------------------------------------------- CWnd

CWnd::CWnd() : m_dispatcher(std::make_unique<platform::Dispatcher>(this)) {}

CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* widget)
{
    m_widget = widget;
    m_client = widget;
}

void CWnd::Detach()
{
    m_widget = nullptr;
    m_client = nullptr;
}

void CWnd::SetWindowText(const std::string& text)
{
    if (!m_widget)
        return;
    const QString t = platform::ToQString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget))
        edit->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        button->setText(t);
    else if (auto* label = qobject_cast<QLabel*>(m_widget)) {
        label->setText(t);
        platform::FitStaticText(label); // a longer text may need a larger control
    } else if (auto* group = qobject_cast<QGroupBox*>(m_widget))
        group->setTitle(t);
    else if (auto* combo = qobject_cast<QComboBox*>(m_widget)) {
        const int index = combo->findText(t);
        if (index >= 0)
            combo->setCurrentIndex(index);
        if (combo->isEditable())
            combo->setEditText(t);
    } else
        m_widget->setWindowTitle(t);
}

std::string CWnd::GetWindowText() const
{
    if (!m_widget)
        return {};
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget))
        return platform::FromQString(edit->text());
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        return platform::FromQString(button->text());
    if (auto* label = qobject_cast<QLabel*>(m_widget))
        return platform::FromQString(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(m_widget))
        return platform::FromQString(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(m_widget))
        return platform::FromQString(combo->currentText());
    return platform::FromQString(m_widget->windowTitle());
}

void CWnd::GetWindowRect(CRect* rect) const
{
    if (!m_widget || !rect)
        return;
    QRect r;
    if (m_widget->isWindow()) {
        r = FrameRect(m_widget);
    } else {
        r = QRect(m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size());
    }
    *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CWnd::GetClientRect(CRect* rect) const
{
    if (!m_client || !rect)
        return;
    *rect = {0, 0, m_client->width(), m_client->height()};
}

void CWnd::ScreenToClient(CRect* rect) const
{
    if (!m_client || !rect)
        return;
    const QPoint tl = m_client->mapFromGlobal(QPoint(rect->left, rect->top));
    const int w = rect->Width();
    const int h = rect->Height();
    *rect = {tl.x(), tl.y(), tl.x() + w, tl.y() + h};
}

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags)
{
    if (!m_widget)
        return FALSE;
    if (!(flags & SWP_NOMOVE))
        m_widget->move(x, y);
    if (!(flags & SWP_NOSIZE)) {
        // cx and cy are outer sizes; Qt sizes the inside of the frame.
        const QSize extra = m_widget->isWindow() ? FrameExtra(m_widget) : QSize(0, 0);
        const QSize outer = m_widget->size() + extra;
        m_widget->resize(std::max(0, cx - extra.width()), std::max(0, cy - extra.height()));
        // Not shown yet: the frame it will have is not known, so the size is
        // applied again once it is. A dimension asked to stay stays.
        if (m_widget->isWindow() && !m_widget->isVisible()) {
            platform::KeepOnScreen(m_widget);
            ScreenKeeper::Of(m_widget)->WantOuterSize(cx != outer.width() ? cx : -1, cy != outer.height() ? cy : -1);
        }
    }
    return TRUE;
}

void CWnd::GetMinTrackSize(int* cx, int* cy) const
{
    if (!m_widget)
        return;
    const QSize extra = m_widget->isWindow() ? FrameExtra(m_widget) : QSize(0, 0);
    // Its own minimum where it has one, else what its layout needs.
    const QSize own = m_widget->minimumSize();
    const QSize least = (own.isEmpty() ? m_widget->minimumSizeHint().expandedTo(QSize(0, 0)) : own) + extra;
    if (cx)
        *cx = least.width();
    if (cy)
        *cy = least.height();
}

BOOL CWnd::ShowWindow(int)
{
    if (!m_widget)
        return FALSE;
    const bool was = m_widget->isVisible();
    if (m_widget->isWindow())
        m_widget->showNormal();
    else
        m_widget->show();
    return was ? TRUE : FALSE;
}

BOOL CWnd::IsWindowVisible() const
{
    return m_widget && m_widget->isVisible() ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const
{
    return m_widget && m_widget->isMinimized() ? TRUE : FALSE;
}

void CWnd::SetIcon(HICON icon, BOOL)
{
    // One icon serves every size on this platform.
    if (m_widget && icon)
        m_widget->setWindowIcon(*icon);
}

CWnd* CWnd::GetDlgItem(int) const
{
    return nullptr;
}

UINT CWnd::SetTimer(UINT id, UINT ms)
{
    if (!m_widget)
        return 0;
    auto it = m_timers.find(id);
    if (it != m_timers.end())
        m_widget->killTimer(it->second);
    const int qtId = m_widget->startTimer(static_cast<int>(ms), Qt::PreciseTimer);
    if (qtId == 0) {
        m_timers.erase(id);
        return 0;
    }
    m_timers[id] = qtId;
    return id;
}

BOOL CWnd::KillTimer(UINT id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return FALSE;
    if (m_widget)
        m_widget->killTimer(it->second);
    m_timers.erase(it);
    return TRUE;
}

void CWnd::PostCommand(int id)
{
    QCoreApplication::postEvent(m_dispatcher.get(), new platform::CommandEvent(id));
}

CMenu* CWnd::GetSystemMenu(BOOL)
{
    if (!m_sysMenu) {
        m_sysMenu = std::make_unique<CMenu>();
        m_sysMenu->AppendMenu(MF_STRING, SC_CLOSE, "Close");
    }
    return m_sysMenu.get();
}

BOOL CWnd::OnCmdMsg(int id)
{
    auto it = m_commands.find(id);
    if (it == m_commands.end())
        return FALSE;
    const std::shared_ptr<const std::function<void()>> handler = it->second;
    (*handler)();
    return TRUE;
}

void CWnd::OnTimer(UINT) {}
void CWnd::OnPaint() {}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnDestroy() {}
void CWnd::OnSysCommand(UINT, LPARAM) {}

CRect GetWorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect r = screen->availableGeometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// ---------------------------------------------------------------- icons

namespace {

std::map<int, HICON>& Icons()
{
    static std::map<int, HICON> icons;
    return icons;
}

} // namespace

void platform::RegisterIcon(int id, HICON icon)
{
    Icons()[id] = icon;
}

HICON platform::LoadIcon(int id)
{
    auto it = Icons().find(id);
    return it == Icons().end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- pump

void PumpMessage()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
