// File > Open Log... and File > Back to Live: a candump log or an ASC file
// shown in the views (the bus monitor, the trace, and any view that listens
// to stream::ViewSource) instead of the live frames, read with a progress
// dialog that can be cancelled. Plain Qt; no window layer.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace stream {
class ViewSource;
}

namespace offline {

class OfflineLog {
public:
    // `shown` hears whether a log is shown after each change (to enable Back to Live).
    OfflineLog(stream::ViewSource& views, std::function<void(bool)> shown);

    // Asks for a file and opens it.
    void AskAndOpen(QWidget* parent);
    // Reads `path` into the views. With `parent`, a progress dialog with
    // Cancel shows while it reads; a file that cannot be read is told in a
    // message box over it, and so is one without a single frame. The views
    // switch to the log at its first frame; cancelled, they keep what was
    // read. False when no frame was read (the views are as they were).
    bool Open(const QString& path, QWidget* parent);
    void BackToLive();
    bool Shown() const;

    // The last opening: frames handed to the views, the skipped lines, and
    // what went wrong (empty when nothing did).
    uint64_t Frames() const { return m_frames; }
    std::size_t Skipped() const { return m_skipped; }
    std::size_t FirstSkippedLine() const { return m_firstSkippedLine; }
    bool Cancelled() const { return m_cancelled; }
    const std::string& Error() const { return m_error; }

    // Tests: called between batches while reading, with the frames handed
    // to the views so far; returning true cancels as the dialog's Cancel does.
    std::function<bool(uint64_t frames)> cancelHook;

private:
    stream::ViewSource& m_views;
    std::function<void(bool)> m_shown;
    uint64_t m_frames = 0;
    std::size_t m_skipped = 0;
    std::size_t m_firstSkippedLine = 0;
    bool m_cancelled = false;
    std::string m_error;
};

// The banner's text, e.g. "Log: bus.log - 123,456 frames (7 skipped, first
// at line 12: an error frame)", and whether the reading was cancelled.
QString BannerText(const QString& name, uint64_t frames, std::size_t skipped, std::size_t firstSkippedLine,
                   const std::string& reason, bool cancelled);

} // namespace offline
