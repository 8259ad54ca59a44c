/*
 * Turns a CAN log into CSV, with a row for a frame whose message is known and a column for each
 * signal wanted. The log is read twice: SurveyLog finds which messages occur, since the header
 * needs its columns before the first row, and WriteSignalsCsv then decodes and writes. Both go
 * through OpenLog and ReadLog, which work in blocks, so the log is not held in memory whole. The
 * survey carries pointers into the databases, so the same DatabaseSet must stay alive and
 * unchanged until the writing is done. Failure to open comes back in `error`, a stop by the
 * progress callback in `cancelled`.
 */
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
#include <optional>
#include <ostream>
#include <set>
#include <unordered_map>
#include <vector>

namespace plot {

namespace {

// Also sets how often progress is told and a cancel noticed, as both happen once a block.
constexpr std::size_t kBlockBytes = 1 << 20;

// Reads the log in blocks and hands each block's frames to `each`; false
// when `keepOn` (after each block) says to stop.
bool ReadLog(std::ifstream& in, record::LogFormat format, uint64_t& done,
             const std::function<void(const record::LoggedFrame&)>& each, const std::function<bool()>& keepOn,
             uint64_t& skipped)
{
    // OpenLog leaves the stream at its end. The flags are cleared first because seekg does nothing
    // on a stream whose failbit is set.
    in.clear();
    in.seekg(0);
    record::LogReader reader(format);
    std::vector<char> block(kBlockBytes);
    std::vector<record::LoggedFrame> frames;
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last block is usually short and sets failbit, so the count decides and not the
        // stream's state. A log of 2.5 MiB gives blocks of 1, 1 and 0.5 MiB, then a count of 0
        // ends the loop.
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0)
            break;
        reader.Feed(std::string_view(block.data(), n), frames);
        for (const record::LoggedFrame& f : frames)
            each(f);
        frames.clear();
        // `done` is the caller's variable, which its `keepOn` reads too, so it must grow before
        // that is asked.
        done += n;
        // A stop leaves out Finish and leaves `skipped` as the caller had it.
        if (!keepOn())
            return false;
    }
    // The reader may still hand over frames once it knows that the input has ended, so these go
    // through `each` as well.
    reader.Finish(frames);
    for (const record::LoggedFrame& f : frames)
        each(f);
    skipped = reader.Summary().skipped;
    return true;
}

} // namespace

namespace {

// On success the stream is open and stands at its end, and `bytes` holds the size that progress is
// measured against. On failure `error` names the path and the reason.
std::optional<record::LogFormat> OpenLog(const std::string& path, std::ifstream& in, uint64_t& bytes,
                                         std::string& error)
{
    // Any size (read in blocks), but a regular file: /dev/zero never ends, a named pipe may never begin.
    std::string reason;
    if (!platform::MayBeRead(path, platform::kNoSizeLimit, reason)) {
        error = path + ": " + reason;
        return std::nullopt;
    }
    in.open(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened for reading";
        return std::nullopt;
    }
    char head[4096];
    in.read(head, sizeof head);
    const auto format = record::DetectFormat(std::string_view(head, static_cast<std::size_t>(in.gcount())), path);
    if (!format) {
        error = path + " is neither a candump log nor an ASC file";
        return std::nullopt;
    }
    // A log shorter than `head` has set eofbit and failbit, and the seek to the end would fail
    // without this.
    in.clear();
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which becomes a size of 0 here instead of a huge unsigned number.
    bytes = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    return format;
}

// A remote frame asks for data and carries none, so it counts as unknown and there is nothing to
// decode.
const dbc::Message* Known(const stream::DatabaseSet& databases, const frame::CanFrame& f)
{
    return f.remote ? nullptr : databases.Find(f);
}

} // namespace

