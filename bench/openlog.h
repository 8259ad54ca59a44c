// The --open-log case of the benchmark.
#pragma once

#include <cstdint>

// Writes a candump log of `frames` frames to a temporary folder, opens it into
// the views as File > Open Log... does and prints the time and memory taken;
// 0 when every frame reached the views, 1 when one did not, 2 when it could not run.
int RunOpenLog(uint64_t frames);
// Writes the same log and reads it into Play Log to Bus's player (its worker
// thread, the UI thread taking the frames meanwhile): the seconds, the longest
// the UI thread went without its turn, and the memory held against the file's
// size (goal: under the file's size); 0 when every frame was read.
int RunPlayLog(uint64_t frames);
