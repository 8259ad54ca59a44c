// The trace as the main window sees it: the ring collects from the start,
// shown or not; the window is opened and closed from the View menu. No Qt
// widget types here.
#pragma once

#include "trace/tracering.h"

#include <functional>
#include <memory>

namespace stream {
class Channel;
}

namespace trace {

class TraceWindow;

class Trace {
public:
    // The ring's size comes from the settings ([Trace] Frames).
    Trace(stream::Channel& channel, std::function<void(bool)> shown);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void Open();
    void Close();
    bool IsOpen() const;
    void Restore();
    void SaveSettings();

    // What the window shows: the live frames, or a log's while one is shown.
    TraceRing& Ring() { return m_ring; }
    // The live frames and the channel's events, shown or set aside.
    TraceRing& LiveRing();
    TraceWindow* Window() const { return m_window.get(); }

private:
    void Closed();
    stream::Channel& m_channel;
    std::function<void(bool)> m_shown;
    TraceRing m_ring;
    TraceRing m_aside; // the live story while a log is shown; empty otherwise
    std::unique_ptr<TraceWindow> m_window;
    int m_live = 0;
    int m_log = 0;
    int m_events = 0;
    int m_switch = 0;
};

} // namespace trace
