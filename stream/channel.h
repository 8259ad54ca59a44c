// What the views need of the live adapter channel: its frames, its counters
// and its bit rate. The main window provides it; views see only this.
#pragma once

#include "stream/databaseset.h"
#include "stream/framestream.h"
#include "stream/rxcounts.h"

namespace stream {

class Channel {
public:
    virtual ~Channel() = default;
    virtual FrameStream& Frames() = 0;
    // The counters since the user last opened the channel.
    virtual RxCounts Counts() const = 0;
    // The CAN bit rate set, in bits per second; 0 when unknown.
    virtual int BitRate() const = 0;
    // Whether the channel is open in listen-only mode (nothing we send reaches the bus).
    virtual bool ListenOnly() const { return false; }
    // The CAN databases that name and decode its frames; null where a channel has none.
    virtual DatabaseSet* Databases() { return nullptr; }
};

} // namespace stream
