#include "record/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace record {

namespace {

// The writer gathers this much before it writes, unless the queue runs dry.
constexpr std::size_t kBatchBytes = 64 * 1024;
// It looks at the queue this often while nothing wakes it earlier: at everyday
// rates a frame reaches the file within this time, with a few wake-ups a second.
constexpr auto kIdlePeriod = std::chrono::milliseconds(100);

// Writes all of `data`, continuing short writes; the bytes written before an
// error are in `done`. Returns 0 or the errno of the failure.
int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done)
{
    done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

Recorder::Recorder(Options options)
    : m_options(std::move(options)), m_capacity(std::max<std::size_t>(m_options.queueCapacity, 1)),
      m_slots(new Queued[m_capacity])
{}

Recorder::~Recorder()
{
    Stop();
}

bool Recorder::Start(std::string* error)
{
    if (!m_stopped)
        return true;
    m_fd = ::open(m_options.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    m_startSteady = std::chrono::steady_clock::now();
    const auto startWall = std::chrono::system_clock::now();
    m_fileOffset = 0;
    if (m_options.format == LogFormat::Asc) {
        const std::string header = AscHeader(startWall);
        std::size_t done = 0;
        if (const int err = WriteAll(m_fd, header.data(), header.size(), done)) {
            if (error)
                *error = std::strerror(err);
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        m_fileOffset = static_cast<int64_t>(header.size());
    }
    m_head.store(0);
    m_tail.store(0);
    m_overflow.store(false);
    m_stopRequested.store(false);
    m_failed.store(false);
    m_written.store(0);
    m_reason.clear();
    m_stopped = false;
    m_writer = std::thread([this] { Run(); });
    return true;
}

void Recorder::Push(const frame::CanFrame& f)
{
    if (m_stopped || m_overflow.load(std::memory_order_relaxed))
        return;
    if (f.refused)
        return; // it never was on the bus
    if (!m_options.filter.Matches(f))
        return;
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t size = head - m_tail.load(std::memory_order_acquire);
    const std::size_t capacity = m_capacity;
    if (size >= capacity) {
        // Dropping a frame would leave a gap nobody sees in the file: stop instead.
        m_overflow.store(true, std::memory_order_release);
        m_wake.notify_one();
        return;
    }
    Queued& q = m_slots[head % capacity];
    q.id = f.id;
    q.flags = static_cast<uint8_t>((f.extended ? kExtended : 0) | (f.remote ? kRemote : 0) |
                                   (f.direction == frame::Direction::Tx ? kSent : 0));
    q.length = f.length;
    q.data = f.data;
    // candump logs show the wall clock; ASC files the time since the start,
    // from the monotonic clock, so that a clock step does not show there.
    q.micros = m_options.format == LogFormat::Asc
                   ? std::chrono::duration_cast<std::chrono::microseconds>(f.hostTime - m_startSteady).count()
                   : std::chrono::duration_cast<std::chrono::microseconds>(f.hostWallTime.time_since_epoch()).count();
    m_head.store(head + 1, std::memory_order_release);
    // Woken early only when a quarter full, so a flood is written in large
    // batches and a quiet bus costs a few wake-ups a second.
    if (size + 1 == capacity / 4 + 1)
        m_wake.notify_one();
}

void Recorder::Stop()
{
    if (m_stopped)
        return;
    {
        std::lock_guard lock(m_wakeMutex);
        m_stopRequested.store(true, std::memory_order_release);
    }
    m_wake.notify_one();
    if (m_writer.joinable())
        m_writer.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_stopped = true;
}

std::string Recorder::FailureReason() const
{
    std::lock_guard lock(m_reasonMutex);
    return m_reason;
}

void Recorder::Fail(std::string reason)
{
    {
        std::lock_guard lock(m_reasonMutex);
        m_reason = std::move(reason);
    }
    m_failed.store(true, std::memory_order_release);
}

bool Recorder::Flush(uint64_t lines)
{
    if (m_buffer.empty())
        return true;
    std::size_t done = 0;
    const int err = WriteAll(m_fd, m_buffer.data(), m_buffer.size(), done);
    if (err == 0) {
        m_fileOffset += static_cast<int64_t>(m_buffer.size());
        m_written.fetch_add(lines, std::memory_order_release);
        m_buffer.clear();
        return true;
    }
    // Keep the whole lines that reached the file; cut a partial one off, so
    // the log stays readable to its last line.
    const auto whole = static_cast<std::size_t>(
        std::count(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(done), '\n'));
    if (whole > 0 || done > 0) {
        const auto lastEnd = std::find(std::make_reverse_iterator(m_buffer.begin() + static_cast<std::ptrdiff_t>(done)),
                                       m_buffer.rend(), '\n');
        const auto keep = static_cast<int64_t>(m_buffer.rend() - lastEnd);
        if (keep != static_cast<int64_t>(done) && ::ftruncate(m_fd, m_fileOffset + keep) != 0) {
            // Nothing more to do: the reason below already says the disk refused.
        }
        m_fileOffset += keep;
        m_written.fetch_add(whole, std::memory_order_release);
    }
    m_buffer.clear();
    Fail(std::strerror(err));
    return false;
}

void Recorder::Run()
{
    pthread_setname_np(pthread_self(), "qm-recorder");
    m_buffer.reserve(kBatchBytes + kMaxLineSize);
    const std::size_t capacity = m_capacity;
    struct stat st {};
    const bool regular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    const std::string iface = m_options.interfaceName.substr(0, kMaxInterfaceName);
    char line[kMaxLineSize];
    frame::CanFrame f;
    for (;;) {
        const bool stopping = m_stopRequested.load(std::memory_order_acquire);
        const bool overflowed = m_overflow.load(std::memory_order_acquire);
        // Everything the UI thread queued before it asked to stop or overflowed.
        std::size_t tail = m_tail.load(std::memory_order_relaxed);
        const std::size_t head = m_head.load(std::memory_order_acquire);
        uint64_t lines = 0;
        while (tail != head) {
            const Queued& q = m_slots[tail % capacity];
            f.id = q.id;
            f.extended = q.flags & kExtended;
            f.remote = q.flags & kRemote;
            f.direction = (q.flags & kSent) ? frame::Direction::Tx : frame::Direction::Rx;
            f.length = q.length;
            f.data = q.data;
            const std::size_t n = m_options.format == LogFormat::Asc ? FormatAscLine(f, q.micros, line)
                                                                     : FormatCandumpLine(f, q.micros, iface, line);
            m_buffer.insert(m_buffer.end(), line, line + n);
            ++lines;
            ++tail;
            // The slot is free once its line is in the buffer.
            m_tail.store(tail, std::memory_order_release);
            if (m_buffer.size() >= kBatchBytes) {
                if (!Flush(lines))
                    return;
                lines = 0;
            }
        }
        if (!Flush(lines))
            return;
        if (regular && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0) {
            m_removed.store(true, std::memory_order_release);
            Fail("the file was removed");
            return;
        }
        if (overflowed) {
            Fail("frames came faster than they could be written (the queue was full)");
            return;
        }
        if (stopping)
            return;
        std::unique_lock lock(m_wakeMutex);
        m_wake.wait_for(lock, kIdlePeriod, [&] {
            return m_stopRequested.load(std::memory_order_acquire) || m_overflow.load(std::memory_order_acquire) ||
                   m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_relaxed) > capacity / 4;
        });
    }
}

} // namespace record
