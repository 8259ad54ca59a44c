// The Send Frame dialog: one frame of any kind (standard or 29-bit identifier,
// data or remote, length 0 to 8), sent as one transmit record through the same
// command channel as the send box.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace send {

// Builds the transmit record, without its CR, of the frame the user typed.
// Returns an empty text and sets `record`, or else the message that says what
// is wrong (and leaves `record` alone). The identifier is hex, at most 7FF
// standard or 1FFFFFFF extended, and goes out zero-padded to 3 or 8 digits;
// data is hex, two digits a byte, spaces anywhere; digits go out in capitals.
//   "7df", std, data, 2, "1 ab"    -> error (a byte of one digit)
//   "7df", std, data, 2, "01ab"    -> "t7DF201AB"
//   "7df", std, data, 2, "01 AB"   -> "t7DF201AB"
//   "123", std, data, 0, ""        -> "t1230"
//   "1abcde", ext, data, 1, "ff"   -> "T001ABCDE1FF"
//   "7DF", std, remote, 8, ""      -> "r7DF8"
//   "1FFFFFFF", ext, remote, 0, "" -> "R1FFFFFFF0"
//   "800", std, ...                -> error (beyond 11 bits)
//   "7DF", std, remote, 1, "00"    -> error (a remote frame carries no data)
//   "7DF", std, data, 2, "01"      -> error (one byte for a length of 2)
std::string MakeTransmitRecord(const std::string& idText, bool extended, bool remote, int length,
                               const std::string& dataText, std::string& record);

} // namespace send

class CSendFrameDlg : public QDialog {
public:
    // Hands a record over for sending; returns an empty text when it went out,
    // else why not.
    using Sender = std::function<std::string(const std::string& record)>;

    CSendFrameDlg(QWidget* parent, Sender sender);

    // The controls, as a test (or an accessibility tool) reaches them.
    QLineEdit* IdEdit() const { return m_id; }
    QCheckBox* ExtendedBox() const { return m_extended; }
    QCheckBox* RemoteBox() const { return m_remote; }
    QSpinBox* LengthBox() const { return m_length; }
    QLineEdit* DataEdit() const { return m_data; }
    QPushButton* SendButton() const { return m_send; }
    QLabel* StatusLabel() const { return m_status; }

private:
    void OnSend();
    void ShowStatus(const QString& text, bool problem);

    Sender m_sender;
    QLineEdit* m_id = nullptr;
    QCheckBox* m_extended = nullptr;
    QCheckBox* m_remote = nullptr;
    QSpinBox* m_length = nullptr;
    QLineEdit* m_data = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_send = nullptr;
};
