// What the views need of the live adapter channel: its frames, its counters
// and its bit rate. The main window provides it; views see only this.
#pragma once

#include "stream/databaseset.h"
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
    // The CAN bit rate in force, in bits per second; 0 when unknown. While the
    // channel is open, the rate it was opened with, whatever was chosen since;
    // while it is closed, the rate the next opening asks for.
    virtual int BitRate() const = 0;
    // Whether the channel is open in listen-only mode (nothing we send reaches the bus).
    virtual bool ListenOnly() const { return false; }
    // The CAN databases that name and decode its frames; null where a channel has none.
    virtual DatabaseSet* Databases() { return nullptr; }

private:
    ViewSource m_views{[this]() -> FrameStream& { return Frames(); }};
};

} // namespace stream
