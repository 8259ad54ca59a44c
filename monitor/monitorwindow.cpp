/*
 * Shows a MonitorModel in a sortable, filtered table, with a pane of decoded signals, status
 * counters, copy actions and stored settings. Tick is the centre: it publishes the model, lets
 * RowFilter look again at rows that time has changed, redraws the signal pane and, on some ticks,
 * samples the counters for the load. The views read the copies made at that Publish, so it has to
 * come first. Two models share the work: m_model is what the table shows, while m_aside holds the
 * live rows as long as a log is on screen; Switched exchanges their contents and LiveModel tells
 * which one is live.
 */
#include "monitor/monitorwindow.h"

#include "frame/idfilter.h"
#include "platform/profile.h"
#include "platform/screenfit.h"
#include "platform/viewparts.h"
#include "record/logformat.h"
#include "stream/channel.h"
#include "stream/databaseset.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace monitor {

// The rows the filter text and "hide unchanged" let through.
class RowFilter : public QSortFilterProxyModel {
public:
    // Keeps a reference to the model beside the proxy's own source pointer, so that Accepts can
    // ask for entries directly instead of through data(). The model passed here must therefore be
    // the one given to setSourceModel, and must outlive the filter.
    RowFilter(MonitorModel& model, QObject* parent) : QSortFilterProxyModel(parent), m_model(model) {}

    // Takes the parsed filter by value and moves it in. Without the invalidation the proxy would
    // keep its earlier answers until the rows themselves changed.
    void SetIds(frame::IdFilter ids)
    {
        m_ids = std::move(ids);
        invalidateRowsFilter();
    }
    void SetHideUnchanged(bool on)
    {
        m_hideUnchanged = on;
        invalidateRowsFilter();
    }
    // Rows fall quiet and change again with time alone: once a Publish has
    // moved the clock, filter again if any row's answer is no longer the one
    // it had.
    void Refresh()
    {
        // With "hide unchanged" off, the answer depends on the identifier filter alone, which time
        // does not alter and SetIds applies by itself, so the scan is skipped.
        if (!m_hideUnchanged)
            return;
        // Compares each row's answer now with the one recorded in m_accepted and stops at the
        // first difference, since one invalidation filters all rows again. A row accepted at 4.9 s
        // of unchanged data differs once it passes 5 s: that Refresh filters again, and the
        // following ones find nothing to do until another row changes sides.
        const int rows = m_model.rowCount();
        for (int r = 0; r < rows; ++r)
            if (static_cast<std::size_t>(r) >= m_accepted.size() ||
                m_accepted[static_cast<std::size_t>(r)] != Accepts(r)) {
                invalidateRowsFilter();
                return;
            }
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override
    {
        // The answer is recorded by source row for Refresh to compare with. This is a const
        // override, hence the mutable vector, which grows as higher rows are asked about.
        const bool accepted = Accepts(row);
        const auto r = static_cast<std::size_t>(row);
        if (r >= m_accepted.size())
            m_accepted.resize(r + 1, 0);
        m_accepted[r] = accepted;
        return accepted;
    }

private:
    bool Accepts(int row) const
    {
        // Both conditions must hold: the identifier passes and, while hiding is on, the data has
        // changed lately. ShownEntry does not check its index, so `row` must be a row the model
        // has now.
        return m_ids.Matches(m_model.ShownEntry(row).last) && !(m_hideUnchanged && m_model.Unchanged(row));
    }

    MonitorModel& m_model;
    frame::IdFilter m_ids;
    bool m_hideUnchanged = false;
    mutable std::vector<uint8_t> m_accepted; // by source row, as the rows were last filtered
};

namespace {

using platform::Count;

// Paints a cell as its text on its background, and no more: the table repaints
// its visible cells ten times a second, and the style's full item painting
// (icons, check boxes, elision, a text layout per cell) would cost several
// times as much for nothing shown here.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A selected cell takes both its colours from the palette and ignores the model's, so
    // highlights and greyed text do not show through the selection. Otherwise the model's brushes
    // win wherever it gives one.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        if (selected) {
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        } else {
            // An invalid variant means the model has no background for the cell; nothing is filled
            // then, and what the view has already painted behind it stays.
            const QVariant background = index.data(Qt::BackgroundRole);
            if (background.isValid())
                painter->fillRect(option.rect, background.value<QBrush>());
        }
        QString text = index.data(Qt::DisplayRole).toString();
        // The margin comes off both sides before the width is compared. With a digit 8 px wide, a
        // byte column of 3 x 8 + 12 = 36 px leaves about 28 px, room enough for a two-character
        // text of 16 px, so no text is measured there.
        const QRect room = option.rect.adjusted(kMargin, 0, -kMargin, 0);
        // The font has fixed width: whether the text fits is known without measuring it.
        if (text.size() * option.fontMetrics.horizontalAdvance(QLatin1Char('0')) > room.width())
            text = option.fontMetrics.elidedText(text, Qt::ElideRight, room.width());
        if (!text.isEmpty()) {
            QColor colour = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
            if (!selected) {
                const QVariant foreground = index.data(Qt::ForegroundRole);
                if (foreground.isValid())
                    colour = foreground.value<QBrush>().color();
            }
            painter->setPen(colour);
            // A missing alignment becomes 0 here, which draws from the top left corner.
            const int alignment = index.data(Qt::TextAlignmentRole).toInt();
            painter->drawText(room, alignment, text);
        }
        if (option.state & QStyle::State_HasFocus) {
            // The qualified assignment copies just the base part that both option types share,
            // such as the rectangle, state and palette; the background colour belongs to the focus
            // option and is set separately.
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
            const QWidget* widget = option.widget;
            (widget ? widget->style() : QApplication::style())
                ->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

private:
    static constexpr int kMargin = 4;
};

} // namespace

