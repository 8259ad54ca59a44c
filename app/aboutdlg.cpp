/*
 * Builds the About box from its dialog resource; CDialog does the rest.
 */
#include "app/aboutdlg.h"

#include "res/resource.h"
#include "res/resources.h"

CAboutDlg::CAboutDlg() : CDialog(res::Dialog(IDD_ABOUTBOX)) {}
