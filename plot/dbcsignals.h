// The signals of the CAN databases loaded, for the plot: every signal of every
// message, named "Message.Signal", its physical value decoded from the frame
// (value descriptions play no part in the number; they name the values). No Qt.
#pragma once

#include "plot/signals.h"

namespace stream {
class DatabaseSet;
}

namespace plot {

class DatabaseSignals : public SignalSource {
public:
    // `set` must outlive this and every signal it hands out.
    explicit DatabaseSignals(const stream::DatabaseSet& set) : m_set(set) {}

    // The first database's message wins where two define the same name.
    std::vector<Signal> Signals() const override;
    uint64_t Generation() const override;

    static std::string Name(const std::string& message, const std::string& signal) { return message + "." + signal; }

private:
    const stream::DatabaseSet& m_set;
};

} // namespace plot
