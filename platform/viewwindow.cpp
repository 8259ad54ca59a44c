#include "platform/viewwindow.h"

#include "platform/screenfit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QScreen>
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

// The main window: whose commands are shared.
QWidget* MainWindow()
{
    for (const QPointer<QAction>& a : Shared())
        if (a)
            if (auto* owner = qobject_cast<QWidget*>(a->parent()); owner && !owner->inherits("QMenu"))
                return owner->window(); // a menu is a window of its own
    return nullptr;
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
    // Asked after the base handler, as an ignored event leaves the window open.
    if (event->isAccepted() && onClosed)
        onClosed();
}

void ViewWindow::setVisible(bool visible)
{
    // Before it is shown (and fitted to the screen): a place given now is where it appears.
    if (visible && !m_placed) {
        m_placed = true;
        if (!PlaceRestored(this))
            PlaceBesideMainWindow(this);
    }
    QWidget::setVisible(visible);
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

void PlaceBesideMainWindow(QWidget* window)
{
    QWidget* main = MainWindow();
    if (!main || main == window || !main->isVisible())
        return;
    const QRect home = FrameGeometry(main);
    const QScreen* screen = main->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame this window will have: as the main window's, until it has its own.
    const QSize extra = home.size() - main->size();
    const QSize outer = window->size() + extra;
    std::vector<QRect> taken{home};
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w != main && w->isVisible() && !w->isMinimized())
            taken.push_back(FrameGeometry(w));
    const auto free = [&](const QPoint& at) {
        const QRect r(at, outer);
        return area.contains(r) &&
               std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); });
    };
    const QPoint beside[] = {QPoint(home.right() + 1, home.top()), QPoint(home.left(), home.bottom() + 1),
                             QPoint(home.left() - outer.width(), home.top())};
    for (const QPoint& at : beside)
        if (free(at)) {
            window->move(at);
            return;
        }
    // Cascaded from the work area's corner, a title bar's height apart, at the
    // first step where no other window's corner is, so that every title stays
    // in sight. A window may give up some of its size to stay in the cascade,
    // down to the most of it that a user would take for its own.
    const int step = std::max(24, extra.height() > 0 ? extra.height() : window->fontMetrics().height() + 12);
    const QSize least = window->minimumSizeHint().expandedTo(window->size() * 0.6) + extra;
    for (QPoint at = area.topLeft(); area.contains(QRect(at, least)); at += QPoint(step, step))
        if (std::none_of(taken.begin(), taken.end(),
                         [&](const QRect& t) { return (t.topLeft() - at).manhattanLength() < step; })) {
            const QSize room = QSize(area.right() + 1 - at.x(), area.bottom() + 1 - at.y()) - extra;
            window->resize(window->size().boundedTo(room));
            window->move(at);
            return;
        }
    window->move(area.topLeft()); // every step taken: the screen keeper fits it to the work area
}

} // namespace platform
