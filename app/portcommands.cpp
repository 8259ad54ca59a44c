// The serial port commands of the Option menu: port number, line settings, open.
#include "app/quillmotedlg.h"
#include "platform/profile.h"
#include "serial/serportnumdlg.h"

#include <cstdlib>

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
        // Stored now, not only at exit: a crash keeps it.
        platform::WriteProfileInt("ComPort", "PortNum", m_portNum);
        UpdateTitle();
        OnComPortParameters();
    } else {
        m_portNum = oldPort;
    }
}
