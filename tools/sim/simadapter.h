// The simulated CAN adapter: plays the adapter's side of the serial line protocol
// on the master of a pseudo-terminal, so Quillmote (or a test, the benchmark, the
// demo) opens the slave like a real serial device.
//
// Protocol played (each line the host writes ends in CR):
//   "S0".."S8", "s051C"  set the bit rate        -> CR
//   "Z1" / "Z0"          time stamps on / off     -> CR
//   "O"                  open the CAN channel     -> CR
//   "L"                  open it listen-only      -> CR
//   "C"                  close the CAN channel    -> CR
//   ""  (empty line)     no-op                    -> CR
//   "t" iii l dd..       transmit a frame         -> "z" CR
//   "T" iiiiiiii l dd..  transmit an extended one -> "Z" CR
//   "r" iii l            transmit a remote frame  -> "z" CR
//   "R" iiiiiiii l       ... extended and remote  -> "Z" CR
//   anything else                                 -> BELL (7)
// A transmit while the channel is open listen-only is refused (BELL): such a
// channel never puts anything on the bus.
// While the channel is open it sends the configured frames as
//   "t" iii l dd.. [ssss] CR   (ssss: a 4-hex-digit time stamp in ms, modulo 0xEA60)
// or, for 29-bit identifiers and remote frames, "T" iiiiiiii l dd.., "r" iii l, "R" iiiiiiii l.
// Two dialects of adapters in the field (Options): remote records that carry
// the data digits of their length ("r" iii l dd..), and stamps that wrap at
// 0x10000 instead of a minute.
// Time stamps: until the host sends the first "Z" command each periodic frame
// follows its own `timestamp` flag; from then on "Z1"/"Z0" decide for all of
// them, until the device is hung up or stopped. The setting outlives closing and
// reopening the channel, as on an adapter that keeps it. Floods keep the flag
// they were asked with.
// Fault modes change the answers (see Mode); a strict adapter (Options::strict)
// refuses the bit-rate, "Z" and open commands while its channel is open.
#pragma once

#include "tools/sim/replay.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// What the data bytes of successive frames of one identifier hold.
enum class Pattern {
    Rolling, // byte 0 a counter, the others letters that roll along: every byte changes every frame
    Counter, // bytes 0-1 a 16-bit frame counter (low byte first), the rest fixed bytes of the identifier:
             // byte 0 changes every frame, byte 1 every 256th; the count sent so far can be read back
    Fixed,   // the same bytes in every frame, from the identifier: a value that never changes
};

struct PeriodicFrame {
    uint32_t id = 0x123; // 0..0x7FF, sent as three hex digits; with `extended` 0..0x1FFFFFFF, eight digits
    int length = 8;      // 0..8; for a remote frame the length it requests
    int periodMs = 100;  // >= 1 (ignored by Flood)
    bool timestamp = true;
    bool extended = false; // 29-bit identifier ("T", "R")
    bool remote = false;   // remote request ("r", "R"): no data bytes
    Pattern pattern = Pattern::Rolling;
};

// `count` standard identifiers, one frame each every `periodMs`, spread from 0x100
// upwards (wrapping within 0..0x7FF), with the Counter pattern. Used for --ids.
std::vector<PeriodicFrame> ManyIds(int count, int length, int periodMs);

enum class Mode {
    Normal,
    RefuseAll,     // answers every line with BELL
    Silent,        // answers nothing
    IgnoreEmpty,   // answers everything but the empty line, which gets no answer at all
    RefuseOptions, // refuses "Z0", "Z1" and "L" (an adapter without them); the rest as Normal
};

struct Options {
    Mode mode = Mode::Normal;
    int answerDelayMs = 0;             // every answer goes out this late
    bool bareCrForTransmit = false;    // answer a transmit record with CR alone instead of "z" CR
    std::vector<PeriodicFrame> frames; // sent periodically while the channel is open
    bool sendFramesWhenClosed = false; // send the frames even before "O" (a bus that is already live)
    bool strict = false;               // refuse "S"/"s", "Z0"/"Z1", "O" and "L" while the channel is open
    bool openAtStart = false;          // the channel is open when the device starts, as some adapters power up
    int bellsAfterClose = 0;           // BELL bytes sent after the answer to "C" (a dialect seen in the field)
    // Logged frames played back while the channel is open, from its first
    // opening on, at their pace scaled by `replaySpeed` (0: as fast as the
    // line takes them), over again with `replayLoop`. None is dropped for a
    // slow host, which holds the replay up; those that fall due while the
    // channel is closed are not delivered, as on a live bus. They carry the
    // adapter's time stamp, taken from the log's time, while time stamps are
    // on ("Z1").
    std::vector<ReplayFrame> replay;
    double replaySpeed = 1;
    bool replayLoop = false;
    // Remote records carry data digits of their length after it, whatever
    // the adapter's buffer held (here the frame's pattern bytes).
    bool remoteData = false;
    // Time stamps run from 0 to stampWrap - 1 ms: 60000, or 65536 (16 bits).
    uint32_t stampWrap = 60000;
    // The adapter's clock reads this many ms when it starts, so a wrap can come soon.
    uint32_t stampStartMs = 0;
    // Refuse (BELL) every n-th transmit record the adapter would send, counted
    // from the device's start; 0 refuses none.
    int refuseEveryNthTransmit = 0;
};

