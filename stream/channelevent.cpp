#include "stream/channelevent.h"

#include <algorithm>
#include <cstdio>

namespace stream {

namespace {

std::string Rate(int bitsPerSecond)
{
    char text[32];
    if (bitsPerSecond % 1000 == 0)
        std::snprintf(text, sizeof text, "%d kbit/s", bitsPerSecond / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f kbit/s", bitsPerSecond / 1000.0);
    return text;
}

} // namespace

std::string Describe(const ChannelEvent& e)
{
    using Kind = ChannelEvent::Kind;
    switch (e.kind) {
    case Kind::Closed: return "Closed";
    case Kind::DeviceLost: return "The device went away: the serial port and the CAN channel are closed";
    case Kind::Opened:
    case Kind::Reopened:
    case Kind::Recovered: break;
    }
    std::string text = e.kind == Kind::Opened     ? "Opened"
                       : e.kind == Kind::Reopened ? "Reopened"
                                                  : "Recovered (closed and reopened after refusals)";
    text += e.bitRate > 0 ? " at " + Rate(e.bitRate) : std::string(" at an unknown bit rate");
    if (e.previousBitRate > 0)
        text += " (was " + Rate(e.previousBitRate) + ")";
    // The options in force, by their menu names; none named: neither is on.
    if (e.listenOnly)
        text += ", Listen Only";
    if (e.timeStamps)
        text += ", Adapter Time Stamps";
    return text;
}

int ChannelEvents::Add(Listener listener)
{
    const int handle = m_next++;
    m_listeners.emplace_back(handle, std::move(listener));
    return handle;
}

void ChannelEvents::Remove(int handle)
{
    std::erase_if(m_listeners, [&](const auto& l) { return l.first == handle; });
}

void ChannelEvents::Publish(ChannelEvent e)
{
    e.hostTime = std::chrono::steady_clock::now();
    e.wallTime = std::chrono::system_clock::now();
    using Kind = ChannelEvent::Kind;
    if (e.kind == Kind::Opened || e.kind == Kind::Reopened || e.kind == Kind::Recovered) {
        if (m_lastRate > 0 && e.bitRate > 0 && e.bitRate != m_lastRate)
            e.previousBitRate = m_lastRate;
        m_lastRate = e.bitRate;
    }
    // A copy: a listener may add or remove listeners.
    const auto listeners = m_listeners;
    for (const auto& l : listeners)
        l.second(e);
}

} // namespace stream
