// The Qt widgets behind windows and dialogs, and the object that carries
// cross-thread events to a window.
#include "platform/cwnd.h"
#include "platform/dispatcher_p.h"
#include "platform/widgets_p.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

namespace platform {

bool Dispatcher::event(QEvent* e)
{
    if (e->type() == kCommandEvent) {
        // The window may have gone between posting and delivery. Its command is then dropped, but
        // the event still counts as handled.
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
    // The owner borrows the painter and the region for the length of OnPaint only. Both pointers
    // are cleared afterwards because the painter dies with this call and the region belongs to the
    // event.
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

// The base accept() is not called, so the dialog stays open unless the command's handler ends it.
// After Detach nothing happens at all.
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
        // A focused button with ctlId 7 raises command 7, whichever button is the default. A
        // focused button without a ctlId raises IDOK; the default button is looked for only when
        // the focus is not on a push button.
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
    case Qt::Key_Escape: m_owner->OnCmdMsg(IDCANCEL); return;
    case Qt::Key_F1: m_owner->OnCmdMsg(ID_HELP); return;
    case Qt::Key_Space:
        // Alt+Space opens the system menu at the dialog's top left corner, through the same
        // handler as a right click. A plain space goes on to QDialog.
        if (e->modifiers() & Qt::AltModifier) {
            QContextMenuEvent ce(QContextMenuEvent::Keyboard, QPoint(0, 0), mapToGlobal(QPoint(0, 0)));
            contextMenuEvent(&ce);
            return;
        }
        break;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

void DialogWidget::closeEvent(QCloseEvent* e)
{
    // The close box is command 2; the window closes only if its handler ends the dialog.
    if (m_owner && isVisible()) {
        // Ignored before the owner is told, so that Qt leaves the window open whatever the handler
        // does. A hidden or detached dialog takes the ordinary Qt path below.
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
    // Translates Qt's timer id back to the owner's. The loop is left right after OnTimer, so a
    // handler that changes m_timers cannot upset the iteration.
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
            // Captured by value, as the action runs later, inside exec(), when this loop is over.
            const UINT id = item.id;
            CDialog* owner = m_owner;
            menu.addAction(QString::fromLatin1(item.text.c_str()), [owner, id] { owner->OnSysCommand(id, 0); });
        }
    }
    menu.exec(e->globalPos());
}

} // namespace platform
