// Helpers shared by the suites.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <QAction>
#include <QString>

namespace testsupport {

// A pseudo-terminal pair: the test plays the device on the master side; the
// program under test opens SlavePath() like any serial device.
class PtyPair {
public:
    PtyPair();  // opens a master (non-blocking) and names its slave; throws on failure
    ~PtyPair(); // closes both ends (a hang-up for whoever else holds the slave)
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }

    // Writes all bytes to the master side.
    void Send(const std::string& bytes);
    // Reads what has arrived on the master side until `count` bytes are there
    // or `timeout` has passed; returns what came.
    std::string Receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything that arrives within `quiet` of silence.
    std::string Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
    // Closes the master now: whoever holds the slave sees a hang-up, and
    // SlavePath() is gone. The number stays taken (by the slave this object
    // keeps open) until destruction, so no other pty turns up under that path.
    void HangUp();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// A tty's rate as another program may leave it: a free-form one without a B
// constant (the kernel's BOTHER, set through termios2 on `fd`). False when the
// kernel refuses.
bool SetOtherRate(int fd, uint32_t bps);
// The output rate the kernel keeps for the tty, and whether it is free-form.
bool KernelRate(int fd, uint32_t& bps, bool& otherRate);

// Runs the Qt event loop until `done()` holds or `timeout` passes; returns done().
// Generous bounds only: a test never fails because the machine was slow.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the Qt event loop for `span`.
void PumpFor(std::chrono::milliseconds span);

// How often `what` stands in `text`, the occurrences not overlapping.
inline int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A menu item's text as shown, without the & that marks its mnemonic.
inline QString MenuText(const QAction* a)
{
    return a->text().remove(QLatin1Char('&'));
}

} // namespace testsupport
