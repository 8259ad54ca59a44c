// What happened to the live channel among its frames: openings, reopenings,
// recoveries, the user's closing, the device going away. The main window
// publishes them; the trace shows each as a row between the frames. No Qt here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace stream {

struct ChannelEvent {
    enum class Kind : uint8_t { Opened = 1, Reopened, Recovered, Closed, DeviceLost };
    Kind kind = Kind::Opened;
    // In force after an opening, a reopening or a recovery: the bit rate in
    // bits per second (0 when unknown) and the options.
    int bitRate = 0;
    bool listenOnly = false;
    bool timeStamps = false;
    // The rate of the opening before, when this opening changed it; 0 otherwise.
    int previousBitRate = 0;
    std::chrono::steady_clock::time_point hostTime{};
    std::chrono::system_clock::time_point wallTime{};
};

// What a user reads: "Reopened at 500 kbit/s (was 125 kbit/s), Listen Only";
// the options are named only while on.
std::string Describe(const ChannelEvent& e);

class ChannelEvents {
public:
    using Listener = std::function<void(const ChannelEvent&)>;
    // Handles are never 0. Listeners run on the publishing (UI) thread and must
    // not run an event loop.
    int Add(Listener listener);
    void Remove(int handle);
    // Stamps the event with the time now and, for an opening at another bit
    // rate than the last one, with that rate; then tells every listener.
    void Publish(ChannelEvent e);

private:
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_next = 1;
    int m_lastRate = 0; // of the last opening published
};

} // namespace stream
