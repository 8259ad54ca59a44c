#include "txlist/txwindow.h"

#include "platform/inputfile.h"
#include "platform/screenfit.h"
#include "platform/viewwindow.h"
#include "signaledit/signaleditor.h"
#include "stream/databaseset.h"
#include "txlist/gendialog.h"
#include "txlist/transmitlist.h"
#include "txlist/txmodel.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace txlist {

namespace {

constexpr int kRefreshMs = 100; // counters painted ten times a second, never per frame
constexpr const char* kSection = "TransmitList";
// A list file of a million rows is about 30 MB.
constexpr uint64_t kMaxListBytes = 64ull << 20;

} // namespace

TxWindow::TxWindow(TransmitList& list, stream::DatabaseSet* databases, QWidget* parent)
    : QWidget(parent, Qt::Window), m_list(list), m_model(new TxModel(list, databases, this)),
      m_view(new QTableView(this)), m_status(new QLabel(this)), m_refresh(new QTimer(this)), m_databases(databases)
{
    setWindowTitle(QStringLiteral("Transmit List"));
    setObjectName(QStringLiteral("TransmitList"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->verticalHeader()->setVisible(false);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setWordWrap(false);
    // Wide enough for their contents at the usual font: the counters in view without scrolling.
    const int widths[TxModel::kColumns] = {34, 84, 120, 52, 58, 54, 176, 74, 60, 66, 108, 64, 60};
    for (int c = 0; c < TxModel::kColumns; ++c)
        m_view->setColumnWidth(c, widths[c]);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);

    const auto add = [&](const char* text, void (TxWindow::*command)()) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        connect(b, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
        m_buttons.push_back(b);
    };
    add("&Add", &TxWindow::AddRow);
    add("D&uplicate", &TxWindow::DuplicateRows);
    add("&Delete", &TxWindow::DeleteRows);
    add("&Generators...", &TxWindow::EditGenerators);
    add("Send &Once", &TxWindow::SendSelected);
    add("&Start All", &TxWindow::StartAll);
    add("S&top All", &TxWindow::StopAll);
    add("&Load...", &TxWindow::LoadFromFile);
    add("Sa&ve...", &TxWindow::SaveToFile);
    // One row of buttons where the screen has the room for it, else two (a
    // small screen, a large font): every button stays in reach.
    const QScreen* screen = QGuiApplication::primaryScreen();
    int wanted = 0;
    for (const QPushButton* b : m_buttons)
        wanted += b->sizeHint().width() + 8;
    const bool twoRows = screen && wanted + 64 > screen->availableGeometry().width();
    auto* buttons = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    buttons->addLayout(row);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (i == 5 && twoRows) {
            row->addStretch();
            row = new QHBoxLayout;
            buttons->addLayout(row);
        }
        if (i == 7)
            row->addStretch();
        row->addWidget(m_buttons[i]);
    }
    Button(QStringLiteral("Start All"))->setToolTip(QStringLiteral("Start or stop every row: F5"));
    Button(QStringLiteral("Stop All"))->setToolTip(QStringLiteral("Start or stop every row: F5"));

    auto* toggle = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(toggle, &QShortcut::activated, this, [this] { ToggleAll(); });
    // Back to the rows from the message box or the signals, as in the monitor.
    auto* toTable = new QShortcut(QKeySequence(QStringLiteral("Ctrl+T")), this);
    connect(toTable, &QShortcut::activated, m_view, [this] { m_view->setFocus(Qt::ShortcutFocusReason); });
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, [this] { this->close(); });

    // All of it in a scrolled area: on a screen too small for the window's
    // controls (a large font, a short screen) every one of them stays in reach.
    auto* inside = new QWidget;
    auto* layout = new QVBoxLayout(inside);
    layout->addWidget(m_view, 1);
    if (m_databases) {
        m_signals = new signaledit::SignalEditor(*m_databases, this, [this](std::vector<uint8_t>& bytes) {
            if (m_editing < 0 || m_editing >= static_cast<int>(m_list.Rows().size()))
                return false;
            const frame::CanFrame& f = m_list.Rows()[static_cast<std::size_t>(m_editing)].frame;
            if (f.remote)
                return false; // no data to hold values
            bytes.assign(f.data.begin(), f.data.begin() + f.length);
            return true;
        });
        m_signals->SetRowsInSight(6); // the rows above keep their room
        m_signals->onChosen = [this](const dbc::Message& m) { ChooseMessage(m); };
        m_signals->onEncoded = [this](const std::vector<uint8_t>& bytes) { TakeEncoded(bytes); };
        m_signals->onStatus = [this](const QString& text, bool) {
            // A value taken clears the editor's own complaint, not the list's news.
            if (!text.isEmpty() || m_status->text() == m_signalProblem)
                m_status->setText(text);
            m_signalProblem = text;
        };
        m_signals->onMessagesChanged = [this] {
            m_model->RowsChanged(); // the names, and the selected row's signals again
            ShowSelected();
        };
        auto* message = new QHBoxLayout;
        m_messageLabel = new QLabel(QStringLiteral("&Message:"), this);
        m_messageLabel->setBuddy(m_signals->MessageCombo());
        m_signals->MessageCombo()->setToolTip(
            QStringLiteral("The selected row's frame by its name in the CAN databases; with none selected, a new row"));
        m_signals->MessageCombo()->setMinimumWidth(240);
        message->addWidget(m_messageLabel);
        message->addWidget(m_signals->MessageCombo());
        message->addStretch();
        layout->addLayout(message);
        layout->addWidget(m_signals->SignalTable());
        connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ShowSelected(); });
        connect(m_model, &QAbstractItemModel::modelReset, this, [this] { ShowSelected(); });
        connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
            if (topLeft.column() < TxModel::kSent) // not the counters' repaint
                ShowSelected();
        });
    }
    layout->addLayout(buttons);
    layout->addLayout(platform::StatusLine(this, m_status));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inside);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        if (!m_model->lastError.isEmpty())
            m_status->setText(m_model->lastError);
    });
    m_view->installEventFilter(this);
    // The counters in view without scrolling, on screens that have the room.
    const int height = m_databases ? 480 : 320; // room for a message's signals below the rows
    resize(screen ? std::min(1072, screen->availableGeometry().width() - 32) : 1072,
           screen ? std::min(height, screen->availableGeometry().height() - 64) : height);
    // Where the user left it, last time or before it was closed; on the screen in any case.
    platform::RestoreWindowPlace(this, kSection);
    platform::KeepOnScreen(this);
    UpdateButtons();
}

