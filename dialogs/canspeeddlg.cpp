#include "dialogs/canspeeddlg.h"

#include "app/quillmotedlg.h"
#include "platform/controls.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "res/resource.h"
#include "res/resources.h"

namespace {

// Codes 0..8 have the buttons 1016..1024; code 83 has 1025.
constexpr int kCode83 = 83;

// The button of a code; 0 for a code that has none.
int SpeedButton(int code)
{
    if (code >= 0 && code <= 8)
        return IDC_SPEED_10K + code;
    return code == kCode83 ? IDC_SPEED_83K : 0;
}

// The rate as the dialog names it ("500K bps"); empty for a code it has no button for.
std::string SpeedLabel(int code)
{
    const int id = SpeedButton(code);
    for (const platform::ControlTemplate& c : res::Dialog(IDD_CANSPEED).controls)
        if (id != 0 && c.id == id)
            return c.text;
    return {};
}

} // namespace

CCANSpeedDlg::CCANSpeedDlg(CWnd* parent) : CDialog(res::Dialog(IDD_CANSPEED), parent)
{
    OnCommandRange(IDC_SPEED_10K, IDC_SPEED_83K, &CCANSpeedDlg::OnSpeedRadio);
    OnCommand(IDOK, &CCANSpeedDlg::OnOkClicked);
}

BOOL CCANSpeedDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SelectSpeedRadio(m_speed);
    return TRUE;
}

void CCANSpeedDlg::SelectSpeedRadio(int code)
{
    const int id = SpeedButton(code);
    if (id == 0) {
        AfxMessageBox("Cannot set that speed", MB_OK);
        return;
    }
    if (auto* button = static_cast<CButton*>(GetDlgItem(id)))
        button->SetCheck(1);
}

void CCANSpeedDlg::OnSpeedRadio(UINT id)
{
    // A command that arrives while the dialog is still hidden must not change the check made by
    // SelectSpeedRadio.
    if (!IsWindowVisible())
        return;
    for (int i = IDC_SPEED_10K; i <= IDC_SPEED_83K; ++i)
        if (auto* button = static_cast<CButton*>(GetDlgItem(i)))
            button->SetCheck(i == static_cast<int>(id) ? 1 : 0);
}

void CCANSpeedDlg::OnOkClicked()
{
    bool found = false;
    for (int i = IDC_SPEED_10K; i <= IDC_SPEED_1M && !found; ++i) {
        auto* button = static_cast<CButton*>(GetDlgItem(i));
        if (button && button->GetCheck() == 1) {
            // The inverse of SelectSpeedRadio: button 1022 gives 1022 - 1016 = 6.
            m_speed = i - IDC_SPEED_10K;
            found = true;
        }
    }
    if (!found) {
        auto* button = static_cast<CButton*>(GetDlgItem(IDC_SPEED_83K));
        if (button && button->GetCheck() == 1)
            m_speed = kCode83;
    }
    CDialog::OnOK();
}

void CQuillmoteDlg::OnSelectCanSpeed()
{
    CCANSpeedDlg dlg;
    dlg.SetSpeed(m_canSpeed);
    if (dlg.DoModal() == IDOK) {
        m_canSpeed = dlg.GetSpeed();
        // Stored now, not only at exit: a crash keeps it.
        platform::WriteProfileInt("CANPort", "Speed", m_canSpeed);
        const std::string label = SpeedLabel(m_canSpeed);
        OfferReopening(("CAN speed " + (label.empty() ? std::to_string(m_canSpeed) : label)).c_str());
    }
}
