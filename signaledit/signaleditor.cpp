#include "signaledit/signaleditor.h"

#include "dbc/codec.h"
#include "frame/canframe.h"
#include "stream/databaseset.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <algorithm>

namespace signaledit {

namespace {

std::size_t MessageBytes(const dbc::Message& m)
{
    return static_cast<std::size_t>(std::clamp(m.length, 0, frame::kMaxLength));
}

bool IsEnter(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

std::vector<uint8_t> StartBytes(const dbc::Message& m)
{
    std::vector<uint8_t> bytes = dbc::StartFrame(m);
    bytes.resize(MessageBytes(m));
    return bytes;
}

SignalEditor::SignalEditor(stream::DatabaseSet& databases, QWidget* parent, BytesSource bytes)
    : QObject(parent), m_databases(databases), m_bytes(std::move(bytes)), m_message(new QComboBox(parent)),
      m_signals(new QTableWidget(0, kColumns, parent))
{
    m_message->setAccessibleName("Message");
    m_message->setEditable(true);
    m_message->setInsertPolicy(QComboBox::NoInsert);
    m_message->completer()->setCompletionMode(QCompleter::PopupCompletion);
    m_message->completer()->setFilterMode(Qt::MatchContains);
    m_message->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    // Keys come to the box (which has the focus) or to its line edit.
    m_message->installEventFilter(this);
    m_message->lineEdit()->installEventFilter(this);
    m_message->completer()->popup()->installEventFilter(this);
    m_signals->setAccessibleName("Signals");
    m_signals->setHorizontalHeaderLabels({"Signal", "Value", "Unit", "Range"});
    m_signals->verticalHeader()->hide();
    m_signals->horizontalHeader()->setStretchLastSection(true);
    m_signals->setSelectionMode(QAbstractItemView::NoSelection);
    m_signals->hide();

    connect(m_message, &QComboBox::currentIndexChanged, this, &SignalEditor::OnMessageChosen);
    connect(m_signals, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == kColValue)
            OnValueEdited(item->row(), item->text());
    });
    FillMessages();
    // The owner's set outlives every use; the listener may outlive the editor,
    // which the guard makes harmless.
    m_databases.AddListener([self = QPointer<SignalEditor>(this)] {
        if (self) {
            self->FillMessages();
            if (self->onMessagesChanged)
                self->onMessagesChanged();
        }
    });
}

void SignalEditor::Tell(const QString& text, bool problem)
{
    if (onStatus)
        onStatus(text, problem);
}

void SignalEditor::SetChoosing(bool enabled)
{
    m_choosing = enabled;
    m_message->setEnabled(m_choosing && !m_listed.empty());
}

void SignalEditor::FillMessages()
{
    m_filling = true;
    m_message->clear();
    m_listed.clear();
    m_message->addItem(QString());
    for (const auto& database : m_databases.Databases())
        for (const dbc::Message& m : database->messages) {
            m_listed.push_back({database, &m});
            m_message->addItem(QString::fromStdString(m.name));
        }
    m_message->setEnabled(m_choosing && !m_listed.empty());
    m_message->lineEdit()->setPlaceholderText(m_listed.empty() ? "no CAN database loaded" : "type a message's name");
    m_filling = false;
    Show(nullptr);
}

void SignalEditor::Show(const dbc::Message* m)
{
    int index = 0;
    for (std::size_t i = 0; m && i < m_listed.size(); ++i)
        if (m_listed[i].message == m)
            index = static_cast<int>(i) + 1;
    m_filling = true;
    m_message->setCurrentIndex(index);
    m_message->setEditText(m_message->itemText(index));
    m_filling = false;
    m_chosen = index > 0 ? m : nullptr;
    if (!m_chosen) {
        m_shown.clear();
        m_signals->setRowCount(0);
        m_signals->hide();
        return;
    }
    ShowSignals();
    m_signals->show();
}

void SignalEditor::Refresh()
{
    if (m_chosen)
        ShowSignals();
}

void SignalEditor::OnMessageChosen(int index)
{
    if (m_filling)
        return;
    const dbc::Message* m = index > 0 && index <= static_cast<int>(m_listed.size())
                                ? m_listed[static_cast<std::size_t>(index - 1)].message
                                : nullptr;
    m_chosen = m;
    if (m && onChosen)
        onChosen(*m);
    // The owner may have made another choice meanwhile (a row of its own).
    if (m_chosen == m)
        Show(m);
}

bool SignalEditor::CurrentBytes(std::vector<uint8_t>& bytes) const
{
    if (!m_bytes(bytes))
        return false;
    // Signals beyond the owner's bytes are written into zeros up to the message's length.
    if (m_chosen && bytes.size() < MessageBytes(*m_chosen))
        bytes.resize(MessageBytes(*m_chosen));
    return true;
}

void SignalEditor::ShowSignals()
{
    std::vector<uint8_t> bytes;
    m_filling = true;
    m_signals->setRowCount(0);
    m_shown.clear();
    // No bytes to read (a remote frame, data being typed): no values to show.
    const bool readable = m_chosen && CurrentBytes(bytes);
    std::vector<dbc::DecodedSignal> decoded;
    if (readable)
        decoded = dbc::DecodeMessage(*m_chosen, bytes.data(), static_cast<int>(bytes.size()));
    for (const dbc::DecodedSignal& d : decoded) {
        const dbc::Signal& s = *d.signal;
        const int row = m_signals->rowCount();
        m_signals->insertRow(row);
        m_shown.push_back(&s);
        auto* name = new QTableWidgetItem(QString::fromStdString(s.name));
        name->setFlags(Qt::ItemIsEnabled);
        if (!s.comment.empty())
            name->setToolTip(QString::fromStdString(s.comment));
        m_signals->setItem(row, kColName, name);
        const QString value = QString::fromStdString(d.description ? *d.description : dbc::FormatValue(s, d.value));
        auto* valueItem = new QTableWidgetItem(value);
        if (d.outOfRange)
            valueItem->setToolTip("Outside the signal's range.");
        m_signals->setItem(row, kColValue, valueItem);
        if (!s.values.empty()) {
            // The names to choose from; a number may be typed all the same.
            auto* box = new QComboBox;
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->setAccessibleName(QString::fromStdString(s.name));
            for (const auto& [raw, text] : s.values)
                box->addItem(QString::fromStdString(text));
            box->setCurrentText(value);
            box->lineEdit()->setCursorPosition(0); // a long name shows its start
            connect(box, &QComboBox::textActivated, this, [this, row](const QString& text) {
                if (!m_filling)
                    OnValueEdited(row, text);
            });
            // Enter takes what was typed: a name or a number (see eventFilter).
            for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(box->lineEdit())}) {
                w->setProperty("signalRow", row);
                w->installEventFilter(this);
            }
            m_signals->setCellWidget(row, kColValue, box);
        }
        auto* unit = new QTableWidgetItem(QString::fromStdString(s.unit));
        unit->setFlags(Qt::ItemIsEnabled);
        m_signals->setItem(row, kColUnit, unit);
        const QString range = QString::fromStdString(dbc::FormatRange(s));
        auto* rangeItem = new QTableWidgetItem(range);
        rangeItem->setFlags(Qt::ItemIsEnabled);
        m_signals->setItem(row, kColRange, rangeItem);
    }
    m_signals->resizeColumnsToContents();
    // Room for a value description's name and the combo box's arrow.
    m_signals->setColumnWidth(kColValue, std::max(m_signals->columnWidth(kColValue), 120));
    m_signals->resizeRowsToContents();
    // Every signal in sight up to the owner's count; more scroll.
    int height = m_signals->horizontalHeader()->height() + 2 * m_signals->frameWidth();
    for (int r = 0; r < std::min(m_signals->rowCount(), m_rowsInSight); ++r)
        height += m_signals->rowHeight(r);
    m_signals->setMinimumHeight(height);
    m_signals->setMaximumHeight(m_signals->rowCount() <= m_rowsInSight ? height : QWIDGETSIZE_MAX);
    // Tab from the message box lands on the first value, ready for F2 or typing.
    if (m_signals->rowCount() > 0)
        m_signals->setCurrentCell(0, kColValue);
    m_filling = false;
}

