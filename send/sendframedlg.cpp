#include "send/sendframedlg.h"

#include "dbc/codec.h"
#include "frame/canframe.h"
#include "platform/profile.h"
#include "stream/databaseset.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <sstream>

namespace send {
namespace {

constexpr const char* kSection = "SendFrame";
constexpr const char* kHistoryKey = "History";

using frame::HexDigit;
using frame::kMaxExtendedId;
using frame::kMaxStandardId;

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string ParseDataBytes(const std::string& dataText, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::string group;
    for (const char c : dataText + " ") {
        if (c != ' ' && c != '\t') {
            if (HexDigit(c) < 0)
                return "Data: type hex digits, two for each byte.";
            group += c;
            continue;
        }
        if (group.empty())
            continue;
        if (group.size() <= 2) {
            bytes.push_back(static_cast<uint8_t>(group.size() == 1 ? HexDigit(group[0])
                                                                   : HexDigit(group[0]) << 4 | HexDigit(group[1])));
        } else if (group.size() % 2 != 0) {
            // "123" could be 01 23 or 12 03: better asked than guessed.
            return "Data: \"" + group +
                   "\" is an odd number of digits: type two for each byte, or put spaces between the bytes.";
        } else {
            for (std::size_t i = 0; i < group.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(HexDigit(group[i]) << 4 | HexDigit(group[i + 1])));
        }
        group.clear();
    }
    return {};
}

std::string MakeFrame(const std::string& idText, bool extended, bool remote, int length, const std::string& dataText,
                      frame::CanFrame& out)
{
    const std::string id = Trimmed(idText);
    if (id.empty())
        return "Identifier: type it in hex digits (0-9, A-F).";
    uint64_t value = 0;
    for (const char c : id) {
        const int d = HexDigit(c);
        if (d < 0)
            return "Identifier: type it in hex digits (0-9, A-F).";
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > kMaxExtendedId + 1ULL)
            value = kMaxExtendedId + 1ULL; // beyond every range; no overflow on long input
    }
    if (!extended && value > kMaxStandardId)
        return "Identifier: at most 7FF for a standard frame (check Extended for 29 bits).";
    if (value > kMaxExtendedId)
        return "Identifier: at most 1FFFFFFF for an extended frame.";
    if (length < 0 || length > 8)
        return "Length: 0 to 8.";

    frame::CanFrame f;
    f.id = static_cast<uint32_t>(value);
    f.extended = extended;
    f.remote = remote;
    f.length = static_cast<uint8_t>(length);
    std::vector<uint8_t> bytes;
    const std::string problem = ParseDataBytes(dataText, bytes);
    if (remote && (!problem.empty() || !bytes.empty()))
        return "A remote frame carries no data: clear the data field.";
    if (!problem.empty())
        return problem;
    if (!remote) {
        const std::size_t count = bytes.size();
        if (count != static_cast<std::size_t>(length))
            return "Data: " + std::to_string(count) + (count == 1 ? " byte" : " bytes") + " typed, but the length is " +
                   std::to_string(length) + ".";
        std::copy(bytes.begin(), bytes.end(), f.data.begin());
    }
    out = f;
    return {};
}

std::string MakeTransmitRecord(const std::string& idText, bool extended, bool remote, int length,
                               const std::string& dataText, std::string& record)
{
    frame::CanFrame f;
    std::string problem = MakeFrame(idText, extended, remote, length, dataText, f);
    if (problem.empty())
        record = frame::TransmitRecord(f);
    return problem;
}

std::string FrameText(const frame::CanFrame& f)
{
    std::string text = frame::HexText(f.id, f.extended ? 8 : 3);
    if (f.extended)
        text += 'x';
    text += " [" + std::to_string(f.length) + "]";
    if (f.remote)
        return text + " R";
    for (int i = 0; i < f.DataSize(); ++i)
        text += " " + frame::HexText(f.data[static_cast<std::size_t>(i)], 2);
    return text;
}

} // namespace send

