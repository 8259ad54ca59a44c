// What the transmit list and the log player need of the live channel: whether
// frames may go out, writing one transmit record without waiting for its
// answer, and hearing each answer as it comes. The main window provides it;
// the writers see only this. No Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace stream {

// What became of a record written: the adapter sent it ("z", "Z" or CR),
// refused it (BELL), or its answer will never be heard (the device went away,
// or the answers were given up as overdue).
enum class TransmitAnswer { Sent, Refused, Lost };

class Transmitter {
public:
    virtual ~Transmitter() = default;

    // A writer registers once and hears the answers to its own records, in the
    // order it wrote them. Handles are never 0; a removed writer hears nothing
    // more, even of records still unanswered.
    using AnswerListener = std::function<void(TransmitAnswer)>;
    virtual int AddTransmitWriter(AnswerListener listener) = 0;
    virtual void RemoveTransmitWriter(int writer) = 0;

    // Why no frame may be sent at all now (the serial port or the CAN channel
    // is closed, Listen Only is on), as the end of a sentence in lower case;
    // empty when frames may be sent.
    virtual std::string TransmitBlocked() const = 0;
    // True when a record may be written this moment: the command channel has
    // no line of its own unanswered and none waiting to be written. A writer
    // that finds it false holds its records and asks again shortly.
    virtual bool TransmitTurn() const = 0;
    // Writes one transmit record (with its CR) for `writer`; false when it was
    // not written (blocked, not its turn, or the port refused the bytes).
    virtual bool WriteTransmit(int writer, std::string_view record) = 0;
    // Records written by all writers and not answered yet.
    virtual std::size_t TransmitsOutstanding() const = 0;
    // Gives up every unanswered record: each writer hears Lost for its own.
    virtual void DropTransmits() = 0;
    // True from the moment the serial port's device is found gone until a port
    // is opened again. The channel tells the user of the loss itself, once: a
    // writer that stops for it keeps its reason in its window, without a message.
    virtual bool DeviceGone() const { return false; }
    // The serial line's rate in bits per second; 0 when no port is open.
    virtual uint32_t SerialBitRate() const = 0;
};

} // namespace stream
