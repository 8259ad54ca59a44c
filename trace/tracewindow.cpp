#include "trace/tracewindow.h"

#include "platform/profile.h"
#include "platform/screenfit.h"
#include "record/logformat.h"
#include "stream/viewsource.h"
#include "trace/tracesearch.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace trace {

namespace {

QAction* MakeAction(QWidget* owner, const QString& text, const QList<QKeySequence>& keys, const QString& tip)
{
    auto* action = new QAction(text, owner);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(QStringLiteral("%1 (%2)").arg(tip, keys.front().toString(QKeySequence::NativeText)));
    owner->addAction(action);
    return action;
}

} // namespace

TraceWindow::TraceWindow(const TraceRing& ring, const stream::ViewSource* views)
    : ViewWindow(kRefreshMs), m_model(new TraceModel(ring, this)), m_view(new QTableView(this)),
      m_find(new QLineEdit(this)), m_time(new QComboBox(this)), m_status(new QLabel(this)), m_banner(new QLabel(this)),
      m_views(views)
{
    setWindowTitle(QStringLiteral("Trace"));
    setAccessibleName(QStringLiteral("Trace"));

    m_view->setModel(m_model);
    m_view->setAccessibleName(QStringLiteral("Frames"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem); // the scroll bar's value is the top row
    m_view->setWordWrap(false);
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->hide();
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int rowHeight = m_view->fontMetrics().height() + 4;
    m_view->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setStretchLastSection(true);
    const int digit = m_view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int widths[kColumns] = {16, 10, 8, 7, 3, 26, 9};
    for (int c = 0; c < kColumns; ++c)
        m_view->setColumnWidth(c, widths[c] * digit + 12);
    // The user's scrolling decides whether the view follows: at the bottom it does.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_adjusting)
            m_follow = value >= m_view->verticalScrollBar()->maximum();
    });

    m_time->setAccessibleName(QStringLiteral("Time"));
    m_time->addItem(QStringLiteral("Absolute time"));
    m_time->addItem(QStringLiteral("Relative to first frame"));
    m_time->addItem(QStringLiteral("Delta, same identifier"));
    m_time->setToolTip(QStringLiteral("The time column: time of day, seconds since the first frame, or seconds "
                                      "since the previous frame of the same identifier"));
    connect(m_time, &QComboBox::currentIndexChanged, this,
            [this](int k) { SetTimeMode(static_cast<TimeMode>(std::clamp(k, 0, 2))); });

    m_find->setPlaceholderText(QStringLiteral("Find: 7DF or 12 ?? 34"));
    m_find->setAccessibleName(QStringLiteral("Find"));
    m_find->setToolTip(QStringLiteral("An identifier in hex (7DF, 18DAF110), or data bytes separated by spaces with ?? "
                                      "for any byte (12 ?? 34). Enter or F3: next; Shift+F3: previous."));
    m_find->setClearButtonEnabled(true);
    m_find->setMinimumWidth(m_find->fontMetrics().horizontalAdvance(m_find->placeholderText()) + 40);
    connect(m_find, &QLineEdit::returnPressed, this, [this] { FindNext(true); });

    m_banner->setAccessibleName(QStringLiteral("Log shown"));
    m_banner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_banner->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: black; padding: 3px; }"));
    m_banner->hide();

    m_status->setAccessibleName(QStringLiteral("Trace status"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    m_pause =
        MakeAction(this, QStringLiteral("Pause"), {QKeySequence(Qt::Key_Pause), QKeySequence(QStringLiteral("Ctrl+P"))},
                   QStringLiteral("Freeze the view; the trace goes on collecting"));
    m_pause->setCheckable(true);
    connect(m_pause, &QAction::toggled, this, [this](bool on) {
        setWindowTitle(on ? QStringLiteral("Trace (paused)") : QStringLiteral("Trace"));
        m_follow = !on;
        Tick();
    });
    m_copy = MakeAction(this, QStringLiteral("Copy"), {QKeySequence(QKeySequence::Copy)},
                        QStringLiteral("Copy the selected rows as candump lines"));
    connect(m_copy, &QAction::triggered, this, [this] {
        const QString text = SelectedAsCandump();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    });
    // Ctrl+C copies rows only from the table: in the find field it copies its text.
    m_copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    removeAction(m_copy);
    m_view->addAction(m_copy);
    QAction* find = MakeAction(this, QStringLiteral("Find"), {QKeySequence(QKeySequence::Find)},
                               QStringLiteral("Find an identifier or data bytes"));
    connect(find, &QAction::triggered, this, [this] {
        m_find->setFocus(Qt::ShortcutFocusReason);
        m_find->selectAll();
    });
    QAction* next = MakeAction(this, QStringLiteral("Next"), {QKeySequence(Qt::Key_F3)},
                               QStringLiteral("The next frame that matches"));
    connect(next, &QAction::triggered, this, [this] { FindNext(true); });
    QAction* previous = MakeAction(this, QStringLiteral("Previous"), {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
                                   QStringLiteral("The previous frame that matches"));
    connect(previous, &QAction::triggered, this, [this] { FindNext(false); });
    QAction* close = MakeAction(this, QStringLiteral("Close"),
                                {QKeySequence(QStringLiteral("Ctrl+W")), QKeySequence(Qt::Key_Escape)},
                                QStringLiteral("Close the trace"));
    connect(close, &QAction::triggered, this, &QWidget::close);

    auto* bar = new QToolBar(this);
    bar->setAccessibleName(QStringLiteral("Trace actions"));
    bar->addAction(m_pause);
    bar->addAction(m_copy);
    bar->addWidget(m_time);
    bar->addSeparator();
    bar->addWidget(m_find);
    bar->addAction(previous);
    bar->addAction(next);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(m_banner);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);

    int tableWidth = 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < kColumns; ++c)
        tableWidth += m_view->columnWidth(c);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 40 : tableWidth;
    resize(std::min(tableWidth + 8, room), 20 * rowHeight + 100);
    platform::KeepOnScreen(this);
    ShowStatus();
}

