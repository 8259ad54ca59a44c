// The port configuration dialog: bits per second (the usual rates or any typed),
// data bits, parity, stop bits and flow control of one serial port. It stands in
// for the operating system's own dialog for a port.
#pragma once

#include "platform/cwnd.h"
#include "platform/serialdevice.h"

#include <string>

namespace platform {

// Control ids of the dialog.
inline constexpr int kCfgBaud = 1201;
inline constexpr int kCfgDataBits = 1202;
inline constexpr int kCfgParity = 1203;
inline constexpr int kCfgStopBits = 1204;
inline constexpr int kCfgFlow = 1205;
inline constexpr int kCfgDevice = 1206;
inline constexpr int kPortConfigTemplateId = 1200;

class CPortConfigDlg : public CDialog {
public:
    // portName: "COM3"; device: the path behind it. Starts from `settings`.
    CPortConfigDlg(const std::string& portName, const std::string& device, const LineSettings& settings, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;

    LineSettings m_settings;

private:
    std::string m_caption;
    std::string m_device;
};

// Runs the dialog; true when the user confirmed, `settings` then holds the choice.
bool CommConfigDialog(const std::string& portName, const std::string& device, LineSettings& settings, CWnd* owner);

} // namespace platform
