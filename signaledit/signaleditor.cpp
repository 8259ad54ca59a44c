#include "signaledit/signaleditor.h"

#include "dbc/codec.h"
#include "frame/canframe.h"
#include "stream/databaseset.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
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

// A key press or a shortcut's look-up of the key `key`, without Ctrl or Alt.
bool IsKey(QEvent* event, int key)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto* k = static_cast<QKeyEvent*>(event);
    return k->key() == key && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

constexpr const char* kRowProperty = "signalRow";

QString ValueText(const dbc::DecodedSignal& d)
{
    return QString::fromStdString(d.description ? *d.description : dbc::FormatValue(*d.signal, d.value));
}

QString ValueTip(const dbc::DecodedSignal& d)
{
    return d.outOfRange ? QStringLiteral("Outside the signal's range.") : QString();
}

// The signal table asks for room for its rows in sight and makes do with less
// (it scrolls) where the window has not that much: a small screen, a large font.
class RoomyTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    int wantedHeight = 0;

    QSize sizeHint() const override
    {
        QSize hint = QTableWidget::sizeHint();
        if (wantedHeight > 0)
            hint.setHeight(wantedHeight);
        return hint;
    }
};

} // namespace

// The value cells' editors: a line edit, or for a signal with value
// descriptions an editable combo box of their names (a number may be typed all
// the same). The keys of an edit stay with it: Enter takes the value and never
// reaches a dialog's default button, Tab takes it and goes on to the next
// signal's value, Esc drops it and never closes the window.
class SignalEditor::ValueDelegate : public QStyledItemDelegate {
public:
    explicit ValueDelegate(SignalEditor& owner) : QStyledItemDelegate(owner.m_signals), m_owner(owner) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const dbc::Signal* s = row >= 0 && row < static_cast<int>(m_owner.m_shown.size())
                                   ? m_owner.m_shown[static_cast<std::size_t>(row)]
                                   : nullptr;
        if (!s || s->values.empty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        box->setProperty(kRowProperty, row);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setAccessibleName(QString::fromStdString(s->name));
        for (const auto& [raw, text] : s->values)
            box->addItem(QString::fromStdString(text));
        // The keys may come to the box's line edit first.
        box->lineEdit()->installEventFilter(const_cast<ValueDelegate*>(this));
        // A name picked from the list is taken at once.
        auto* self = const_cast<ValueDelegate*>(this);
        connect(box, &QComboBox::activated, self, [self, box] { self->Finish(box); });
        return box;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = qobject_cast<QComboBox*>(editor);
        if (!box) {
            QStyledItemDelegate::setEditorData(editor, index);
            return;
        }
        // The name shown is the box's current one, so that leaving the box
        // unchanged takes nothing; what is typed replaces it.
        const QString text = index.data(Qt::EditRole).toString();
        box->setCurrentIndex(box->findText(text));
        box->setEditText(text);
        box->lineEdit()->selectAll();
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor))
            model->setData(index, box->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The combo box's line edit stands for the box.
        QWidget* editor = qobject_cast<QWidget*>(watched);
        if (editor && qobject_cast<QComboBox*>(editor->parentWidget()))
            editor = editor->parentWidget();
        if (!editor)
            return QStyledItemDelegate::eventFilter(watched, event);
        for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Escape}) {
            if (!IsKey(event, key))
                continue;
            // No shortcut of the window takes the key from the edit.
            event->accept();
            if (event->type() != QEvent::KeyPress)
                return true;
            if (key == Qt::Key_Escape) {
                emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                return true;
            }
            auto* box = qobject_cast<QComboBox*>(editor);
            if (box && box->view()->isVisible())
                return false; // the list's own Enter picks a name
            Finish(editor);
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                // On from the table as a Tab there goes: the next value, or out of the table.
                QKeyEvent tab(QEvent::KeyPress, key, static_cast<QKeyEvent*>(event)->modifiers());
                QCoreApplication::sendEvent(m_owner.m_signals, &tab);
            }
            return true;
        }
        return watched == editor ? QStyledItemDelegate::eventFilter(watched, event) : false;
    }

private:
    // Takes the value typed and closes the editor; the focus goes back to the table.
    void Finish(QWidget* editor)
    {
        // Once: a combo box left for another cell tells of its name after the view closed it.
        const QVariant row = editor->property(kRowProperty);
        if (row.isValid() &&
            m_owner.m_signals->indexWidget(m_owner.m_signals->model()->index(row.toInt(), kColValue)) != editor)
            return;
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

    SignalEditor& m_owner;
};

std::vector<uint8_t> StartBytes(const dbc::Message& m)
{
    std::vector<uint8_t> bytes = dbc::StartFrame(m);
    bytes.resize(MessageBytes(m));
    return bytes;
}

