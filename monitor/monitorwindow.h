// The bus monitor window: the table of identifiers, its actions, and a status
// line of what the five-row table shows and does not.
#pragma once

#include "monitor/monitormodel.h"

#include "platform/viewwindow.h"

#include <QWidget>
#include <deque>
#include <functional>
#include <utility>

class QAction;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QTreeWidget;

#include "stream/viewsource.h"

namespace stream {
class Channel;
}

namespace monitor {

class RowFilter;

inline constexpr int kRefreshMs = 100; // display rate: ten times a second
inline constexpr int kStatusEvery = 3; // the status line every this many refreshes: numbers to read, not to watch
inline constexpr const char* kSettingsSection = "BusMonitor";

class MonitorWindow : public platform::ViewWindow {
    Q_OBJECT

public:
    explicit MonitorWindow(stream::Channel& channel);
    ~MonitorWindow() override;

    // One display refresh as of `now`: new and changed rows, fading, the status line.
    void Tick(Clock::time_point now);

    // The selected rows as candump lines, in the order shown, each ending in a newline.
    QString SelectedAsCandump() const;
    // The selected rows as shown, a header line first, cells separated by tabs.
    QString SelectedAsTable() const;
    // What an engineer reads at a glance: rows shown, frames a second, the bus
    // load, errors while there are any.
    QString StatusText() const;
    // Every counter, a few lines: the details pane's text and the status line's tooltip.
    QString DetailsText() const;
    // Which log is shown, above the table; empty (and hidden) while live.
    QString BannerText() const;

    // Placement, column widths and sort, from and to the settings store.
    void LoadSettings();
    void SaveSettings() const;

    // What the table shows: the live frames, or a log's while one is shown.
    MonitorModel& Model() { return *m_model; }
    // The live frames' rows, shown or set aside while a log is shown.
    MonitorModel& LiveModel();
    // What the views show has switched (see stream::ViewSource): the live
    // rows go aside or come back; a log's rows go when another story is shown.
    void Switched(stream::ViewSource::Switch how);
    QSortFilterProxyModel& Proxy();
    QTableView& View() { return *m_view; }
    // Below the table while a database is loaded: the current row's signals.
    QTreeWidget& SignalPane() { return *m_signals; }
    QLineEdit& Filter() { return *m_filter; }
    // Under the filter: what it cannot read in the text typed, hidden while it reads all of it.
    QLabel& FilterError() { return *m_filterError; }
    QAction& HideUnchangedAction() { return *m_hideUnchanged; }
    // Shows or hides the pane of every counter under the table.
    QAction& DetailsAction() { return *m_showDetails; }
    QLabel& Details() { return *m_details; }
    QAction& PauseAction() { return *m_pause; }
    QAction& ClearAction() { return *m_clear; }
    QAction& CopyAction() { return *m_copy; }
    QAction& CopyTableAction() { return *m_copyTable; }
    // On a row whose message the databases know: tells onPlotSignals.
    QAction& PlotSignalsAction() { return *m_plotSignals; }
    QAction& CopySignalsAction() { return *m_copySignals; }

    // Told the message of the current row when the user asks to plot its signals.
    std::function<void(const dbc::Message&)> onPlotSignals;
    // The signal pane's selected lines (all of them when none is selected) as
    // "name<TAB>value<TAB>unit<TAB>raw<TAB>description" lines, as shown.
    QString SignalsAsText() const;

protected:
    void Refresh() override;

private:
    void Copy();
    void UpdateStatus(Clock::time_point now);
    void ShowStatus();
    void ApplyFilter(const QString& text);
    double BusLoad() const;   // 0 to 1 and more, over about the last second; -1 when unknown
    QString LoadText() const; // the bus load against the bit rate, as the status line says it
    double FrameRate() const; // frames a second, over about the last second; -1 when unknown
    void DatabasesChanged();
    void ShowSignals();                         // the current row's, decoded now
    const dbc::Message* CurrentMessage() const; // of the current row; null when none or unknown

    stream::Channel& m_channel;
    MonitorModel* m_model;
    MonitorModel* m_aside; // the live rows while a log is shown; empty otherwise
    RowFilter* m_proxy;
    QTableView* m_view;
    QLineEdit* m_filter;
    QLabel* m_filterError;
    QLabel* m_status;
    QLabel* m_details;
    QAction* m_showDetails;
    QTreeWidget* m_signals;
    int m_databaseListener = 0;
    QLabel* m_banner;
    QAction* m_pause;
    QAction* m_clear;
    QAction* m_copy;
    QAction* m_copyTable;
    QAction* m_plotSignals;
    QAction* m_copySignals;
    QAction* m_hideUnchanged;
    struct Sample {
        Clock::time_point when;
        uint64_t bits;   // heard so far
        uint64_t frames; // heard so far
    };
    std::deque<Sample> m_samples; // over the last second
    int m_ticks = 0;
};

} // namespace monitor
