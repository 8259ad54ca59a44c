#pragma once

#include "platform/cwnd.h"

// The About box (dialog 100): OK, Enter, Esc and the close box end it.
class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};
