// What the views need of the live adapter channel: its frames, its counters
// and its bit rate. The main window provides it; views see only this.
#pragma once

#include "stream/framestream.h"
#include "stream/rxcounts.h"
#include "stream/viewsource.h"

namespace stream {

class Channel {
public:
    virtual ~Channel() = default;
    // Every frame of the live channel (a recording listens here).
    virtual FrameStream& Frames() = 0;
    // What the views show and listen to: these frames, or a log's opened offline.
    ViewSource& Views() { return m_views; }
    // The counters since the user last opened the channel.
    virtual RxCounts Counts() const = 0;
    // The CAN bit rate set, in bits per second; 0 when unknown.
    virtual int BitRate() const = 0;

private:
    ViewSource m_views{[this]() -> FrameStream& { return Frames(); }};
};

} // namespace stream
