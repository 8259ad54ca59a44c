/*
 * Composes a CAN frame from the fields of a dialog, sends it as a transmit record and reports the
 * outcome in a status line. The functions in namespace send do the parsing and checking without
 * any widgets, and answer with an empty string for success or a message to show. The dialog feeds
 * its fields to them, passes the record to the sender it was given, and stores a sent frame in a
 * history that Up and Down bring back. With a database set, a signal editor fills the data field
 * and is refreshed when that field is edited. Two flags, m_filling and m_settingLength, keep
 * changes made by the program apart from those of the user.
 */
#include "send/sendframedlg.h"

#include "frame/canframe.h"
#include "platform/profile.h"
#include "signaledit/signaleditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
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

// LoadHistory reads and Remember writes under this section and key; changing either name leaves
// the frames already stored behind.
constexpr const char* kSection = "SendFrame";
constexpr const char* kHistoryKey = "History";

using frame::HexDigit;
using frame::kMaxExtendedId;
using frame::kMaxStandardId;

// Strips spaces and tabs at the ends; text of nothing else gives an empty string, which MakeFrame
// treats like a missing identifier.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// Splits the text at blanks and turns each group of digits into bytes: "1 A2 0304" gives 01 A2 03
// 04. Blank text succeeds with no bytes, and there is no upper limit here. After a failure the
// vector still holds the groups before the bad one ("01 0G" leaves 01), so use it only when the
// answer is empty.
std::string ParseDataBytes(const std::string& dataText, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::string group;
    // The added blank closes the last group, so it needs no code of its own after the loop.
    for (const char c : dataText + " ") {
        if (c != ' ' && c != '\t') {
            if (HexDigit(c) < 0)
                return "Data: type hex digits, two for each byte.";
            group += c;
            continue;
        }
        // Leading blanks and runs of blanks arrive here with nothing collected.
        if (group.empty())
            continue;
        // A lone digit is a whole byte: "5" is 05.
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

// Checks the identifier, then the length, then the data, and answers with the first problem found.
// The frame in out is written on success alone.
std::string MakeFrame(const std::string& idText, bool extended, bool remote, int length, const std::string& dataText,
                      frame::CanFrame& out)
{
    const std::string id = Trimmed(idText);
    if (id.empty())
        return "Identifier: type it in hex digits (0-9, A-F).";
    // The value is checked, not the number of digits, so 0000000123 passes as 123.
    uint64_t value = 0;
    for (const char c : id) {
        const int d = HexDigit(c);
        if (d < 0)
            return "Identifier: type it in hex digits (0-9, A-F).";
        value = value * 16 + static_cast<uint64_t>(d);
        // Once past the limit the value stays there: another digit multiplies it by 16 and it is
        // cut back to the same mark, so a long identifier cannot wrap round into the valid range.
        if (value > kMaxExtendedId + 1ULL)
            value = kMaxExtendedId + 1ULL; // beyond every range; no overflow on long input
    }
    // Comes before the wider limit, so a standard frame is told about 7FF however large its
    // identifier is.
    if (!extended && value > kMaxStandardId)
        return "Identifier: at most 7FF for a standard frame (check Extended for 29 bits).";
    if (value > kMaxExtendedId)
        return "Identifier: at most 1FFFFFFF for an extended frame.";
    // The spin box already keeps to this range, but other callers may not. The cast to uint8_t
    // below relies on it: -1 would become 255.
    if (length < 0 || length > 8)
        return "Length: 0 to 8.";

    frame::CanFrame f;
    f.id = static_cast<uint32_t>(value);
    f.extended = extended;
    f.remote = remote;
    f.length = static_cast<uint8_t>(length);
    std::vector<uint8_t> bytes;
    const std::string problem = ParseDataBytes(dataText, bytes);
    // Tested before the parse problem: unreadable text in a remote frame has to be cleared, not
    // corrected.
    if (remote && (!problem.empty() || !bytes.empty()))
        return "A remote frame carries no data: clear the data field.";
    if (!problem.empty())
        return problem;
    if (!remote) {
        // The count must match exactly. With the length checked above, this also keeps the copy to
        // eight bytes at most.
        const std::size_t count = bytes.size();
        if (count != static_cast<std::size_t>(length))
            return "Data: " + std::to_string(count) + (count == 1 ? " byte" : " bytes") + " typed, but the length is " +
                   std::to_string(length) + ".";
        std::copy(bytes.begin(), bytes.end(), f.data.begin());
    }
    out = f;
    return {};
}

// As MakeFrame, but gives the record; on a problem the caller's record stays as it was.
std::string MakeTransmitRecord(const std::string& idText, bool extended, bool remote, int length,
                               const std::string& dataText, std::string& record)
{
    frame::CanFrame f;
    std::string problem = MakeFrame(idText, extended, remote, length, dataText, f);
    if (problem.empty())
        record = frame::TransmitRecord(f);
    return problem;
}

// One line for the status: "123 [2] 11 22" for a standard data frame, "1FFFFFFFx [0]" for an
// extended one, "123 [4] R" for a remote one.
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

// A null database set is allowed: no signal editor is made, and the message row and signal table
// are left out. The fields come first, because the editor's callbacks read and write them.
CSendFrameDlg::CSendFrameDlg(QWidget* parent, Sender sender, stream::DatabaseSet* databases)
    : QDialog(parent), m_sender(std::move(sender))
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

    if (databases) {
        // The editor fetches the current bytes through this callback; false tells it that the data
        // field cannot be read.
        m_signals = new signaledit::SignalEditor(*databases, this, [this](std::vector<uint8_t>& bytes) {
            return send::ParseDataBytes(m_data->text().toStdString(), bytes).empty();
        });
        m_signals->onChosen = [this](const dbc::Message& m) { OnMessageChosen(m); };
        // Bytes worked out from the signals go into the data field, but a length the user has set
        // is kept.
        m_signals->onEncoded = [this](const std::vector<uint8_t>& bytes) {
            ShowBytes(bytes);
            if (!m_lengthIsUsers)
                SetLengthFollowing(static_cast<int>(bytes.size()));
        };
        m_signals->onStatus = [this](const QString& text, bool problem) { ShowStatus(text, problem); };
    }

    auto* form = new QFormLayout;
    if (m_signals)
        form->addRow("&Message:", m_signals->MessageCombo());
    form->addRow("&Identifier:", m_id);
    form->addRow("", kinds);
    form->addRow("&Length:", m_length);
    form->addRow("&Data:", m_data);

    auto* buttons = new QDialogButtonBox(this);
    // Nothing is connected to the box's accepted signal, so the role does not close the dialog.
    m_send = buttons->addButton("Send", QDialogButtonBox::AcceptRole);
    m_send->setAccessibleName("Send");
    m_send->setDefault(true); // Enter sends; the dialog stays for the next frame
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    connect(m_send, &QPushButton::clicked, this, &CSendFrameDlg::OnSend);
    // Hiding keeps the object and its fields, so the dialog comes back as it was left.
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
    // setValue raises this signal too, so the flag is what tells a length set by the program from
    // one chosen by the user.
    connect(m_length, &QSpinBox::valueChanged, this, [this] {
        if (!m_settingLength)
            m_lengthIsUsers = true;
    });
    // The filter sees Up and Down before the line edit does.
    m_id->installEventFilter(this);
    LoadHistory();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (m_signals)
        layout->addWidget(m_signals->SignalTable());
    layout->addWidget(m_status);
    layout->addWidget(buttons);
}

void CSendFrameDlg::ShowStatus(const QString& text, bool problem)
{
    // The empty style takes away the red of an earlier problem.
    m_status->setStyleSheet(problem ? "color: #b00000;" : "");
    m_status->setText(text);
}

void CSendFrameDlg::OnSend()
{
    // The frame is fixed before the event loop can run, so the status and the history show what
    // was sent even if the fields are edited meanwhile.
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
    // Becomes null when the dialog is destroyed; after that no member may be touched, hence the
    // return straight after the call.
    QPointer<CSendFrameDlg> self(this);
    const std::string refusal = m_sender(frame::TransmitRecord(sent));
    if (!self)
        return;
    m_send->setEnabled(true);
    // An empty answer means sent. A refused frame stays in the fields for another try and does not
    // enter the history.
    if (refusal.empty()) {
        ShowStatus(QString::fromStdString("Sent " + send::FrameText(sent)), false);
        Remember(sent);
    } else {
        ShowStatus(QString::fromStdString(refusal), true);
    }
}

// The signal is raised inside setValue, so the flag has to be up around the call and down again
// afterwards.
void CSendFrameDlg::SetLengthFollowing(int length)
{
    m_settingLength = true;
    m_length->setValue(length);
    m_settingLength = false;
}

// Runs on changes by the user and by the program alike. Typing "01 A2 F" makes the length 3; at
// "01A" it stays as it was, since an odd group cannot be read.
void CSendFrameDlg::OnDataEdited()
{
    std::vector<uint8_t> bytes;
    // While the data cannot be read the length stays; sending says why.
    const bool readable = send::ParseDataBytes(m_data->text().toStdString(), bytes).empty();
    // With more bytes than kMaxLength the length stops at that cap, and MakeFrame then reports the
    // mismatch.
    if (readable && !m_lengthIsUsers && !m_remote->isChecked())
        SetLengthFollowing(static_cast<int>(std::min<std::size_t>(bytes.size(), frame::kMaxLength)));
    // While ShowBytes is filling the field the bytes come from the program, and a refresh would
    // send them round again.
    if (readable && m_signals && !m_filling)
        m_signals->Refresh();
}

void CSendFrameDlg::OnMessageChosen(const dbc::Message& m)
{
    m_id->setText(QString::fromStdString(frame::HexText(m.CanId(), m.Extended() ? 8 : 3)));
    m_extended->setChecked(m.Extended());
    // Enables the data field again, and comes before ShowBytes because OnDataEdited leaves the
    // length of a remote frame alone.
    m_remote->setChecked(false);
    m_lengthIsUsers = false;
    const std::vector<uint8_t> bytes = signaledit::StartBytes(m);
    ShowBytes(bytes);
    // Needed even though ShowBytes can set the length through OnDataEdited: if the text is the
    // same as before, the line edit raises no signal.
    SetLengthFollowing(static_cast<int>(bytes.size()));
    // Once the signals are in the table (after this returns): room for them.
    QMetaObject::invokeMethod(
        this, [this] { adjustSize(); }, Qt::QueuedConnection);
}

void CSendFrameDlg::ShowBytes(const std::vector<uint8_t>& bytes)
{
    QStringList text;
    for (const uint8_t b : bytes)
        text << QString::fromStdString(frame::HexText(b, 2));
    // The earlier value is put back rather than false, so a call made during another fill does not
    // end that one.
    const bool filling = m_filling;
    m_filling = true;
    m_data->setText(text.join(' '));
    m_filling = filling;
}

// Replaces the list in memory with the stored one, oldest frame first.
void CSendFrameDlg::LoadHistory()
{
    m_history.clear();
    std::istringstream records(platform::GetProfileString(send::kSection, send::kHistoryKey, ""));
    std::string record;
    while (records >> record) {
        frame::CanFrame f;
        // Reading by words leaves no line end on the record, so it is added for the parser. A
        // record that does not parse is skipped and the rest still load.
        if (frame::ParseFrame(record + "\r", f) == frame::FrameError::None)
            m_history.push_back(f);
    }
    if (m_history.size() > kHistorySize)
        m_history.erase(m_history.begin(), m_history.end() - kHistorySize);
}

// Keeps the newest frame last and writes the whole list back: after A B C, sending A again stores
// B C A.
void CSendFrameDlg::Remember(const frame::CanFrame& f)
{
    // Another dialog (or a window before this one) may have added to it meanwhile.
    LoadHistory();
    const std::string record = frame::TransmitRecord(f);
    // A frame sent again moves to the newest place rather than filling the list.
    std::erase_if(m_history, [&](const frame::CanFrame& h) { return frame::TransmitRecord(h) == record; });
    m_history.push_back(f);
    // Removing one is enough, as LoadHistory has already cut the list to its limit.
    if (m_history.size() > kHistorySize)
        m_history.erase(m_history.begin());
    std::string text;
    for (const frame::CanFrame& h : m_history)
        text += (text.empty() ? "" : " ") + frame::TransmitRecord(h);
    platform::WriteProfileString(send::kSection, send::kHistoryKey, text);
    // The positions have shifted, so the next Up starts at the newest frame again.
    m_recalled = -1;
}

// Unlike ShowBytes this leaves m_filling alone, so the signal table follows the recalled data.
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

// Moves through the history, -1 towards older frames and 1 towards newer ones. With three frames
// and none recalled, Up shows 2, then 1, then 0 and stays there; Down then shows 1. Down with none
// recalled gives -1 and does nothing. What was typed before the first Up is overwritten and does
// not come back.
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

bool CSendFrameDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_id && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // Up goes back in time, Down forward again.
            Recall(key == Qt::Key_Up ? -1 : 1);
            // The key is used up here, so the line edit does not act on it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
