// The stream of received frames, below every window: the adapter channel
// publishes into it, views and the recorder listen. No Qt here.
#pragma once

#include "frame/canframe.h"

#include <functional>
#include <memory>
#include <vector>

namespace stream {

// Listeners hear every frame published, in order, on the thread that publishes
// (the UI thread). They must not run an event loop. A listener may add or
// remove listeners, itself included, from inside its call: one added then hears
// the next frame, one removed hears no more.
class FrameStream {
public:
    using Listener = std::function<void(const frame::CanFrame&)>;

    // Returns a handle for Remove; handles are never 0.
    int Add(Listener listener);
    void Remove(int handle);
    // Checked before a frame is made at all: nobody listening costs nothing.
    bool Empty() const { return m_listeners.empty(); }
    void Publish(const frame::CanFrame& f);

private:
    struct Entry {
        int handle;
        Listener call;
        bool removed = false; // removed while frames were being handed out
    };
    // Each entry on the heap, and only marked while frames are handed out, so
    // that a listener that removes itself or adds another is not destroyed or
    // moved under its own call.
    std::vector<std::unique_ptr<Entry>> m_listeners;
    int m_publishing = 0;
    int m_nextHandle = 1;
};

} // namespace stream
