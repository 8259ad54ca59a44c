#include "app/quillmoteapp.h"

#include "app/quillmotedlg.h"
#include "platform/afx.h"

CQuillmoteApp theApp;

int CQuillmoteApp::InitInstance()
{
    // The settings store is selected by the program's name (main sets it).
    CQuillmoteDlg dlg;
    dlg.DoModal();
    return FALSE;
}
