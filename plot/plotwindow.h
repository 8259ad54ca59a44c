// The plot window: the list of signals with a search field and a check box
// each, the plot, and its actions (pause, one axis per unit, clear, save as
// PNG or CSV).
#pragma once

#include "plot/plotcanvas.h"
#include "plot/plotdata.h"

#include "platform/viewwindow.h"

#include <QSet>
#include <QString>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSplitter;

namespace plot {

inline constexpr int kRefreshMs = 100; // at most ten paints a second
inline constexpr const char* kSettingsSection = "Plot";

class PlotWindow : public platform::ViewWindow {
    Q_OBJECT

public:
    explicit PlotWindow(PlotData& plotData);
    ~PlotWindow() override;

    // Told when the chosen signals change, and when the window is shown or hidden.
    std::function<void()> onChosen;
    std::function<void(bool)> onShown;

    // Takes new signals into the list and repaints the plot if anything changed.
    void Tick();
    // Checks (or unchecks) the signal of that name in the list; false when it is not there.
    bool SetChosen(const QString& name, bool on);
    // The list's names, in their order, those hidden by the search included.
    QStringList ListedNames() const;
    QStringList VisibleNames() const;

    // The plot as shown, as a PNG file; the shown span's samples as CSV.
    bool SavePng(const QString& path);
    bool SaveCsv(const QString& path) const;

    void LoadSettings();
    void SaveSettings() const;

    PlotCanvas& Canvas() { return *m_canvas; }
    QLineEdit& Search() { return *m_search; }
    QListWidget& List() { return *m_list; }
    QAction& PauseAction() { return *m_pause; }
    QAction& UnitAction() { return *m_byUnit; }
    QString StatusText() const;

protected:
    void Refresh() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateList();
    void Filter();
    void ItemChanged(QListWidgetItem* item);
    void ShowStatus();
    void SetTitle();

    PlotData& m_data;
    PlotCanvas* m_canvas;
    QLineEdit* m_search;
    QListWidget* m_list;
    QLabel* m_status;
    QAction* m_pause;
    QAction* m_byUnit;
    QSplitter* m_split;
    bool m_placed = false; // the list and the plot given their widths at the first showing
    QSet<QString> m_listed;
    uint64_t m_listGeneration = UINT64_MAX;
    uint64_t m_shownChanges = UINT64_MAX;
    bool m_filling = false; // the list being filled by us, not checked by the user
};

} // namespace plot
