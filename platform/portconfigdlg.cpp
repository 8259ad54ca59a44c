/*
 * Edits a port's line settings in a modal dialog described by a static template. CommConfigDialog
 * builds the dialog around a copy of the caller's settings; OnInitDialog shows that copy in the
 * controls and OnOK reads them back into it. The copy returns to the caller only when the dialog
 * ends with IDOK.
 */
#include "platform/portconfigdlg.h"

#include "platform/msgbox.h"

#include <cstdlib>

namespace platform {
namespace {

const DialogTemplate kPortConfig{
    kPortConfigTemplateId,
    "Port Settings",
    190,
    132,
    "MS Shell Dlg",
    8,
    nullptr,
    false,
    {
        {kCfgDevice, CtlKind::Static, "", 10, 7, 170, 10, 0},
        {-1, CtlKind::Static, "Bits per second:", 10, 24, 70, 8, 0},
        {kCfgBaud, CtlKind::ComboBox,
         "110\n300\n600\n1200\n2400\n4800\n9600\n19200\n38400\n57600\n115200\n230400\n460800\n500000\n576000\n921600\n"
         "1000000\n1500000\n2000000\n3000000",
         90, 22, 90, 14, kTabStop | kEditable, "Bits per second"},
        {-1, CtlKind::Static, "Data bits:", 10, 42, 70, 8, 0},
        {kCfgDataBits, CtlKind::ComboBox, "5\n6\n7\n8", 90, 40, 90, 14, kTabStop, "Data bits"},
        {-1, CtlKind::Static, "Parity:", 10, 60, 70, 8, 0},
        {kCfgParity, CtlKind::ComboBox, "None\nOdd\nEven\nMark\nSpace", 90, 58, 90, 14, kTabStop, "Parity"},
        {-1, CtlKind::Static, "Stop bits:", 10, 78, 70, 8, 0},
        {kCfgStopBits, CtlKind::ComboBox, "1\n1.5\n2", 90, 76, 90, 14, kTabStop, "Stop bits"},
        {-1, CtlKind::Static, "Flow control:", 10, 96, 70, 8, 0},
        {kCfgFlow, CtlKind::ComboBox, "None\nXon / Xoff\nHardware", 90, 94, 90, 14, kTabStop, "Flow control"},
        {IDOK, CtlKind::DefPushButton, "OK", 76, 114, 50, 14, kTabStop},
        {IDCANCEL, CtlKind::PushButton, "Cancel", 130, 114, 50, 14, kTabStop},
    }};

// The position of a name in these tables is the value stored in the settings, so "Even" is parity
// 2. The spelling must match the combo box entries in the template above, because OnOK looks the
// chosen text up here.
const char* const kParity[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kStopBits[] = {"1", "1.5", "2"};
const char* const kFlow[] = {"None", "Xon / Xoff", "Hardware"};

// N is deduced from the table, so adding a name needs no change here. Gives -1 for a text that is
// not in it.
template <std::size_t N> int IndexOf(const char* const (&names)[N], const std::string& text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i])
            return static_cast<int>(i);
    return -1;
}

} // namespace

CPortConfigDlg::CPortConfigDlg(const std::string& portName, const std::string& device, const LineSettings& settings,
                               CWnd* parent)
    : CDialog(kPortConfig, parent), m_settings(settings), m_caption(portName + " Properties"), m_device(device)
{}

BOOL CPortConfigDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_caption);
    GetDlgItem(kCfgDevice)->SetWindowText("Device: " + m_device);
    GetDlgItem(kCfgBaud)->SetWindowText(std::to_string(m_settings.baudRate));
    GetDlgItem(kCfgDataBits)->SetWindowText(std::to_string(m_settings.byteSize));
    // The limits here and below are the table sizes. A value beyond them has no name, so the combo
    // box is left as it is instead of reading past the table.
    if (m_settings.parity < 5)
        GetDlgItem(kCfgParity)->SetWindowText(kParity[m_settings.parity]);
    if (m_settings.stopBits < 3)
        GetDlgItem(kCfgStopBits)->SetWindowText(kStopBits[m_settings.stopBits]);
    if (m_settings.flowControl < 3)
        GetDlgItem(kCfgFlow)->SetWindowText(kFlow[m_settings.flowControl]);
    return TRUE;
}

void CPortConfigDlg::OnOK()
{
    const std::string baud = GetDlgItem(kCfgBaud)->GetWindowText();
    char* end = nullptr;
    const unsigned long rate = std::strtoul(baud.c_str(), &end, 10);
    // The box takes typed text, so the whole of it must be a number: for "9600x" `end` stops at
    // the x and the rate is refused. The upper limit is what fits in the 32-bit field.
    if (baud.empty() || *end != '\0' || rate == 0 || rate > 0xFFFFFFFFul) {
        AfxMessageBox("Enter the bits per second as a whole number, such as 115200.", MB_OK | MB_ICONEXCLAMATION);
        // Returns before CDialog::OnOK and before m_settings is touched, so the user can correct
        // the entry.
        return;
    }
    // Starts from the present settings so that anything without a control here keeps its value.
    LineSettings s = m_settings;
    s.baudRate = static_cast<uint32_t>(rate);
    s.byteSize = static_cast<uint8_t>(std::atoi(GetDlgItem(kCfgDataBits)->GetWindowText().c_str()));
    // A text not found in the table counts as its first entry, since -1 would turn into 255 in the
    // 8-bit field.
    s.parity = static_cast<uint8_t>(std::max(0, IndexOf(kParity, GetDlgItem(kCfgParity)->GetWindowText())));
    s.stopBits = static_cast<uint8_t>(std::max(0, IndexOf(kStopBits, GetDlgItem(kCfgStopBits)->GetWindowText())));
    s.flowControl = static_cast<uint8_t>(std::max(0, IndexOf(kFlow, GetDlgItem(kCfgFlow)->GetWindowText())));
    m_settings = s;
    CDialog::OnOK();
}

// `settings` is both input and output; it is left unchanged, and the result is false, unless the
// user confirms.
bool CommConfigDialog(const std::string& portName, const std::string& device, LineSettings& settings, CWnd* owner)
{
    CPortConfigDlg dlg(portName, device, settings, owner);
    if (dlg.DoModal() != IDOK)
        return false;
    settings = dlg.m_settings;
    return true;
}

} // namespace platform
