#pragma once

#include "platform/cwnd.h"
#include "platform/serialports.h"
#include "serial/serialcom.h"

#include <vector>

// The port number dialog (template 103), with a line under it that shows which
// device the typed number opens, as the user types; and under that the serial
// devices present, one of which the user can map the typed number to.
class CSerPortNumDlg : public CDialog {
public:
    explicit CSerPortNumDlg(CWnd* parent = nullptr);

    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnTimer(UINT id) override;
    void OnPortTextChanged();
    // Maps the typed number to the selected device's stable name (the list's
    // double-click and Enter, and the "Use this device" button).
    void OnUseDevice();
    // Reads the devices present again; the list changes only when they did.
    void RefreshDevices();

    CString m_portText;
    const CSerialCom* m_link = nullptr; // the serial link, for what it knows of the typed port

    // Ids of the controls added under the template's.
    static constexpr int kDeviceHintId = 1090; // the device line
    static constexpr int kDeviceListId = 1091; // the serial devices present
    static constexpr int kUseDeviceId = 1092;  // "Use this device"

private:
    int TypedNumber() const;
    void ShowDeviceLine();

    std::vector<platform::SerialPortEntry> m_devices; // the list's rows, in order
    int m_mapped = 0;                                 // the number mapped in this dialog, so its line says so
};

// What the device line says for port n: the device behind it, whether it is
// there, and when it cannot be opened, why and what to do. `justMapped`: the
// user mapped n to it in the dialog just now.
CString DescribePortForUser(int n, const CSerialCom* link, bool justMapped = false);