SignalEditor::SignalEditor(stream::DatabaseSet& databases, QWidget* parent, BytesSource bytes)
    : QObject(parent), m_databases(databases), m_bytes(std::move(bytes)), m_message(new QComboBox(parent)),
      m_signals(new RoomyTable(0, kColumns, parent))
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
    m_signals->setItemDelegateForColumn(kColValue, new ValueDelegate(*this));
    // F2 or typing edits the current value, a click the value of the row clicked
    // (see below); Tab goes from value to value (see eventFilter).
    m_signals->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_signals->setTabKeyNavigation(false);
    m_signals->installEventFilter(this);
    m_signals->hide();

    connect(m_message, &QComboBox::currentIndexChanged, this, &SignalEditor::OnMessageChosen);
    connect(m_signals, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == kColValue)
            OnValueEdited(item->row(), item->text());
    });
    // The only cells to be in are the values.
    connect(m_signals, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (row >= 0 && column != kColValue)
            m_signals->setCurrentCell(row, kColValue);
    });
    // A click on a row edits its value.
    connect(m_signals, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { EditValue(index.row()); });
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
    // No bytes to read (a remote frame, data being typed): no values to show.
    const bool readable = m_chosen && CurrentBytes(bytes);
    std::vector<dbc::DecodedSignal> decoded;
    if (readable)
        decoded = dbc::DecodeMessage(*m_chosen, bytes.data(), static_cast<int>(bytes.size()));
    bool same = decoded.size() == m_shown.size();
    for (std::size_t i = 0; same && i < decoded.size(); ++i)
        same = decoded[i].signal == m_shown[i];
    m_filling = true;
    if (same) {
        // The same signals: only the values change, so the cell the user is in,
        // an edit under way and the focus all stay.
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            // Only what differs: each change is told to an editor open on the cell.
            QTableWidgetItem* item = m_signals->item(static_cast<int>(i), kColValue);
            const QString text = ValueText(decoded[i]);
            if (item->text() != text)
                item->setText(text);
            if (item->data(Qt::BackgroundRole).isValid())
                item->setData(Qt::BackgroundRole, QVariant()); // a refusal's mark goes
            if (item->toolTip() != ValueTip(decoded[i]))
                item->setToolTip(ValueTip(decoded[i]));
        }
    } else {
        BuildRows(decoded);
    }
    m_filling = false;
}

void SignalEditor::BuildRows(const std::vector<dbc::DecodedSignal>& decoded)
{
    // The signal the user is at, to be at it again (or at its place) among the new rows.
    const int wasRow = m_signals->currentRow();
    const dbc::Signal* was =
        wasRow >= 0 && wasRow < static_cast<int>(m_shown.size()) ? m_shown[static_cast<std::size_t>(wasRow)] : nullptr;
    const QWidget* editor =
        wasRow >= 0 ? m_signals->indexWidget(m_signals->model()->index(wasRow, kColValue)) : nullptr;
    const bool editing = editor != nullptr;
    // The focus stays in the table while the editor of the old rows goes.
    if (editor && editor->hasFocus())
        m_signals->setFocus(Qt::OtherFocusReason);
    m_signals->setRowCount(0);
    m_shown.clear();
    int at = -1;
    for (const dbc::DecodedSignal& d : decoded) {
        const dbc::Signal& s = *d.signal;
        const int row = m_signals->rowCount();
        m_signals->insertRow(row);
        m_shown.push_back(&s);
        if (&s == was)
            at = row;
        auto* name = new QTableWidgetItem(QString::fromStdString(s.name));
        name->setFlags(Qt::ItemIsEnabled);
        if (!s.comment.empty())
            name->setToolTip(QString::fromStdString(s.comment));
        m_signals->setItem(row, kColName, name);
        auto* valueItem = new QTableWidgetItem(ValueText(d));
        valueItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        valueItem->setToolTip(ValueTip(d));
        m_signals->setItem(row, kColValue, valueItem);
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
    // Every signal in sight up to the owner's count, more scroll; at least two
    // in sight where the window is short of room.
    int height = m_signals->horizontalHeader()->height() + 2 * m_signals->frameWidth();
    int least = height;
    for (int r = 0; r < std::min(m_signals->rowCount(), m_rowsInSight); ++r) {
        height += m_signals->rowHeight(r);
        if (r < 2)
            least += m_signals->rowHeight(r);
    }
    static_cast<RoomyTable*>(m_signals)->wantedHeight = height;
    m_signals->setMinimumHeight(least);
    m_signals->setMaximumHeight(m_signals->rowCount() <= m_rowsInSight ? height : QWIDGETSIZE_MAX);
    m_signals->updateGeometry();
    if (m_signals->rowCount() == 0)
        return;
    // Tab from the message box lands on the first value, ready for F2 or typing;
    // a multiplexor's edit stays where it was.
    if (at < 0)
        at = std::clamp(wasRow, 0, m_signals->rowCount() - 1);
    m_signals->setCurrentCell(at, kColValue);
    if (editing && m_signals->hasFocus())
        m_signals->editItem(m_signals->item(at, kColValue));
}

void SignalEditor::MarkValue(int row, const QString& why)
{
    m_filling = true;
    if (QTableWidgetItem* item = m_signals->item(row, kColValue)) {
        item->setBackground(QColor(255, 200, 200));
        item->setToolTip(why);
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
    std::string typed = text.trimmed().toStdString();
    // A name in other capitals is the name ("off" for "Off").
    for (const auto& [raw, valueName] : s.values)
        if (!dbc::RawFromName(s, typed) &&
            QString::fromStdString(valueName).compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            typed = valueName;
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

void SignalEditor::EditValue(int row)
{
    QTableWidgetItem* item = m_signals->item(row, kColValue);
    if (!item)
        return;
    m_signals->setCurrentItem(item);
    m_signals->editItem(item);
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
    // Esc in the box while a name is being typed drops what was typed; with
    // nothing typed it is the window's.
    if ((watched == m_message || watched == m_message->lineEdit()) && IsKey(event, Qt::Key_Escape)) {
        const QString chosen = m_message->itemText(m_message->currentIndex());
        if (m_message->currentText() != chosen) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                m_message->setEditText(chosen);
            return true;
        }
    }
    // Tab in the table (no edit open): the next signal's value; past the last one, out of the table.
    if (watched == m_signals && (IsKey(event, Qt::Key_Tab) || IsKey(event, Qt::Key_Backtab)) &&
        event->type() == QEvent::KeyPress) {
        const bool forward = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
                             !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier);
        const int row = m_signals->currentRow() + (forward ? 1 : -1);
        if (row >= 0 && row < m_signals->rowCount()) {
            EditValue(row);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace signaledit