void SignalEditor::MarkValue(int row, const QString& why)
{
    m_filling = true;
    if (QTableWidgetItem* item = m_signals->item(row, kColValue)) {
        item->setBackground(QColor(255, 200, 200));
        item->setToolTip(why);
    }
    if (QWidget* box = m_signals->cellWidget(row, kColValue)) {
        box->setStyleSheet("background: #ffc8c8;");
        box->setToolTip(why);
    }
    m_filling = false;
    Tell(why, true);
}

void SignalEditor::OnValueEdited(int row, const QString& text)
{
    if (!m_chosen || row < 0 || row >= static_cast<int>(m_shown.size()))
        return;
    const dbc::Signal& s = *m_shown[static_cast<std::size_t>(row)];
    const QString name = QString::fromStdString(s.name);
    std::vector<uint8_t> bytes;
    if (!CurrentBytes(bytes)) {
        MarkValue(row, name + ": the data field cannot be read; mend it first.");
        return;
    }
    const int size = static_cast<int>(bytes.size());
    const std::string typed = text.trimmed().toStdString();
    bool isNumber = false;
    const double value = text.trimmed().toDouble(&isNumber);
    bool encoded = false;
    if (dbc::RawFromName(s, typed)) {
        encoded = dbc::EncodeSignalByName(s, typed, bytes.data(), size);
    } else if (isNumber) {
        encoded = dbc::EncodeSignal(s, value, bytes.data(), size);
        if (!encoded) {
            MarkValue(row, name + ": " + text.trimmed() + " cannot be encoded: beyond what its " +
                               QString::number(s.length) + (s.length == 1 ? " bit holds." : " bits hold."));
            return;
        }
    } else {
        MarkValue(row, name + ": \"" + text.trimmed() + "\" is not a number" +
                           (s.values.empty() ? QString(".") : QString(" nor one of its value names.")));
        return;
    }
    if (!encoded) {
        MarkValue(row, name + ": the frame is too short for it.");
        return;
    }
    Tell(QString(), false);
    if (onEncoded)
        onEncoded(bytes);
    // Rebuilt after this edit's own signal has run (the cell's editor or combo
    // box is still on the stack): the multiplexor's value may change the rows,
    // and the value shows as decoded.
    QMetaObject::invokeMethod(this, &SignalEditor::Refresh, Qt::QueuedConnection);
}