class SimAdapter {
public:
    explicit SimAdapter(Options options = {});
    ~SimAdapter(); // stops, closes the pseudo-terminal, removes its port registration
    SimAdapter(const SimAdapter&) = delete;
    SimAdapter& operator=(const SimAdapter&) = delete;

    // Opens the pseudo-terminal pair and starts the adapter's thread.
    bool Start();
    void Stop();
    const std::string& DevicePath() const; // the slave's path, e.g. /dev/pts/7

    // Registers DevicePath() under port number n in the per-user port map
    // (platform/portmap.h); the destructor (or Stop) removes that entry again.
    void RegisterPort(int n);

    // Every byte the host has written, in order (the wire), and a way to clear it.
    std::string Wire() const;
    void ClearWire();
    // Waits until the wire holds `text` (anywhere), or the timeout passes.
    bool WaitForWire(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    bool ChannelOpen() const;
    bool ListenOnly() const; // the channel was last opened with "L" (and is open)
    // The bit rate in force: the code of the last accepted "S" command (0..8),
    // 83 for "s051C", -1 before any.
    int BitRate() const;
    // The state the last accepted "Z" command set; nothing before the first one.
    std::optional<bool> TimeStamps() const;
    void SetMode(Mode mode);
    void SetAnswerDelay(int ms);

    // Sends raw bytes to the host now (garbage, over-long lines, NUL bytes...).
    void SendRaw(const std::string& bytes);
    // Sends `count` frame records cycling over `ids` as fast as the tty takes them;
    // returns at once, the flood runs on the adapter's thread. FloodDone() tells when it has all gone out.
    void Flood(const std::vector<uint32_t>& ids, int length, bool timestamp, uint64_t count);
    // The same over frame templates of any kind (identifier, flags, length, pattern,
    // time stamp; the period is ignored), cycling through them in order.
    void Flood(const std::vector<PeriodicFrame>& templates, uint64_t count);
    bool FloodDone() const;
    uint64_t FloodSent() const;
    // Replayed frames handed to the line so far (the host may not have read the
    // last of them yet), and whether every one has been.
    uint64_t ReplaySent() const;
    bool ReplayDone() const;

    // Closes the master side: the host sees a hang-up. Start() again makes a new
    // device (with a new path; a registered port number is re-registered).
    void HangUp();

    // Called on the adapter's thread for every line the host ends with CR: the line
    // (without its CR) and the answer sent (empty when none). Set it before Start().
    using LineLog = std::function<void(const std::string& line, const std::string& answer)>;
    void SetLineLog(LineLog log);

    // Scripts the answers (tests): called on the adapter's thread for every host
    // line (without its CR); a returned text is sent instead of the usual answer
    // ("" for none), std::nullopt keeps the usual one. Set it before Start().
    using AnswerHook = std::function<std::optional<std::string>(const std::string& line)>;
    void SetAnswerHook(AnswerHook hook);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// One burst of a hostile line: random bytes of every value (CR and BELL among
// them, so runs of refusals happen), NUL bytes, a line of `longLine` bytes,
// records with bad hex digits and lengths 9 to F, with 25 good frame records
// of identifier 0x100 between them, each on a line of its own. Seeded by the
// caller, so a test can repeat it; a `longLine` of 0 leaves the long line out.
std::string HostileBurst(uint32_t seed, std::size_t longLine = 100000);

// The frame record the adapter sends for one frame (without anything before it).
// data may be shorter than length: missing bytes are 0.
std::string FrameRecord(uint32_t id, int length, const std::vector<uint8_t>& data, bool timestamp, uint16_t stamp);
// The same for any kind: extended and remote as in `plan`; its id, length and time stamp flag are used.
std::string FrameRecord(const PeriodicFrame& plan, const std::vector<uint8_t>& data, uint16_t stamp);

} // namespace sim