void TxWindow::setVisible(bool visible)
{
    // Before it is first shown: with no place of its own, beside the main window
    // as the other views open.
    if (visible && !m_placed) {
        m_placed = true;
        if (!platform::PlaceRestored(this))
            platform::PlaceBesideMainWindow(this);
    }
    QWidget::setVisible(visible);
}

void TxWindow::SavePlace() const
{
    platform::SaveWindowPlace(this, kSection);
}

bool TxWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The table's own Ctrl+C copies one cell only.
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // Returning true ends the event here; otherwise the table would go on to replace the
        // clipboard with its single cell.
        QGuiApplication::clipboard()->setText(RowsAsText());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString TxWindow::RowsAsText() const
{
    std::vector<int> rows = SelectedRows();
    // With nothing selected, the whole list is copied.
    if (rows.empty()) {
        for (int r = 0; r < m_model->rowCount(); ++r)
            rows.push_back(r);
    }
    QString text;
    const auto cell = [&](int r, int c) {
        const QModelIndex i = m_model->index(r, c);
        // Columns with a check box are told apart by a valid check state and are written as yes or
        // no; the others give the text they display.
        const QVariant check = m_model->data(i, Qt::CheckStateRole);
        if (check.isValid())
            return check.toInt() == Qt::Checked ? QStringLiteral("yes") : QStringLiteral("no");
        return m_model->data(i, Qt::DisplayRole).toString();
    };
    // The first line holds the column titles. Cells are parted by tabs and lines end with a
    // newline, so a spreadsheet can take the text as a table.
    for (int c = 0; c < m_model->columnCount(); ++c)
        text +=
            (c ? QStringLiteral("\t") : QString()) + m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    text += QLatin1Char('\n');
    for (const int r : rows) {
        for (int c = 0; c < m_model->columnCount(); ++c)
            text += (c ? QStringLiteral("\t") : QString()) + cell(r, c);
        text += QLatin1Char('\n');
    }
    return text;
}

