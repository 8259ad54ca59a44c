// Reading a log file offline: a worker thread reads it in large blocks,
// parses it with the lenient readers and hands the frames over in batches.
// No Qt here; the window side is OfflineLog.
#pragma once

#include "frame/canframe.h"
#include "record/logformat.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace offline {

// A log frame as the views take it: source Log, the log's own times as its
// host times (the steady one counting from the clock's epoch, so that
// intervals and "relative" times are the log's).
frame::CanFrame ViewFrame(const record::LoggedFrame& logged, int64_t wallBaseMicros);

// The wall time an ASC file's times count from, from its "date" line, local
// time: its date and time of day where the month is written in English or
// German, else the time of day (any language's names around it) on 2 January
// 1970; 0 when it gives no time. A candump log's times are already since 1970.
int64_t AscStartMicros(const std::string& dateLine);

class LogLoader {
public:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    static constexpr std::size_t kBatchFrames = 16384;
    static constexpr std::size_t kMaxBatches = 4; // waiting to be taken: bounds the memory

    LogLoader() = default;
    ~LogLoader(); // cancels and waits
    LogLoader(const LogLoader&) = delete;
    LogLoader& operator=(const LogLoader&) = delete;

    // Opens the file and starts reading it; false (and `error`) when it
    // cannot be read or is neither a candump log nor an ASC file.
    // `maxBytes`: for a reader that keeps every frame (platform::kNoSizeLimit: any size).
    bool Start(const std::string& path, std::string& error, uint64_t maxBytes = 0);
    // Moves the batches read so far into `out` (UI thread). False once the
    // reading has ended and everything was taken.
    bool Take(std::vector<std::vector<frame::CanFrame>>& out);
    // Stops reading at the next block; what was read is still taken.
    void Cancel();

    uint64_t FileBytes() const { return m_fileBytes; }
    uint64_t BytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }
    record::LogFormat Format() const { return m_format; }
    // After Take has returned false: the skipped lines, and why reading
    // stopped early (empty when the file was read to its end).
    const record::LogFrames& Summary() const { return m_summary; }
    const std::string& Error() const { return m_error; }
    bool Cancelled() const { return m_cancel.load(); }

private:
    void Run(int fd);
    record::LogFormat m_format = record::LogFormat::Candump;
    uint64_t m_fileBytes = 0;
    std::atomic<uint64_t> m_bytesRead{0};
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<std::vector<frame::CanFrame>> m_batches; // guarded by m_mutex
    bool m_done = false;                                // guarded by m_mutex
    record::LogFrames m_summary;                        // the worker's until m_done
    std::string m_error;                                // the worker's until m_done
};

} // namespace offline