// The initialisers run in the order the members are declared, so m_model must be declared before
// m_proxy, whose RowFilter is built from *m_model. Every object made in the list has the window as
// its parent, which deletes it. The order of the body matters too: the table needs its model
// before its columns can be sized and its selection model connected, and the databases come last
// because their handler touches nearly all of these widgets.
MonitorWindow::MonitorWindow(stream::Channel& channel)
    : ViewWindow(kRefreshMs), m_channel(channel), m_model(new MonitorModel(this)), m_aside(new MonitorModel(this)),
      m_proxy(new RowFilter(*m_model, this)), m_view(new QTableView(this)), m_filter(new QLineEdit(this)),
      m_filterError(new QLabel(this)), m_status(new QLabel(this)), m_details(new QLabel(this)),
      m_signals(new QTreeWidget(this)), m_banner(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Bus Monitor"));
    setAccessibleName(QStringLiteral("Bus Monitor"));

    m_proxy->setSourceModel(m_model);
    // Sorts by the model's numbers and not by the text shown, as text would put "10" before "9".
    m_proxy->setSortRole(kSortRole);

    m_view->setModel(m_proxy);
    m_view->setItemDelegate(new CellDelegate(m_view));
    m_view->setAccessibleName(QStringLiteral("Identifiers"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSortingEnabled(true);
    // Sets the starting order to ascending identifiers; without it the table would take whatever
    // column the header's indicator happens to name. LoadSettings may choose another later.
    m_view->sortByColumn(kColId, Qt::AscendingOrder);
    m_view->setWordWrap(false);
    m_view->setTabKeyNavigation(false); // arrows move between cells, Tab to the next control
    m_view->verticalHeader()->hide();
    // The fixed-width font must be set before the metrics below are read: row height and column
    // widths come from it, and CellDelegate's test for fitting text relies on all digits and
    // letters being equally wide.
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int rowHeight = m_view->fontMetrics().height() + 4;
    m_view->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Fixed heights spare the header from measuring rows as they come in, and keep the user from
    // dragging them.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int digit = m_view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths in characters, in the order of the Column enum, so a new column needs its number at
    // the same place: one left out at the end would count as 0 and get just the 12 px of padding.
    // With a digit 8 px wide the identifier column gets 13 x 8 + 12 = 116 px.
    const int widths[kColumns] = {13, 4, 3, 3, 3, 3, 3, 3, 3, 3, 10, 9, 9, 9, 6, 8, 13, 24, 60, 5};
    for (int c = 0; c < kColumns; ++c)
        m_view->setColumnWidth(c, widths[c] * digit + 12);

    // The message's name beside the identifier; what the databases give
    // shows only while one is loaded.
    m_view->horizontalHeader()->moveSection(kColName, kColId + 1);
    // Goes by logical index, which moving the name's section leaves unchanged; kColName to
    // kColLate therefore have to stay next to each other in the enum. DatabasesChanged shows them
    // again.
    for (int c = kColName; c <= kColLate; ++c)
        m_view->setColumnHidden(c, true);

    platform::SetUpSignalPane(m_signals);
    m_signals->setToolTip(QStringLiteral("The selected row's signals, decoded from its last frame; a value outside "
                                         "the signal's minimum to maximum is red. The signal's comment is its "
                                         "name's tooltip."));
    // Stays hidden until DatabasesChanged finds a database; Tick takes the hidden pane as its sign
    // to skip the decoding.
    m_signals->hide();

    platform::SetUpIdFilterField(m_filter, {});
    // The filter is parsed again at each edit, so half-typed text is normal input: ApplyFilter
    // keeps the last good filter while the text does not parse.
    connect(m_filter, &QLineEdit::textChanged, this, &MonitorWindow::ApplyFilter);
    platform::SetUpFilterError(m_filterError);
    platform::SetUpLogBanner(m_banner);

    m_status->setAccessibleName(QStringLiteral("Counters"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_status->setFocusPolicy(Qt::StrongFocus); // Tab reaches it, Ctrl+A and Ctrl+C copy it
    m_details->setAccessibleName(QStringLiteral("Counter details"));
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_details->setFocusPolicy(Qt::StrongFocus);
    m_details->setFrameShape(QFrame::StyledPanel);
    m_details->setToolTip(QStringLiteral(
        "Since the CAN channel was last opened from the menu or the button. Received: frame records by kind (t "
        "standard, T 29-bit, r and R "
        "remote); not frames: lines of those kinds that are no frame record (line noise, broken records). "
        "The five-row table shows standard data frames only; each \"t\" line is shown there, hidden by "
        "its identifier filter, hidden because its rows are full, (no length digit) not counted, or (its "
        "identifier not three hex digits) not a frame. Rows: one per identifier and kind here, at most "
        "65,536; the frames of identifiers past that are counted after them. Recoveries: times the channel was closed "
        "and reopened after the adapter refused four lines in a "
        "row; they do not start the counts again. Bus load: the frames heard "
        "here over the last second, each counted at its nominal size plus worst-case bit stuffing, against "
        "the bit rate in force (the open channel's, else the one the next opening asks for)."));
    m_details->hide();
    m_showDetails = platform::MakeViewAction(this, QStringLiteral("Details"), {QKeySequence(QStringLiteral("Ctrl+D"))},
                                             QStringLiteral("Show every counter under the table"));
    m_showDetails->setCheckable(true);
    connect(m_showDetails, &QAction::toggled, this, [this](bool on) {
        m_details->setVisible(on);
        ShowStatus();
    });

    m_pause = platform::MakeViewAction(this, QStringLiteral("Pause"),
                                       {QKeySequence(Qt::Key_Pause), QKeySequence(QStringLiteral("Ctrl+P"))},
                                       QStringLiteral("Freeze the view; counting goes on"));
    m_pause->setCheckable(true);
    // Resuming calls Tick at once, so what was counted during the pause appears without waiting
    // for the next refresh.
    connect(m_pause, &QAction::toggled, this, [this](bool on) {
        m_model->SetPaused(on);
        setWindowTitle(on ? QStringLiteral("Bus Monitor (paused)") : QStringLiteral("Bus Monitor"));
        if (!on)
            Tick(Clock::now());
    });
    m_clear = platform::MakeViewAction(this, QStringLiteral("Clear"), {QKeySequence(QStringLiteral("Ctrl+L"))},
                                       QStringLiteral("Forget every row and count"));
    // The samples must go with the counts: the model's totals start again at 0, and a sample from
    // before would be larger than those after it. Until two new samples exist, the frame rate and
    // load read "-".
    connect(m_clear, &QAction::triggered, this, [this] {
        m_model->Clear();
        m_samples.clear();
        ShowStatus();
    });
    m_copy = platform::MakeViewAction(this, QStringLiteral("Copy"), {QKeySequence(QKeySequence::Copy)},
                                      QStringLiteral("Copy the selected rows as candump lines"));
    connect(m_copy, &QAction::triggered, this, &MonitorWindow::Copy);
    // Ctrl+C copies rows only from the table: in the filter or the status line it copies their text.
    m_copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Takes the action off the window and puts it on the table. Left on the window, its shortcut
    // context would cover all of the window's children and take Ctrl+C from the text fields too.
    removeAction(m_copy);
    m_view->addAction(m_copy);
    m_copyTable =
        platform::MakeViewAction(this, QStringLiteral("Copy Table"), {QKeySequence(QStringLiteral("Ctrl+Alt+C"))},
                                 QStringLiteral("Copy the selected rows as shown, tab-separated"));
    // With no row selected the text is empty and the clipboard keeps what it had.
    connect(m_copyTable, &QAction::triggered, this, [this] {
        const QString text = SelectedAsTable();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    });
    m_plotSignals =
        platform::MakeViewAction(this, QStringLiteral("Plot Signals"), {QKeySequence(QStringLiteral("Ctrl+Alt+P"))},
                                 QStringLiteral("Plot the signals of the current row's message"));
    // ShowSignals enables it once the current row has a message.
    m_plotSignals->setEnabled(false);
    // Asks for the message again when triggered instead of trusting the enabled state, and does
    // nothing when no handler was set in onPlotSignals.
    connect(m_plotSignals, &QAction::triggered, this, [this] {
        if (const dbc::Message* m = CurrentMessage(); m && onPlotSignals)
            onPlotSignals(*m);
    });
    // The table's context menu: its row actions.
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_view->addAction(m_copyTable);
    m_view->addAction(m_plotSignals);

    // Ctrl+C in the signal pane copies signals, in the table rows.
    m_copySignals = platform::AddCopySignals(this, m_signals);

    m_hideUnchanged =
        platform::MakeViewAction(this, QStringLiteral("Hide Unchanged"), {QKeySequence(QStringLiteral("Ctrl+Shift+H"))},
                                 QStringLiteral("Hide the rows whose data has not changed for %1 s")
                                     .arg(std::chrono::seconds(kUnchangedAfter).count()));
    m_hideUnchanged->setCheckable(true);
    // ShowStatus follows because the number of rows shown, the first figure in the status line,
    // has just changed.
    connect(m_hideUnchanged, &QAction::toggled, this, [this](bool on) {
        m_proxy->SetHideUnchanged(on);
        ShowStatus();
    });
    QAction* find = platform::MakeViewAction(this, QStringLiteral("Filter"), {QKeySequence(QStringLiteral("Ctrl+F"))},
                                             QStringLiteral("Type identifiers to show only their rows"));
    connect(find, &QAction::triggered, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });
    QAction* table = platform::MakeViewAction(this, QStringLiteral("Table"), {QKeySequence(QStringLiteral("Ctrl+T"))},
                                              QStringLiteral("Move to the table"));
    connect(table, &QAction::triggered, this, [this] { m_view->setFocus(Qt::ShortcutFocusReason); });
    QAction* close = platform::MakeViewAction(this, QStringLiteral("Close"),
                                              {QKeySequence(QStringLiteral("Ctrl+W")), QKeySequence(Qt::Key_Escape)},
                                              QStringLiteral("Close the monitor"));
    connect(close, &QAction::triggered, this, &QWidget::close);

    auto* bar = new QToolBar(this);
    bar->setAccessibleName(QStringLiteral("Monitor actions"));
    // Filter, Table, Close and Plot Signals are left off the bar and are reached by their
    // shortcuts, the last also from the table's context menu.
    bar->addAction(m_pause);
    bar->addAction(m_clear);
    bar->addAction(m_copy);
    bar->addAction(m_copyTable);
    bar->addSeparator();
    bar->addAction(m_hideUnchanged);
    bar->addAction(m_showDetails);
    bar->addWidget(m_filter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(m_filterError);
    layout->addWidget(m_banner);
    // The stretch factors share out the spare height: of 400 px the table gets 300 and the signal
    // pane 100. A hidden pane takes no room, so the table then has it all.
    layout->addWidget(m_view, 3);
    layout->addWidget(m_signals, 1);
    layout->addWidget(m_details);
    layout->addLayout(platform::StatusLine(this, m_status));
    // Each call places the second widget after the first, so the calls must follow the chain:
    // filter, table, details, status line.
    setTabOrder(m_filter, m_view);
    setTabOrder(m_view, m_details);
    setTabOrder(m_details, m_status);

    // Wide enough for every column, as far as the screen allows.
    int tableWidth = 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width();
    // A hidden column has width 0, so the database columns, still hidden at this point, add
    // nothing to the window's width.
    for (int c = 0; c < kColumns; ++c)
        tableWidth += m_view->columnWidth(c);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Leaves 40 px of the screen's width free, so 1280 px available allow 1240; with no screen
    // known, the table's own width is the limit.
    const int room = screen ? screen->availableGeometry().width() - 40 : tableWidth;
    resize(std::min(tableWidth + 8, room), 16 * rowHeight + 140);
    // A stored size or place from a larger screen, or a larger font, fits this one.
    platform::KeepOnScreen(this);

    // The selection model is made by setModel, so this has to come after it; a later setModel
    // would bring a new one that is not connected.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &MonitorWindow::ShowSignals);
    // The channel may have no databases at all; then no listener is added, and the columns and the
    // signal pane stay hidden. Both models get the set, as either may hold the live rows. The
    // direct call picks up databases loaded before the window opened, for which no notice will
    // come.
    if (stream::DatabaseSet* databases = m_channel.Databases()) {
        m_model->SetDatabases(databases);
        m_aside->SetDatabases(databases);
        m_databaseListener = databases->AddListener([this] { DatabasesChanged(); });
        DatabasesChanged();
    }
    // Takes the first sample, so the first rate can be worked out at the next one.
    UpdateStatus(Clock::now());
}

MonitorWindow::~MonitorWindow()
{
    // The listener captures `this`, so it must be gone before the window is. It is set just where
    // Databases() was not null, which is why the pointer is used unchecked here; the channel has
    // to outlive the window.
    if (m_databaseListener)
        m_channel.Databases()->RemoveListener(m_databaseListener);
}

// Runs in the constructor and at each notice from the databases. The models must look up their
// messages first, because ShowSignals reads the pointers held by the rows.
void MonitorWindow::DatabasesChanged()
{
    m_model->DatabasesChanged();
    m_aside->DatabasesChanged(); // its rows go on counting late frames by their messages
    const bool any = m_model->HasDatabases();
    for (int c = kColName; c <= kColLate; ++c)
        m_view->setColumnHidden(c, !any);
    m_signals->setVisible(any);
    ShowSignals();
    ShowStatus(); // the late frames' counter comes and goes with the databases
}

// Incoming live frames belong in the model returned here, whatever is on screen. Ask again after a
// switch instead of keeping the reference: the two objects stay where they are while their
// contents change places.
MonitorModel& MonitorWindow::LiveModel()
{
    return m_channel.Views().Live() ? *m_model : *m_aside;
}

// On ToLog the swap puts the live rows in m_aside and its old contents in m_model, which is then
// cleared for the log. On ToLive the swap brings the live rows back to m_model and leaves the
// log's in m_aside, which is cleared. Any other switch replaces one log by another: no swap, just
// m_model cleared. Clearing before swapping would drop the wrong rows.
void MonitorWindow::Switched(stream::ViewSource::Switch how)
{
    using Switch = stream::ViewSource::Switch;
    if (how == Switch::ToLog || how == Switch::ToLive)
        m_model->Swap(*m_aside);
    // What goes is a log's: the live rows are never dropped here.
    (how == Switch::ToLive ? m_aside : m_model)->Clear();
    m_samples.clear(); // the load of the story shown before
    Tick(Clock::now());
}

// Null when there is no current row, no database, or no message for the row's identifier. The
// databases' changes make the rows look for their messages again, so use the pointer at once and
// do not store it.
const dbc::Message* MonitorWindow::CurrentMessage() const
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || !m_model->HasDatabases())
        return nullptr;
    // The view's index belongs to the proxy, whose row numbers follow sorting and filtering; the
    // model needs its own. An index that maps to nothing gives row -1, and the range check matters
    // because ShownEntry has none.
    const int row = m_proxy->mapToSource(current).row();
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    return m_model->ShownEntry(row).message;
}

QString MonitorWindow::SignalsAsText() const
{
    return platform::SignalLinesAsText(m_signals);
}

// Fills the pane from the current row's last frame. It runs when the current row changes, when the
// databases do, and at each Tick while the pane is not hidden.
void MonitorWindow::ShowSignals()
{
    // Comes before the early return, so the action is also disabled when the last database goes
    // away.
    m_plotSignals->setEnabled(CurrentMessage() != nullptr);
    if (!m_model->HasDatabases()) {
        m_signals->clear();
        return;
    }
    // With no current row `decoded` stays empty, and the loop below removes all items.
    const QModelIndex current = m_view->currentIndex();
    std::vector<dbc::DecodedSignal> decoded;
    if (current.isValid())
        decoded = m_model->Signals(m_proxy->mapToSource(current).row());
    // Items are kept and their texts set, so that a refresh ten times a second
    // neither flickers nor loses the pane's scroll position.
    while (m_signals->topLevelItemCount() > static_cast<int>(decoded.size()))
        delete m_signals->takeTopLevelItem(m_signals->topLevelItemCount() - 1);
    // Item k shows signal k. Going from a message of three signals to one of five reuses three
    // items and appends two, as an item built with the tree as parent goes to its end.
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        const dbc::DecodedSignal& d = decoded[k];
        const dbc::Signal& s = *d.signal;
        QTreeWidgetItem* item = static_cast<int>(k) < m_signals->topLevelItemCount()
                                    ? m_signals->topLevelItem(static_cast<int>(k))
                                    : new QTreeWidgetItem(m_signals);
        const QString texts[] = {QString::fromStdString(s.name), QString::fromStdString(dbc::FormatValue(s, d.value)),
                                 QString::fromStdString(s.unit), QString::fromStdString(dbc::FormatRaw(s, d.raw)),
                                 d.description ? QString::fromStdString(*d.description) : QString()};
        // Setting a text makes the tree repaint, so texts that stayed the same are left alone.
        for (int c = 0; c < 5; ++c)
            if (item->text(c) != texts[c])
                item->setText(c, texts[c]);
        QString tip = QString::fromStdString(s.comment);
        if (s.HasRange())
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) +
                   QStringLiteral("Range %1 to %2").arg(s.minimum).arg(s.maximum);
        item->setToolTip(0, tip);
        // The item may have shown an out-of-range value before, so the normal case has to set an
        // empty brush, which gives back the default colour; the tooltip is emptied for the same
        // reason.
        item->setForeground(1, d.outOfRange ? QBrush(QColor(190, 0, 0)) : QBrush());
        item->setToolTip(1, d.outOfRange
                                ? QStringLiteral("Outside the signal's range, %1 to %2").arg(s.minimum).arg(s.maximum)
                                : QString());
    }
}

