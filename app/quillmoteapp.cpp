#include "app/quillmoteapp.h"

#include "app/quillmotedlg.h"
#include "platform/afx.h"
#include "platform/msgbox.h"
#include "platform/profile.h"

CQuillmoteApp theApp;

int CQuillmoteApp::InitInstance()
{
    // The settings store is selected by the program's name (main sets it).
    // A damaged one is said once, before anything reads it.
    if (const std::string damaged = platform::RepairProfileFile(); !damaged.empty())
        AfxMessageBox(damaged, MB_OK | MB_ICONEXCLAMATION);
    CQuillmoteDlg dlg;
    dlg.DoModal();
    return FALSE;
}
