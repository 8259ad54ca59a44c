// The transmit list's window (Option > Transmit List...): the rows in a
// table, the buttons, and a line that tells what happened last.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace txlist {

class TransmitList;
class TxModel;

class TxWindow : public QWidget {
public:
    explicit TxWindow(TransmitList& list, QWidget* parent = nullptr);

    QTableView& View() { return *m_view; }
    TxModel& Model() { return *m_model; }
    QLabel& Status() { return *m_status; }
    // The buttons, by their text without "&" (tests press them).
    QPushButton* Button(const QString& text) const;

    // The commands of the buttons.
    void AddRow();
    void DuplicateRows();
    void DeleteRows();
    void SendSelected();
    void StartAll();
    void StopAll();
    void ToggleAll(); // the shortcut: F5
    // Save and load through a file dialog; the ...File forms without one.
    void SaveToFile();
    void LoadFromFile();
    bool SaveFile(const QString& path);
    bool LoadFile(const QString& path);
    // Ctrl+C in the table: the selected rows (all when none is selected) as
    // shown, a line each, cells apart by tabs, the headings first.
    QString RowsAsText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Refresh();
    void UpdateButtons();
    std::vector<int> SelectedRows() const;

    TransmitList& m_list;
    TxModel* m_model;
    QTableView* m_view;
    QLabel* m_status;
    QTimer* m_refresh;
    std::vector<QPushButton*> m_buttons;
    bool m_wasRunning = false;
    std::string m_shownMessage;
};

} // namespace txlist
