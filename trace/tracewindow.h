// The trace window: every frame in order, following the newest until the user
// scrolls back or pauses; find, copy as candump lines, a choice of times.
#pragma once

#include "trace/tracemodel.h"

#include "platform/viewwindow.h"

#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTreeWidget;

namespace stream {
class DatabaseSet;
}

namespace stream {
class ViewSource;
}

namespace trace {

inline constexpr int kRefreshMs = 40; // at most 25 paints a second
inline constexpr const char* kSettingsSection = "Trace";

class TraceWindow : public platform::ViewWindow {
    Q_OBJECT

public:
    // `views`, when given, tells which log is shown (a banner above the table).
    explicit TraceWindow(const TraceRing& ring, const stream::ViewSource* views = nullptr);
    ~TraceWindow() override;

    // One display refresh: rows that came and went, the view kept where the user has it.
    void Tick();

    // The selected rows as candump lines, oldest first, each ending in a newline.
    QString SelectedAsCandump() const;
    // Looks for the find field's text after (or before) the current row; false when nothing matches.
    bool FindNext(bool forward);
    QString StatusText() const;
    // The banner's text: which log is shown; empty (and hidden) while live.
    QString BannerText() const;
    bool Following() const { return m_follow; }
    void SetTimeMode(TimeMode mode);

    void LoadSettings();
    void SaveSettings() const;

    TraceModel& Model() { return *m_model; }
    QTableView& View() { return *m_view; }
    QLineEdit& Find() { return *m_find; }
    QLineEdit& Filter() { return *m_filter; }
    QLabel& FilterError() { return *m_filterError; }
    QComboBox& TimeChoice() { return *m_time; }
    QAction& PauseAction() { return *m_pause; }
    QAction& CopyAction() { return *m_copy; }
    // Ctrl+L: tells onClear, which empties the ring shown.
    QAction& ClearAction() { return *m_clear; }
    std::function<void()> onClear;
    // The databases that decode the selected frame (null: none), and the pane
    // below the table that shows its message and signals while one is loaded.
    void SetDatabases(stream::DatabaseSet* databases);
    QLabel& SignalTitle() { return *m_signalTitle; }
    QTreeWidget& SignalPane() { return *m_signals; }
    // The signal pane's selected lines (all of them when none is selected) as
    // "name<TAB>value<TAB>unit<TAB>raw<TAB>description" lines, as shown.
    QString SignalsAsText() const;
    QAction& CopySignalsAction() { return *m_copySignals; }

protected:
    void Refresh() override;

private:
    void ShowStatus();
    void ApplyFilter(const QString& text);
    void ShowSignals(); // the current row's frame, decoded now
    void SpanMarkers(); // the marker rows in view

    TraceModel* m_model;
    QTableView* m_view;
    QLineEdit* m_find;
    QLineEdit* m_filter;
    QLabel* m_filterError;
    QComboBox* m_time;
    QLabel* m_status;
    QLabel* m_banner;
    const stream::ViewSource* m_views;
    QAction* m_pause;
    QAction* m_copy;
    QAction* m_clear;
    QAction* m_copySignals;
    bool m_follow = true;
    bool m_adjusting = false; // the scroll bar moved by us, not the user
    QString m_findNote;
    QLabel* m_signalTitle;
    QTreeWidget* m_signals;
    stream::DatabaseSet* m_databases = nullptr;
    int m_databaseListener = 0;
    std::vector<int> m_spanned; // the rows that have a span now
};

} // namespace trace
