/*
 * Shows the ring's frames as a table, with a find field, an identifier filter, a choice of time
 * column and a pane of decoded signals. Tick brings the rows up to date, then puts the view at the
 * bottom or back on the frame that was at its top, as m_follow says. Tick and ApplyFilter move
 * rows and scroll bar under m_adjusting, so that the scroll handler does not take this for the
 * user's scrolling. Find, copy and the signal pane turn a row into a frame number through the
 * model and read the ring by that number.
 */
#include "trace/tracewindow.h"

#include "dbc/codec.h"
#include "platform/profile.h"
#include "platform/screenfit.h"
#include "platform/viewparts.h"
#include "record/logformat.h"
#include "stream/databaseset.h"
#include "stream/viewsource.h"
#include "trace/tracesearch.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace trace {

// The model keeps a reference to the ring, so the ring must outlive the window. The order in the
// body matters in places: the model is set before anything is connected to the view's selection,
// and ShowStatus, which reads m_pause, runs only once the actions exist.
TraceWindow::TraceWindow(const TraceRing& ring, const stream::ViewSource* views)
    : ViewWindow(kRefreshMs), m_model(new TraceModel(ring, this)), m_view(new QTableView(this)),
      m_find(new QLineEdit(this)), m_filter(new QLineEdit(this)), m_filterError(new QLabel(this)),
      m_time(new QComboBox(this)), m_status(new QLabel(this)), m_banner(new QLabel(this)), m_views(views),
      m_signalTitle(new QLabel(this)), m_signals(new QTreeWidget(this))
{
    setWindowTitle(QStringLiteral("Trace"));
    setAccessibleName(QStringLiteral("Trace"));

    m_view->setModel(m_model);
    m_view->setAccessibleName(QStringLiteral("Frames"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Tick and ApplyFilter hand the bar's value to SeqOf as a row, which holds only while one step
    // of the bar is one row.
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
    // Characters per column, in the order of Column, plus 12 pixels each: with digits 8 pixels
    // wide the time column gets 16 * 8 + 12 = 140.
    const int widths[kColumns] = {16, 10, 8, 7, 3, 26, 9, 24};
    for (int c = 0; c < kColumns; ++c)
        m_view->setColumnWidth(c, widths[c] * digit + 12);
    // moveSection takes places on screen, which equal the column numbers until this first move.
    // The name goes from place 7 to 3, right after the identifier; the column numbers themselves
    // stay, and data and ASCII remain neighbours, as the spans of SpanMarkers need.
    m_view->horizontalHeader()->moveSection(kColName, kColId + 1);
    m_view->setColumnHidden(kColName, true);
    // Rows that were markers may be frames after a reset (a filter, another story).
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Spans belong to row numbers, not to frames. m_spanned has to be emptied with them:
        // otherwise SpanMarkers could find the same row numbers again, take the spans for set and
        // leave the markers without them.
        m_view->clearSpans();
        m_spanned.clear();
    });
    // The user's scrolling decides whether the view follows: at the bottom it does.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Nothing is lost by skipping this while m_adjusting is set: Tick and ApplyFilter call
        // SpanMarkers themselves when they are done.
        if (!m_adjusting) {
            m_follow = value >= m_view->verticalScrollBar()->maximum();
            SpanMarkers();
        }
    });

    m_time->setAccessibleName(QStringLiteral("Time"));
    m_time->addItem(QStringLiteral("Absolute time"));
    m_time->addItem(QStringLiteral("Relative to first frame"));
    m_time->addItem(QStringLiteral("Delta, same identifier"));
    m_time->setToolTip(QStringLiteral("The time column: time of day, seconds since the first frame, or seconds "
                                      "since the previous frame of the same identifier"));
    // Connected after the items are in, because adding the first one changes the current index and
    // would call this. The clamp turns the index -1 (no item) into 0.
    connect(m_time, &QComboBox::currentIndexChanged, this,
            [this](int k) { SetTimeMode(static_cast<TimeMode>(std::clamp(k, 0, 2))); });

    m_find->setPlaceholderText(QStringLiteral("Find: 7DF or 12 ?? 34"));
    m_find->setAccessibleName(QStringLiteral("Find"));
    m_find->setToolTip(QStringLiteral("An identifier in hex (7DF, 18DAF110), or data bytes separated by spaces with ?? "
                                      "for any byte (12 ?? 34). Enter or F3: next; Shift+F3: previous."));
    m_find->setClearButtonEnabled(true);
    m_find->setMinimumWidth(m_find->fontMetrics().horizontalAdvance(m_find->placeholderText()) + 40);
    connect(m_find, &QLineEdit::returnPressed, this, [this] { FindNext(true); });
    platform::EscClearsField(m_find);
    // What the last find said is not true of another text.
    connect(m_find, &QLineEdit::textChanged, this, [this] {
        if (!m_findNote.isEmpty()) {
            m_findNote.clear();
            ShowStatus();
        }
    });

    // The monitor's filter language, so that one text picks the same frames in both.
    platform::SetUpIdFilterField(
        m_filter, QStringLiteral("Show only these identifiers; the trace keeps every frame (Ctrl+Shift+F)."));
    connect(m_filter, &QLineEdit::textChanged, this, &TraceWindow::ApplyFilter);
    platform::SetUpFilterError(m_filterError);
    platform::SetUpLogBanner(m_banner);

    m_status->setAccessibleName(QStringLiteral("Trace status"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    m_pause = platform::MakeViewAction(this, QStringLiteral("Pause"),
                                       {QKeySequence(Qt::Key_Pause), QKeySequence(QStringLiteral("Ctrl+P"))},
                                       QStringLiteral("Freeze the view; the trace goes on collecting"));
    m_pause->setCheckable(true);
    // Tick runs at once with the new state. Pausing makes Refresh drop rows without appending any;
    // resuming appends what came meanwhile and, with m_follow set, goes to the bottom even if the
    // user had scrolled back before.
    connect(m_pause, &QAction::toggled, this, [this](bool on) {
        setWindowTitle(on ? QStringLiteral("Trace (paused)") : QStringLiteral("Trace"));
        m_follow = !on;
        Tick();
    });
    // The trace forgets its rows only here: openings and logs never drop them.
    m_clear = platform::MakeViewAction(this, QStringLiteral("Clear"), {QKeySequence(QStringLiteral("Ctrl+L"))},
                                       QStringLiteral("Forget every row shown: the live frames, or the log's"));
    // The ring is const here, so the forgetting is left to onClear; without one the action only
    // refreshes. The Tick afterwards takes the rows away at once rather than at the next refresh.
    connect(m_clear, &QAction::triggered, this, [this] {
        if (onClear)
            onClear();
        Tick();
    });
    m_copy = platform::MakeViewAction(this, QStringLiteral("Copy"), {QKeySequence(QKeySequence::Copy)},
                                      QStringLiteral("Copy the selected rows as candump lines"));
    connect(m_copy, &QAction::triggered, this, [this] {
        const QString text = SelectedAsCandump();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    });
    // Ctrl+C copies rows only from the table: in the find field it copies its text.
    m_copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // With this context a shortcut covers the widget that holds the action and that widget's
    // children. On the window it would reach the text fields too, so the action moves to the
    // table.
    removeAction(m_copy);
    m_view->addAction(m_copy);
    QAction* find = platform::MakeViewAction(this, QStringLiteral("Find"), {QKeySequence(QKeySequence::Find)},
                                             QStringLiteral("Find an identifier or data bytes"));
    connect(find, &QAction::triggered, this, [this] {
        m_find->setFocus(Qt::ShortcutFocusReason);
        m_find->selectAll();
    });
    QAction* filter =
        platform::MakeViewAction(this, QStringLiteral("Filter"), {QKeySequence(QStringLiteral("Ctrl+Shift+F"))},
                                 QStringLiteral("Type identifiers to show only their frames"));
    connect(filter, &QAction::triggered, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });
    QAction* next = platform::MakeViewAction(this, QStringLiteral("Next"), {QKeySequence(Qt::Key_F3)},
                                             QStringLiteral("The next frame that matches"));
    connect(next, &QAction::triggered, this, [this] { FindNext(true); });
    QAction* previous =
        platform::MakeViewAction(this, QStringLiteral("Previous"), {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
                                 QStringLiteral("The previous frame that matches"));
    connect(previous, &QAction::triggered, this, [this] { FindNext(false); });
    QAction* close = platform::MakeViewAction(this, QStringLiteral("Close"),
                                              {QKeySequence(QStringLiteral("Ctrl+W")), QKeySequence(Qt::Key_Escape)},
                                              QStringLiteral("Close the trace"));
    connect(close, &QAction::triggered, this, &QWidget::close);

    auto* bar = new QToolBar(this);
    bar->setAccessibleName(QStringLiteral("Trace actions"));
    bar->addAction(m_pause);
    bar->addAction(m_copy);
    bar->addAction(m_clear);
    bar->addWidget(m_time);
    bar->addSeparator();
    bar->addWidget(m_find);
    bar->addAction(previous);
    bar->addAction(next);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(m_banner);
    layout->addWidget(m_filter);
    layout->addWidget(m_filterError);
    layout->addWidget(m_view, 3);
    m_signalTitle->setAccessibleName(QStringLiteral("Selected message"));
    platform::SetUpSignalPane(m_signals);
    // Ctrl+C in the signal pane copies signals, in the table frames.
    m_copySignals = platform::AddCopySignals(this, m_signals);
    m_signalTitle->hide();
    m_signals->hide();
    layout->addWidget(m_signalTitle);
    layout->addWidget(m_signals, 1);
    layout->addLayout(platform::StatusLine(this, m_status));
    // setModel gives the view a new selection model, so a connection made before it would listen
    // to the wrong one.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TraceWindow::ShowSignals);
    setTabOrder(m_filter, m_view);

    // The name column is hidden by now and counts 0. The width is held to the primary screen's
    // less 40 pixels; with no screen known, the table's own width stands.
    int tableWidth = 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < kColumns; ++c)
        tableWidth += m_view->columnWidth(c);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 40 : tableWidth;
    resize(std::min(tableWidth + 8, room), 20 * rowHeight + 100);
    platform::KeepOnScreen(this);
    ShowStatus();
}