// The steps depend on their order: Publish renews the shown copies and the model's time, which the
// filter, the signal pane and the row counts then read.
void MonitorWindow::Tick(Clock::time_point now)
{
    // A log's rows fade and go grey as of its own last frame, not of today.
    if (!m_channel.Views().Live())
        now = m_model->Latest();
    m_model->Publish(now);
    m_proxy->Refresh();
    // Asks whether the pane itself was hidden, which DatabasesChanged does when no database is
    // loaded.
    if (!m_signals->isHidden())
        ShowSignals();
    // The count is tested before it is raised, so a count starting at 0 updates the status on the
    // first tick and then on every kStatusEvery-th one.
    if (m_ticks++ % kStatusEvery == 0)
        UpdateStatus(now);
}

// Returns the base type because RowFilter is defined in this source file alone, so callers
// elsewhere can sort and map rows but not set the filter.
QSortFilterProxyModel& MonitorWindow::Proxy()
{
    return *m_proxy;
}

// Text that does not parse leaves the previous filter in force and shows the error, so the table
// does not jump while an identifier is half typed.
void MonitorWindow::ApplyFilter(const QString& text)
{
    frame::IdFilterError error;
    const QByteArray latin1 = text.toLatin1(); // one byte per character: the error's column is the field's
    // The view points into `latin1`, which is a named variable so that its bytes outlive the call.
    std::optional<frame::IdFilter> ids = frame::IdFilter::Parse(std::string_view(latin1.data(), latin1.size()), &error);
    if (ids) {
        platform::HideFilterError(m_filterError);
        m_proxy->SetIds(std::move(*ids));
    } else {
        platform::ShowFilterError(m_filterError, error.Message());
    }
    ShowStatus();
}

