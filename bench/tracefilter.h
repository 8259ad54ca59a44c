// The trace filter's benchmark case (--trace-filter).
#pragma once

#include <cstdint>

// Prints the cost a frame of the trace's rows with and without a filter over
// `frames` frames; false when the rows are not the matching frames.
bool RunTraceFilterBench(uint64_t frames);
