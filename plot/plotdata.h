// What the plot holds below its window: the sources of signals, the signals
// chosen and their samples. Fed frame by frame on the UI thread; the window
// reads it at display rate. No Qt.
#pragma once

#include "plot/series.h"
#include "plot/signals.h"
#include "stream/framehistory.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plot {

struct Plotted {
    Signal signal;
    Series series;
    Series aside;   // the live samples while a log's are shown; empty otherwise
    int colour = 0; // the index of its colour, kept while it is plotted
    // Chosen while a story was aside: its samples there come from the history
    // when that story is shown again.
    bool pastInHistory = false;
};

class PlotData {
public:
    PlotData();
    PlotData(const PlotData&) = delete;
    PlotData& operator=(const PlotData&) = delete;

    // The byte signals are always there; other sources are added (and must
    // outlive this). Signal names must not repeat across sources.
    ByteSignals& Bytes() { return m_bytes; }
    void AddSource(SignalSource& source);
    const std::vector<SignalSource*>& Sources() const { return m_sources; }
    // The sum of the sources' generations and their number: changes when any list changes.
    uint64_t SignalsGeneration() const;
    std::optional<Signal> Find(const std::string& name) const;

    // Starts plotting the signal of that name, with its past from the history
    // (since the last clearing); false when no source offers it. Unchoose
    // drops its samples.
    bool Choose(const std::string& name);
    void Unchoose(const std::string& name);
    bool IsChosen(const std::string& name) const;
    const std::vector<std::unique_ptr<Plotted>>& Chosen() const { return m_chosen; }

    // A frame heard: each chosen signal it carries gets a sample at the
    // frame's host time. Costs a hash look-up per frame.
    void Add(const frame::CanFrame& f);
    // Every sample goes; the time axis starts again at the next frame, and a
    // signal chosen after takes nothing of the history from before.
    void Clear();

    // The story set aside (the live one while a log is shown) goes on: a frame
    // heard gives the signals chosen before it went aside a sample there, on
    // its own time axis (those chosen meanwhile take theirs from the history
    // when it comes back).
    void AddAside(const frame::CanFrame& f);
    // Exchanges the samples shown with those set aside, time axes and
    // clearings included; called after the history switched too.
    void SwapStories();
    // The samples set aside go.
    void ClearAside();

    // The views' history of the frames shown (the trace's shown ring; nothing
    // when no view keeps one), asked each time it is needed: a signal chosen
    // takes its past from it, so the plot keeps no frames of its own.
    void UseHistory(std::function<const stream::FrameHistory*()> history) { m_history = std::move(history); }
    // Hands the frames of the history to `f`, oldest first (a source learning the identifiers).
    void ForEachHeld(const std::function<void(const frame::CanFrame&)>& f) const;
    // A new story shown (a log): every sample shown goes, and the history,
    // which starts again too, is the past of signals chosen after.
    void Restart();

    // Seconds on the time axis of a frame heard at `t`.
    double TimeOf(std::chrono::steady_clock::time_point t);
    // The newest sample's time of all signals; nothing when none has any.
    std::optional<double> Newest() const;
    // Goes up with every sample stored, choice made and clearing: the window
    // repaints only when it moved.
    uint64_t Changes() const { return m_changes; }

private:
    void Reindex();
    const stream::FrameHistory* History() const { return m_history ? m_history() : nullptr; }
    // The history's frames that belong to the plot's story: from the last
    // clearing on, unless the history started again since.
    uint64_t HeldFrom(const stream::FrameHistory& h) const
    {
        return h.Stories() == m_sinceStory ? std::max(m_since, h.HeldFrom()) : h.HeldFrom();
    }
    // The signal's samples from the history's frames of the plot's story.
    void TakePast(Plotted& p);
    // Where the plot's story starts in the history: at its end, or (`fromStart`) at its start.
    void Since(bool fromStart);

    ByteSignals m_bytes;
    std::vector<SignalSource*> m_sources;
    std::vector<std::unique_ptr<Plotted>> m_chosen;
    // By identifier (bit 32 set for a 29-bit one): the chosen signals its frames carry.
    std::unordered_map<uint64_t, std::vector<Plotted*>> m_byId;
    bool m_hasOrigin = false;
    std::chrono::steady_clock::time_point m_origin{};
    bool m_asideHasOrigin = false;
    std::chrono::steady_clock::time_point m_asideOrigin{};
    uint64_t m_changes = 0;
    std::function<const stream::FrameHistory*()> m_history;
    // The history's number of the first frame after the last clearing, and
    // the history's story it is a number of; the same of the story aside.
    uint64_t m_since = 0, m_sinceStory = 0;
    uint64_t m_asideSince = 0;
    bool m_storyAside = false;
};

// The samples of `signals` from t0 to t1 (both included) as CSV: a header
// "time_s" and the names, then one row per distinct sample time, oldest first,
// its time in seconds and each signal's value if it has a sample at that time
// (signals of one frame share rows), else an empty cell. Values are written
// as the shortest text that reads back to the same number.
void WriteCsv(const std::vector<const Plotted*>& shown, double t0, double t1, std::ostream& out);
// One field of a CSV line, quoted when it holds a comma, a quote or a line end.
void CsvField(const std::string& text, std::ostream& out);

} // namespace plot
