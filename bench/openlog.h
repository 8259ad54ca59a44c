// The --open-log case of the benchmark.
#pragma once

#include <cstdint>

// Writes a candump log of `frames` frames to a temporary folder, opens it into
// the views as File > Open Log... does and prints the time and memory taken;
// 0 when every frame reached the views, 1 when one did not, 2 when it could not run.
int RunOpenLog(uint64_t frames);