QPushButton* TxWindow::Button(const QString& text) const
{
    for (QPushButton* b : m_buttons) {
        // text() returns a copy, so taking out the "&" leaves the button's shortcut as it is:
        // "D&uplicate" is found as "Duplicate". An unknown name gives nullptr, which the callers
        // do not expect, so a label changed in the constructor must be changed in UpdateButtons as
        // well.
        if (b->text().remove(QLatin1Char('&')) == text)
            return b;
    }
    return nullptr;
}

std::vector<int> TxWindow::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : m_view->selectionModel()->selectedRows())
        rows.push_back(i.row());
    // The selection model promises no order. DeleteRows needs ascending rows, and copied or
    // duplicated rows should keep the order of the table.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TxWindow::AddRow()
{
    // The fields not set here keep TxRow's defaults: enabled and with no count limit, so the new
    // row takes part in the next Start All.
    TxRow row;
    row.frame.id = 0x100;
    row.frame.length = 8;
    row.periodMs = 100;
    AppendRow(row);
}

void TxWindow::AppendRow(const TxRow& row)
{
    std::vector<TxRow> rows = m_list.Rows();
    rows.push_back(row);
    if (!m_list.SetRows(rows))
        return;
    // The model must know of the new row before it can be selected. Both calls send signals that
    // lead to ShowSelected, unless m_applying is set.
    m_model->Reset();
    m_view->selectRow(static_cast<int>(rows.size()) - 1);
    m_list.SaveSettings();
}

void TxWindow::ShowSelected()
{
    if (!m_signals || m_applying)
        return;
    const std::vector<int> selected = SelectedRows();
    // Signals are edited for exactly one row; with none or several selected, -1 makes the editor's
    // callbacks do nothing. It is set before Show because those callbacks read it.
    m_editing = selected.size() == 1 ? selected.front() : -1;
    m_signals->Show(m_editing >= 0 ? m_databases->Find(m_list.Rows()[static_cast<std::size_t>(m_editing)].frame)
                                   : nullptr);
}

void TxWindow::ChooseMessage(const dbc::Message& m)
{
    if (m_list.Running())
        return;
    const std::vector<int> selected = SelectedRows();
    // Anything but a single selected row means a new row is added at the end, so a selection of
    // several is not overwritten.
    const bool adding = selected.size() != 1;
    TxRow row;
    row.periodMs = 100; // as Add gives it
    if (!adding)
        row = m_list.Rows()[static_cast<std::size_t>(selected.front())];
    // The frame starts afresh, so a remote flag or old data do not linger. The row's count and
    // enabled state are kept, and so is its period when the message has no cycle time: 500 ms
    // stays 500, but a cycle of 20 ms replaces it.
    row.frame = frame::CanFrame{};
    row.frame.id = m.CanId();
    row.frame.extended = m.Extended();
    const std::vector<uint8_t> bytes = signaledit::StartBytes(m);
    row.frame.length = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), row.frame.data.begin());
    // Sent at the message's own cycle where the database gives one.
    if (m.cycleTimeMs > 0)
        row.periodMs = m.cycleTimeMs;
    // The choice comes from the editor itself. The model's signals below would otherwise run
    // ShowSelected and set the editor up again in the middle of its own call; m_editing is
    // therefore set by hand.
    m_applying = true;
    if (adding) {
        AppendRow(row);
        m_editing = static_cast<int>(m_list.Rows().size()) - 1;
    } else if (m_list.SetRow(selected.front(), row)) {
        m_model->RowsChanged();
        m_list.SaveSettings();
        m_editing = selected.front();
    }
    m_applying = false;
    m_status->setText(
        QStringLiteral("Row %1: %2 with its start values.").arg(m_editing + 1).arg(QString::fromStdString(m.name)));
}

