#include "plot/signalexport.h"

#include "dbc/codec.h"
#include "platform/inputfile.h"
#include "plot/dbcsignals.h"
#include "plot/plotdata.h"
#include "record/logformat.h"
#include "stream/databaseset.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <unordered_map>
#include <vector>

namespace plot {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

// Reads the log in blocks and hands each block's frames to `each`; false
// when `keepOn` (after each block) says to stop.
bool ReadLog(std::ifstream& in, record::LogFormat format, uint64_t& done,
             const std::function<void(const record::LoggedFrame&)>& each, const std::function<bool()>& keepOn,
             uint64_t& skipped)
{
    in.clear();
    in.seekg(0);
    record::LogReader reader(format);
    std::vector<char> block(kBlockBytes);
    std::vector<record::LoggedFrame> frames;
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0)
            break;
        reader.Feed(std::string_view(block.data(), n), frames);
        for (const record::LoggedFrame& f : frames)
            each(f);
        frames.clear();
        done += n;
        if (!keepOn())
            return false;
    }
    reader.Finish(frames);
    for (const record::LoggedFrame& f : frames)
        each(f);
    skipped = reader.Summary().skipped;
    return true;
}

} // namespace

ExportResult ExportSignalsCsv(const std::string& logPath, const stream::DatabaseSet& databases, std::ostream& out,
                              const std::function<bool(uint64_t done, uint64_t total)>& progress)
{
    ExportResult result;
    // Any size (read in blocks), but a regular file: /dev/zero never ends, a named pipe may never begin.
    std::string reason;
    if (!platform::MayBeRead(logPath, platform::kNoSizeLimit, reason)) {
        result.error = logPath + ": " + reason;
        return result;
    }
    std::ifstream in(logPath, std::ios::binary);
    if (!in) {
        result.error = logPath + ": cannot be opened for reading";
        return result;
    }
    char head[4096];
    in.read(head, sizeof head);
    const auto format = record::DetectFormat(std::string_view(head, static_cast<std::size_t>(in.gcount())), logPath);
    if (!format) {
        result.error = logPath + " is neither a candump log nor an ASC file";
        return result;
    }
    in.clear();
    in.seekg(0, std::ios::end);
    const uint64_t total = 2 * static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    uint64_t done = 0;
    const auto keepOn = [&] { return !progress || progress(done, total); };

    // The first pass finds the messages present, so that the header can name their signals.
    std::unordered_map<const dbc::Message*, std::size_t> column; // a message's first signal column
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, const dbc::Message*>> present; // by (database, message)
    const auto& list = databases.Databases();
    const auto find = [&](const frame::CanFrame& f) -> const dbc::Message* {
        return f.remote ? nullptr : databases.Find(f);
    };
    const auto note = [&](const record::LoggedFrame& l) {
        const dbc::Message* m = find(l.frame);
        if (!m || column.contains(m))
            return;
        column[m] = 0;
        for (std::size_t d = 0; d < list.size(); ++d) {
            const auto& messages = list[d]->messages;
            if (!messages.empty() && m >= &messages.front() && m <= &messages.back()) {
                present.push_back({{d, static_cast<std::size_t>(m - &messages.front())}, m});
                break;
            }
        }
    };
    uint64_t skipped = 0;
    if (!ReadLog(in, *format, done, note, keepOn, skipped)) {
        result.cancelled = true;
        return result;
    }
    // In the databases' order, as the plot lists them.
    std::sort(present.begin(), present.end());
    std::size_t columns = 0;
    out << "time_s,message";
    for (const auto& [where, m] : present) {
        column[m] = columns;
        for (const dbc::Signal& s : m->signalList) {
            out << ',';
            CsvField(DatabaseSignals::Name(m->name, s.name), out);
            ++columns;
        }
    }
    out << '\n';

    std::vector<dbc::DecodedSignal> decoded;
    char text[64];
    const auto write = [&](const record::LoggedFrame& l) {
        const dbc::Message* m = find(l.frame);
        if (!m)
            return;
        const int64_t us = l.timeMicros;
        const int64_t whole = us / 1000000, part = us % 1000000;
        if (us < 0 && part != 0)
            std::snprintf(text, sizeof text, "-%" PRId64 ".%06" PRId64, -whole, -part);
        else
            std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, whole, part < 0 ? -part : part);
        out << text << ',';
        CsvField(m->name, out);
        const std::size_t first = column.at(m);
        dbc::DecodeMessage(*m, l.frame.data.data(), l.frame.DataSize(), decoded);
        std::size_t k = 0; // the signals decoded come in the message's order
        for (std::size_t c = 0; c < columns; ++c) {
            out << ',';
            if (c < first || c >= first + m->signalList.size())
                continue;
            if (k < decoded.size() && decoded[k].signal == &m->signalList[c - first]) {
                const auto r = std::to_chars(text, text + sizeof text, decoded[k].value);
                out.write(text, r.ptr - text);
                ++k;
            }
        }
        out << '\n';
        ++result.rows;
    };
    if (!ReadLog(in, *format, done, write, keepOn, skipped))
        result.cancelled = true;
    result.skipped = skipped;
    return result;
}

ExportResult ExportSignalsCsvWithProgress(QWidget* parent, const std::string& logPath,
                                          const stream::DatabaseSet& databases, std::ostream& out)
{
    QProgressDialog progress(QStringLiteral("Exporting the signals..."), QStringLiteral("Cancel"), 0, 1000, parent);
    progress.setWindowTitle(QStringLiteral("Export Signals"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);
    return ExportSignalsCsv(logPath, databases, out, [&](uint64_t done, uint64_t total) {
        progress.setValue(total == 0 ? 0 : static_cast<int>(done * 1000 / total));
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
}

} // namespace plot
