#pragma once

#include "platform/cwnd.h"

// The CAN bit-rate dialog (template 105): ten radio buttons, one per rate code.
class CCANSpeedDlg : public CDialog {
public:
    explicit CCANSpeedDlg(CWnd* parent = nullptr);

    void SetSpeed(int code) { m_speed = code; }
    int GetSpeed() const { return m_speed; }

    BOOL OnInitDialog() override;
    void SelectSpeedRadio(int code);
    void OnSpeedRadio(UINT id);
    void OnOkClicked();

    int32_t m_speed = 0; // set with SetSpeed before the dialog runs
};