void TxWindow::TakeEncoded(const std::vector<uint8_t>& bytes)
{
    if (m_editing < 0 || m_editing >= static_cast<int>(m_list.Rows().size()))
        return;
    TxRow row = m_list.Rows()[static_cast<std::size_t>(m_editing)];
    // Kept for the message below, since the row's length is overwritten next.
    const int length = row.frame.length;
    // Cleared first, so bytes past the new length do not survive from the old data; the comparison
    // of rows would see them.
    row.frame.data = {};
    row.frame.length = static_cast<uint8_t>(std::min<std::size_t>(bytes.size(), frame::kMaxLength));
    std::copy(bytes.begin(), bytes.begin() + row.frame.length, row.frame.data.begin());
    // While the list runs the row's next frames carry the new bytes; its length stays.
    if (m_list.Running() ? !m_list.SetData(m_editing, row.frame) : !m_list.SetRow(m_editing, row)) {
        m_status->setText(QStringLiteral("The row holds %1 bytes, its message %2: stop the list to lengthen it.")
                              .arg(length)
                              .arg(row.frame.length));
        return;
    }
    // The editor rebuilds its rows itself, once the edit's own signal has run.
    m_applying = true;
    m_model->RowsChanged();
    m_applying = false;
    m_list.SaveSettings();
}

void TxWindow::DuplicateRows()
{
    std::vector<TxRow> rows = m_list.Rows();
    const std::vector<int> selected = SelectedRows();
    for (const int r : selected)
        rows.push_back(rows[static_cast<std::size_t>(r)]);
    if (selected.empty() || !m_list.SetRows(rows))
        return;
    m_model->Reset();
    m_list.SaveSettings();
}

void TxWindow::DeleteRows()
{
    std::vector<TxRow> rows = m_list.Rows();
    const std::vector<int> selected = SelectedRows();
    // From the last row to the first, because an erase moves up all rows after it. With 1 and 3
    // selected, erasing 1 first would turn the old row 4 into row 3 and delete the wrong one.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        rows.erase(rows.begin() + *it);
    if (selected.empty() || !m_list.SetRows(rows))
        return;
    m_model->Reset();
    m_list.SaveSettings();
}

void TxWindow::EditGenerators()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1 || m_list.Running()) {
        m_status->setText(m_list.Running() ? QStringLiteral("Stop the list to change a row's generators.")
                                           : QStringLiteral("Select one row for its generators."));
        return;
    }
    const TxRow& row = m_list.Rows()[static_cast<std::size_t>(rows[0])];
    if (row.frame.remote || row.frame.length == 0) {
        m_status->setText(QStringLiteral("A row without data bytes has no generators."));
        return;
    }
    GeneratorDialog dialog(row, m_databases ? m_databases->Find(row.frame) : nullptr, this);
    if (onGeneratorDialog)
        onGeneratorDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || !m_list.SetRow(rows[0], dialog.Result()))
        return;
    m_model->RowsChanged();
    m_list.SaveSettings();
    const TxRow& now = m_list.Rows()[static_cast<std::size_t>(rows[0])];
    m_status->setText(QStringLiteral("Row %1: %2 generators, %3 checksums.")
                          .arg(rows[0] + 1)
                          .arg(now.generators.size())
                          .arg(now.checksums.size()));
}

void TxWindow::SendSelected()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        m_status->setText(QStringLiteral("Select the rows to send once."));
        return;
    }
    m_list.SendOnce(rows);
    // Shows the new counters and any message from the list at once, without waiting for the timer.
    Refresh();
}

void TxWindow::StartAll()
{
    m_list.SaveSettings();
    // The text is set before Refresh, so a new message from the list replaces it. When the list
    // does not start, such a message is the only text shown.
    if (m_list.Start())
        m_status->setText(QStringLiteral("Running."));
    Refresh();
}