TraceWindow::~TraceWindow() = default;

void TraceWindow::Tick()
{
    QScrollBar* bar = m_view->verticalScrollBar();
    // Scrolled back, the frame at the top stays at the top while old rows go.
    const bool hadRows = m_model->rowCount() > 0;
    const uint64_t topSeq = m_model->SeqOf(std::max(0, bar->value()));
    m_adjusting = true;
    m_model->Refresh(m_pause->isChecked());
    if (m_follow) {
        m_view->scrollToBottom();
    } else if (hadRows) {
        const int row = m_model->RowOf(topSeq);
        bar->setValue(row >= 0 ? row : 0);
    }
    m_adjusting = false;
    ShowStatus();
}

void TraceWindow::SetTimeMode(TimeMode mode)
{
    m_model->SetTimeMode(mode);
    m_model->headerDataChanged(Qt::Horizontal, kColTime, kColTime);
    if (m_time->currentIndex() != static_cast<int>(mode))
        m_time->setCurrentIndex(static_cast<int>(mode));
}

QString TraceWindow::SelectedAsCandump() const
{
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const std::string iface = platform::GetProfileString("Recording", "Interface", "can0");
    QString text;
    char line[record::kMaxLineSize];
    for (const QModelIndex& index : rows) {
        const uint64_t seq = m_model->SeqOf(index.row());
        const std::size_t n =
            record::FormatCandumpLine(m_model->Ring().FrameAt(seq), m_model->Ring().At(seq).wallUs, iface, line);
        text += QString::fromLatin1(line, static_cast<qsizetype>(n));
    }
    return text;
}

bool TraceWindow::FindNext(bool forward)
{
    const QString text = m_find->text();
    const QByteArray latin1 = text.toLatin1();
    const std::optional<TraceQuery> query = TraceQuery::Parse(std::string_view(latin1.data(), latin1.size()));
    if (!query) {
        m_findNote = text.trimmed().isEmpty() ? QString()
                                              : QStringLiteral("Not an identifier or data pattern: \"%1\"").arg(text);
        ShowStatus();
        return false;
    }
    const QModelIndex current = m_view->currentIndex();
    const TraceRing& ring = m_model->Ring();
    // Only among the rows shown: frames not yet appended are not on screen.
    const uint64_t from = current.isValid() ? m_model->SeqOf(current.row()) : UINT64_MAX;
    std::optional<uint64_t> found = FindFrame(ring, *query, from, forward);
    if (found && m_model->RowOf(*found) < 0)
        found.reset();
    if (!found) {
        m_findNote = QStringLiteral("No frame matches \"%1\"").arg(text.trimmed());
        ShowStatus();
        return false;
    }
    m_findNote.clear();
    const QModelIndex index = m_model->index(m_model->RowOf(*found), 0);
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index, QAbstractItemView::PositionAtCenter);
    m_follow = m_view->verticalScrollBar()->value() >= m_view->verticalScrollBar()->maximum();
    ShowStatus();
    return true;
}

QString TraceWindow::StatusText() const
{
    return m_status->text();
}

QString TraceWindow::BannerText() const
{
    return m_banner->isHidden() ? QString() : m_banner->text();
}

void TraceWindow::ShowStatus()
{
    const QString banner = m_views ? QString::fromStdString(m_views->Banner()) : QString();
    if (banner != m_banner->text())
        m_banner->setText(banner);
    m_banner->setVisible(!banner.isEmpty());
    const TraceRing& ring = m_model->Ring();
    const double mb = static_cast<double>(TraceRing::BytesFor(ring.Capacity())) / 1e6;
    QString text = QStringLiteral("%L1 frames of %L2 (%3 MB)")
                       .arg(ring.Size())
                       .arg(ring.Capacity())
                       .arg(mb, 0, 'f', mb < 10 ? 1 : 0);
    if (ring.Total() > ring.Size())
        text += !banner.isEmpty()
                    ? QStringLiteral(", the last %L1 of the log's %L2 frames").arg(ring.Size()).arg(ring.Total())
                    : QStringLiteral(", %L1 older dropped").arg(ring.First());
    text += m_pause->isChecked() ? QStringLiteral(" - paused")
            : m_follow           ? QStringLiteral(" - following")
                                 : QStringLiteral(" - scrolled back");
    if (!m_findNote.isEmpty())
        text += QStringLiteral(" - ") + m_findNote;
    if (text != m_status->text())
        m_status->setText(text);
}

void TraceWindow::LoadSettings()
{
    using platform::GetProfileInt;
    const char* s = kSettingsSection;
    SetTimeMode(static_cast<TimeMode>(std::clamp(GetProfileInt(s, "TimeMode", 0), 0, 2)));
    platform::RestoreWindowPlace(this, s);
}

void TraceWindow::SaveSettings() const
{
    using platform::WriteProfileInt;
    const char* s = kSettingsSection;
    WriteProfileInt(s, "TimeMode", static_cast<int>(m_model->GetTimeMode()));
    platform::SaveWindowPlace(this, s);
}

void TraceWindow::Refresh()
{
    Tick();
}

} // namespace trace
