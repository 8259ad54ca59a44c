// The benchmark's case of decoding a log to CSV: the command line's
// quillmote-log decode against the program's own signal export.
#pragma once

// --log-decode: a candump log of `frames` frames of messages of a real
// database (tests/data/dbc), decoded to CSV by the signal export of the plot
// and by quillmote-log; prints frames/s of both and whether the command line
// is at least twice as fast. 0 when both ran and wrote the same CSV.
int RunLogDecode(int frames);
