// Sending by value: a message chosen by its name from the CAN databases, and
// its signals edited as physical values that are encoded into the frame's
// bytes at once. The Send Frame dialog and the transmit list both use it; they
// place its two widgets in their own layouts and keep the bytes themselves.
#pragma once

#include "dbc/codec.h"
#include "dbc/database.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QTableWidget;

namespace stream {
class DatabaseSet;
}

namespace signaledit {

// The bytes a message starts with: its signals' GenSigStartValue, at most 8 bytes.
std::vector<uint8_t> StartBytes(const dbc::Message& m);

class SignalEditor : public QObject {
public:
    enum Column { kColName, kColValue, kColUnit, kColRange, kColumns };

    // Reads the owner's bytes; false when they cannot be read now.
    using BytesSource = std::function<bool(std::vector<uint8_t>& bytes)>;

    // The widgets are children of `parent`; the set must outlive every use of
    // the editor (not its deletion).
    SignalEditor(stream::DatabaseSet& databases, QWidget* parent, BytesSource bytes);

    // An editable box of the messages' names, completing on any part of one.
    QComboBox* MessageCombo() const { return m_message; }
    // The chosen message's signals: name, value, unit, range. A click on a row,
    // F2 or typing edits its value; a signal with value descriptions is edited in
    // a combo box of their names. Enter takes the value, Tab takes it and goes to
    // the next signal's, Esc drops it. Hidden while none is chosen.
    QTableWidget* SignalTable() const { return m_signals; }
    const dbc::Message* Chosen() const { return m_chosen; }

    // Shows `m` (null: none) as chosen without telling onChosen: the owner's
    // frame is that message already.
    void Show(const dbc::Message* m);
    // The owner's bytes changed: the values are read from them again, in place
    // (an edit under way and the focus stay) unless other signals are to be shown.
    void Refresh();
    // How many signals the table shows before it scrolls (12 at first).
    void SetRowsInSight(int rows) { m_rowsInSight = rows; }
    // Whether a message may be chosen; the values stay editable.
    void SetChoosing(bool enabled);

    // The user chose a message; the owner takes its identifier and start bytes
    // before the signals are shown from the owner's bytes.
    std::function<void(const dbc::Message& m)> onChosen;
    // A value was encoded: these bytes (padded to the message's length) replace
    // the owner's.
    std::function<void(const std::vector<uint8_t>& bytes)> onEncoded;
    // What happened: a refusal (`problem`) or an empty text once a value is taken.
    std::function<void(const QString& text, bool problem)> onStatus;
    // The databases changed and the list of messages was made anew (nothing chosen).
    std::function<void()> onMessagesChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ValueDelegate;
    friend class ValueDelegate;

    void FillMessages();
    void TakeMessageTyped();
    void OnMessageChosen(int index);
    void ShowSignals();
    void BuildRows(const std::vector<dbc::DecodedSignal>& decoded);
    void OnValueEdited(int row, const QString& text);
    // Opens the editor of `row`'s value.
    void EditValue(int row);
    void MarkValue(int row, const QString& why);
    bool CurrentBytes(std::vector<uint8_t>& bytes) const;
    void Tell(const QString& text, bool problem);

    stream::DatabaseSet& m_databases;
    BytesSource m_bytes;
    QComboBox* m_message;
    QTableWidget* m_signals;
    // The messages the combo box lists, their databases kept alive with them.
    struct Listed {
        std::shared_ptr<const dbc::Database> database;
        const dbc::Message* message;
    };
    std::vector<Listed> m_listed;
    const dbc::Message* m_chosen = nullptr;
    std::vector<const dbc::Signal*> m_shown; // the table's rows
    bool m_filling = false;                  // the box or the table is being set from here
    bool m_choosing = true;
    int m_rowsInSight = 12;
};

} // namespace signaledit