LogSurvey SurveyLog(const std::string& logPath, const stream::DatabaseSet& databases, const ExportProgress& progress)
{
    LogSurvey survey;
    survey.path = logPath;
    std::ifstream in;
    uint64_t total = 0, done = 0;
    const auto format = OpenLog(logPath, in, total, survey.error);
    if (!format)
        return survey;
    // The messages present, by (database, message) so that they come in the databases' order, as the plot lists them.
    std::unordered_map<const dbc::Message*, bool> seen;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, const dbc::Message*>> present;
    const auto& list = databases.Databases();
    const auto note = [&](const record::LoggedFrame& l) {
        // The total and the times take in unknown frames too, so the log's time starts at its
        // first frame whether or not a database knows it.
        if (survey.totalFrames++ == 0)
            survey.firstMicros = l.timeMicros;
        survey.lastMicros = l.timeMicros;
        const dbc::Message* m = Known(databases, l.frame);
        if (!m)
            return;
        ++survey.frames;
        // emplace tells whether the message is new, so the search below runs once per message and
        // not once per frame.
        if (!seen.emplace(m, true).second)
            return;
        // The position follows from the message's address inside its database's contiguous list:
        // the third message of the second database gets {1, 2}.
        for (std::size_t d = 0; d < list.size(); ++d) {
            const auto& messages = list[d]->messages;
            if (!messages.empty() && m >= &messages.front() && m <= &messages.back()) {
                present.push_back({{d, static_cast<std::size_t>(m - &messages.front())}, m});
                break;
            }
        }
    };
    // Without a callback the reading runs to its end. `done` is captured by reference, so the
    // callback sees the count ReadLog has reached.
    const auto keepOn = [&] { return !progress || progress(done, total); };
    if (!ReadLog(in, *format, done, note, keepOn, survey.skipped)) {
        // A cancelled survey keeps the counts made so far, but its list of messages stays empty.
        survey.cancelled = true;
        return survey;
    }
    std::sort(present.begin(), present.end());
    for (const auto& [where, m] : present)
        survey.messages.push_back(m);
    return survey;
}

ExportResult WriteSignalsCsv(const LogSurvey& survey, const stream::DatabaseSet& databases,
                             const ExportOptions& options, std::ostream& out, const ExportProgress& progress)
{
    ExportResult result;
    std::ifstream in;
    uint64_t total = 0, done = 0;
    const auto format = OpenLog(survey.path, in, total, result.error);
    if (!format)
        return result;
    // An empty set means that every signal is wanted.
    const std::set<std::string> wanted(options.signalNames.begin(), options.signalNames.end());
    // Per message written: the column of each of its signals (-1: not written).
    std::unordered_map<const dbc::Message*, std::vector<std::ptrdiff_t>> columns;
    std::size_t count = 0;
    out << "time_s,message";
    for (const dbc::Message* m : survey.messages) {
        // With signals A, B and C, of which A and C are wanted, and 4 columns already given out,
        // this becomes {4, -1, 5}.
        std::vector<std::ptrdiff_t> c(m->signalList.size(), -1);
        bool any = false;
        for (std::size_t k = 0; k < m->signalList.size(); ++k) {
            // Names in the options must have the form this function builds, or they match nothing.
            const std::string name = DatabaseSignals::Name(m->name, m->signalList[k].name);
            if (!wanted.empty() && !wanted.contains(name))
                continue;
            c[k] = static_cast<std::ptrdiff_t>(count);
            any = true;
            out << ',';
            CsvField(name, out);
            ++count;
        }
        // A message without a wanted signal gets no entry, and so its frames give no rows.
        if (any)
            columns.emplace(m, std::move(c));
    }
    out << '\n';
    result.columns = count;

    // The range in the log's own microseconds, both ends included.
    const auto micros = [&](double seconds, int64_t unbounded) {
        // The options count seconds from the log's first frame: 1.5 with a first frame at 10000000
        // gives 11500000.
        const double us = std::round(seconds * 1e6) + static_cast<double>(survey.firstMicros);
        // Written as a negated comparison so that NaN, like infinity, counts as no bound. The
        // limit of 9e18 lies below the largest int64_t, so the cast cannot overflow.
        return !(std::abs(us) < 9e18) ? unbounded : static_cast<int64_t>(us);
    };
    const int64_t from = micros(options.from, INT64_MIN), to = micros(options.to, INT64_MAX);
    std::vector<dbc::DecodedSignal> decoded;
    std::vector<const dbc::DecodedSignal*> cells(count);
    char text[64];
    const auto write = [&](const record::LoggedFrame& l) {
        if (l.timeMicros < from || l.timeMicros > to)
            return;
        const dbc::Message* m = Known(databases, l.frame);
        const auto it = m ? columns.find(m) : columns.end();
        // Leaves out unknown frames, messages with no column, and a message the survey did not
        // meet.
        if (it == columns.end())
            return;
        const int64_t us = l.timeMicros;
        const int64_t whole = us / 1000000, part = us % 1000000;
        // The sign is written apart, because the whole part loses it between -1 s and 0: -500000
        // has whole 0 and part -500000 and gives -0.500000. A positive 12345678 gives 12.345678.
        if (us < 0 && part != 0)
            std::snprintf(text, sizeof text, "-%" PRId64 ".%06" PRId64, -whole, -part);
        else
            std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, whole, part < 0 ? -part : part);
        out << text << ',';
        CsvField(m->name, out);
        dbc::DecodeMessage(*m, l.frame.data.data(), l.frame.DataSize(), decoded);
        // The pointers lead into `decoded`, which the last call has refilled. Clearing them leaves
        // a cell empty when this frame does not carry its signal, instead of repeating an earlier
        // one.
        std::fill(cells.begin(), cells.end(), nullptr);
        // The signal's distance from the start of its message's list is the index into the columns
        // found above; -1 there means it was not asked for.
        for (const dbc::DecodedSignal& d : decoded)
            if (const std::ptrdiff_t c = it->second[static_cast<std::size_t>(d.signal - m->signalList.data())]; c >= 0)
                cells[static_cast<std::size_t>(c)] = &d;
        // Goes through all the cells, empty ones too, so each row has as many fields as the
        // header.
        for (const dbc::DecodedSignal* d : cells) {
            out << ',';
            if (d) {
                // Gives the shortest text that reads back as the same double, whatever the locale,
                // and that fits well within `text`. The buffer is free again, as the time has
                // already gone out.
                const auto r = std::to_chars(text, text + sizeof text, d->value);
                out.write(text, r.ptr - text);
            }
        }
        out << '\n';
        ++result.rows;
    };
    const auto keepOn = [&] { return !progress || progress(done, total); };
    // Rows written before a cancel stay in `out`.
    if (!ReadLog(in, *format, done, write, keepOn, result.skipped))
        result.cancelled = true;
    return result;
}

