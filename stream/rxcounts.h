// What became of the received records: the counters the views show.
#pragma once

#include <cstdint>

// What became of the received records since the channel last opened: the bus
// monitor's status line shows them. Counted on the UI thread, a few additions
// per line, so they cost nothing worth switching off.
struct RxCounts {
    // Record lines by kind, as their first character tells: "t", "T", "r", "R".
    enum Kind { kStd, kExt, kStdRemote, kExtRemote, kKinds };
    // Each is a frame (the frame parser takes it: what the bus monitor and a
    // recording get) or not (garbage, a broken record: the parser says why).
    uint64_t received[kKinds]{};
    uint64_t notFrames[kKinds]{};
    // What the five-row table made of the same lines, frames or not. For "t":
    //   received[kStd] + notFrames[kStd] =
    //       tableShown + tableFiltered + tableFull + tableUncounted + tableNotFrame;
    // the other kinds never reach it: their received + notFrames = tableOtherKind.
    uint64_t tableShown = 0;      // counted in a row ("x used")
    uint64_t tableFiltered = 0;   // outside the identifier filter
    uint64_t tableFull = 0;       // a new identifier while all rows are taken
    uint64_t tableUncounted = 0;  // on a row, but no length digit: the row does not count it
    uint64_t tableNotFrame = 0;   // its identifier is not three hex digits: no row
    uint64_t tableOtherKind = 0;  // "T", "r", "R": the table shows only standard data frames
    uint64_t refused = 0;         // lines the adapter ended with BELL
    uint64_t transmitted = 0;     // frames we sent that the adapter acknowledged
    uint64_t transmitRefused = 0; // frames we sent that it refused (BELL): not on the bus
    uint64_t overflows = 0;       // times the receive buffer could not take a chunk whole
    uint64_t recoveries = 0;      // automatic closings and reopenings after runs of refusals
    uint64_t Received() const { return received[0] + received[1] + received[2] + received[3]; }
    uint64_t NotFrames() const { return notFrames[0] + notFrames[1] + notFrames[2] + notFrames[3]; }
};