CSendFrameDlg::CSendFrameDlg(QWidget* parent, Sender sender, stream::DatabaseSet* databases)
    : QDialog(parent), m_sender(std::move(sender)), m_databases(databases)
{
    setWindowTitle("Send Frame");
    setMinimumWidth(380); // room for the hints and a message of two lines

    m_id = new QLineEdit(this);
    m_id->setAccessibleName("Identifier");
    m_id->setPlaceholderText("hex, e.g. 123 or 1ABCDE");
    m_extended = new QCheckBox("Extended (29-bit)", this);
    m_extended->setAccessibleName("Extended (29-bit)");
    m_remote = new QCheckBox("Remote", this);
    m_remote->setAccessibleName("Remote");
    m_length = new QSpinBox(this);
    m_length->setRange(0, 8);
    m_length->setAccessibleName("Length");
    m_data = new QLineEdit(this);
    m_data->setAccessibleName("Data bytes");
    m_data->setPlaceholderText("hex bytes, e.g. 01 A2 FF or 01A2FF");
    m_status = new QLabel(this);
    m_status->setAccessibleName("Status");
    m_status->setWordWrap(true);

    auto* kinds = new QHBoxLayout;
    kinds->addWidget(m_extended);
    kinds->addWidget(m_remote);
    kinds->addStretch();

    m_message = new QComboBox(this);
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
    m_signals = new QTableWidget(0, kSignalColumns, this);
    m_signals->setAccessibleName("Signals");
    m_signals->setHorizontalHeaderLabels({"Signal", "Value", "Unit", "Range"});
    m_signals->verticalHeader()->hide();
    m_signals->horizontalHeader()->setStretchLastSection(true);
    m_signals->setSelectionMode(QAbstractItemView::NoSelection);
    m_signals->hide();

    auto* form = new QFormLayout;
    if (m_databases)
        form->addRow("&Message:", m_message);
    else
        m_message->hide();
    form->addRow("&Identifier:", m_id);
    form->addRow("", kinds);
    form->addRow("&Length:", m_length);
    form->addRow("&Data:", m_data);

    auto* buttons = new QDialogButtonBox(this);
    m_send = buttons->addButton("Send", QDialogButtonBox::AcceptRole);
    m_send->setAccessibleName("Send");
    m_send->setDefault(true); // Enter sends; the dialog stays for the next frame
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    connect(m_send, &QPushButton::clicked, this, &CSendFrameDlg::OnSend);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);

    // Alt+E / Alt+R toggle the kinds, as the check box texts stay as they are.
    auto* toggleExtended = new QAction(this);
    toggleExtended->setShortcut(QKeySequence("Alt+E"));
    connect(toggleExtended, &QAction::triggered, m_extended, &QCheckBox::toggle);
    auto* toggleRemote = new QAction(this);
    toggleRemote->setShortcut(QKeySequence("Alt+R"));
    connect(toggleRemote, &QAction::triggered, m_remote, &QCheckBox::toggle);
    addActions({toggleExtended, toggleRemote});

    // A remote frame has a length but no data bytes.
    connect(m_remote, &QCheckBox::toggled, m_data, [this](bool remote) { m_data->setEnabled(!remote); });
    connect(m_data, &QLineEdit::textChanged, this, &CSendFrameDlg::OnDataEdited);
    connect(m_length, &QSpinBox::valueChanged, this, [this] {
        if (!m_settingLength)
            m_lengthIsUsers = true;
    });
    m_id->installEventFilter(this);
    LoadHistory();

    connect(m_message, &QComboBox::currentIndexChanged, this, &CSendFrameDlg::OnMessageChosen);
    connect(m_signals, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == kColValue)
            OnValueEdited(item->row(), item->text());
    });
    if (m_databases) {
        FillMessages();
        // The window's set outlives every use; the listener outlives the dialog,
        // which the guard makes harmless (the set goes with the window).
        m_databases->AddListener([self = QPointer<CSendFrameDlg>(this)] {
            if (self)
                self->FillMessages();
        });
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_signals);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
}

void CSendFrameDlg::ShowStatus(const QString& text, bool problem)
{
    m_status->setStyleSheet(problem ? "color: #b00000;" : "");
    m_status->setText(text);
}

void CSendFrameDlg::OnSend()
{
    frame::CanFrame sent;
    // A disabled data field (remote) holds nothing the frame carries.
    const std::string dataText = m_data->isEnabled() ? m_data->text().toStdString() : std::string();
    const std::string problem = send::MakeFrame(m_id->text().toStdString(), m_extended->isChecked(),
                                                m_remote->isChecked(), m_length->value(), dataText, sent);
    if (!problem.empty()) {
        ShowStatus(QString::fromStdString(problem), true);
        return;
    }
    // Sending waits for the previous answer, running the event loop: no second
    // send from here meanwhile, and this dialog may be gone when it returns.
    m_send->setEnabled(false);
    ShowStatus(QString::fromStdString("Sending " + send::FrameText(sent) + "..."), false);
    QPointer<CSendFrameDlg> self(this);
    const std::string refusal = m_sender(frame::TransmitRecord(sent));
    if (!self)
        return;
    m_send->setEnabled(true);
    if (refusal.empty()) {
        ShowStatus(QString::fromStdString("Sent " + send::FrameText(sent)), false);
        Remember(sent);
    } else {
        ShowStatus(QString::fromStdString(refusal), true);
    }
}

