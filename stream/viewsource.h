// What the views show: the live channel's frames, or a log's opened offline.
// Views listen here instead of to the channel's stream; while a log is shown
// the live frames do not reach them (a recording, listening to the channel's
// own stream, still gets them). No Qt here.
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
    // `live` is asked for lazily: the channel that owns this may not be built yet.
    explicit ViewSource(std::function<FrameStream&()> live);
    ViewSource(const ViewSource&) = delete;
    ViewSource& operator=(const ViewSource&) = delete;

    // A listener hears the frames of whatever source is shown. Handles are never 0.
    int Add(FrameStream::Listener listener);
    void Remove(int handle);
    // `clear` runs whenever the views start a fresh story: a switch of source,
    // or the user opening the channel again while it is shown.
    int AddClear(std::function<void()> clear);
    void RemoveClear(int handle);

    bool Live() const { return m_live; }
    // What the views say about the log shown; empty while live.
    const std::string& Banner() const { return m_banner; }
    void SetBanner(std::string banner) { m_banner = std::move(banner); }

    // Clears the views and stops the live frames reaching them. `frames`:
    // about how many the log holds, at most (0 when not known), so that a view
    // can make its room at once rather than in steps.
    void ShowLog(std::string banner, uint64_t frames = 0);
    uint64_t LogFrames() const { return m_logFrames; }
    // Hands a frame of the log to the views (nothing while live).
    void PublishLog(const frame::CanFrame& f);
    // Clears the views and lets the live frames reach them again.
    void BackToLive();
    // The user opened the channel: the views shown live start again, as the
    // counters do. A log shown stays.
    void ChannelOpened();

    // The frames shown so far, held by a view that keeps them (nothing when
    // none does); `history` must stay valid until it is set to nothing again.
    void SetHistory(const FrameHistory* history) { m_history = history; }
    const FrameHistory* History() const { return m_history; }

private:
    void ClearViews();
    std::function<FrameStream&()> m_liveStream;
    FrameStream m_log;
    struct Handles {
        int handle, live, log;
    };
    std::vector<Handles> m_handles;
    std::vector<std::pair<int, std::function<void()>>> m_clears;
    int m_next = 1;
    bool m_live = true;
    uint64_t m_logFrames = 0;
    std::string m_banner;
    const FrameHistory* m_history = nullptr;
};

} // namespace stream
