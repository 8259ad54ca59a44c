// Recording received frames to a log file without slowing the receive path.
//
// The UI thread hands each frame to Push(), which copies it into a bounded
// single-producer/single-consumer queue and returns; a writer thread formats
// whole lines and writes them with write(2) in large batches. The file on disk
// therefore only ends in a part of a line while a write is under way (or when
// the process died in one). A full queue or a failed write stops the
// recording: everything written so far is kept (a write cut short by a full
// disk is cut back to its last whole line) and Failed() tells why.
#pragma once

#include "frame/canframe.h"
#include "frame/idfilter.h"
#include "record/logformat.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace record {

class Recorder {
public:
    // 25 s of a saturated 1 Mbit/s bus (21,000 frames/s), and a quarter of a
    // second of a flood into the window (2 million frames/s) while the writer
    // waits for the disk or a core. 12 MB at most; memory is only touched as
    // deep as the queue ever gets.
    static constexpr std::size_t kDefaultQueueCapacity = std::size_t{1} << 19;

    struct Options {
        std::string path;
        LogFormat format = LogFormat::Candump;
        std::string interfaceName = "can0"; // candump only
        std::size_t queueCapacity = kDefaultQueueCapacity;
        // Only the frames it matches are recorded (and counted as written).
        frame::IdFilter filter{};
    };

    explicit Recorder(Options options);
    ~Recorder(); // Stop()
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates (or empties) the file, writes the ASC header, and starts the
    // writer. The recording's start time is taken here. False, with the
    // reason from the system in `error`, when the file cannot be opened or
    // the header cannot be written (the writer is then not started).
    bool Start(std::string* error);

    // One received frame (UI thread). Never blocks; after the recording
    // stopped for whatever reason it does nothing. A frame the filter does
    // not match is left out here, before the queue.
    void Push(const frame::CanFrame& f);

    // Writes what is queued, closes the file and ends the writer. Safe to
    // call again, and after the writer stopped on its own.
    void Stop();

    // Frames whose lines are wholly written to the file so far (any thread).
    uint64_t FramesWritten() const { return m_written.load(std::memory_order_acquire); }

    // The writer stopped on its own: the queue was full, a write failed or the
    // file was removed. The file keeps FramesWritten() frames.
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    // Why, once Failed(): the system's text for a write error ("No space left
    // on device"), or what else happened.
    std::string FailureReason() const;
    // Whether the failure was the file's removal: then nothing keeps its frames.
    bool FileRemoved() const { return m_removed.load(std::memory_order_acquire); }

    const Options& GetOptions() const { return m_options; }
    std::chrono::steady_clock::time_point StartTime() const { return m_startSteady; }

private:
    void Run();
    // Writes `m_buffer` whole; false on an error (recorded as the reason).
    bool Flush(uint64_t lines);
    void Fail(std::string reason);

    // A frame as the log needs it: 24 bytes, so that a deep queue stays small.
    struct Queued {
        uint32_t id;
        uint8_t flags; // kExtended, kRemote, kSent
        uint8_t length;
        std::array<uint8_t, frame::kMaxLength> data;
        int64_t micros; // the time the log shows (since 1970, or since the start)
    };
    static constexpr uint8_t kExtended = 1, kRemote = 2, kSent = 4;

    const Options m_options;
    std::size_t m_capacity;
    std::unique_ptr<Queued[]> m_slots;  // not initialised: pages are touched as used
    std::atomic<std::size_t> m_head{0}; // next slot the UI thread fills
    std::atomic<std::size_t> m_tail{0}; // next slot the writer takes
    std::atomic<bool> m_overflow{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_removed{false};
    std::atomic<uint64_t> m_written{0};
    bool m_stopped = true; // UI thread: no writer running
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::thread m_writer;
    int m_fd = -1;

    // Writer thread only, until it has ended.
    std::vector<char> m_buffer;
    int64_t m_fileOffset = 0; // bytes of whole lines on disk
    mutable std::mutex m_reasonMutex;
    std::string m_reason;

    std::chrono::steady_clock::time_point m_startSteady{};
};

} // namespace record