void CSendFrameDlg::SetLengthFollowing(int length)
{
    m_settingLength = true;
    m_length->setValue(length);
    m_settingLength = false;
}

void CSendFrameDlg::OnDataEdited()
{
    std::vector<uint8_t> bytes;
    // While the data cannot be read the length stays; sending says why.
    const bool readable = send::ParseDataBytes(m_data->text().toStdString(), bytes).empty();
    if (readable && !m_lengthIsUsers && !m_remote->isChecked())
        SetLengthFollowing(static_cast<int>(std::min<std::size_t>(bytes.size(), frame::kMaxLength)));
    if (readable && m_chosen && !m_filling)
        ShowSignals();
}

void CSendFrameDlg::FillMessages()
{
    m_filling = true;
    m_message->clear();
    m_listed.clear();
    m_message->addItem(QString());
    for (const auto& database : m_databases->Databases())
        for (const dbc::Message& m : database->messages) {
            m_listed.push_back({database, &m});
            m_message->addItem(QString::fromStdString(m.name));
        }
    m_message->setEnabled(!m_listed.empty());
    m_message->lineEdit()->setPlaceholderText(m_listed.empty() ? "no CAN database loaded" : "type a message's name");
    m_filling = false;
    OnMessageChosen(0);
}

void CSendFrameDlg::OnMessageChosen(int index)
{
    if (m_filling)
        return;
    m_chosen = index > 0 && index <= static_cast<int>(m_listed.size())
                   ? m_listed[static_cast<std::size_t>(index - 1)].message
                   : nullptr;
    if (!m_chosen) {
        m_shown.clear();
        m_signals->setRowCount(0);
        m_signals->hide();
        return;
    }
    const dbc::Message& m = *m_chosen;
    m_id->setText(QString::fromStdString(frame::HexText(m.CanId(), m.Extended() ? 8 : 3)));
    m_extended->setChecked(m.Extended());
    m_remote->setChecked(false);
    m_lengthIsUsers = false;
    const int length = std::min(m.length, frame::kMaxLength);
    std::vector<uint8_t> bytes = dbc::StartFrame(m);
    bytes.resize(static_cast<std::size_t>(length));
    ShowBytes(bytes);
    SetLengthFollowing(length);
    ShowSignals();
    m_signals->show();
    adjustSize();
}

bool CSendFrameDlg::CurrentBytes(std::vector<uint8_t>& bytes) const
{
    if (!send::ParseDataBytes(m_data->text().toStdString(), bytes).empty())
        return false;
    // Signals beyond the bytes typed are written into zeros up to the message's length.
    if (m_chosen && bytes.size() < static_cast<std::size_t>(std::min(m_chosen->length, frame::kMaxLength)))
        bytes.resize(static_cast<std::size_t>(std::min(m_chosen->length, frame::kMaxLength)));
    return true;
}

void CSendFrameDlg::ShowBytes(const std::vector<uint8_t>& bytes)
{
    QStringList text;
    for (const uint8_t b : bytes)
        text << QString::fromStdString(frame::HexText(b, 2));
    const bool filling = m_filling;
    m_filling = true;
    m_data->setText(text.join(' '));
    m_filling = filling;
}

void CSendFrameDlg::ShowSignals()
{
    std::vector<uint8_t> bytes;
    if (!m_chosen || !CurrentBytes(bytes))
        return;
    m_filling = true;
    m_signals->setRowCount(0);
    m_shown.clear();
    for (const dbc::DecodedSignal& d : dbc::DecodeMessage(*m_chosen, bytes.data(), static_cast<int>(bytes.size()))) {
        const dbc::Signal& s = *d.signal;
        const int row = m_signals->rowCount();
        m_signals->insertRow(row);
        m_shown.push_back(&s);
        auto* name = new QTableWidgetItem(QString::fromStdString(s.name));
        name->setFlags(Qt::ItemIsEnabled);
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
        const QString range =
            s.HasRange()
                ? QString::fromStdString(dbc::FormatValue(s, s.minimum) + " .. " + dbc::FormatValue(s, s.maximum))
                : QString();
        auto* rangeItem = new QTableWidgetItem(range);
        rangeItem->setFlags(Qt::ItemIsEnabled);
        m_signals->setItem(row, kColRange, rangeItem);
    }
    m_signals->resizeColumnsToContents();
    // Room for a value description's name and the combo box's arrow.
    m_signals->setColumnWidth(kColValue, std::max(m_signals->columnWidth(kColValue), 120));
    m_signals->resizeRowsToContents();
    // Every signal in sight up to a dozen; more scroll.
    int height = m_signals->horizontalHeader()->height() + 2 * m_signals->frameWidth();
    for (int r = 0; r < std::min(m_signals->rowCount(), 12); ++r)
        height += m_signals->rowHeight(r);
    m_signals->setMinimumHeight(height);
    m_signals->setMaximumHeight(m_signals->rowCount() <= 12 ? height : QWIDGETSIZE_MAX);
    m_filling = false;
}

