// A CAN database as a DBC file describes it: messages, their signals, value
// descriptions and the few attributes the views use. No Qt here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dbc {

// In the file, bit 31 of a message's identifier marks a 29-bit one.
inline constexpr uint32_t kExtendedFlag = 0x80000000u;

enum class ByteOrder : uint8_t {
    Intel,    // "@1": little-endian; the start bit is the least significant bit
    Motorola, // "@0": big-endian; the start bit is the most significant bit
};

enum class ValueType : uint8_t {
    Integer, // the raw bits are an integer, signed or not
    Float,   // SIG_VALTYPE_ 1: the 32 bits of an IEEE single
    Double,  // SIG_VALTYPE_ 2: the 64 bits of an IEEE double
};

// Raw values of a multiplexor that select a signal: lo to hi, both included.
struct MuxRange {
    uint64_t lo = 0;
    uint64_t hi = 0;
    bool operator==(const MuxRange&) const = default;
};

// Raw values and their names ("0 "Off" 1 "On""), from VAL_ or VAL_TABLE_.
using ValueTable = std::map<int64_t, std::string>;

struct Signal {
    std::string name;
    int startBit = 0; // in the file's numbering: bit n is bit n%8 of byte n/8
    int length = 1;   // 1 to 64
    ByteOrder order = ByteOrder::Intel;
    bool isSigned = false;
    ValueType type = ValueType::Integer;
    double factor = 1;
    double offset = 0;
    double minimum = 0; // both 0: no range given
    double maximum = 0;
    std::string unit;
    std::vector<std::string> receivers;
    // Multiplexing, a tree: a signal is in a frame only when its multiplexor's
    // value selects it and that multiplexor is itself in the frame.
    bool multiplexor = false; // "M", or the M of "mNM": its value selects other signals
    bool multiplexed = false; // "mN", "mNM", or named by SG_MUL_VAL_
    uint64_t muxValue = 0;    // the N of "mN"
    int muxSwitch = -1;       // its multiplexor's index in the message's signalList; -1: none (then never present)
    std::vector<MuxRange> muxRanges; // the multiplexor's values that select it: N, or SG_MUL_VAL_'s ranges
    std::string comment;
    ValueTable values;
    std::optional<double> startValue; // GenSigStartValue: a raw value
    int line = 0;                     // where the file defines it

    bool HasRange() const { return minimum != 0 || maximum != 0; }
};

struct Message {
    // As written, bit 31 set for 29 bits; a 29-bit identifier written without
    // the bit (above 7FF, so no standard frame's) gets it from the reader.
    uint32_t fileId = 0;
    std::string name;
    int length = 0; // bytes
    std::string sender;
    std::vector<std::string> transmitters; // BO_TX_BU_: senders beside `sender`
    std::vector<Signal> signalList;
    std::string comment;
    int cycleTimeMs = 0;     // GenMsgCycleTime; 0 when not periodic or not given
    std::string frameFormat; // VFrameFormat's name ("StandardCAN", "ExtendedCAN", ...), empty when not given
    int line = 0;

    bool Extended() const { return (fileId & kExtendedFlag) != 0; }
    uint32_t CanId() const { return fileId & ~kExtendedFlag; }
    const Signal* FindSignal(const std::string& name) const;
};

struct Database {
    std::string path;    // the file it was read from ("" from text)
    std::string version; // VERSION
    std::vector<std::string> nodes;
    std::vector<Message> messages;
    std::map<std::string, ValueTable> valueTables;
    // Sections the reader does not read, and references to messages or signals
    // the file does not define (a comment on a signal that is not there).
    int skippedSections = 0;
    int unresolved = 0;
    // What the reader adjusted or skipped, in the order of the file, each
    // with the line it is about (0: the file as a whole).
    struct Warning {
        int line = 0;
        std::string text;
    };
    std::vector<Warning> warnings;

    std::size_t SignalCount() const;

    // The message of a frame's identifier, or null. Build the index with
    // Index() after changing `messages` (the reader does).
    const Message* Find(uint32_t canId, bool extended) const;
    Message* FindByFileId(uint32_t fileId);
    void Index();

private:
    std::unordered_map<uint32_t, std::size_t> m_byFileId;
};

} // namespace dbc