// The listener captures `this`, so it must be gone before the window is. A set still attached here
// must therefore be alive; SetDatabases(nullptr) detaches it earlier.
TraceWindow::~TraceWindow()
{
    if (m_databaseListener)
        m_databases->RemoveListener(m_databaseListener);
}

// Null detaches. The old listener is removed while m_databases still points to the set that has
// it, and 0 then stands for no listener. The call of `changed` at the end brings column, names and
// pane up to date at once, also for null, where no listener is there to do it.
void TraceWindow::SetDatabases(stream::DatabaseSet* databases)
{
    if (m_databaseListener)
        m_databases->RemoveListener(m_databaseListener);
    m_databaseListener = 0;
    m_databases = databases;
    m_model->SetDatabases(databases);
    const auto changed = [this] {
        m_view->setColumnHidden(kColName, !m_databases || m_databases->Empty());
        m_view->viewport()->update(); // the names are looked up as rows are painted
        ShowSignals();
    };
    if (m_databases)
        m_databaseListener = m_databases->AddListener(changed);
    changed();
}

QString TraceWindow::SignalsAsText() const
{
    return platform::SignalLinesAsText(m_signals);
}

// Fills the pane anew for the current row, whenever that row or the databases change. The list is
// cleared first, so a return on the way leaves it empty, with the title saying why; without a
// database both are hidden and the table takes the room.
void TraceWindow::ShowSignals()
{
    m_signals->clear();
    const bool any = m_databases && !m_databases->Empty();
    m_signalTitle->setVisible(any);
    m_signals->setVisible(any);
    if (!any)
        return;
    const QModelIndex current = m_view->currentIndex();
    const TraceRing& ring = m_model->Ring();
    const uint64_t seq = current.isValid() ? m_model->SeqOf(current.row()) : 0;
    // The row can be behind the ring: frames may have been overwritten since the last Refresh, and
    // At accepts only held numbers. The test against Total() also catches the UINT64_MAX that
    // SeqOf gives for a row not there while filtering.
    if (!current.isValid() || seq < ring.First() || seq >= ring.Total()) {
        m_signalTitle->setText(QStringLiteral("Select a frame to see its signals"));
        return;
    }
    if (IsMarker(ring.At(seq))) {
        m_signalTitle->setText(TraceModel::MarkerText(ring.At(seq)));
        return;
    }
    const frame::CanFrame f = ring.FrameAt(seq);
    // Padded to the width of its kind, so that 123 standard and 00000123 extended read as the
    // different identifiers they are.
    const QString id = QStringLiteral("%1").arg(f.id, f.extended ? 8 : 3, 16, QLatin1Char('0')).toUpper();
    const dbc::Message* m = m_databases->Find(f);
    if (!m) {
        m_signalTitle->setText(id + QStringLiteral(": not in the databases loaded"));
        return;
    }
    m_signalTitle->setText(id + QLatin1Char(' ') + QString::fromStdString(m->name));
    m_signalTitle->setToolTip(QString::fromStdString(m->comment));
    for (const dbc::DecodedSignal& d : dbc::DecodeMessage(*m, f.data.data(), f.DataSize())) {
        const dbc::Signal& s = *d.signal;
        // The tree owns the item, and clear() above deletes it. Its texts are copies, so they do
        // not depend on the database staying loaded.
        auto* item = new QTreeWidgetItem(
            m_signals, {QString::fromStdString(s.name), QString::fromStdString(dbc::FormatValue(s, d.value)),
                        QString::fromStdString(s.unit), QString::fromStdString(dbc::FormatRaw(s, d.raw)),
                        d.description ? QString::fromStdString(*d.description) : QString()});
        item->setToolTip(0, QString::fromStdString(s.comment));
        if (d.outOfRange) {
            item->setForeground(1, QBrush(QColor(190, 0, 0)));
            item->setToolTip(1, QStringLiteral("Outside the signal's range, %1 to %2").arg(s.minimum).arg(s.maximum));
        }
    }
}

