// The Send Frame dialog: one frame of any kind (standard or 29-bit identifier,
// data or remote, length 0 to 8), sent as one transmit record through the same
// command channel as the send box.
#pragma once

#include "frame/canframe.h"
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace send {

// Reads the data field into bytes. Groups separated by spaces are bytes of one
// or two hex digits ("1 2" is 01 02); a longer group is read as pairs
// ("010203" is 01 02 03), and an odd one of 3 or more digits is an error.
// Returns an empty text, or what is wrong (`bytes` then unspecified).
std::string ParseDataBytes(const std::string& dataText, std::vector<uint8_t>& bytes);

// Builds the frame the user typed. Returns an empty text and sets `out`, or
// else the message that says what is wrong (and leaves `out` alone). The
// identifier is hex, at most 7FF standard or 1FFFFFFF extended; data as
// ParseDataBytes reads it.
std::string MakeFrame(const std::string& idText, bool extended, bool remote, int length, const std::string& dataText,
                      frame::CanFrame& out);

// Builds the transmit record, without its CR, of the frame the user typed
// (MakeFrame's rules); the identifier goes out zero-padded to 3 or 8 digits,
// digits in capitals.
//   "7df", std, data, 2, "1 ab"    -> "t7DF201AB"
//   "7df", std, data, 2, "01ab"    -> "t7DF201AB"
//   "7df", std, data, 2, "01 AB"   -> "t7DF201AB"
//   "7df", std, data, 3, "1 02 3"  -> "t7DF3010203"
//   "123", std, data, 0, ""        -> "t1230"
//   "1abcde", ext, data, 1, "ff"   -> "T001ABCDE1FF"
//   "7DF", std, remote, 8, ""      -> "r7DF8"
//   "1FFFFFFF", ext, remote, 0, "" -> "R1FFFFFFF0"
//   "800", std, ...                -> error (beyond 11 bits)
//   "7DF", std, remote, 1, "00"    -> error (a remote frame carries no data)
//   "7DF", std, data, 2, "01"      -> error (one byte for a length of 2)
//   "7DF", std, data, 2, "012"     -> error (an odd run of digits)
std::string MakeTransmitRecord(const std::string& idText, bool extended, bool remote, int length,
                               const std::string& dataText, std::string& record);

// A frame as the status and the history show it: the identifier in hex (with
// an "x" for 29 bits), the length in brackets, then the bytes, or "R" for a
// remote frame.
//   "123 [2] 01 02"   "18DAF110x [3] 02 10 03"   "7DF [8] R"   "123 [0]"
std::string FrameText(const frame::CanFrame& f);

} // namespace send

namespace stream {
class DatabaseSet;
}
namespace signaledit {
class SignalEditor;
}
namespace dbc {
struct Message;
}

class CSendFrameDlg : public QDialog {
public:
    // Hands a record over for sending; returns an empty text when it went out,
    // else why not.
    using Sender = std::function<std::string(const std::string& record)>;

    // With `databases`, a frame can be chosen by message name and its signals
    // edited as values; the set must outlive the dialog's use (not its deletion).
    CSendFrameDlg(QWidget* parent, Sender sender, stream::DatabaseSet* databases = nullptr);

    // The controls, as a test (or an accessibility tool) reaches them.
    QLineEdit* IdEdit() const { return m_id; }
    QCheckBox* ExtendedBox() const { return m_extended; }
    QCheckBox* RemoteBox() const { return m_remote; }
    QSpinBox* LengthBox() const { return m_length; }
    QLineEdit* DataEdit() const { return m_data; }
    QPushButton* SendButton() const { return m_send; }
    QLabel* StatusLabel() const { return m_status; }
    // Choosing a message and editing its signals (null without databases).
    signaledit::SignalEditor* Signals() const { return m_signals; }

    // Frames sent, oldest first, as the settings keep them ([SendFrame] History).
    static constexpr int kHistorySize = 50;
    const std::vector<frame::CanFrame>& History() const { return m_history; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSend();
    void OnDataEdited();
    void SetLengthFollowing(int length);
    void LoadHistory();
    void Remember(const frame::CanFrame& f);
    void Recall(int step);
    void ShowFrame(const frame::CanFrame& f);
    void OnMessageChosen(const dbc::Message& m);
    void ShowBytes(const std::vector<uint8_t>& bytes);
    void ShowStatus(const QString& text, bool problem);

    Sender m_sender;
    QLineEdit* m_id = nullptr;
    QCheckBox* m_extended = nullptr;
    QCheckBox* m_remote = nullptr;
    QSpinBox* m_length = nullptr;
    QLineEdit* m_data = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_send = nullptr;
    signaledit::SignalEditor* m_signals = nullptr;
    bool m_filling = false; // the bytes are being set from here
    // The length follows the bytes typed until the user sets it himself.
    bool m_lengthIsUsers = false;
    bool m_settingLength = false;
    std::vector<frame::CanFrame> m_history;
    int m_recalled = -1; // the history entry shown; -1 none (the next Up shows the newest)
};
