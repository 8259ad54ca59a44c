/*
 * Edits the two identifier limits of the filter as hexadecimal text. The main dialog copies its
 * limits in before DoModal and takes them back only on IDOK, so leaving any other way keeps the
 * old range.
 */
#include "dialogs/filterlimitsdlg.h"

#include "app/quillmotedlg.h"
#include "protocol/hextoint.h"
#include "res/resource.h"
#include "res/resources.h"

CFilterLimitsDlg::CFilterLimitsDlg(CWnd* parent) : CDialog(res::Dialog(IDD_FILTERLIMITS), parent)
{
    OnCommand(IDOK, &CFilterLimitsDlg::OnOkClicked);
}

void CFilterLimitsDlg::DoDataExchange()
{
    CDialog::DoDataExchange();
    DDX_Control(IDC_LOW_LIMIT, m_lowEdit);
    DDX_Control(IDC_HIGH_LIMIT, m_highEdit);
}

BOOL CFilterLimitsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Shown without prefix or padding, so the default high limit 0x1FFFFF appears as "1fffff".
    m_lowEdit.SetWindowText(Format("%x", static_cast<unsigned>(m_lowLimit)));
    m_highEdit.SetWindowText(Format("%x", static_cast<unsigned>(m_highLimit)));
    // The user came to type a limit: the first one has the focus, not OK.
    GotoDlgCtrl(&m_lowEdit);
    // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
    // focus to its own choice.
    return FALSE;
}

void CFilterLimitsDlg::OnOkClicked()
{
    m_lowLimit = HexToInt(m_lowEdit.GetWindowText());
    m_highLimit = HexToInt(m_highEdit.GetWindowText());
    CDialog::OnOK();
}

int CFilterLimitsDlg::HexToInt(std::string_view text)
{
    return HexTextToInt(text);
}

void CQuillmoteDlg::OnFilterValues()
{
    CFilterLimitsDlg dlg;
    dlg.m_lowLimit = m_filterLow;
    dlg.m_highLimit = m_filterHigh;
    if (dlg.DoModal() == IDOK) {
        m_filterLow = dlg.m_lowLimit;
        m_filterHigh = dlg.m_highLimit;
    }
}
