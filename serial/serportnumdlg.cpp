// The port number and port parameters commands, and the port number dialog.
#include "serial/serportnumdlg.h"

#include "platform/controls.h"
#include "platform/msgbox.h"
#include "platform/portconfigdlg.h"
#include "platform/portmap.h"
#include "platform/serialdevice.h"
#include "res/resource.h"
#include "res/resources.h"
#include "serial/serialcom.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Where the added controls go, in dialog units: under the template's controls
// (which end at 50) and the device line, the list across a wider dialog.
constexpr int kListTop = 88;
constexpr int kListWidth = 470; // the columns' widths, where the screen has room
constexpr int kListLeast = 160; // the template's width inside its margins
constexpr int kListHeight = 84;
constexpr int kFrameAllowance = 16; // pixels a window manager's frame may add
constexpr int kButtonWidth = 70;

constexpr UINT kRefreshTimer = 1;
constexpr UINT kRefreshMs = 1000; // devices come and go at human pace

struct Column {
    const char* heading;
    int width; // dialog units
};
const Column kColumns[] = {
    {"Device", 96}, {"Manufacturer", 60}, {"Product", 80}, {"Serial", 48}, {"ID", 34}, {"Stable name", 150},
};

// List cells hold Latin-1; sysfs and udev give UTF-8. What Latin-1 cannot
// show becomes '?'.
std::string CellText(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0xC0 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (length == 2 && c >= 0xC2 && c <= 0xC3 && i + 1 < utf8.size() &&
                 (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
        else
            out += '?';
        i += length;
    }
    return out;
}

std::vector<std::string> Cells(const platform::SerialPortEntry& e)
{
    const auto base = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    if (e.IsRegisteredPty())
        return {e.name + ": " + e.node, "", "simulated adapter", "", "", ""};
    return {CellText(e.node),
            CellText(e.manufacturer),
            CellText(e.product),
            CellText(e.serial),
            e.vendorId.empty() ? std::string() : e.vendorId + ":" + e.productId,
            CellText(base(e.byId))};
}

} // namespace

CSerPortNumDlg::CSerPortNumDlg(CWnd* parent) : CDialog(res::Dialog(IDD_SERPORTNUM), parent)
{
    OnEditChange(IDC_PORTNUM, &CSerPortNumDlg::OnPortTextChanged);
    OnCommand(kDeviceListId, &CSerPortNumDlg::OnUseDevice);
    OnCommand(kUseDeviceId, &CSerPortNumDlg::OnUseDevice);
}

void CSerPortNumDlg::DoDataExchange()
{
    CDialog::DoDataExchange();
}

BOOL CSerPortNumDlg::OnInitDialog()
{
    using namespace platform;
    CDialog::OnInitDialog();
    // The list is as wide as its columns where the screen has room; on a small
    // screen or with a large font it is narrower and scrolls, so that the dialog
    // and its button stay on the screen.
    const int room = (GetWorkArea().Width() - kFrameAllowance) * 4 / std::max(1, BaseUnitX()) - 2 * 7;
    const int listWidth = std::clamp(room, kListLeast, kListWidth);
    // Below the template's controls, across the whole width: out of their way.
    AddControl({kDeviceHintId, CtlKind::Static, "", 7, 56, 160, 18, 0});
    AddControl({-1, CtlKind::Static, "Serial devices present (double-click one to use it for this number):", 7,
                kListTop - 10, listWidth, 8, 0});
    auto* list =
        static_cast<CListCtrl*>(AddControl({kDeviceListId, CtlKind::ListView, "Serial devices present", 7, kListTop,
                                            listWidth, kListHeight, kTabStop | kBorder | kNoSortHeader | kNotify}));
    AddControl({kUseDeviceId, CtlKind::PushButton, "&Use this device", 7 + listWidth - kButtonWidth,
                kListTop + kListHeight + 4, kButtonWidth, 14, kTabStop});
    int column = 0;
    for (const Column& c : kColumns)
        list->InsertColumn(column++, c.heading, MapDialogRect(0, 0, c.width, 0).Width(), false);
    RefreshDevices();
    GetDlgItem(IDC_PORTNUM)->SetWindowText(m_portText);
    OnPortTextChanged();
    // Devices come and go while the dialog is open; so does the simulated
    // adapter's entry in the port map, which no watch on /dev would see.
    SetTimer(kRefreshTimer, kRefreshMs);
    return TRUE;
}

void CSerPortNumDlg::OnOK()
{
    m_portText = GetDlgItem(IDC_PORTNUM)->GetWindowText();
    CDialog::OnOK();
}

void CSerPortNumDlg::OnTimer(UINT id)
{
    if (id == kRefreshTimer)
        RefreshDevices();
}