void MonitorWindow::UpdateStatus(Clock::time_point now)
{
    // Samples over a little more than a second, so the load covers a full one.
    m_samples.push_back({now, m_model->BitsHeard(), m_model->FramesHeard()});
    while (m_samples.size() > 2 && now - m_samples[1].when >= std::chrono::seconds(1))
        m_samples.pop_front();
    ShowStatus();
}

QString MonitorWindow::BannerText() const
{
    return m_banner->isHidden() ? QString() : m_banner->text();
}

// Sets a text just where it differs, as setting a label's text drops the user's selection and
// repaints it. It takes no sample, so it may be called as often as something changes; UpdateStatus
// does the sampling.
void MonitorWindow::ShowStatus()
{
    const QString banner = QString::fromStdString(m_channel.Views().Banner());
    if (banner != m_banner->text())
        m_banner->setText(banner);
    m_banner->setVisible(!banner.isEmpty());
    // Built even while the details label is hidden, because the status line's tooltip shows the
    // same text.
    const QString details = DetailsText();
    const QString tip = details + QStringLiteral("\n\nEvery counter under the table: Details (Ctrl+D)");
    if (tip != m_status->toolTip())
        m_status->setToolTip(tip);
    // A selection in one holds it still, so that what was selected can be copied.
    if (!m_details->isHidden() && !m_details->hasSelectedText() && details != m_details->text())
        m_details->setText(details);
    // Stands after the banner, tooltip and details, so a selection in the status line holds back
    // that line and nothing else.
    if (m_status->hasSelectedText())
        return;
    const QString text = StatusText();
    if (text != m_status->text())
        m_status->setText(text);
}

