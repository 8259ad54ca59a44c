#pragma once

#include "platform/cwnd.h"
#include "serial/serialcom.h"

// The port number dialog (template 103), with a line under it that shows which
// device the typed number opens, as the user types.
class CSerPortNumDlg : public CDialog {
public:
    explicit CSerPortNumDlg(CWnd* parent = nullptr);

    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnPortTextChanged();

    CString m_portText;
    const CSerialCom* m_link = nullptr; // the serial link, for what it knows of the typed port

    // Id of the device line.
    static constexpr int kDeviceHintId = 1090;
};

// What the device line says for port n: the device behind it, whether it is
// there, and when it cannot be opened, why and what to do.
CString DescribePortForUser(int n, const CSerialCom* link);
