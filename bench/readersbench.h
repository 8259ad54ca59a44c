// The benchmark's case of the file readers' cost as their input grows.
#pragma once

// --file-readers: reads, with N and 4N items each, a candump log whose every line
// names another interface, and a DBC with one message of that many signals
// (each with a comment and a value table, looked up by name). A reader is
// linear when its time per item at 4N is within 2.5 times (a quadratic one is 4 times) that at N; prints
// each case and says plainly when that goal is missed. 0 when every case met
// it, 1 otherwise.
int RunReadersBench(int repeat);