void TxWindow::StopAll()
{
    m_list.Stop();
    // Must come before the text below: Refresh sees that the list went from running to stopped and
    // may write that every row has sent its count, which is not so after a stop by hand.
    Refresh();
    m_status->setText(QStringLiteral("Stopped."));
}

void TxWindow::ToggleAll()
{
    if (m_list.Running())
        StopAll();
    else
        StartAll();
}

bool TxWindow::SaveFile(const QString& path)
{
    // Opened without the Text flag, so line ends are written as FormatList gives them on every
    // platform.
    QFile file(path);
    const std::string text = FormatList(m_list.Rows());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        m_status->setText(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    m_status->setText(QStringLiteral("Saved to %1.").arg(path));
    return true;
}

bool TxWindow::LoadFile(const QString& path)
{
    if (m_list.Running()) {
        m_status->setText(QStringLiteral("Stop the list before loading another."));
        return false;
    }
    std::string bytes, error;
    if (!platform::ReadWholeFile(QFile::encodeName(path).toStdString(), kMaxListBytes, bytes, error)) {
        m_status->setText(QStringLiteral("Could not read %1: it %2").arg(path, QString::fromStdString(error)));
        return false;
    }
    std::vector<TxRow> rows;
    if (!ParseList(bytes, rows, error)) {
        // Nothing of a file with a bad line is taken: the list stays as it was.
        m_status->setText(QStringLiteral("%1: %2").arg(path, QString::fromStdString(error)));
        return false;
    }
    m_list.SetRows(std::move(rows));
    m_model->Reset();
    m_list.SaveSettings();
    m_status->setText(QStringLiteral("Loaded %1.").arg(path));
    return true;
}

void TxWindow::SaveToFile()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Transmit List"), QString(),
                                                      QStringLiteral("Transmit lists (*.txl);;All files (*)"));
    if (!path.isEmpty())
        SaveFile(path.endsWith(QStringLiteral(".txl")) || path.contains(QLatin1Char('.')) ? path : path + ".txl");
}

void TxWindow::LoadFromFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load Transmit List"), QString(),
                                                      QStringLiteral("Transmit lists (*.txl);;All files (*)"));
    // The path is empty when the dialog was cancelled, and the list is then left alone.
    if (!path.isEmpty())
        LoadFile(path);
}

void TxWindow::Refresh()
{
    m_model->RefreshCounters();
    // A message is shown once, as it comes; the user's own doings may replace it.
    if (m_list.LastMessage() != m_shownMessage) {
        m_shownMessage = m_list.LastMessage();
        if (!m_shownMessage.empty())
            m_status->setText(QString::fromStdString(m_shownMessage));
    } else if (m_wasRunning && !m_list.Running()) {
        m_status->setText(QStringLiteral("Stopped: every row has sent its count."));
    }
    // Last, because it updates m_wasRunning, and the test above needs the value from the refresh
    // before.
    UpdateButtons();
}

void TxWindow::UpdateButtons()
{
    const bool running = m_list.Running();
    if (running != m_wasRunning)
        m_model->RowsChanged(); // editable or not; the selection stays
    m_wasRunning = running;
    for (const char* t : {"Add", "Duplicate", "Delete", "Generators...", "Load...", "Start All"})
        Button(QString::fromLatin1(t))->setEnabled(!running);
    Button(QStringLiteral("Stop All"))->setEnabled(running);
    if (m_signals) {
        m_signals->SetChoosing(!running); // a running row keeps its identifier; its values may change
        // Alt+M goes to what can be edited: the box, or while running the values.
        m_messageLabel->setBuddy(running ? static_cast<QWidget*>(m_signals->SignalTable())
                                         : static_cast<QWidget*>(m_signals->MessageCombo()));
    }
}

void TxWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    platform::AddSharedCommands(this); // the main window's keys work here too
    Refresh();
    m_refresh->start();
}

void TxWindow::hideEvent(QHideEvent* event)
{
    if (!isMinimized())
        SavePlace();
    m_refresh->stop();
    QWidget::hideEvent(event);
}

} // namespace txlist
