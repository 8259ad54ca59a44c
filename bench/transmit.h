// quillmote-bench --transmit: the transmit list's timing against the simulated adapter.
#pragma once

// Runs 10 rows every `periodMs` each for `seconds` on the real window, with
// fixed bytes and then with generators and a CRC on every row
// (offscreen) and prints the lateness of the sends, the drift and the sends
// later than the goal; returns the exit status: 0 when every send was answered
// and the goals were met, 1 otherwise.
int RunTransmitBench(int seconds, int periodMs);
