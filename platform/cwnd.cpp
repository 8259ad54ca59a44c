#include "platform/cwnd.h"

#include "platform/controls.h"
#include "platform/dispatcher_p.h"
#include "platform/widgets_p.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdarg>
#include <cstdio>

CString Format(const char* format, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buf)
        return CString(buf, static_cast<std::size_t>(n));
    CString big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

namespace {

QString FromLocal8(const std::string& s)
{
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string ToLocal8(const QString& s)
{
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QColor ToQColor(COLORREF c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

CDialog::ModalHandler& ModalHook()
{
    static CDialog::ModalHandler handler;
    return handler;
}

} // namespace

namespace platform {

bool Dispatcher::event(QEvent* e)
{
    if (e->type() == kCommandEvent) {
        if (m_wnd->HasWindow())
            m_wnd->OnCmdMsg(static_cast<CommandEvent*>(e)->id);
        return true;
    }
    return QObject::event(e);
}

ClientWidget::ClientWidget(CWnd* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}

void ClientWidget::paintEvent(QPaintEvent* e)
{
    if (!m_owner)
        return;
    QPainter painter(this);
    m_owner->m_painter = &painter;
    m_owner->m_paintRegion = &e->region();
    m_owner->OnPaint();
    m_owner->m_painter = nullptr;
    m_owner->m_paintRegion = nullptr;
}

void ClientWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (m_owner)
        m_owner->OnSize(SIZE_RESTORED, width(), height());
}

DialogWidget::DialogWidget(CDialog* owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

void DialogWidget::accept()
{
    if (m_owner)
        m_owner->OnCmdMsg(IDOK);
}

void DialogWidget::reject()
{
    if (m_owner)
        m_owner->OnCmdMsg(IDCANCEL);
}

void DialogWidget::keyPressEvent(QKeyEvent* e)
{
    if (!m_owner) {
        QDialog::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter presses the focused push button, else raises the default button's
        // command, which is command 1 when the dialog has no default button.
        int id = IDOK;
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            const QVariant v = button->property("ctlId");
            if (v.isValid())
                id = v.toInt();
        } else {
            for (QPushButton* b : findChildren<QPushButton*>())
                if (b->isDefault() && b->property("ctlId").isValid())
                    id = b->property("ctlId").toInt();
        }
        m_owner->OnCmdMsg(id);
        return;
    }
    case Qt::Key_Escape:
        m_owner->OnCmdMsg(IDCANCEL);
        return;
    case Qt::Key_F1:
        m_owner->OnCmdMsg(ID_HELP);
        return;
    case Qt::Key_Space:
        if (e->modifiers() & Qt::AltModifier) {
            QContextMenuEvent ce(QContextMenuEvent::Keyboard, QPoint(0, 0), mapToGlobal(QPoint(0, 0)));
            contextMenuEvent(&ce);
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

void DialogWidget::closeEvent(QCloseEvent* e)
{
    // The close box is command 2; the window closes only if its handler ends the dialog.
    if (m_owner && isVisible()) {
        e->ignore();
        m_owner->OnSysCommand(SC_CLOSE, 0);
        return;
    }
    QDialog::closeEvent(e);
}

void DialogWidget::timerEvent(QTimerEvent* e)
{
    if (!m_owner)
        return;
    for (const auto& [id, qtId] : m_owner->m_timers) {
        if (qtId == e->timerId()) {
            m_owner->OnTimer(id);
            return;
        }
    }
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_owner)
        return;
    CMenu* sys = m_owner->GetSystemMenu(FALSE);
    QMenu menu(this);
    for (const CMenu::Item& item : sys->Items()) {
        if (item.separator) {
            menu.addSeparator();
        } else {
            const UINT id = item.id;
            CDialog* owner = m_owner;
            menu.addAction(QString::fromLatin1(item.text.c_str()), [owner, id] { owner->OnSysCommand(id, 0); });
        }
    }
    menu.exec(e->globalPos());
}

} // namespace platform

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
    const QString t = FromLocal8(text);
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
        return ToLocal8(edit->text());
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        return ToLocal8(button->text());
    if (auto* label = qobject_cast<QLabel*>(m_widget))
        return ToLocal8(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(m_widget))
        return ToLocal8(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(m_widget))
        return ToLocal8(combo->currentText());
    return ToLocal8(m_widget->windowTitle());
}

void CWnd::GetWindowRect(CRect* rect) const
{
    if (!m_widget || !rect)
        return;
    QRect r;
    if (m_widget->isWindow()) {
        r = m_widget->frameGeometry();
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
        int extraW = 0;
        int extraH = 0;
        if (m_widget->isWindow()) {
            // cx and cy are outer sizes; Qt sizes the inside of the frame.
            extraW = m_widget->frameGeometry().width() - m_widget->width();
            extraH = m_widget->frameGeometry().height() - m_widget->height();
        }
        m_widget->resize(std::max(0, cx - extraW), std::max(0, cy - extraH));
    }
    return TRUE;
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
    // A copy: the handler may change the table's owner in ways that outlive it.
    std::function<void()> handler = it->second;
    handler();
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

// ---------------------------------------------------------------- CDialog

CDialog::CDialog(const platform::DialogTemplate& tmpl, CWnd* parent) : m_template(tmpl), m_parent(parent) {}

CDialog::~CDialog()
{
    DestroyWidget();
}

void CDialog::SetModalHandler(ModalHandler handler)
{
    ModalHook() = std::move(handler);
}

CRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const
{
    auto mx = [this](int v) { return (v * m_baseX + 2) / 4; };
    auto my = [this](int v) { return (v * m_baseY + 4) / 8; };
    return {mx(x), my(y), mx(x + cx), my(y + cy)};
}

CWnd* CDialog::GetDlgItem(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.get();
}

void CDialog::DDX_Control(int id, CWnd& control)
{
    if (CWnd* item = GetDlgItem(id))
        control.Attach(item->m_widget);
    m_bound.push_back(&control);
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(int id)
{
    if (CWnd::OnCmdMsg(id))
        return TRUE;
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::OnSysCommand(UINT id, LPARAM)
{
    if ((id & 0xFFF0) == SC_CLOSE)
        OnCmdMsg(IDCANCEL);
}

void CDialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (!m_widget)
        return;
    if (m_modalRunning)
        static_cast<platform::DialogWidget*>(m_widget)->QDialog::done(result);
    else
        m_widget->hide();
}

BOOL CDialog::Create()
{
    if (m_widget)
        return TRUE;
    CreateWindowFromTemplate();
    DoDataExchange();
    const BOOL focusFirst = OnInitDialog();
    if (!m_widget)
        return FALSE;
    m_widget->show();
    if (focusFirst)
        FocusFirstTabStop();
    return TRUE;
}

int CDialog::DoModal()
{
    m_ended = false;
    CreateWindowFromTemplate();
    DoDataExchange();
    const BOOL focusFirst = OnInitDialog();
    if (!m_widget)
        return IDCANCEL;
    auto* dlg = static_cast<platform::DialogWidget*>(m_widget);
    if (!m_ended) {
        m_modalRunning = true;
        if (ModalHook()) {
            // Tests answer the dialog from inside its modal loop, once it is up.
            QTimer::singleShot(0, dlg, [this] {
                if (m_modalRunning && ModalHook())
                    ModalHook()(*this);
            });
        }
        dlg->setModal(true);
        dlg->show();
        if (focusFirst)
            FocusFirstTabStop();
        if (!m_ended)
            m_result = dlg->exec();
        m_modalRunning = false;
    }
    const int result = m_result;
    DestroyWidget();
    return result;
}

BOOL CDialog::DestroyWindow()
{
    if (!m_widget)
        return FALSE;
    DestroyWidget();
    return TRUE;
}

void CDialog::FocusFirstTabStop()
{
    for (const platform::ControlTemplate& c : m_template.controls) {
        if ((c.style & platform::kTabStop) && c.id > 0) {
            if (CWnd* item = GetDlgItem(c.id)) {
                item->m_widget->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
}

void CDialog::DestroyWidget()
{
    if (!m_widget)
        return;
    OnDestroy();
    for (const auto& [id, qtId] : m_timers)
        m_widget->killTimer(qtId);
    m_timers.clear();
    auto* dlg = static_cast<platform::DialogWidget*>(m_widget);
    dlg->Detach();
    if (auto* client = static_cast<platform::ClientWidget*>(m_client))
        client->Detach();
    for (CWnd* bound : m_bound)
        bound->Detach();
    m_bound.clear();
    for (auto& [id, item] : m_items)
        item->Detach();
    m_items.clear();
    m_extras.clear();
    Detach();
    dlg->hide();
    delete dlg;
}
