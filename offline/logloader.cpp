#include "offline/logloader.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

int64_t AscStartMicros(const std::string& dateLine)
{
    // "date Mi Dez 16 08:10:27.123 2026", "date Wed Dec 16 08:10:27 am 2026": the word with the colons.
    std::size_t at = 0;
    while (at < dateLine.size()) {
        const std::size_t end = std::min(dateLine.find(' ', at), dateLine.size());
        const std::string word = dateLine.substr(at, end - at);
        at = end + 1;
        int h = 0, m = 0, s = 0, ms = 0;
        int used = 0;
        if (std::sscanf(word.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &used) == 3 && h < 24 && m < 60 && s < 61) {
            if (word.size() > static_cast<std::size_t>(used) + 1 && word[static_cast<std::size_t>(used)] == '.') {
                const std::string frac = (word.substr(static_cast<std::size_t>(used) + 1) + "000").substr(0, 3);
                ms = std::atoi(frac.c_str());
            }
            const std::string rest = dateLine.substr(std::min(at, dateLine.size()));
            if (h < 12 && rest.starts_with("pm"))
                h += 12;
            else if (h == 12 && rest.starts_with("am"))
                h = 0;
            std::tm tm{};
            tm.tm_year = 70;
            tm.tm_mon = 0;
            tm.tm_mday = 2;
            tm.tm_hour = h;
            tm.tm_min = m;
            tm.tm_sec = s;
            tm.tm_isdst = -1;
            const std::time_t t = std::mktime(&tm);
            return t < 0 ? 0 : static_cast<int64_t>(t) * 1000000 + ms * 1000;
        }
    }
    return 0;
}

LogLoader::~LogLoader()
{
    Cancel();
    if (m_thread.joinable())
        m_thread.join();
}

bool LogLoader::Start(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a file";
        ::close(fd);
        return false;
    }
    m_fileBytes = static_cast<uint64_t>(st.st_size);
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
