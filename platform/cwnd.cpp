/*
 * Carries a small window interface on Qt widgets. CWnd works on the widget given to Attach; while
 * none is bound, calls that need one do nothing or return an empty result. CDC draws with the
 * window's painter during a paint cycle and otherwise only asks for a repaint. Timers and commands
 * are kept in maps under the caller's ids, and posted commands travel through the event queue to
 * the window's dispatcher. Rectangles handed out have exclusive right and bottom edges, unlike
 * QRect's own.
 */
#include "platform/cwnd.h"

#include "platform/controls.h"
#include "platform/dispatcher_p.h"
#include "platform/latin1_p.h"
#include "platform/screenfit.h"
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

// What the frame adds to a window's inside; nothing while it has none (yet).
QSize FrameExtra(const QWidget* window)
{
    // A frame of 816 x 639 around an inside of 800 x 600 gives 16 x 39.
    return platform::FrameGeometry(window).size() - window->size();
}

QColor ToQColor(COLORREF c)
{
    // Red is the lowest byte: RGB(255, 128, 0) is 0x80FF and comes back as 255, 128, 0.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

// ---------------------------------------------------------------- CDC

CDC::CDC(CWnd* wnd) : m_wnd(wnd), m_painter(wnd ? wnd->m_painter : nullptr) {}

CBrush* CDC::SelectObject(CBrush* brush)
{
    // The brush is kept as a pointer, so it must outlive the drawing done with it. The old one is
    // returned for the caller to select again; with a null brush, Rectangle fills with white.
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
    // A one-pixel pen makes drawRect cover one pixel more than the size it is given, hence the -1
    // below: 10, 10, 30, 20 paints x 10 to 29 and y 10 to 19.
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
    // The part inside the region equals the rectangle only if no pixel of it is left out.
    // PaintsAny is content with a single shared pixel.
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
    // A separator ignores the id and text passed with it.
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
    // Drawing and client coordinates go through m_client, while text, position and visibility go
    // through m_widget. Here both are the same widget.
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
        // Selects the matching entry if there is one. Without a match, a combo box that is not
        // editable keeps its selection.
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
    // Right and bottom are computed from the size, as QRect::right() is one less: left 100 and
    // width 50 must give 150, not 149.
    QRect r;
    if (m_widget->isWindow()) {
        r = platform::FrameGeometry(m_widget);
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
    // Only the top left corner is mapped; the size is carried over unchanged.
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
        // Taken before the resize, as it tells below which dimension the caller really changes; -1
        // marks one that stays. With a frame 16 wide, cx = 816 resizes the inside to 800.
        const QSize outer = m_widget->size() + extra;
        m_widget->resize(std::max(0, cx - extra.width()), std::max(0, cy - extra.height()));
        // Not shown yet: the frame it will have is not known, so the size is
        // applied again once it is. A dimension asked to stay stays.
        if (m_widget->isWindow() && !m_widget->isVisible()) {
            platform::WantOuterSize(m_widget, cx != outer.width() ? cx : -1, cy != outer.height() ? cy : -1);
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
    // isEmpty() is true when either dimension is zero, so a minimum set for the width alone falls
    // back to the layout's hint. A widget without a hint reports -1 x -1, which expandedTo raises
    // to zero.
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
    // Read before showing, since the result tells whether the window was visible until now.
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
    // Setting an id again replaces its timer; without the kill, the old one would keep firing
    // beside the new.
    auto it = m_timers.find(id);
    if (it != m_timers.end())
        m_widget->killTimer(it->second);
    const int qtId = m_widget->startTimer(static_cast<int>(ms), Qt::PreciseTimer);
    // Qt reports failure as 0. The entry may still name the timer just killed, so it is removed as
    // well.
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
    // Detach leaves m_timers alone, so an entry may outlast the widget; it is erased either way.
    if (m_widget)
        m_widget->killTimer(it->second);
    m_timers.erase(it);
    return TRUE;
}

void CWnd::PostCommand(int id)
{
    // Handled later by the event loop, not inside this call. The queue takes ownership of the
    // event, which therefore has to come from new.
    QCoreApplication::postEvent(m_dispatcher.get(), new platform::CommandEvent(id));
}

CMenu* CWnd::GetSystemMenu(BOOL)
{
    // Built on first request and then kept, so items a caller appends are still there next time.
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
    // The copy keeps the handler alive while it runs, even if it replaces its own entry in
    // m_commands. No member is used after the call.
    const std::shared_ptr<const std::function<void()>> handler = it->second;
    (*handler)();
    return TRUE;
}

// Default handlers that do nothing, for windows that do not need the event.
void CWnd::OnTimer(UINT) {}
void CWnd::OnPaint() {}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnDestroy() {}
void CWnd::OnSysCommand(UINT, LPARAM) {}

CRect GetWorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the result is an empty rectangle at 0, 0.
    if (!screen)
        return {};
    const QRect r = screen->availableGeometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// ---------------------------------------------------------------- icons

namespace {

std::map<int, HICON>& Icons()
{
    // Created on first use, so registering an icon does not depend on the order in which static
    // objects are initialised.
    static std::map<int, HICON> icons;
    return icons;
}

} // namespace

void platform::RegisterIcon(int id, HICON icon)
{
    // A second registration under the same id replaces the first.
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
    // Sleeps until there is an event to process, so a caller looping on it does not keep the
    // processor busy.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