// The order is fixed: note the frame at the top, let the model drop and append rows, place the
// view, then set spans and status from the rows as they now are. Pause and Clear call it too, so
// that their effect shows at once.
void TraceWindow::Tick()
{
    QScrollBar* bar = m_view->verticalScrollBar();
    // Scrolled back, the frame at the top stays at the top while old rows go.
    const bool hadRows = m_model->rowCount() > 0;
    // Taken before Refresh, while the row numbers still go with the old frames. In an empty table
    // the number means nothing, and hadRows keeps it from being used.
    const uint64_t topSeq = m_model->SeqOf(std::max(0, bar->value()));
    // A current row that is not selected (the view puts one on the first row
    // when it takes the focus) goes with its frame rather than moving on to
    // the next: held there it would make every refresh remove rows.
    const QModelIndex current = m_view->currentIndex();
    // The ring has already moved past frames that still have rows, so a number below First() marks
    // a row that the Refresh below will drop. NoUpdate leaves the selection as it is.
    if (current.isValid() && !m_view->selectionModel()->isSelected(current) &&
        m_model->SeqOf(current.row()) < m_model->Ring().First())
        m_view->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    m_adjusting = true;
    // Rows go even while paused: their frames have been overwritten in the ring, and a cell's text
    // is made from the ring when asked for.
    m_model->Refresh(m_pause->isChecked());
    if (m_follow) {
        m_view->scrollToBottom();
    } else if (hadRows) {
        // Unfiltered, with row 0 on frame 4800 and the bar at 200, the top frame is 5000. When 150
        // frames go, row 0 is 4950 and the bar moves to 50. If the top frame has gone too, RowOf
        // gives -1 and the view shows the oldest row held.
        const int row = m_model->RowOf(topSeq);
        bar->setValue(row >= 0 ? row : 0);
    }
    m_adjusting = false;
    SpanMarkers();
    ShowStatus();
}

