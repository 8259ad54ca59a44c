#include "platform/viewwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace platform {

namespace {

constexpr const char* kSharedProperty = "quillmote-shared-command";
constexpr const char* kMarkName = "quillmote-recording-mark";

std::vector<QPointer<QAction>>& Shared()
{
    static std::vector<QPointer<QAction>> actions;
    return actions;
}

struct Mark {
    QString text;
    QString detail;
    std::vector<QPointer<QLabel>> labels;
};

Mark& Recording()
{
    static Mark mark;
    return mark;
}

void ShowMark(QLabel* label)
{
    const Mark& m = Recording();
    if (label->text() != m.text)
        label->setText(m.text);
    label->setToolTip(m.detail);
    label->setVisible(!m.text.isEmpty());
}

} // namespace

ViewWindow::ViewWindow(int refreshMs, QWidget* parent) : QWidget(parent), m_refresh(new QTimer(this))
{
    m_refresh->setInterval(refreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
}

void ViewWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && onClosed)
        onClosed();
}

void ViewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    AddSharedCommands(this);
    m_refresh->start();
    Refresh();
}

void ViewWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_refresh->stop(); // a hidden window costs nothing per refresh
}

void ShareCommands(const QList<QAction*>& actions)
{
    Shared().assign(actions.begin(), actions.end());
}

void AddSharedCommands(QWidget* window)
{
    for (QAction* a : window->actions())
        if (a->property(kSharedProperty).toBool()) {
            window->removeAction(a);
            delete a;
        }
    // The window's own keys stay its own: two commands on one key would leave it doing nothing.
    QList<QKeySequence> own;
    for (const QAction* a : window->findChildren<QAction*>())
        own += a->shortcuts();
    for (const QShortcut* s : window->findChildren<QShortcut*>())
        own += s->keys();
    for (const QPointer<QAction>& source : Shared()) {
        if (!source || source->shortcut().isEmpty() || own.contains(source->shortcut()))
            continue;
        auto* forward = new QAction(source->text().remove(QLatin1Char('&')), window);
        forward->setProperty(kSharedProperty, true);
        forward->setShortcut(source->shortcut());
        forward->setShortcutContext(Qt::WindowShortcut);
        // The main window's own action: greyed there, it does nothing here either.
        QObject::connect(forward, &QAction::triggered, window, [source] {
            if (source)
                source->trigger();
        });
        window->addAction(forward);
    }
}

void SetRecordingMark(const QString& mark, const QString& detail)
{
    Mark& m = Recording();
    if (m.text == mark && m.detail == detail)
        return;
    m.text = mark;
    m.detail = detail;
    std::erase_if(m.labels, [](const QPointer<QLabel>& label) { return label.isNull(); });
    for (const QPointer<QLabel>& label : m.labels)
        ShowMark(label);
}

QBoxLayout* StatusLine(QWidget* window, QLabel* status)
{
    auto* mark = new QLabel(window);
    mark->setObjectName(QString::fromLatin1(kMarkName));
    mark->setAccessibleName(QStringLiteral("Recording"));
    mark->setStyleSheet(QStringLiteral("QLabel { color: white; background: #c00000; padding: 1px 4px; }"));
    mark->setTextFormat(Qt::PlainText);
    mark->hide();
    Recording().labels.emplace_back(mark);
    ShowMark(mark);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(status, 1);
    return line;
}

QLabel* RecordingMarkOf(const QWidget* window)
{
    return window->findChild<QLabel*>(QString::fromLatin1(kMarkName));
}

} // namespace platform
