// Title line, status lamp and the About box of the main window.
#include "app/aboutdlg.h"
#include "app/quillmotedlg.h"
#include "res/resource.h"

void CQuillmoteDlg::UpdateTitle()
{
    const char* serialState = m_serial.IsOpen() ? "OPEN" : "CLOSED";
    const char* canState = m_canOpen ? "OPEN" : "CLOSED";
    SetWindowText(Format("Quillmote:: Serial Port %d (%s), CAN Port (%s)", m_portNum, serialState, canState));
}

void CQuillmoteDlg::DrawStatusLamp()
{
    if (!m_redBrush || !m_greenBrush || !m_statusText.HasWindow())
        return;
    CBrush* brush = m_replyState == kReplyAcknowledged ? m_greenBrush.get() : m_redBrush.get();
    // Outside a paint cycle the lamp needs a repaint only when the screen shows
    // another colour: a repaint per received line would cost a window repaint per
    // notification under a flood. What the screen shows is only known from paints
    // that covered the whole lamp, so a paint clipped to another area cannot hide
    // a change.
    if (!m_painter && brush->Colour() == m_lampShown)
        return;
    CClientDC dc(this);
    CRect rcStatusRect;
    m_statusText.GetWindowRect(&rcStatusRect);
    ScreenToClient(&rcStatusRect);
    dc.SelectObject(brush);
    dc.Rectangle(rcStatusRect.left, rcStatusRect.top, rcStatusRect.right, rcStatusRect.bottom);
    // A paint that covers part of the lamp leaves its colour on screen unknown;
    // one that leaves it alone leaves its pixels as they were (a paint of list
    // cells must not have every following line draw the lamp again).
    if (dc.PaintsWhole(rcStatusRect))
        m_lampShown = brush->Colour();
    else if (dc.PaintsAny(rcStatusRect))
        m_lampShown = kLampUnknown;
}

void CQuillmoteDlg::SetReplyState(int32_t state)
{
    m_replyState = state;
    DrawStatusLamp();
}

void CQuillmoteDlg::OnPaint()
{
    CPaintDC dc(this);
    DrawStatusLamp();
    CDialog::OnPaint();
}

void CQuillmoteDlg::OnSysCommand(UINT id, LPARAM param)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(id, param);
    }
}