void SignalEditor::TakeMessageTyped()
{
    const QString typed = m_message->currentText().trimmed();
    if (typed.isEmpty())
        return;
    // The name itself, else the first the completion lists (names holding it).
    int index = m_message->findText(typed, Qt::MatchFixedString);
    if (index <= 0)
        index = m_message->findText(typed, Qt::MatchContains);
    if (index > 0) {
        m_message->completer()->popup()->hide();
        m_message->setCurrentIndex(index);
        m_message->setEditText(m_message->itemText(index));
    } else {
        Tell("No message is named \"" + typed + "\".", true);
    }
}

bool SignalEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the box takes the name typed (and never reaches a dialog's default button).
    if ((watched == m_message || watched == m_message->lineEdit()) && IsEnter(event)) {
        TakeMessageTyped();
        return true;
    }
    // Enter in the completion's list with none of its names highlighted: the
    // list alone would drop it.
    if (watched == m_message->completer()->popup() && IsEnter(event) &&
        !m_message->completer()->popup()->currentIndex().isValid()) {
        TakeMessageTyped();
        return true;
    }
    const QVariant signalRow = watched->property("signalRow");
    if (signalRow.isValid() && IsEnter(event)) {
        // Taken here, not by the combo box (which takes only its own names)
        // nor by the window (Enter in a dialog sends).
        auto* box = qobject_cast<QComboBox*>(watched);
        if (!box)
            box = qobject_cast<QComboBox*>(watched->parent());
        if (box)
            OnValueEdited(signalRow.toInt(), box->currentText());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace signaledit
