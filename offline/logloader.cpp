/*
 * A worker thread reads a candump or ASC file in blocks, parses each one and queues the frames in
 * batches for another thread to collect. Start detects the format and launches Run, which converts
 * frames with ViewFrame and waits whenever the queue is full. Take empties the queue and wakes the
 * worker, so it must be called until it returns false; the summary and error are settled only
 * then. The queue, the done flag and those results pass between the threads under m_mutex.
 */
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

// For an ASC file timeMicros counts from the base, so 1,500,000 is 1.5 s after it; for a candump
// log the base is 0. hostTime holds log time and must not be compared with steady_clock::now().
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

namespace {

// A month's name, 1 to 12, as English and German ASC files write it ("Mar",
// "Mär", "Mrz", "Mai", "Okt", "Dez"); 0 when not known.
std::string Lower(const std::string& word)
{
    std::string w;
    for (const char c : word)
        w += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return w;
}

int MonthOf(const std::string& word)
{
    const std::string w = Lower(word);
    static const char* const kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int m = 0; m < 12; ++m)
        if (w.rfind(kNames[m], 0) == 0)
            return m + 1;
    if (w.rfind("mai", 0) == 0)
        return 5;
    if (w.rfind("okt", 0) == 0)
        return 10;
    if (w.rfind("dez", 0) == 0)
        return 12;
    if (w.rfind("mrz", 0) == 0)
        return 3;
    // "Mär" in UTF-8 or in CP1252: m, one or two bytes of a, r.
    if (w.size() >= 3 && w.size() <= 4 && w.front() == 'm' && w.back() == 'r' &&
        static_cast<unsigned char>(w[1]) >= 0x80)
        return 3;
    return 0;
}

bool AllDigits(const std::string& word)
{
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

int64_t AscStartMicros(const std::string& dateLine)
{
    // "date Mi Dez 16 08:10:27.123 2026", "date Wed Dec 16 08:10:27 am 2026":
    // the word with the colons, the month and day before it, the year after it.
    std::vector<std::string> words;
    for (std::size_t at = 0; at < dateLine.size();) {
        const std::size_t end = std::min(dateLine.find(' ', at), dateLine.size());
        if (end > at)
            words.push_back(dateLine.substr(at, end - at));
        at = end + 1;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        int h = 0, m = 0, s = 0, ms = 0;
        int used = 0;
        // %n is stored only after all three numbers matched, and counts the characters used: 8 for
        // "08:10:27.123". A second of 60 passes, for leap seconds.
        if (std::sscanf(word.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &used) != 3 || h >= 24 || m >= 60 || s >= 61)
            continue;
        if (word.size() > static_cast<std::size_t>(used) + 1 && word[static_cast<std::size_t>(used)] == '.') {
            // Padding before cutting gives milliseconds for any number of digits: "5" becomes 500,
            // "123456" becomes 123.
            const std::string frac = (word.substr(static_cast<std::size_t>(used) + 1) + "000").substr(0, 3);
            ms = std::atoi(frac.c_str());
        }
        std::size_t next = i + 1;
        // "pm" or "PM" (the common Python library writes upper case).
        const std::string half = next < words.size() ? Lower(words[next]) : std::string();
        if (half == "pm" || half == "am") {
            if (h < 12 && half == "pm")
                h += 12;
            else if (h == 12 && half == "am")
                h = 0;
            ++next;
        }
        std::tm tm{};
        // The date where the line gives one a tool can read; else only the
        // time of day, on 2 January 1970.
        const int month = i >= 2 ? MonthOf(words[i - 2]) : 0;
        const int day = i >= 1 && AllDigits(words[i - 1]) ? std::atoi(words[i - 1].c_str()) : 0;
        const int year = next < words.size() && AllDigits(words[next]) ? std::atoi(words[next].c_str()) : 0;
        if (month > 0 && day >= 1 && day <= 31 && year >= 1970 && year < 10000) {
            tm.tm_year = year - 1900;
            tm.tm_mon = month - 1;
            tm.tm_mday = day;
        } else {
            // In a zone ahead of UTC, the early hours of 1 January would fall before the epoch and
            // end up as 0 below; a day later they stay positive.
            tm.tm_year = 70;
            tm.tm_mon = 0;
            tm.tm_mday = 2;
        }
        tm.tm_hour = h;
        tm.tm_min = m;
        tm.tm_sec = s;
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);
        return t < 0 ? 0 : static_cast<int64_t>(t) * 1000000 + ms * 1000;
    }
    return 0;
}

LogLoader::~LogLoader()
{
    // Cancel comes first: a worker waiting for room would otherwise never wake, and the join would
    // hang.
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
    // pread leaves the file offset at 0, so Run still reads these first lines.
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    const auto format = record::DetectFormat(std::string_view(head, n > 0 ? static_cast<std::size_t>(n) : 0), path);
    if (!format) {
        error = path + " is neither a candump log nor an ASC file";
        ::close(fd);
        return false;
    }
    m_format = *format;
    // m_format and m_fileBytes are set before the thread exists, so they need no lock. The thread
    // now owns fd and closes it. Start a loader only once: assigning over a joinable thread
    // terminates the program.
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
        // The base is settled once, before the first ASC frame is converted: as soon as the date
        // line was seen, or without one when frames arrive or the file ends.
        if (!baseKnown && (!reader.AscDate().empty() || !logged.empty() || last)) {
            wallBase = AscStartMicros(reader.AscDate());
            baseKnown = true;
        }
        for (const record::LoggedFrame& l : logged) {
            batch.push_back(ViewFrame(l, wallBase));
            if (batch.size() == kBatchFrames || (&l == &logged.back() && last)) {
                std::unique_lock lock(m_mutex);
                // Holds the worker at 4 waiting batches, 65,536 frames, until Take makes room or
                // Cancel is called.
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
    // The unfinished batch goes out here after a read error, or when Finish added no frame to
    // trigger the push in hand. It does not wait for room, so the queue can hold one batch more
    // than kMaxBatches.
    if (!batch.empty() && !m_cancel.load())
        m_batches.push_back(std::move(batch));
    m_summary = reader.Summary();
    m_error = error;
    // Set under the same lock as the last batch, so whoever sees m_done also finds every batch and
    // the final results.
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
    // Joining with m_mutex held cannot deadlock, as the worker no longer takes it once m_done is
    // set.
    if (m_done && m_thread.joinable())
        m_thread.join(); // it has ended: the join does not wait
    return !m_done;
}

void LogLoader::Cancel()
{
    // Taking the mutex after setting the flag closes the gap between the worker's check and its
    // sleep; without it the notification could be missed.
    m_cancel.store(true);
    std::lock_guard lock(m_mutex);
    m_room.notify_all();
}

} // namespace offline
