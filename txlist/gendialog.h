// The transmit list's Generators... dialog: one row's generators and
// checksums as a table of what and its settings (the text form of
// generator.h after the kind's name), added for a DBC signal (the kind its
// name suggests), a raw bit field or a checksum. Plain Qt.
#pragma once

#include "txlist/txrow.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QTableWidget;

namespace dbc {
struct Message;
}

namespace txlist {

class GeneratorDialog : public QDialog {
public:
    // `message`: the row's frame in a database, for its signals; may be null.
    GeneratorDialog(const TxRow& row, const dbc::Message* message, QWidget* parent = nullptr);

    // The row with the generators and checksums as the table holds them;
    // valid after the dialog was accepted.
    const TxRow& Result() const { return m_result; }
    QTableWidget& Table() { return *m_table; }
    QLabel& Problem() { return *m_problem; }
    QComboBox* SignalChoice() { return m_signalChoice; }

    // The buttons' commands (tests call them).
    void AddForSignal();
    void AddBitField();
    void AddChecksum();
    void RemoveSelected();
    // Reads the table; false, saying why below it, when a line is wrong.
    bool Take();

private:
    void AddLine(const QString& kind, const QString& settings);
    void KindChanged(int line);

    TxRow m_row;
    TxRow m_result;
    const dbc::Message* m_message;
    QTableWidget* m_table;
    QLabel* m_problem;
    QComboBox* m_signalChoice = nullptr;
};

} // namespace txlist
