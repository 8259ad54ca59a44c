// The decoded signals of a whole log as CSV: a header "time_s,message," and
// a column per signal of every message the log holds that the databases
// know ("Message.Signal"), then a row per such frame: its time in seconds as
// the log gives it, its message's name, and that message's signals (the
// other columns, and signals the frame does not hold, empty). The log is read
// twice, streaming, so that neither it nor its frames are held at once. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class QWidget;

namespace stream {
class DatabaseSet;
}

namespace plot {

struct ExportResult {
    uint64_t rows = 0;    // frames written
    uint64_t skipped = 0; // lines of the log that hold no frame
    bool cancelled = false;
    std::string error; // empty when the log was read (cancelled or not)
};

// `progress` hears the bytes read of both passes and their total, after each
// block; false from it stops the export (what was written stays).
ExportResult ExportSignalsCsv(const std::string& logPath, const stream::DatabaseSet& databases, std::ostream& out,
                              const std::function<bool(uint64_t done, uint64_t total)>& progress = {});

// The same with a progress dialog over `parent` (shown only when the export
// takes a while), whose Cancel stops it.
ExportResult ExportSignalsCsvWithProgress(QWidget* parent, const std::string& logPath,
                                          const stream::DatabaseSet& databases, std::ostream& out);

} // namespace plot