// Has to run after anything that changes which rows are in view or which frames they show, hence
// the calls from the scroll handler, Tick and ApplyFilter.
void TraceWindow::SpanMarkers()
{
    // A marker's words run on across the ASCII column. Only the rows in view
    // get a span, and only a change of them touches the view.
    std::vector<int> rows;
    const int top = m_view->rowAt(0);
    if (top >= 0) {
        const int bottom = m_view->rowAt(m_view->viewport()->height() - 1);
        // rowAt gives -1 where there is no row. At the bottom edge this means that the rows do not
        // fill the view, so the last row ends the range; at the top edge it means an empty table.
        const int last = bottom < 0 ? m_model->rowCount() - 1 : bottom;
        const TraceRing& ring = m_model->Ring();
        for (int row = top; row <= last; ++row) {
            const uint64_t seq = m_model->SeqOf(row);
            if (seq >= ring.First() && seq < ring.Total() && IsMarker(ring.At(seq)))
                rows.push_back(row);
        }
    }
    // Compared by row number, so spans are set anew when a marker moves: if one frame drops off a
    // full ring, the marker on row 40 is on row 39 and its old span would join the cells of
    // another frame.
    if (rows == m_spanned)
        return;
    m_view->clearSpans();
    for (const int row : rows)
        m_view->setSpan(row, kColData, 1, 2);
    m_spanned = std::move(rows);
}

