#include "offline/logloader.h"

#include "platform/inputfile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace offline {

frame::CanFrame ViewFrame(const record::LoggedFrame& logged, int64_t wallBaseMicros)
{
    frame::CanFrame f = logged.frame;
    f.source = frame::Source::Log;
    f.direction = logged.direction == record::Direction::Tx ? frame::Direction::Tx : frame::Direction::Rx;
    f.hostTime = std::chrono::steady_clock::time_point(std::chrono::microseconds(logged.timeMicros));
    f.hostWallTime =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::microseconds(wallBaseMicros + logged.timeMicros)));
    return f;
}

LogLoader::~LogLoader()
{
    Cancel();
    if (m_thread.joinable())
        m_thread.join();
}

bool LogLoader::Start(const std::string& path, std::string& error, uint64_t maxBytes)
{
    // Any size: the file is read in blocks. Only a regular file, though:
    // /dev/zero would never end, and a named pipe might never begin.
    platform::InputFile file;
    if (!file.Open(path, maxBytes, error)) {
        error = path + " " + error;
        return false;
    }
    m_fileBytes = file.Size();
    const int fd = file.Release();
    // The format from the first lines, as the readers tell it.
    char head[4096];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    const auto format = record::DetectFormat(std::string_view(head, n > 0 ? static_cast<std::size_t>(n) : 0), path);
    if (!format) {
        error = path + " is neither a candump log nor an ASC file";
        ::close(fd);
        return false;
    }
    m_format = *format;
    m_thread = std::thread([this, fd] { Run(fd); });
    return true;
}

void LogLoader::Run(int fd)
{
    record::LogReader reader(m_format);
    std::vector<char> block(kBlockBytes);
    std::vector<record::LoggedFrame> logged;
    logged.reserve(kBlockBytes / 24);
    std::vector<frame::CanFrame> batch;
    int64_t wallBase = 0;
    bool baseKnown = m_format == record::LogFormat::Candump;
    std::string error;

    const auto hand = [&](bool last) {
        if (!baseKnown && (!reader.AscDate().empty() || !logged.empty() || last)) {
            wallBase = AscStartMicros(reader.AscDate());
            baseKnown = true;
        }
        for (const record::LoggedFrame& l : logged) {
            batch.push_back(ViewFrame(l, wallBase));
            if (batch.size() == kBatchFrames || (&l == &logged.back() && last)) {
                std::unique_lock lock(m_mutex);
                m_room.wait(lock, [&] { return m_batches.size() < kMaxBatches || m_cancel.load(); });
                if (m_cancel.load())
                    return;
                m_batches.push_back(std::move(batch));
                batch = {};
                batch.reserve(kBatchFrames);
            }
        }
        logged.clear();
    };
    batch.reserve(kBatchFrames);
    while (!m_cancel.load()) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("cannot read the file: ") + std::strerror(errno);
            break;
        }
        if (got == 0) {
            reader.Finish(logged);
            hand(true);
            break;
        }
        m_bytesRead.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
        reader.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)), logged);
        hand(false);
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    if (!batch.empty() && !m_cancel.load())
        m_batches.push_back(std::move(batch));
    m_summary = reader.Summary();
    m_error = error;
    m_done = true;
}

bool LogLoader::Take(std::vector<std::vector<frame::CanFrame>>& out)
{
    std::lock_guard lock(m_mutex);
    while (!m_batches.empty()) {
        out.push_back(std::move(m_batches.front()));
        m_batches.pop_front();
    }
    m_room.notify_all();
    if (m_done && m_thread.joinable())
        m_thread.join(); // it has ended: the join does not wait
    return !m_done;
}

void LogLoader::Cancel()
{
    m_cancel.store(true);
    std::lock_guard lock(m_mutex);
    m_room.notify_all();
}

} // namespace offline