// The load as a fraction of the bit rate, or -1 when unknown. A thousand standard frames of 8
// bytes count 135 bits each: 135,000 bits in one second at 500,000 bit/s give 0.27. As the bits
// are a worst-case estimate, the result leans high.
double MonitorWindow::BusLoad() const
{
    const int rate = m_channel.BitRate();
    if (rate <= 0 || m_samples.size() < 2)
        return -1;
    const Sample& a = m_samples.front();
    const Sample& b = m_samples.back();
    const double seconds = std::chrono::duration<double>(b.when - a.when).count();
    // The totals are unsigned, so a newer one below the older would wrap to a huge difference;
    // equal times would divide by zero. Both give "unknown".
    if (seconds <= 0 || b.bits < a.bits)
        return -1;
    return static_cast<double>(b.bits - a.bits) / (seconds * rate);
}

// Works like BusLoad but needs no bit rate, so it can have a value while the load is unknown: 300
// frames over 1.2 s are 250 per second.
double MonitorWindow::FrameRate() const
{
    if (m_samples.size() < 2)
        return -1;
    const Sample& a = m_samples.front();
    const Sample& b = m_samples.back();
    const double seconds = std::chrono::duration<double>(b.when - a.when).count();
    if (seconds <= 0 || b.frames < a.frames)
        return -1;
    return static_cast<double>(b.frames - a.frames) / seconds;
}

