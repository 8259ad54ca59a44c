// What the views show: the live channel's frames, or a log's opened offline.
// While a log is shown the views that keep history set their live story aside
// and go on collecting it, so that Back to Live shows all of it; a recording,
// listening to the channel's own stream, gets the live frames either way. No
// Qt here.
#pragma once

#include "stream/framehistory.h"
#include "stream/framestream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stream {

class ViewSource {
public:
    // How what the views show changed: a log took the live frames' place (the
    // live story goes aside and goes on), another log replaced the log shown
    // (the old log's story goes), or the live story came back (the log's goes).
    enum class Switch { ToLog, NewLog, ToLive };

    // `live` is asked for lazily: the channel that owns this may not be built yet.
    explicit ViewSource(std::function<FrameStream&()> live);
    ViewSource(const ViewSource&) = delete;
    ViewSource& operator=(const ViewSource&) = delete;

    // A listener of whatever source is shown. Handles are never 0.
    int Add(FrameStream::Listener listener);
    // Every live frame, shown or not; and a log's frames while it is read.
    int AddLive(FrameStream::Listener listener);
    int AddLog(FrameStream::Listener listener);
    void Remove(int handle);
    // `change` runs at every switch, after Live() and LogFrames() tell the new
    // state; `first` (the view that keeps the history) before the others, so
    // that they find the history already switched.
    int AddSwitch(std::function<void(Switch)> change, bool first = false);
    void RemoveSwitch(int handle);

    bool Live() const { return m_live; }
    // What the views say about the log shown; empty while live.
    const std::string& Banner() const { return m_banner; }
    void SetBanner(std::string banner) { m_banner = std::move(banner); }

    // Shows a log in the views: the live frames stop reaching what is shown.
    // `frames`: about how many the log holds, at most (0 when not known), so
    // that a view can make its room at once rather than in steps.
    void ShowLog(std::string banner, uint64_t frames = 0);
    uint64_t LogFrames() const { return m_logFrames; }
    // Hands a frame of the log to the views (nothing while live).
    void PublishLog(const frame::CanFrame& f);
    // The live frames are shown again, with all that came meanwhile.
    void BackToLive();

    // The frames shown so far, held by a view that keeps them (nothing when
    // none does); `history` must stay valid until it is set to nothing again.
    void SetHistory(const FrameHistory* history) { m_history = history; }
    const FrameHistory* History() const { return m_history; }

private:
    void Switched(Switch how);
    std::function<FrameStream&()> m_liveStream;
    FrameStream m_log;
    struct Handles {
        int handle, live, log;
    };
    std::vector<Handles> m_handles;
    std::vector<std::pair<int, std::function<void(Switch)>>> m_switches;
    int m_next = 1;
    bool m_live = true;
    uint64_t m_logFrames = 0;
    std::string m_banner;
    const FrameHistory* m_history = nullptr;
};

} // namespace stream
