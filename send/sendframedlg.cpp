#include "send/sendframedlg.h"

#include "frame/canframe.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdint>

namespace send {
namespace {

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

std::string MakeTransmitRecord(const std::string& idText, bool extended, bool remote, int length,
                               const std::string& dataText, std::string& record)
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
    std::size_t digits = 0;
    for (const char c : dataText) {
        if (c == ' ' || c == '\t')
            continue;
        const int d = HexDigit(c);
        if (d < 0)
            return "Data: type hex digits, two for each byte.";
        if (digits / 2 < f.data.size())
            f.data[digits / 2] = static_cast<uint8_t>(f.data[digits / 2] << 4 | d);
        ++digits;
    }
    if (remote && digits != 0)
        return "A remote frame carries no data: clear the data field.";
    if (!remote) {
        // Spaces may separate the bytes, but each byte is two digits: "1 ab" is
        // more likely a typing slip than 01 AB.
        std::size_t run = 0;
        for (const char c : dataText + " ") {
            if (c == ' ' || c == '\t') {
                if (run % 2 != 0)
                    return "Data: type hex digits, two for each byte.";
                run = 0;
            } else {
                ++run;
            }
        }
        const std::size_t count = digits / 2;
        if (count != static_cast<std::size_t>(length))
            return "Data: " + std::to_string(count) + (count == 1 ? " byte" : " bytes") + " typed, but the length is " +
                   std::to_string(length) + ".";
    }

    record = frame::TransmitRecord(f);
    return {};
}

} // namespace send

CSendFrameDlg::CSendFrameDlg(QWidget* parent, Sender sender) : QDialog(parent), m_sender(std::move(sender))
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
    m_data->setPlaceholderText("hex, two digits a byte, e.g. 01 A2 FF");
    m_status = new QLabel(this);
    m_status->setAccessibleName("Status");
    m_status->setWordWrap(true);

    auto* kinds = new QHBoxLayout;
    kinds->addWidget(m_extended);
    kinds->addWidget(m_remote);
    kinds->addStretch();

    auto* form = new QFormLayout;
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

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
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
    std::string record;
    // A disabled data field (remote) holds nothing the frame carries.
    const std::string dataText = m_data->isEnabled() ? m_data->text().toStdString() : std::string();
    const std::string problem = send::MakeTransmitRecord(m_id->text().toStdString(), m_extended->isChecked(),
                                                         m_remote->isChecked(), m_length->value(), dataText, record);
    if (!problem.empty()) {
        ShowStatus(QString::fromStdString(problem), true);
        return;
    }
    // Sending waits for the previous answer, running the event loop: no second
    // send from here meanwhile, and this dialog may be gone when it returns.
    m_send->setEnabled(false);
    ShowStatus(QString::fromStdString("Sending " + record + "..."), false);
    QPointer<CSendFrameDlg> self(this);
    const std::string refusal = m_sender(record);
    if (!self)
        return;
    m_send->setEnabled(true);
    if (refusal.empty())
        ShowStatus(QString::fromStdString("Sent " + record + "."), false);
    else
        ShowStatus(QString::fromStdString(refusal), true);
}