QString MonitorWindow::LoadText() const
{
    const double load = BusLoad();
    const int rate = m_channel.BitRate();
    // The bit rate gets a decimal when it is not a whole number of kbit/s: 500000 shows as "500",
    // 83300 as "83.3". A load of 0.27 reads "27.0 % of 500 kbit/s", and an unknown one "-".
    QString text = load < 0 ? QStringLiteral("-")
                            : QStringLiteral("%1 % of %2 kbit/s")
                                  .arg(load * 100, 0, 'f', 1)
                                  .arg(rate / 1000.0, 0, 'f', rate % 1000 ? 1 : 0);
    // More bits than the bit rate carries: the adapter runs at another rate
    // than the bus, or the frames are not what they seem.
    if (load > 1.0)
        text += QStringLiteral(" (over 100 %: the bit rate chosen is probably not the bus's)");
    return text;
}

// The rows let through by the filter come first, then all rows of the model shown. The channel's
// counters and the rates appear for the live bus alone.
QString MonitorWindow::StatusText() const
{
    QString text = QStringLiteral("Rows %1 of %2").arg(Count(m_proxy->rowCount()), Count(m_model->rowCount()));
    if (!m_channel.Views().Live()) {
        // The channel's counters are not the log's: only what the log brought.
        text += QStringLiteral(" | Log frames %1").arg(Count(m_model->FramesHeard()));
    } else {
        const double fps = FrameRate();
        text += QStringLiteral(" | Frames/s %1 | Bus load %2")
                    .arg(fps < 0 ? QStringLiteral("-") : Count(static_cast<uint64_t>(std::llround(fps))), LoadText());
        // Trouble, named only while there is some.
        const RxCounts c = m_channel.Counts();
        QStringList errors;
        // Pairs each counter with its words; those at zero are skipped, and with none left the
        // "Errors" part is missing altogether.
        const std::pair<uint64_t, const char*> kinds[] = {{c.NotFrames(), "not frames"},
                                                          {c.refused, "refused (BELL)"},
                                                          {c.transmitRefused, "sent and refused"},
                                                          {c.overflows, "overflows"},
                                                          {c.recoveries, "recoveries"}};
        for (const auto& [n, what] : kinds)
            if (n > 0)
                errors << Count(n) + QLatin1Char(' ') + QLatin1String(what);
        if (!errors.isEmpty())
            text += QStringLiteral(" | Errors: ") + errors.join(QStringLiteral(", "));
    }
    if (m_model->FramesPastCap() > 0)
        text += QStringLiteral(" | Past the row cap %1").arg(Count(m_model->FramesPastCap()));
    if (m_channel.Views().Live() && m_channel.ListenOnly())
        text += QStringLiteral(" | Listen only");
    if (m_model->Paused())
        text += QStringLiteral(" | Paused");
    return text;
}