int CSerPortNumDlg::TypedNumber() const
{
    CWnd* edit = GetDlgItem(IDC_PORTNUM);
    return edit ? std::atoi(edit->GetWindowText().c_str()) : 0;
}

void CSerPortNumDlg::ShowDeviceLine()
{
    if (CWnd* hint = GetDlgItem(kDeviceHintId)) {
        const int n = TypedNumber();
        hint->SetWindowText(DescribePortForUser(n, m_link, n != 0 && n == m_mapped));
    }
}

void CSerPortNumDlg::OnPortTextChanged()
{
    ShowDeviceLine();
}

void CSerPortNumDlg::OnUseDevice()
{
    CWnd* hint = GetDlgItem(kDeviceHintId);
    const int row = platform::GetListSelection(GetDlgItem(kDeviceListId));
    if (!hint)
        return;
    const int n = TypedNumber();
    if (n <= 0) {
        hint->SetWindowText("Enter a port number above first, then choose its device.");
        return;
    }
    if (row < 0 || row >= static_cast<int>(m_devices.size())) {
        hint->SetWindowText(Format("Choose a device in the list for COM%d first.", n));
        return;
    }
    platform::MapPort(n, m_devices[static_cast<std::size_t>(row)].StablePath());
    m_mapped = n;
    ShowDeviceLine();
}

void CSerPortNumDlg::RefreshDevices()
{
    auto* list = static_cast<CListCtrl*>(GetDlgItem(kDeviceListId));
    if (!list)
        return;
    std::vector<platform::SerialPortEntry> devices = platform::ListSerialPorts();
    if (devices == m_devices)
        return;
    // The selection stays on its device (one node, one row) wherever that moves in the list.
    const int selected = platform::GetListSelection(list);
    const platform::SerialPortEntry keep = selected >= 0 && selected < static_cast<int>(m_devices.size())
                                               ? m_devices[static_cast<std::size_t>(selected)]
                                               : platform::SerialPortEntry();
    m_devices = std::move(devices);
    list->DeleteAllItems();
    int reselect = -1;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const std::vector<std::string> cells = Cells(m_devices[i]);
        const int row = list->InsertItem(static_cast<int>(i), cells[0]);
        for (std::size_t c = 1; c < cells.size(); ++c)
            list->SetItemText(row, static_cast<int>(c), cells[c]);
        if (!keep.node.empty() && m_devices[i].node == keep.node)
            reselect = row;
    }
    platform::SetListSelection(list, reselect);
    // Whether the typed number's device is there may have changed too.
    ShowDeviceLine();
}

CString DescribePortForUser(int n, const CSerialCom* link, bool justMapped)
{
    if (n <= 0)
        return "No port: enter a number from 1 up.";
    const platform::PortInfo info = platform::DescribePort(n);
    if (info.path.empty())
        return Format("COM%d has no device. Map one in the settings (section Ports, key COM%d).", n, n);
    const CString s = Format("COM%d = %s", n, info.path.c_str()) + (justMapped ? " (mapped)" : "");
    if (!info.exists)
        return s + " (not present)";
    if (link && g_hComm && link->m_portNumber == n)
        return s + " (open in Quillmote now)";
    const bool refused = link && link->m_failedPort == n;
    if (!info.usable || (refused && link->m_failure == platform::OpenFailure::Permission))
        return s + " (no permission: join the group that owns it, e.g. dialout, then log in again)";
    if (refused && link->m_failure == platform::OpenFailure::Busy)
        return s + " (held by another program: close it, or wait a few seconds if a modem manager is probing it)";
    if (refused && link->m_failure == platform::OpenFailure::NotATty)
        return s + " (not a serial device)";
    return s;
}

int CSerialCom::ConfigDialog()
{
    const CString name = Format("COM%d", m_portNumber);
    if (!IsOpen()) {
        AfxMessageBox("Comm port not opened", MB_OK);
        return 0;
    }
    platform::LineSettings dcb;
    if (!g_hComm->GetSettings(dcb)) {
        AfxMessageBox("Cannot get comm port state", MB_OK);
        return 0;
    }
    const unsigned session = m_sessions;
    if (!platform::CommConfigDialog(name, g_hComm->Path(), dcb, g_pMainDlg))
        return 0;
    // The dialog ran its own loop: the device may have gone, or another port
    // opened, meanwhile. Settings chosen for that port go to no other.
    if (!IsOpen() || m_sessions != session)
        return 0;
    if (!g_hComm->SetSettings(dcb))
        return 0;
    // Stored as soon as they are applied, so that a crash does not lose them;
    // the next open applies them.
    SaveSettings();
    return 1;
}
