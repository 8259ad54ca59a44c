/*
 * Drives a window's periodic refresh with a timer that runs from showEvent to hideEvent.
 */
#include "platform/viewwindow.h"

#include <QCloseEvent>
#include <QTimer>

namespace platform {

ViewWindow::ViewWindow(int refreshMs, QWidget* parent) : QWidget(parent), m_refresh(new QTimer(this))
{
    m_refresh->setInterval(refreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
}

void ViewWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Asked after the base handler, as an ignored event leaves the window open.
    if (event->isAccepted() && onClosed)
        onClosed();
}

void ViewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_refresh->start();
    // The first timeout is a whole interval away.
    Refresh();
}

void ViewWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_refresh->stop(); // a hidden window costs nothing per refresh
}

} // namespace platform
