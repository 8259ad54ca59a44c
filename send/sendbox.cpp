// The send box: one standard frame composed in ten fields and sent as a transmit record.
#include "app/quillmotedlg.h"
#include "frame/canframe.h"
#include "platform/msgbox.h"
#include "res/resource.h"

#include <algorithm>

namespace {

// The data fields in the order of their bytes.
constexpr int kDataFields[8] = {IDC_SEND_B0, IDC_SEND_B1, IDC_SEND_B2, IDC_SEND_B3,
                                IDC_SEND_B4, IDC_SEND_B5, IDC_SEND_B6, IDC_SEND_B7};

// Only hexadecimal digits go into a record: an adapter that masks or misreads
// anything else would put another frame on the bus without a word.
bool IsHexText(const CString& text)
{
    return std::all_of(text.begin(), text.end(), frame::IsHexDigit);
}

} // namespace

int CQuillmoteDlg::ReadSendField(int id, int width, CString& text)
{
    text.clear();
    if (width <= 0)
        return 0;
    CWnd* field = GetDlgItem(id);
    if (!field)
        return 0;
    text = field->GetWindowText();
    if (static_cast<int>(text.size()) > width)
        return 0;
    while (static_cast<int>(text.size()) < width)
        text.insert(text.begin(), '0');
    field->SetWindowText(text);
    return 1;
}

void CQuillmoteDlg::OnSend()
{
    if (const CString refusal = TransmitRefusal(); !refusal.empty()) {
        AfxMessageBox(refusal, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CString sId;
    if (!ReadSendField(IDC_SEND_ID, 3, sId) || !IsHexText(sId) ||
        HexToInt(sId) > static_cast<int>(frame::kMaxStandardId)) {
        AfxMessageBox("Error: PID not correct", MB_OK);
        return;
    }

    // A length field of two or more characters gets the length's own message.
    CString sDlc;
    if (!ReadSendField(IDC_SEND_DLC, 1, sDlc)) {
        AfxMessageBox("Error: DLC size must be greater then 0 or less then 9", MB_OK);
        return;
    }
    const int n = HexToInt(sDlc);
    if (n <= 0 || n > 8) {
        AfxMessageBox("Error: DLC size must be greater then 0 or less then 9", MB_OK);
        return;
    }

    CString sData;
    CString sTemp;
    for (int j = 0; j < n; ++j) {
        if (!ReadSendField(kDataFields[j], 2, sTemp) || !IsHexText(sTemp)) {
            const CString sMessError = Format("Error: values in send box digit %d", j);
            AfxMessageBox(sMessError, MB_OK);
            return;
        }
        sData += sTemp;
    }
    // The fields as they stand, case and all.
    const CString sCommand = frame::TransmitRecord(false, false, sId, sDlc, sData);
    SendCommand(sCommand);
}

CString CQuillmoteDlg::TransmitRefusal() const
{
    if (m_listenOnly)
        return "Listen Only is on: nothing was sent. Turn off Option > Listen Only to send frames.";
    if (m_canOpen && m_channelWanted && m_openedWith.listenOnly)
        return "The CAN channel is open listen-only: nothing was sent. Press Open CAN Port to reopen it for sending.";
    return {};
}

CString CQuillmoteDlg::SendTransmitRecord(const CString& record, bool showRefusal)
{
    // Refused before anything goes out: a listen-only channel must not be
    // reopened for sending behind the user's back.
    const CString refusal = TransmitRefusal();
    if (!refusal.empty()) {
        if (showRefusal)
            AfxMessageBox(refusal, MB_OK | MB_ICONEXCLAMATION);
        return refusal;
    }
    SendCommand(record);
    if (!m_lastCommandWritten)
        return "Not sent: the serial port is not open.";
    return {};
}
