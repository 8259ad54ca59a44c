// The main window's side of the Send Frame dialog.
#include "app/quillmotedlg.h"
#include "send/sendframedlg.h"

void CQuillmoteDlg::OnSendFrame()
{
    if (!m_sendFrameDlg) {
        m_sendFrameDlg.reset(new CSendFrameDlg(
            GetSafeHwnd(), [this](const std::string& record) { return SendTransmitRecord(record, false); },
            Databases()));
    }
    // Modeless: the list and the lamp stay in reach while frames are sent.
    m_sendFrameDlg->show();
    m_sendFrameDlg->raise();
    m_sendFrameDlg->activateWindow();
}

CSendFrameDlg* CQuillmoteDlg::SendFrameDialog() const
{
    return m_sendFrameDlg && m_sendFrameDlg->isVisible() ? m_sendFrameDlg.get() : nullptr;
}

void CQuillmoteDlg::SendFrameDlgDeleter::operator()(CSendFrameDlg* dlg) const
{
    // Taken from its parent and deleted by the event loop: it may be inside its
    // own Send when the main window goes.
    dlg->hide();
    dlg->setParent(nullptr);
    dlg->deleteLater();
}
