// The port number and port parameters commands, and the port number dialog.
#include "serial/serportnumdlg.h"

#include "app/quillmotedlg.h"
#include "platform/portconfigdlg.h"
#include "platform/portmap.h"
#include "platform/serialdevice.h"
#include "platform/msgbox.h"
#include "res/resource.h"
#include "res/resources.h"

#include <cstdlib>
#include <unistd.h>

CSerPortNumDlg::CSerPortNumDlg(CWnd* parent) : CDialog(res::Dialog(IDD_SERPORTNUM), parent)
{
    OnEditChange(IDC_PORTNUM, &CSerPortNumDlg::OnPortTextChanged);
}

void CSerPortNumDlg::DoDataExchange()
{
    CDialog::DoDataExchange();
}

BOOL CSerPortNumDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Below the template's controls, across the whole width: out of their way.
    AddControl({kDeviceHintId, platform::CtlKind::Static, "", 7, 56, 160, 18, 0});
    GetDlgItem(IDC_PORTNUM)->SetWindowText(m_portText);
    OnPortTextChanged();
    return TRUE;
}

void CSerPortNumDlg::OnOK()
{
    m_portText = GetDlgItem(IDC_PORTNUM)->GetWindowText();
    CDialog::OnOK();
}

void CSerPortNumDlg::OnPortTextChanged()
{
    CWnd* hint = GetDlgItem(kDeviceHintId);
    CWnd* edit = GetDlgItem(IDC_PORTNUM);
    if (!hint || !edit)
        return;
    hint->SetWindowText(DescribePortForUser(std::atoi(edit->GetWindowText().c_str()), m_link));
}

CString DescribePortForUser(int n, const CSerialCom* link)
{
    if (n <= 0)
        return "No port: enter a number from 1 up.";
    const platform::PortInfo info = platform::DescribePort(n);
    if (info.path.empty())
        return Format("COM%d has no device. Map one in the settings (section Ports, key COM%d).", n, n);
    const CString s = Format("COM%d = %s", n, info.path.c_str());
    if (!info.exists)
        return s + " (not present)";
    if (link && g_hComm && link->m_portNumber == n)
        return s + " (open in Quillmote now)";
    const bool refused = link && link->m_failedPort == n;
    if (::access(info.path.c_str(), R_OK | W_OK) != 0 ||
        (refused && link->m_failure == platform::OpenFailure::Permission))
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
    return g_hComm->SetSettings(dcb) ? 1 : 0;
}

void CQuillmoteDlg::OnComPortParameters()
{
    if (m_serial.IsOpen() || OpenSerialPort())
        m_serial.ConfigDialog();
}

void CQuillmoteDlg::OnComPortOpen()
{
    if (m_serial.IsOpen())
        m_serial.ClosePort();
    if (!m_serial.IsOpen())
        OpenSerialPort();
}

void CQuillmoteDlg::OnComPortNumber()
{
    CSerPortNumDlg dlg;
    dlg.m_portText = Format("%d", m_portNum);
    dlg.m_link = &m_serial;
    if (dlg.DoModal() != IDOK)
        return;
    const int newPort = std::atoi(dlg.m_portText.c_str());
    if (newPort == 0)
        return;
    const int oldPort = m_portNum;
    m_portNum = newPort;
    OnComPortOpen();
    if (m_serial.IsOpen()) {
        UpdateTitle();
        OnComPortParameters();
    } else {
        m_portNum = oldPort;
    }
}