ExportResult ExportSignalsCsv(const std::string& logPath, const stream::DatabaseSet& databases, std::ostream& out,
                              const ExportProgress& progress)
{
    // One progress over both readings.
    const LogSurvey survey = SurveyLog(logPath, databases, [&](uint64_t done, uint64_t total) {
        // Counts each reading as half the work: for a log of 300 bytes the survey runs from 0 to
        // 300 of 600, and the writing from 300 to 600.
        return !progress || progress(done, 2 * total);
    });
    ExportResult result;
    result.error = survey.error;
    result.cancelled = survey.cancelled;
    // Returns before a byte has gone to `out`, header included.
    if (!survey.error.empty() || survey.cancelled)
        return result;
    return WriteSignalsCsv(survey, databases, {}, out, [&](uint64_t done, uint64_t total) {
        return !progress || progress(total + done, 2 * total);
    });
}

namespace {

// A progress dialog over `parent`, shown only when the reading takes a while.
class Progress {
public:
    // The bar counts thousandths, since a byte count may not fit the int it takes.
    Progress(QWidget* parent, const QString& text)
        : m_dialog(text, QStringLiteral("Cancel"), 0, 1000, parent)
    {
        m_dialog.setWindowTitle(QStringLiteral("Export Signals"));
        // Keeps input from the parent window while processEvents runs below, so the user cannot
        // start a second export there in the middle of this one.
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(300);
        // Otherwise the dialog would reset itself on reaching 1000, while the callback still has
        // to ask it about a cancel.
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
        m_dialog.setValue(0);
    }
    // The callback holds `this`, so it must not be used after the Progress object is gone.
    ExportProgress Callback()
    {
        return [this](uint64_t done, uint64_t total) {
            // 3 MiB done of 12 gives 250. An empty log has a total of 0, which must not be divided
            // by.
            m_dialog.setValue(total == 0 ? 0 : static_cast<int>(done * 1000 / total));
            // The reading runs on the interface's own thread, so without this the dialog would
            // neither paint nor notice a click on Cancel. Other events are handled here too, and
            // their handlers must leave the databases alone.
            QCoreApplication::processEvents();
            return !m_dialog.wasCanceled();
        };
    }

private:
    QProgressDialog m_dialog;
};

} // namespace

LogSurvey SurveyLogWithProgress(QWidget* parent, const std::string& logPath, const stream::DatabaseSet& databases)
{
    // Lives until the survey returns, and so outlasts the callback that points to it.
    Progress progress(parent, QStringLiteral("Reading the log..."));
    return SurveyLog(logPath, databases, progress.Callback());
}

ExportResult WriteSignalsCsvWithProgress(QWidget* parent, const LogSurvey& survey,
                                         const stream::DatabaseSet& databases, const ExportOptions& options,
                                         std::ostream& out)
{
    Progress progress(parent, QStringLiteral("Exporting the signals..."));
    return WriteSignalsCsv(survey, databases, options, out, progress.Callback());
}

} // namespace plot
