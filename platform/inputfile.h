// Opening a file to read it: the one check every reader of the user's files
// (databases, logs, transmit lists, the settings) goes through. Only a regular
// file is taken, and only up to the size its reader states: a name in the
// settings that points at /dev/zero or a named pipe must give a message, not
// read until memory runs out or wait for a writer that never comes. No Qt here.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// No size limit: for readers that take a file in blocks.
inline constexpr uint64_t kNoSizeLimit = 0;

// "256 MB", "1 GB", "64 KB", "100 bytes": a limit as messages state it.
std::string SizeText(uint64_t bytes);

// A file open for reading, closed when this goes.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path` when it is a regular file (after symbolic links) of at most
    // `maxBytes` bytes (kNoSizeLimit: any size). Anything else is refused
    // before a byte is read, and never waited on (a named pipe with no writer
    // opens at once, then is refused). On failure `reason` says why, without
    // the path, so that callers put it after "PATH: ":
    //   "cannot be opened (No such file or directory)"
    //   "is not a regular file but a named pipe (FIFO)"
    //   "is not a regular file but a character device"
    //   "is larger than 256 MB, the most read from such a file"
    bool Open(const std::string& path, uint64_t maxBytes, std::string& reason);

    int Fd() const { return m_fd; }
    uint64_t Size() const { return m_size; }
    // The descriptor, now the caller's to close.
    int Release();

    // Reads the whole file into `text`; false and `reason` on a read error,
    // or when it grew past the limit meanwhile.
    bool ReadAll(std::string& text, std::string& reason);

private:
    int m_fd = -1;
    uint64_t m_size = 0;
    uint64_t m_maxBytes = kNoSizeLimit;
};

// Open and ReadAll in one.
bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& text, std::string& reason);

// The same checks without opening, for a file another library reads (the
// settings store): true when nothing is at `path` or a regular file of at
// most `maxBytes` bytes is.
bool MayBeRead(const std::string& path, uint64_t maxBytes, std::string& reason);

} // namespace platform
