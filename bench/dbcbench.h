// The benchmark's cases of CAN databases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// --dbc: reads the largest database of the real ones beside the project
// `repeat` times (at least 5) and prints the time of one reading; 0 when it
// read, 1 when the folder or a file is missing or a reading failed.
int RunDbcLoad(int repeat);

// The text of a database with one message of 8 bytes for each identifier:
// signals of both byte orders, a value table, and a counter in byte 0 (the
// flood's own counter).
std::string FloodDatabaseText(const std::vector<uint32_t>& ids);