// Used by the combo box and by LoadSettings. Setting the combo box comes back here through
// currentIndexChanged, but by then its index equals the mode, so it ends after that one round.
void TraceWindow::SetTimeMode(TimeMode mode)
{
    m_model->SetTimeMode(mode);
    m_model->headerDataChanged(Qt::Horizontal, kColTime, kColTime);
    if (m_time->currentIndex() != static_cast<int>(mode))
        m_time->setCurrentIndex(static_cast<int>(mode));
}

// Empty when nothing or only markers are selected; Copy then leaves the clipboard as it was.
QString TraceWindow::SelectedAsCandump() const
{
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // The selection model promises no order of rows; sorted, the lines come out in order of
    // arrival however the rows were picked.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // Kept in a variable of its own because iface is a view that may point into it, and the loop
    // below still needs it.
    const std::string setting = platform::GetProfileString(record::kInterfaceSection, record::kInterfaceKey, "can0");
    const std::string_view iface = record::CandumpInterface(setting);
    QString text;
    char line[record::kMaxLineSize];
    for (const QModelIndex& index : rows) {
        const uint64_t seq = m_model->SeqOf(index.row());
        if (IsMarker(m_model->Ring().At(seq)))
            continue; // a candump line is a frame's: the channel's events have none
        const std::size_t n =
            record::FormatCandumpLine(m_model->Ring().FrameAt(seq), m_model->Ring().At(seq).wallUs, iface, line);
        text += QString::fromLatin1(line, static_cast<qsizetype>(n));
    }
    return text;
}

// Returns whether a frame was found. When it was not, m_findNote tells the status line why, except
// for an empty field, which gets no note.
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
    // Only among the rows shown: frames not yet appended, or hidden by the
    // filter, are not on screen. From the current row, wrapping at the ends.
    const TraceRing& ring = m_model->Ring();
    const int rows = m_model->rowCount();
    const QModelIndex current = m_view->currentIndex();
    // Without a current row the start is the end that wraps to the other: of 10 rows, forward
    // starts at 9 and looks first at (9 + 1) % 10 = 0, backward starts at 0 and looks first at (0
    // + 9) % 10 = 9. The current row itself comes last, so a sole match is found again. With no
    // rows the loop is not entered, and % rows never divides by 0.
    int row = current.isValid() ? current.row() : (forward ? rows - 1 : 0);
    std::optional<int> found;
    for (int n = 0; n < rows && !found; ++n) {
        row = forward ? (row + 1) % rows : (row + rows - 1) % rows;
        if (query->Matches(ring.At(m_model->SeqOf(row))))
            found = row;
    }
    if (!found) {
        m_findNote = QStringLiteral("No frame matches \"%1\"").arg(text.trimmed());
        ShowStatus();
        return false;
    }
    m_findNote.clear();
    const QModelIndex index = m_model->index(*found, 0);
    // The match becomes the current row, from which the next find goes on; currentRowChanged then
    // fills the signal pane.
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // A match away from the bottom must stop the following, or the next Tick would scroll it out
    // of view. Set here as well because the scroll handler hears nothing when the bar did not have
    // to move.
    m_follow = m_view->verticalScrollBar()->value() >= m_view->verticalScrollBar()->maximum();
    ShowStatus();
    return true;
}

QString TraceWindow::StatusText() const
{
    return m_status->text();
}

