// The benchmark's own memory figures, from the kernel.
#pragma once

// The resident set now, in MB (/proc/self/statm).
double CurrentRssMb();
// The largest resident set so far, in MB (getrusage).
double PeakRssMb();
