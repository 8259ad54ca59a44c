// The frames the views were shown since they were last cleared, as far back
// as the one view that keeps them all (the trace's ring) holds them: a view
// that starts late (a signal chosen after a log was read, a window opened
// after the frames came) takes the past from here rather than keeping a copy
// of its own. No Qt here.
#pragma once

#include "frame/canframe.h"

#include <cstdint>
#include <optional>

namespace stream {

class FrameHistory {
public:
    virtual ~FrameHistory() = default;
    // Frames are numbered from 0 in order since the views were last cleared;
    // those from HeldFrom() to HeldEnd()-1 are held, the oldest dropped first.
    virtual uint64_t HeldFrom() const = 0;
    virtual uint64_t HeldEnd() const = 0;
    // `seq` must be held. Nothing for a row that is no frame (a marker of the
    // channel's events): a reader of frames skips it.
    virtual std::optional<frame::CanFrame> HeldFrame(uint64_t seq) const = 0;
    // Goes up whenever the numbering starts again or another story takes the
    // history's place: a number kept from before is then of another story.
    virtual uint64_t Stories() const = 0;
};

} // namespace stream
