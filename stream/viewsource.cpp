/*
 * Relays frames from two streams, the live channel's and the log's own, to listeners that hold one
 * handle whichever they joined. One flag picks the source: it gates both the live relay and log
 * publishing, while AddLive listeners bypass it. ShowLog and BackToLive update the state before
 * they run the switch callbacks.
 */
#include "stream/viewsource.h"

#include <algorithm>

namespace stream {

ViewSource::ViewSource(std::function<FrameStream&()> live) : m_liveStream(std::move(live)) {}

int ViewSource::Add(FrameStream::Listener listener)
{
    const int handle = m_next++;
    // The flag is read per frame, so a switch needs no re-registering.
    const int live = m_liveStream().Add([this, listener](const frame::CanFrame& f) {
        if (m_live)
            listener(f);
    });
    const int log = m_log.Add(std::move(listener));
    m_handles.push_back({handle, live, log});
    return handle;
}

int ViewSource::AddLive(FrameStream::Listener listener)
{
    const int handle = m_next++;
    m_handles.push_back({handle, m_liveStream().Add(std::move(listener)), 0});
    return handle;
}

int ViewSource::AddLog(FrameStream::Listener listener)
{
    const int handle = m_next++;
    m_handles.push_back({handle, 0, m_log.Add(std::move(listener))});
    return handle;
}

void ViewSource::Remove(int handle)
{
    const auto it =
        std::find_if(m_handles.begin(), m_handles.end(), [&](const Handles& h) { return h.handle == handle; });
    if (it == m_handles.end())
        return;
    // 0 marks a stream this listener never joined, as real handles are never 0.
    if (it->live)
        m_liveStream().Remove(it->live);
    if (it->log)
        m_log.Remove(it->log);
    m_handles.erase(it);
}

int ViewSource::AddSwitch(std::function<void(Switch)> change, bool first)
{
    const int handle = m_next++;
    // Of two callbacks added with `first`, the later one runs first.
    m_switches.emplace(first ? m_switches.begin() : m_switches.end(), handle, std::move(change));
    return handle;
}

void ViewSource::RemoveSwitch(int handle)
{
    std::erase_if(m_switches, [&](const auto& c) { return c.first == handle; });
}

void ViewSource::Switched(Switch how)
{
    // Walks the list itself, so a callback must not add or remove switches.
    for (const auto& c : m_switches)
        c.second(how);
}

void ViewSource::ShowLog(std::string banner, uint64_t frames)
{
    // Read before the flag is cleared: a second ShowLog in a row reports NewLog, not ToLog.
    const bool wasLive = m_live;
    m_live = false;
    m_logFrames = frames;
    m_banner = std::move(banner);
    Switched(wasLive ? Switch::ToLog : Switch::NewLog);
}

void ViewSource::PublishLog(const frame::CanFrame& f)
{
    if (!m_live)
        m_log.Publish(f);
}

void ViewSource::BackToLive()
{
    // Without this, a call while live would announce ToLive with no log to leave.
    if (m_live)
        return;
    m_live = true;
    m_logFrames = 0;
    m_banner.clear();
    Switched(Switch::ToLive);
}

} // namespace stream
