#pragma once

#include "platform/cwnd.h"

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

    // Id of the device line.
    static constexpr int kDeviceHintId = 1090;
};

// What the device line says for port n.
CString DescribePortForUser(int n);
