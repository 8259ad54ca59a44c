// quillmote-log: the log readers, writers, identifier filter and signal codec
// of the program, on the command line. Every command reads its log in blocks,
// so that a log of any size needs the memory of a small one. No Qt.
#pragma once

namespace logtool {

// Exit codes scripts can test.
inline constexpr int kOk = 0;
inline constexpr int kDataError = 1; // a file not read, a database refused, nothing matched
inline constexpr int kUsage = 2;

int Run(int argc, char** argv);

} // namespace logtool