// The long form of StatusText, used for the details label and the tooltip. It lists counters at
// zero too, so that a figure can be seen to be zero.
QString MonitorWindow::DetailsText() const
{
    const QString rows = QStringLiteral("Rows %1 of %2 | Past the row cap (%3) %4")
                             .arg(Count(m_proxy->rowCount()), Count(m_model->rowCount()), Count(kMaxRows),
                                  Count(m_model->FramesPastCap()));
    // For a log it ends here, since the counters below belong to the channel.
    if (!m_channel.Views().Live())
        return QStringLiteral("Log frames %1 | ").arg(Count(m_model->FramesHeard())) + rows;
    const RxCounts c = m_channel.Counts();
    // Taking the array by reference keeps its length in the type, so an array of another size
    // would not compile; the entries are picked by the RxCounts names, not by position in the
    // text.
    const auto byKind = [](const uint64_t(&n)[RxCounts::kKinds]) {
        return QStringLiteral("(t %1, T %2, r %3, R %4)")
            .arg(Count(n[RxCounts::kStd]), Count(n[RxCounts::kExt]), Count(n[RxCounts::kStdRemote]),
                 Count(n[RxCounts::kExtRemote]));
    };
    const double fps = FrameRate();
    return QStringLiteral("Received %1 %2 | Not frames %3 %4\n")
               .arg(Count(c.Received()), byKind(c.received), Count(c.NotFrames()), byKind(c.notFrames)) +
           QStringLiteral("Five-row table: shown %1, hidden by filter %2, hidden as full %3, not counted %4, not a "
                          "frame %5, not shown (only standard data frames) %6\n")
               .arg(Count(c.tableShown), Count(c.tableFiltered), Count(c.tableFull), Count(c.tableUncounted),
                    Count(c.tableNotFrame), Count(c.tableOtherKind)) +
           QStringLiteral("Refused (BELL) %1 | Sent %2, refused %3 | Recoveries %4 | Overflows %5\n")
               .arg(Count(c.refused), Count(c.transmitted), Count(c.transmitRefused), Count(c.recoveries),
                    Count(c.overflows)) +
           QStringLiteral("Frames/s %1 | Bus load %2 | ")
               .arg(fps < 0 ? QStringLiteral("-") : Count(static_cast<uint64_t>(std::llround(fps))), LoadText()) +
           rows +
           (m_model->HasDatabases()
                ? QStringLiteral(" | Late (past %1 cycles) %2").arg(kLateCycles).arg(Count(m_model->LateFrames()))
                : QString());
}

