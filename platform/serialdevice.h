// One serial terminal device, opened by path. All POSIX serial calls of the
// program live behind this class (serialdevice.cpp).
//
// Threads: one thread may block in WaitForInput()/Read() while another writes,
// and any thread may call Release(). Open/Close/settings belong to one thread.
#pragma once

#include <sys/uio.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {

// The line settings in the encodings the settings store keeps:
//   baudRate  bits per second (any rate the tty takes; 0 is refused)
//   byteSize  data bits 5..8
//   stopBits  0 = one, 1 = one and a half (never possible on POSIX: set fails), 2 = two
//   parity    0 none, 1 odd, 2 even, 3 mark, 4 space
//   flowControl 0 none, 1 XON/XOFF, 2 hardware (RTS/CTS)
struct LineSettings {
    uint32_t baudRate = 0;
    uint8_t byteSize = 0;
    uint8_t stopBits = 0;
    uint8_t parity = 0;
    uint8_t flowControl = 0;
    bool operator==(const LineSettings&) const = default;
};

// Why an open failed, so that a dialog can tell the user what to do.
enum class OpenFailure {
    None,
    NotFound,   // no such path
    NotATty,    // a regular file, a directory, anything that is not a terminal
    Permission, // exists, but this user may not open it (group "dialout")
    Busy,       // held by another program or by ourselves
    Other,
};

enum class WaitResult {
    Input,    // bytes are waiting (Waiting() > 0)
    Released, // Release() was called
    HangUp,   // the device went away (hang-up, or it reports an error)
};

class SerialDevice {
public:
    SerialDevice();
    ~SerialDevice(); // closes
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens exclusively (TIOCEXCL plus a non-blocking flock, so a second open by
    // us or any program honouring tty locks fails, root included), non-blocking,
    // raw mode (8 data bits, no echo, no translation of CR/LF, no flow control),
    // and remembers the tty's previous settings (its rate too, whatever it is) to
    // restore at Close().
    // A path that is not a terminal device fails with NotATty.
    bool Open(const std::string& path);
    void Close(); // restores the saved settings, releases the lock; harmless when closed
    bool IsOpen() const { return m_fd >= 0; }
    OpenFailure LastOpenFailure() const { return m_failure; }
    const std::string& Path() const { return m_path; }

    // Line settings of the open tty. Get reports any rate the tty is at, one
    // without a B constant too (another program may have left it so), and fails
    // only when the tty cannot be read or is at rate 0 (hang-up). Set takes a
    // rate without a B constant through the kernel's own form; it fails, leaving
    // the tty exactly as it was, for any value it cannot take (rate 0 or one the
    // device does not keep, one and a half stop bits, data bits outside 5..8,
    // parity above 4, flow control above 2).
    bool GetSettings(LineSettings& out) const;
    bool SetSettings(const LineSettings& in);

    // Count of bytes waiting in the driver's input queue (FIONREAD); -1 on error.
    int Waiting() const;

    // Blocks until input is waiting, Release() is called, or the device hangs up.
    // Reports Input while any byte is waiting, so nothing is stranded in the queue.
    // Release is sticky until the device is closed: every later wait returns Released.
    WaitResult WaitForInput();
    void Release(); // any thread

    // Reads at most `max` waiting bytes without blocking: the count read, 0 when
    // none waits, -1 on a device error (errno kept).
    int Read(void* buf, int max);
    // The same into several buffers, each filled before the next (one call).
    int ReadScattered(const ::iovec* parts, int count);

    // Writes all bytes, giving the device at most 100 ms in all when its output
    // queue is full. The bytes are copied before it returns. Returns the count
    // written (fewer when the deadline passed or the device failed part way), or
    // -1 when the device refused the write at once; whenever fewer than `count`
    // went out, LastErrorText() says why.
    int Write(const void* buf, int count);

    // Discards both queues (tcflush).
    void Purge();

    // strerror of the last failing call, for messages.
    std::string LastErrorText() const { return m_lastError; }
    // Whether the last failing write failed because the device is no longer
    // there (unplugged, or the other side of a pseudo-terminal closed).
    bool LastWriteFoundNoDevice() const { return m_lastErrno == EIO || m_lastErrno == ENXIO || m_lastErrno == ENODEV; }

private:
    // Records "call: strerror(err)" as the last error text and leaves errno = err.
    void Fail(const char* call, int err) const;
    void CloseHandles(); // Close() without forgetting the path

    int m_fd = -1;
    int m_wakeFd = -1; // eventfd for Release()
    bool m_haveSaved = false;
    bool m_savedKernel = false;     // m_saved holds the kernel's form (rates as numbers)
    unsigned char m_saved[64] = {}; // struct termios or the kernel's termios2, kept opaque here
    std::string m_path;
    OpenFailure m_failure = OpenFailure::None;
    // Written by the owning/writing side only (Open, settings, Write, Purge);
    // the reading side keeps errno alone, so two threads never write it together.
    mutable std::string m_lastError;
    mutable int m_lastErrno = 0;
};

} // namespace platform