// isHidden asks for the banner's own state; isVisible would also be false while the window itself
// is not shown.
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
    // The room of a full ring, whatever it holds now: 1,000,000 entries of 32 bytes are 32 MB.
    // Below 10 MB one decimal is shown.
    const double mb = static_cast<double>(TraceRing::BytesFor(ring.Capacity())) / 1e6;
    // The rows shown of the frames held first: with a filter, what the user counts on.
    using platform::Count;
    QString text = QStringLiteral("Rows %1 of %2 - %3 frames of %4 (%5 MB)")
                       .arg(Count(m_model->rowCount()), Count(ring.Size()), Count(ring.Size()), Count(ring.Capacity()))
                       .arg(mb, 0, 'f', mb < 10 ? 1 : 0);
    // More frames came than are held, and First() is the number that went: after 1,200,000 frames
    // a ring of 1,000,000 has dropped 200,000. While there is a banner the words speak of the log
    // instead.
    if (ring.Total() > ring.Size())
        text +=
            !banner.isEmpty()
                ? QStringLiteral(", the last %1 of the log's %2 frames").arg(Count(ring.Size()), Count(ring.Total()))
                : QStringLiteral(", %1 older dropped").arg(Count(ring.First()));
    // Paused is asked first, since scrolling to the bottom turns m_follow on even while paused,
    // when no rows are being added.
    text += m_pause->isChecked() ? QStringLiteral(" - paused")
            : m_follow           ? QStringLiteral(" - following")
                                 : QStringLiteral(" - scrolled back");
    if (!m_findNote.isEmpty())
        text += QStringLiteral(" - ") + m_findNote;
    // Setting a label's text drops what the user has selected in it, so an unchanged status is
    // left alone.
    if (text != m_status->text())
        m_status->setText(text);
}

// Runs at each change of the field. Text that does not parse only shows its error: the rows stay
// as the last valid filter made them, so the table does not empty while an identifier is half
// typed. The places to keep are taken as frame numbers before SetFilter, since a row number may
// mean another frame after it.
void TraceWindow::ApplyFilter(const QString& text)
{
    frame::IdFilterError error;
    const QByteArray latin1 = text.toLatin1(); // one byte per character: the error's column is the field's
    const std::optional<frame::IdFilter> ids =
        frame::IdFilter::Parse(std::string_view(latin1.data(), latin1.size()), &error);
    if (ids) {
        platform::HideFilterError(m_filterError);
        m_findNote.clear(); // other rows: what a find found among the old ones is no news
        // The frame the user stands on stays current if it is still shown, and
        // in view if it was; otherwise, scrolled back, the view stays where it
        // was in the frames' order.
        const QModelIndex current = m_view->currentIndex();
        const uint64_t seq = current.isValid() ? m_model->SeqOf(current.row()) : UINT64_MAX;
        const bool currentInView =
            current.isValid() && m_view->viewport()->rect().intersects(m_view->visualRect(current));
        const uint64_t topSeq =
            m_model->rowCount() > 0 ? m_model->SeqOf(std::max(0, m_view->verticalScrollBar()->value())) : UINT64_MAX;
        // The new layout moves the bar and its maximum. Without this flag, a table made shorter by
        // the filter could look like the user reaching the bottom and start the following.
        m_adjusting = true;
        m_model->SetFilter(*ids);
        m_view->doItemsLayout(); // the scroll bar's range for the new rows now, not at the next paint
        const int row = seq == UINT64_MAX ? -1 : m_model->RowOf(seq);
        if (row >= 0)
            m_view->selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // In the last case the top frame may be hidden now, and the next later one shown takes its
        // place: with rows for frames 10, 20 and 30 and 15 at the top before, row 1 is set. With
        // none later, RowAtOrAfter gives rowCount(), which the bar cuts to its maximum.
        if (m_follow)
            m_view->scrollToBottom();
        else if (row >= 0 && currentInView)
            m_view->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtCenter);
        else if (topSeq != UINT64_MAX)
            m_view->verticalScrollBar()->setValue(m_model->RowAtOrAfter(topSeq));
        m_adjusting = false;
        SpanMarkers();
    } else {
        platform::ShowFilterError(m_filterError, error.Message());
    }
    ShowStatus();
}

void TraceWindow::LoadSettings()
{
    using platform::GetProfileInt;
    const char* s = kSettingsSection;
    // The clamp keeps a stored number outside 0 to 2 from becoming a TimeMode that does not exist:
    // 7 is read as 2, Delta. SetTimeMode moves the combo box along.
    SetTimeMode(static_cast<TimeMode>(std::clamp(GetProfileInt(s, "TimeMode", 0), 0, 2)));
    platform::RestoreWindowPlace(this, s);
}

// The mode is stored as its number, so the order of TimeMode, which is also that of the combo
// box's items, must stay for stored settings to keep their meaning.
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
