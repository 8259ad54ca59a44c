#include "stream/framestream.h"

#include <algorithm>

namespace stream {

int FrameStream::Add(Listener listener)
{
    const int handle = m_nextHandle++;
    m_listeners.push_back(std::make_unique<Entry>(Entry{handle, std::move(listener)}));
    return handle;
}

void FrameStream::Remove(int handle)
{
    for (auto& e : m_listeners)
        if (e->handle == handle)
            e->removed = true;
    if (m_publishing == 0)
        std::erase_if(m_listeners, [](const auto& e) { return e->removed; });
}

void FrameStream::Publish(const frame::CanFrame& f)
{
    // Listeners present when the frame came hear it; one added meanwhile hears
    // the next, one removed meanwhile hears no more.
    ++m_publishing;
    const std::size_t count = m_listeners.size();
    for (std::size_t k = 0; k < count; ++k) {
        Entry* const e = m_listeners[k].get();
        if (!e->removed)
            e->call(f);
    }
    if (--m_publishing == 0)
        std::erase_if(m_listeners, [](const auto& e) { return e->removed; });
}

} // namespace stream
