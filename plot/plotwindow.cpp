/*
 * Lets the user pick signals and watch them plotted; the data itself is held by a PlotData that
 * the window refers to and must not outlive. Tick is the centre: it compares two counters of
 * m_data with the values seen last, updates the list or repaints the canvas when they differ, and
 * rewrites the status line. Choices flow the other way, from a check box through ItemChanged into
 * m_data and on to the onChosen callback. The pause action's checked state is what the title and
 * the status read, and its toggled handler passes it on to the canvas.
 */
#include "plot/plotwindow.h"

#include "platform/profile.h"
#include "platform/screenfit.h"
#include "platform/viewparts.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

namespace plot {

// The actions must exist before SetTitle and Tick run at the end, because both read m_pause. The
// widgets have this window as their parent, directly or through a layout, so Qt deletes them with
// it.
PlotWindow::PlotWindow(PlotData& plotData)
    : ViewWindow(kRefreshMs), m_data(plotData), m_canvas(new PlotCanvas(plotData, this)), m_search(new QLineEdit(this)),
      m_list(new QListWidget(this)), m_status(new QLabel(this))
{
    setAccessibleName(QStringLiteral("Plot"));

    m_search->setPlaceholderText(QStringLiteral("Search signals"));
    m_search->setAccessibleName(QStringLiteral("Search signals"));
    m_search->setToolTip(QStringLiteral("Shows the signals whose name holds this text; Enter plots the first shown"));
    m_search->setClearButtonEnabled(true);
    platform::EscClearsField(m_search);
    connect(m_search, &QLineEdit::textChanged, this, [this] { Filter(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // Rows run in sorted order, so the first one not hidden is the top one the user sees. The
        // check is set, not toggled, so Enter on a signal already plotted leaves it plotted. The
        // change reaches m_data through itemChanged.
        for (int row = 0; row < m_list->count(); ++row)
            if (!m_list->item(row)->isHidden()) {
                m_list->item(row)->setCheckState(Qt::Checked);
                m_list->setCurrentRow(row);
                return;
            }
    });

    m_list->setAccessibleName(QStringLiteral("Signals"));
    m_list->setToolTip(QStringLiteral("Check a signal to plot it. Identifiers show here as their frames come."));
    // A new item goes in at its sorted place, so rows shift as signals arrive and a row number is
    // no lasting handle to a signal.
    m_list->setSortingEnabled(true);
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { ItemChanged(item); });

    m_pause = platform::MakeViewAction(this, QStringLiteral("Pause"),
                                       {QKeySequence(Qt::Key_Pause), QKeySequence(QStringLiteral("Ctrl+P"))},
                                       QStringLiteral("Stop following the newest values; the plot goes on collecting"));
    m_pause->setCheckable(true);
    // Runs for a click, a shortcut or a setChecked from code alike, so the canvas, title and
    // status follow the action however it changes.
    connect(m_pause, &QAction::toggled, this, [this](bool on) {
        m_canvas->SetFollowing(!on);
        SetTitle();
        ShowStatus();
    });
    // A pause that starts in the canvas goes through the action, whose toggled handler does the
    // rest. If the action is already checked, setChecked emits nothing, so the two cannot call
    // each other endlessly.
    m_canvas->onPaused = [this] { m_pause->setChecked(true); };

    m_byUnit =
        platform::MakeViewAction(this, QStringLiteral("One Axis per Unit"), {QKeySequence(QStringLiteral("Ctrl+G"))},
                                 QStringLiteral("Signals of the same unit share a lane and its axis"));
    m_byUnit->setCheckable(true);
    connect(m_byUnit, &QAction::toggled, this, [this](bool on) { m_canvas->SetGroupedByUnit(on); });

    QAction* clear = platform::MakeViewAction(this, QStringLiteral("Clear"), {QKeySequence(QStringLiteral("Ctrl+L"))},
                                              QStringLiteral("Forget every value collected; the signals stay chosen"));
    connect(clear, &QAction::triggered, this, [this] {
        m_data.Clear();
        // Shows the emptied plot and the new count at once instead of at the next refresh.
        Tick();
    });

    QAction* png = platform::MakeViewAction(this, QStringLiteral("Save PNG..."), {QKeySequence(QKeySequence::Save)},
                                            QStringLiteral("Save the plot as a picture"));
    connect(png, &QAction::triggered, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save Plot as PNG"), QStringLiteral("plot.png"),
                                         QStringLiteral("PNG pictures (*.png)"));
        // A cancelled dialog gives an empty path, which ends here without a warning.
        if (!path.isEmpty() && !SavePng(path))
            QMessageBox::warning(this, QStringLiteral("Plot"), QStringLiteral("Could not write %1").arg(path));
    });
    QAction* csv =
        platform::MakeViewAction(this, QStringLiteral("Save CSV..."), {QKeySequence(QStringLiteral("Ctrl+Shift+S"))},
                                 QStringLiteral("Save the values of the span shown as CSV"));
    connect(csv, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save Plot as CSV"), QStringLiteral("plot.csv"), QStringLiteral("CSV files (*.csv)"));
        if (!path.isEmpty() && !SaveCsv(path))
            QMessageBox::warning(this, QStringLiteral("Plot"), QStringLiteral("Could not write %1").arg(path));
    });
    QAction* close = platform::MakeViewAction(this, QStringLiteral("Close"),
                                              {QKeySequence(QStringLiteral("Ctrl+W")), QKeySequence(Qt::Key_Escape)},
                                              QStringLiteral("Close the plot"));
    connect(close, &QAction::triggered, this, &QWidget::close);

    auto* bar = new QToolBar(this);
    bar->setAccessibleName(QStringLiteral("Plot actions"));
    bar->addAction(m_pause);
    bar->addAction(m_byUnit);
    bar->addAction(clear);
    bar->addSeparator();
    bar->addAction(png);
    bar->addAction(csv);

    auto* side = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(m_search);
    sideLayout->addWidget(m_list, 1);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(side);
    split->addWidget(m_canvas);
    // Extra width from a resize goes to the plot while the list keeps its own, and the plot cannot
    // be dragged shut.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setCollapsible(1, false);
    m_split = split;

    m_status->setAccessibleName(QStringLiteral("Plot status"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(split, 1);
    layout->addLayout(platform::StatusLine(this, m_status));

    resize(1000, 600);
    platform::KeepOnScreen(this);
    SetTitle();
    Tick();
}

PlotWindow::~PlotWindow() = default;

void PlotWindow::SetTitle()
{
    setWindowTitle(m_pause->isChecked() ? QStringLiteral("Plot (paused)") : QStringLiteral("Plot"));
}

// Called by Refresh, and directly after a user's action so that the result shows without waiting.
// Both remembered counters start at UINT64_MAX, so the first call finds them different from a
// counter that starts low, fills the list and asks for a paint.
void PlotWindow::Tick()
{
    if (m_data.SignalsGeneration() != m_listGeneration)
        UpdateList();
    if (m_data.Changes() != m_shownChanges) {
        // Several changes between two calls cost one paint, since only the counter's latest value
        // is compared.
        m_shownChanges = m_data.Changes();
        m_canvas->update();
    }
    // Not tied to the counters, because the span and the pause can change while the data does not.
    ShowStatus();
}

void PlotWindow::Refresh()
{
    Tick();
}

// Works in two passes: the first adds names not yet listed, the second removes rows whose name no
// source offers. A name offered by two sources gets one row, since m_listed holds it after the
// first, and the row stays while either still offers it.
void PlotWindow::UpdateList()
{
    m_listGeneration = m_data.SignalsGeneration();
    QSet<QString> offered;
    QList<QListWidgetItem*> added;
    // ItemChanged returns at once while this is set, so check states set here are not taken for a
    // user's choice.
    m_filling = true;
    for (const SignalSource* source : m_data.Sources())
        for (const Signal& s : source->Signals()) {
            const QString name = QString::fromStdString(s.name);
            offered.insert(name);
            if (m_listed.contains(name))
                continue;
            auto* item = new QListWidgetItem(name);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(m_data.IsChosen(s.name) ? Qt::Checked : Qt::Unchecked);
            m_list->addItem(item);
            m_listed.insert(name);
            added.append(item);
        }
    // Signals no longer offered (a source changed its list) leave the list and the plot.
    bool unchosen = false;
    // Goes backwards, since taking a row out moves up those after it. With rows 0 to 4 and row 2
    // removed, the old row 3 becomes row 2, but it was already looked at and row 1 comes next.
    for (int row = m_list->count() - 1; row >= 0; --row) {
        const QString name = m_list->item(row)->text();
        if (!offered.contains(name)) {
            // Asked before Unchoose, which would change the answer. It is gathered over the loop
            // so that onChosen is called once, however many chosen signals went.
            unchosen = unchosen || m_data.IsChosen(name.toStdString());
            m_data.Unchoose(name.toStdString());
            m_listed.remove(name);
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete m_list->takeItem(row);
        }
    }
    m_filling = false;
    // The search in force applies to new rows too. The pointers in `added` are still valid,
    // because their names are in `offered` and the loop above deletes only rows whose names are
    // not.
    const QString text = m_search->text().trimmed();
    for (QListWidgetItem* item : added)
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    // Comes last, so the callback finds the list and m_data in step, and m_filling already cleared
    // in case it checks a signal itself.
    if (unchosen && onChosen)
        onChosen();
}

// Hides rows rather than removing them, so a signal out of sight keeps its check and stays
// plotted. Blanks around the text are ignored, and an empty search shows the whole list.
void PlotWindow::Filter()
{
    const QString text = m_search->text().trimmed();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

// The path by which a check in the list reaches m_data, shared by the mouse, Enter in the search
// field and SetChosen.
void PlotWindow::ItemChanged(QListWidgetItem* item)
{
    if (m_filling)
        return;
    const std::string name = item->text().toStdString();
    const bool on = item->checkState() == Qt::Checked;
    // itemChanged also comes for changes other than the check; comparing with m_data lets only a
    // real change through to the callback.
    if (on == m_data.IsChosen(name))
        return;
    if (on)
        m_data.Choose(name);
    else
        m_data.Unchoose(name);
    if (onChosen)
        onChosen();
    Tick();
}

// Finds hidden rows as well. Setting the check state emits itemChanged, so ItemChanged does the
// choosing just as for a click. True means the name is listed, not that its state changed.
bool PlotWindow::SetChosen(const QString& name, bool on)
{
    const QList<QListWidgetItem*> found = m_list->findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    found.front()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return true;
}

QStringList PlotWindow::ListedNames() const
{
    QStringList names;
    for (int row = 0; row < m_list->count(); ++row)
        names.append(m_list->item(row)->text());
    return names;
}

QStringList PlotWindow::VisibleNames() const
{
    QStringList names;
    for (int row = 0; row < m_list->count(); ++row)
        if (!m_list->item(row)->isHidden())
            names.append(m_list->item(row)->text());
    return names;
}

bool PlotWindow::SavePng(const QString& path)
{
    // Draws the canvas at its present size. The format is named, so the path's suffix does not
    // decide it.
    return m_canvas->grab().save(path, "PNG");
}

bool PlotWindow::SaveCsv(const QString& path) const
{
    // These pointers are borrowed from m_data and serve for this call alone.
    std::vector<const Plotted*> shown;
    for (const auto& p : m_data.Chosen())
        shown.push_back(p.get());
    // The time range comes from the canvas's axis at its present size, so the file covers the span
    // on view.
    const TimeAxis axis = m_canvas->Axis(m_canvas->size());
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    WriteCsv(shown, axis.t0, axis.t1, out);
    // Pushes buffered bytes out, so that a failed write, as on a full disk, shows in the stream's
    // state before it is returned.
    out.flush();
    return static_cast<bool>(out);
}

QString PlotWindow::StatusText() const
{
    return m_status->text();
}

void PlotWindow::ShowStatus()
{
    std::size_t samples = 0;
    for (const auto& p : m_data.Chosen())
        samples += p->series.Size();
    const double span = m_canvas->Span();
    QString text =
        QStringLiteral("%1 of %2 signals plotted, %3 values kept")
            .arg(platform::Count(m_data.Chosen().size()), platform::Count(m_list->count()), platform::Count(samples));
    // Three significant digits below 1 s, one decimal below 10 s, whole seconds from there: 0.25
    // shows as 0.25, 2.5 as 2.5 and 60 as 60.
    text += QStringLiteral(" - %1 s shown")
                .arg(span < 1 ? QString::number(span, 'g', 3) : QString::number(span, 'f', span < 10 ? 1 : 0));
    text += m_pause->isChecked() ? QStringLiteral(" - paused") : QStringLiteral(" - following");
    // Runs at each tick, and setting the same text again would cost the user a selection made in
    // the label.
    if (text != m_status->text())
        m_status->setText(text);
}

void PlotWindow::showEvent(QShowEvent* event)
{
    ViewWindow::showEvent(event);
    if (!m_placed) {
        // The list a fixed width, the plot the rest, once the layout has given
        // the window its size.
        m_placed = true;
        // A zero timer fires once the event loop has control again, and with `this` as its context
        // it is dropped if the window is destroyed first. m_placed is set beforehand, so a later
        // showing does not undo widths the user has dragged.
        QTimer::singleShot(0, this, [this] {
            // Wide enough for the sample text plus 60 pixels, and at least 200. With a splitter
            // 992 wide and a list of 240 the plot gets 752; the lower bound of 1 covers a window
            // narrower than the list.
            const int list =
                std::max(200, m_search->fontMetrics().horizontalAdvance(QStringLiteral("18DAF110: bytes 6-7 LE")) + 60);
            m_split->setSizes({list, std::max(1, m_split->width() - list)});
        });
    }
    if (onShown)
        onShown(true);
}

void PlotWindow::hideEvent(QHideEvent* event)
{
    ViewWindow::hideEvent(event);
    if (onShown)
        onShown(false);
}

void PlotWindow::LoadSettings()
{
    // A changed check fires the toggled handler, which passes the grouping on to the canvas.
    m_byUnit->setChecked(platform::GetProfileInt(kSettingsSection, "AxisPerUnit", 0) != 0);
    const int spanMs = platform::GetProfileInt(kSettingsSection, "SpanMs", 60000);
    // A stored span of zero or less is passed over, and the canvas keeps the span it has.
    if (spanMs > 0)
        m_canvas->SetSpan(spanMs / 1000.0);
    platform::RestoreWindowPlace(this, kSettingsSection);
}

void PlotWindow::SaveSettings() const
{
    platform::WriteProfileInt(kSettingsSection, "AxisPerUnit", m_byUnit->isChecked() ? 1 : 0);
    // Stored in whole milliseconds: 2.5 s becomes 2500 and is read back as 2.5, while anything
    // finer is cut off.
    platform::WriteProfileInt(kSettingsSection, "SpanMs", static_cast<int>(m_canvas->Span() * 1000));
    platform::SaveWindowPlace(this, kSettingsSection);
}

} // namespace plot
