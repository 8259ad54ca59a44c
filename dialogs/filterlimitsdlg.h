#pragma once

#include "platform/controls.h"
#include "platform/cwnd.h"

// The filter limits dialog (template 106): the identifier range, in hexadecimal.
class CFilterLimitsDlg : public CDialog {
public:
    explicit CFilterLimitsDlg(CWnd* parent = nullptr);

    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    void OnOkClicked();
    virtual int HexToInt(std::string_view text);

    int32_t m_lowLimit = 0;
    int32_t m_highLimit = 0x1FFFFF;
    CEdit m_lowEdit;
    CEdit m_highEdit;
};