// One candump line for each selected row, from the row's last shown frame, top to bottom as sorted
// on screen.
QString MonitorWindow::SelectedAsCandump() const
{
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // The selection lists rows in the order they were selected, so they are sorted by their row in
    // the view.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // The interface name is held as a view that may point into `setting`, so the string must live
    // until the last line is made.
    const std::string setting = platform::GetProfileString(record::kInterfaceSection, record::kInterfaceKey, "can0");
    const std::string_view iface = record::CandumpInterface(setting);
    QString text;
    for (const QModelIndex& index : rows)
        text += m_model->CandumpLine(m_proxy->mapToSource(index).row(), iface);
    return text;
}

QString MonitorWindow::SelectedAsTable() const
{
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // Returns before the header line is written, so an empty selection gives an empty text and the
    // copy action leaves the clipboard alone.
    if (rows.isEmpty())
        return {};
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const QHeaderView* header = m_view->horizontalHeader();
    QStringList cells;
    // As shown: the columns hidden (those of the databases, while none is loaded) are left out.
    std::vector<int> shown;
    // Walks the columns by their place on screen and stores their logical numbers, which the model
    // understands. That puts the message's name second, after the identifier, although its number
    // is near the end of the enum.
    for (int v = 0; v < kColumns; ++v)
        if (!header->isSectionHidden(header->logicalIndex(v)))
            shown.push_back(header->logicalIndex(v));
    for (const int c : shown)
        cells << m_proxy->headerData(c, Qt::Horizontal).toString();
    QString text = cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const QModelIndex& index : rows) {
        cells.clear();
        // These indexes are the proxy's, as are the selected rows, so no mapping to the source is
        // needed here.
        for (const int c : shown)
            cells << m_proxy->index(index.row(), c).data().toString();
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void MonitorWindow::Copy()
{
    const QString text = SelectedAsCandump();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// Reads what SaveSettings wrote; a missing or unusable value leaves the constructor's choice in
// place.
void MonitorWindow::LoadSettings()
{
    using platform::GetProfileInt;
    const char* s = kSettingsSection;
    const QStringList widths = QString::fromStdString(platform::GetProfileString(s, "Columns", ""))
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The widths are listed by logical column. A list shorter than the table sets the first
    // columns and leaves the rest; extra entries are ignored.
    for (int c = 0; c < std::min<int>(kColumns, static_cast<int>(widths.size())); ++c) {
        bool ok = false;
        const int wc = widths[c].toInt(&ok);
        // A column hidden at saving time was stored as 0, so 0 has to be refused: the column keeps
        // its default width for when a database shows it.
        if (ok && wc > 0 && wc < 2000)
            m_view->setColumnWidth(c, wc);
    }
    const int column = GetProfileInt(s, "SortColumn", kColId);
    // Any stored number other than the descending one counts as ascending.
    const int order = GetProfileInt(s, "SortOrder", Qt::AscendingOrder);
    if (column >= 0 && column < kColumns)
        m_view->sortByColumn(column, order == Qt::DescendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Checking the action sends toggled, which shows the label; with 0 stored nothing changes and
    // it stays hidden.
    m_showDetails->setChecked(GetProfileInt(s, "Details", 0) != 0);
    platform::RestoreWindowPlace(this, s);
}

void MonitorWindow::SaveSettings() const
{
    using platform::WriteProfileInt;
    const char* s = kSettingsSection;
    platform::SaveWindowPlace(this, s);
    QStringList widths;
    // Written by logical index, as LoadSettings reads them, for example "116,44,36". A hidden
    // column reports width 0 here.
    for (int c = 0; c < kColumns; ++c)
        widths << QString::number(m_view->columnWidth(c));
    platform::WriteProfileString(s, "Columns", widths.join(QLatin1Char(',')).toStdString());
    WriteProfileInt(s, "SortColumn", m_view->horizontalHeader()->sortIndicatorSection());
    WriteProfileInt(s, "SortOrder", m_view->horizontalHeader()->sortIndicatorOrder());
    WriteProfileInt(s, "Details", m_showDetails->isChecked() ? 1 : 0);
}

// Passes the present time, which Tick replaces by the log's last frame time while a log is shown.
void MonitorWindow::Refresh()
{
    Tick(Clock::now());
}

} // namespace monitor
