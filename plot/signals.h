// Where plotted values come from: a source offers named signals, each a
// number read out of the frames of one identifier. The plot asks nothing more
// of a source, so that any decoder (the byte signals here, a database of
// signal definitions later) plugs in by implementing SignalSource. No Qt.
#pragma once

#include "frame/canframe.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plot {

struct Signal {
    std::string name;      // unique among all sources: the list shows it, CSV headers name it
    std::string unit;      // "" when it has none; signals with the same unit can share an axis
    uint32_t id = 0;       // the frames that carry it
    bool extended = false; // a 29-bit identifier
    // The signal's value in a frame of that identifier; nothing when this
    // frame does not carry it (a remote frame, too short, another multiplex).
    // Called on the UI thread for each such frame while the signal is plotted.
    std::function<std::optional<double>(const frame::CanFrame&)> value;
    // Its values' names (a database's value descriptions) by value, ascending;
    // empty when it has none.
    std::vector<std::pair<double, std::string>> names;

    // The name of that value; null when it has none.
    const std::string* NameOf(double v) const
    {
        const auto it = std::lower_bound(names.begin(), names.end(), v,
                                         [](const std::pair<double, std::string>& n, double x) { return n.first < x; });
        return it != names.end() && it->first == v ? &it->second : nullptr;
    }
};

class SignalSource {
public:
    virtual ~SignalSource() = default;
    // The signals offered now, in the order the list shows them.
    virtual std::vector<Signal> Signals() const = 0;
    // Goes up whenever Signals() would give something else: the list reads
    // Signals() again only then.
    virtual uint64_t Generation() const = 0;
    // Frames heard while the signal list is on screen, for a source whose
    // signals come from the traffic itself; most sources ignore them.
    virtual void Learn(const frame::CanFrame&) {}
};

// The signals the frames themselves give, with no definitions: each data byte
// of an identifier ("123: byte 0", unsigned), and each pair of neighbouring
// bytes as a little-endian 16-bit word ("123: bytes 0-1 LE", unsigned), for
// the identifiers and lengths heard so far. Extended identifiers have eight
// digits ("18DAF110: byte 3").
class ByteSignals : public SignalSource {
public:
    std::vector<Signal> Signals() const override;
    uint64_t Generation() const override { return m_generation; }
    void Learn(const frame::CanFrame& f) override;
    // Offers an identifier's signals before any of its frames came (length 8).
    void Offer(uint32_t id, bool extended, int length = frame::kMaxLength);

    static std::string IdText(uint32_t id, bool extended);

private:
    // By (extended, id): the longest data length heard.
    std::map<std::pair<bool, uint32_t>, int> m_lengths;
    uint64_t m_generation = 0;
};

} // namespace plot