void CSendFrameDlg::MarkValue(int row, const QString& why)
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
    ShowStatus(why, true);
}

void CSendFrameDlg::OnValueEdited(int row, const QString& text)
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
    ShowStatus(QString(), false);
    ShowBytes(bytes);
    if (!m_lengthIsUsers)
        SetLengthFollowing(size);
    // Rebuilt after this edit's own signal has run: the multiplexor's value may
    // change the rows, and the value shows as decoded.
    QMetaObject::invokeMethod(this, &CSendFrameDlg::ShowSignals, Qt::QueuedConnection);
}

void CSendFrameDlg::LoadHistory()
{
    m_history.clear();
    std::istringstream records(platform::GetProfileString(send::kSection, send::kHistoryKey, ""));
    std::string record;
    while (records >> record) {
        frame::CanFrame f;
        if (frame::ParseFrame(record + "\r", f) == frame::FrameError::None)
            m_history.push_back(f);
    }
    if (m_history.size() > kHistorySize)
        m_history.erase(m_history.begin(), m_history.end() - kHistorySize);
}

void CSendFrameDlg::Remember(const frame::CanFrame& f)
{
    // Another dialog (or a window before this one) may have added to it meanwhile.
    LoadHistory();
    const std::string record = frame::TransmitRecord(f);
    // A frame sent again moves to the newest place rather than filling the list.
    std::erase_if(m_history, [&](const frame::CanFrame& h) { return frame::TransmitRecord(h) == record; });
    m_history.push_back(f);
    if (m_history.size() > kHistorySize)
        m_history.erase(m_history.begin());
    std::string text;
    for (const frame::CanFrame& h : m_history)
        text += (text.empty() ? "" : " ") + frame::TransmitRecord(h);
    platform::WriteProfileString(send::kSection, send::kHistoryKey, text);
    m_recalled = -1;
}

void CSendFrameDlg::ShowFrame(const frame::CanFrame& f)
{
    m_id->setText(QString::fromStdString(frame::HexText(f.id, f.extended ? 8 : 3)));
    m_extended->setChecked(f.extended);
    m_remote->setChecked(f.remote);
    m_lengthIsUsers = false;
    QStringList bytes;
    for (int i = 0; i < f.DataSize(); ++i)
        bytes << QString::fromStdString(frame::HexText(f.data[static_cast<std::size_t>(i)], 2));
    m_data->setText(bytes.join(' '));
    SetLengthFollowing(f.length);
    // A remote frame's length is not the data's: keep it from following.
    m_lengthIsUsers = f.remote;
}

void CSendFrameDlg::Recall(int step)
{
    if (m_history.empty())
        return;
    const int last = static_cast<int>(m_history.size()) - 1;
    int index = m_recalled < 0 ? (step < 0 ? last : -1) : m_recalled + step;
    if (index < 0 || index > last)
        return; // at either end it stays
    m_recalled = index;
    ShowFrame(m_history[static_cast<std::size_t>(index)]);
}

void CSendFrameDlg::TakeMessageTyped()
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
        ShowStatus("No message is named \"" + typed + "\".", true);
    }
}

bool CSendFrameDlg::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_message || watched == m_message->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TakeMessageTyped();
            return true;
        }
    }
    // Enter in the completion's list with none of its names highlighted: the
    // list alone would drop it.
    if (watched == m_message->completer()->popup() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !m_message->completer()->popup()->currentIndex().isValid()) {
            TakeMessageTyped();
            return true;
        }
    }
    const QVariant signalRow = watched->property("signalRow");
    if (signalRow.isValid() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, not by the combo box (which takes only its own names)
            // nor by the dialog (Enter there sends).
            auto* box = qobject_cast<QComboBox*>(watched);
            if (!box)
                box = qobject_cast<QComboBox*>(watched->parent());
            if (box)
                OnValueEdited(signalRow.toInt(), box->currentText());
            return true;
        }
    }
    if (watched == m_id && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // Up goes back in time, Down forward again.
            Recall(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
