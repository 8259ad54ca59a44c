/*
 * Switches listeners between two streams with one flag, m_live. Add registers each listener with
 * both the live stream and m_log, and the flag is tested as each frame arrives, so a switch
 * re-registers nobody. Remove undoes both registrations through the stored handles.
 */
#include "stream/viewsource.h"

#include <algorithm>

namespace stream {

ViewSource::ViewSource(std::function<FrameStream&()> live) : m_liveStream(std::move(live)) {}

int ViewSource::Add(FrameStream::Listener listener)
{
    const int handle = m_next++;
    const int live = m_liveStream().Add([this, listener](const frame::CanFrame& f) {
        if (m_live)
            listener(f);
    });
    // Moved only here, because the lambda above needs its own copy first.
    const int log = m_log.Add(std::move(listener));
    m_handles.push_back({handle, live, log});
    return handle;
}

void ViewSource::Remove(int handle)
{
    const auto it =
        std::find_if(m_handles.begin(), m_handles.end(), [&](const Handles& h) { return h.handle == handle; });
    if (it == m_handles.end())
        return;
    m_liveStream().Remove(it->live);
    m_log.Remove(it->log);
    m_handles.erase(it);
}

int ViewSource::AddClear(std::function<void()> clear)
{
    const int handle = m_next++;
    m_clears.emplace_back(handle, std::move(clear));
    return handle;
}

void ViewSource::RemoveClear(int handle)
{
    std::erase_if(m_clears, [&](const auto& c) { return c.first == handle; });
}

void ViewSource::ClearViews()
{
    // A callback must not call AddClear or RemoveClear: changing m_clears would invalidate this
    // loop's iterators.
    for (const auto& c : m_clears)
        c.second();
}

void ViewSource::ShowLog(std::string banner, uint64_t frames)
{
    // Set before ClearViews, so callbacks reading LogFrames or Banner see the new log's values.
    m_live = false;
    m_logFrames = frames;
    m_banner = std::move(banner);
    ClearViews();
}

void ViewSource::PublishLog(const frame::CanFrame& f)
{
    if (!m_live)
        m_log.Publish(f);
}

void ViewSource::BackToLive()
{
    m_live = true;
    m_logFrames = 0;
    m_banner.clear();
    ClearViews();
}

void ViewSource::ChannelOpened()
{
    if (m_live)
        ClearViews();
}

} // namespace stream
