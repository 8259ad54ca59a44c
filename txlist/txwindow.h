// The transmit list's window (Option > Transmit List...): the rows in a
// table, the buttons, and a line that tells what happened last.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace dbc {
struct Message;
}
namespace signaledit {
class SignalEditor;
}
namespace stream {
class DatabaseSet;
}

namespace txlist {

struct TxRow;
class TransmitList;
class TxModel;
class GeneratorDialog;

class TxWindow : public QWidget {
public:
    // With `databases`, a Message box below the table chooses the selected row's
    // frame (or adds a row) by name, and the row's signals are edited as values.
    explicit TxWindow(TransmitList& list, stream::DatabaseSet* databases = nullptr, QWidget* parent = nullptr);

    QTableView& View() { return *m_view; }
    TxModel& Model() { return *m_model; }
    QLabel& Status() { return *m_status; }
    // Null without databases.
    signaledit::SignalEditor* Signals() const { return m_signals; }
    // The buttons, by their text without "&" (tests press them).
    QPushButton* Button(const QString& text) const;

    // The commands of the buttons.
    void AddRow();
    void DuplicateRows();
    void DeleteRows();
    // The selected row's generators and checksums, in a dialog.
    void EditGenerators();
    // Heard with the Generators... dialog before it runs (tests drive it).
    std::function<void(GeneratorDialog&)> onGeneratorDialog;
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
    // The window's place and size into the settings (also as it is closed).
    void SavePlace() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void setVisible(bool visible) override;

private:
    void Refresh();
    void UpdateButtons();
    std::vector<int> SelectedRows() const;
    void AppendRow(const TxRow& row);
    // By value: the editor follows the one row selected.
    void ShowSelected();
    void ChooseMessage(const dbc::Message& m);
    void TakeEncoded(const std::vector<uint8_t>& bytes);

    TransmitList& m_list;
    TxModel* m_model;
    QTableView* m_view;
    QLabel* m_status;
    QTimer* m_refresh;
    stream::DatabaseSet* m_databases;
    signaledit::SignalEditor* m_signals = nullptr;
    QLabel* m_messageLabel = nullptr;
    QString m_signalProblem; // the editor's last complaint shown
    int m_editing = -1;      // the row the signals are of; -1 none
    bool m_applying = false; // a row is being changed from the editor
    std::vector<QPushButton*> m_buttons;
    bool m_wasRunning = false;
    bool m_placed = false; // given its first place
    std::string m_shownMessage;
};

} // namespace txlist
