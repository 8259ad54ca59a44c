// The decoded signals of a whole log as CSV: a header "time_s,message," and
// a column per signal chosen of the messages the log holds that the
// databases know ("Message.Signal"; by default every signal of them), then a
// row per frame of those messages within the time range chosen: its time in
// seconds as the log gives it, its message's name, and that message's
// signals (the other columns, and signals the frame does not hold, empty).
// The log is read twice, streaming: once to survey it (what messages, what
// times), once to write; neither it nor its frames are held at once. No Qt
// below the functions "WithProgress".
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class QWidget;

namespace dbc {
struct Message;
}
namespace stream {
class DatabaseSet;
}

namespace plot {

// What the first reading found. Its messages point into the databases, which
// must not change before the export is written.
struct LogSurvey {
    std::string path;
    uint64_t frames = 0;      // frames of the messages the databases know
    uint64_t totalFrames = 0; // every frame of the log
    int64_t firstMicros = 0, lastMicros = 0; // the log's first and last frame's times
    std::vector<const dbc::Message*> messages; // present, in the databases' order
    uint64_t skipped = 0;                       // lines of the log that hold no frame
    bool cancelled = false;
    std::string error; // empty when the log was read (cancelled or not)

    // Seconds from the log's first frame to its last.
    double Seconds() const { return static_cast<double>(lastMicros - firstMicros) / 1e6; }
};

struct ExportOptions {
    // The signals written ("Message.Signal"); empty: every signal of the messages present.
    std::vector<std::string> signalNames;
    // Seconds after the log's first frame, both ends included.
    double from = 0;
    double to = INFINITY;
};

struct ExportResult {
    uint64_t rows = 0;    // frames written
    uint64_t columns = 0; // signals written
    uint64_t skipped = 0; // lines of the log that hold no frame
    bool cancelled = false;
    std::string error; // empty when the log was read (cancelled or not)
};

// `progress` hears the bytes read and their total after each block; false
// from it stops the reading (what was written stays).
using ExportProgress = std::function<bool(uint64_t done, uint64_t total)>;

LogSurvey SurveyLog(const std::string& logPath, const stream::DatabaseSet& databases,
                    const ExportProgress& progress = {});
ExportResult WriteSignalsCsv(const LogSurvey& survey, const stream::DatabaseSet& databases,
                             const ExportOptions& options, std::ostream& out, const ExportProgress& progress = {});
// Both at once, every signal of the whole log.
ExportResult ExportSignalsCsv(const std::string& logPath, const stream::DatabaseSet& databases, std::ostream& out,
                              const ExportProgress& progress = {});

// The same with a progress dialog over `parent` (shown only when the reading
// takes a while), whose Cancel stops it.
LogSurvey SurveyLogWithProgress(QWidget* parent, const std::string& logPath, const stream::DatabaseSet& databases);
ExportResult WriteSignalsCsvWithProgress(QWidget* parent, const LogSurvey& survey,
                                         const stream::DatabaseSet& databases, const ExportOptions& options,
                                         std::ostream& out);

} // namespace plot
