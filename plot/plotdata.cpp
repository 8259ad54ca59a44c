/*
 * Turns CAN frames into time series of the chosen signals and writes these as CSV. Choose looks a
 * name up in the sources, fills the new signal from the history and enters it in m_byId, the index
 * by which Add and AddAside route later frames. Sample times are seconds from an origin that
 * belongs to one story, so samples, origin and clearing mark change places together in
 * SwapStories. The history must have been switched before that call, since its story number and
 * held frames are read there.
 */
#include "plot/plotdata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace plot {

namespace {
// The extended flag goes into bit 32, above what a uint32_t can hold, so equal numbers of both
// kinds stay apart: 0x123 gives 0x123, or 0x100000123 when extended.
uint64_t Key(uint32_t id, bool extended)
{
    return (extended ? uint64_t{1} << 32 : 0) | id;
}
constexpr int kColours = 12; // as many as the window's palette
} // namespace

// ---------------------------------------------------------------- byte signals

std::string ByteSignals::IdText(uint32_t id, bool extended)
{
    char text[16];
    std::snprintf(text, sizeof text, extended ? "%08X" : "%03X", static_cast<unsigned>(id));
    return text;
}

std::vector<Signal> ByteSignals::Signals() const
{
    std::vector<Signal> out;
    // A length of 3 gives bytes 0, 1 and 2, then the overlapping pairs 0-1 and 1-2; a length of 1
    // gives no pair.
    for (const auto& [key, length] : m_lengths) {
        const auto [extended, id] = key;
        const std::string prefix = IdText(id, extended) + ": ";
        for (int k = 0; k < length; ++k) {
            Signal s;
            s.name = prefix + "byte " + std::to_string(k);
            s.id = id;
            s.extended = extended;
            s.value = [k](const frame::CanFrame& f) -> std::optional<double> {
                // The list is built for the longest length offered, so a shorter frame of the same
                // identifier must yield no value instead of reading past its data.
                if (k >= f.DataSize())
                    return std::nullopt;
                return f.data[static_cast<std::size_t>(k)];
            };
            out.push_back(std::move(s));
        }
        for (int k = 0; k + 1 < length; ++k) {
            Signal s;
            s.name = prefix + "bytes " + std::to_string(k) + "-" + std::to_string(k + 1) + " LE";
            s.id = id;
            s.extended = extended;
            s.value = [k](const frame::CanFrame& f) -> std::optional<double> {
                if (k + 1 >= f.DataSize())
                    return std::nullopt;
                const auto at = static_cast<std::size_t>(k);
                // The shift binds tighter than the or, and both work on int: bytes 0x34, 0x12 give
                // 0x1234, which is 4660.
                return f.data[at] | f.data[at + 1] << 8;
            };
            out.push_back(std::move(s));
        }
    }
    return out;
}

void ByteSignals::Learn(const frame::CanFrame& f)
{
    if (f.remote || f.length == 0)
        return;
    Offer(f.id, f.extended, f.length);
}

void ByteSignals::Offer(uint32_t id, bool extended, int length)
{
    length = std::clamp(length, 0, frame::kMaxLength);
    // A new identifier starts at 0 here. Lengths only grow: offers of 8, 4 and 8 raise the
    // generation once, so the signal list stays stable when frame lengths vary.
    int& known = m_lengths[{extended, id}];
    if (length > known) {
        known = length;
        ++m_generation;
    }
}

// ---------------------------------------------------------------- the data

PlotData::PlotData()
{
    m_sources.push_back(&m_bytes);
}

void PlotData::AddSource(SignalSource& source)
{
    m_sources.push_back(&source);
}

uint64_t PlotData::SignalsGeneration() const
{
    // Starting from the count makes a source whose own generation is still 0 change the sum when
    // it is added.
    uint64_t g = m_sources.size();
    for (const SignalSource* s : m_sources)
        g += s->Generation();
    return g;
}

std::optional<Signal> PlotData::Find(const std::string& name) const
{
    // Sources are asked in the order they were added, the byte signals first, and the first match
    // wins. Each list is built afresh for the search, so the match can be moved out of it.
    for (const SignalSource* source : m_sources)
        for (Signal& s : source->Signals())
            if (s.name == name)
                return std::move(s);
    return std::nullopt;
}

bool PlotData::Choose(const std::string& name)
{
    if (IsChosen(name))
        return true;
    std::optional<Signal> signal = Find(name);
    if (!signal)
        return false;
    auto p = std::make_unique<Plotted>();
    p->signal = std::move(*signal);
    // The first colour no plotted signal has, so that colours stay put as signals come and go.
    p->colour = static_cast<int>(m_chosen.size() % kColours);
    // With colours 0, 1 and 2 in use and 1 dropped, the next signal gets 1. Once the 12 are taken
    // the value set above stands: a 13th signal gets 12 % 12 = 0.
    for (int c = 0; c < kColours; ++c) {
        if (std::none_of(m_chosen.begin(), m_chosen.end(), [c](const auto& q) { return q->colour == c; })) {
            p->colour = c;
            break;
        }
    }
    // The views' history gives the new signal its past; the story aside, if
    // any, has it there too, when it is shown again.
    TakePast(*p);
    p->pastInHistory = m_storyAside;
    m_chosen.push_back(std::move(p));
    Reindex();
    ++m_changes;
    return true;
}

void PlotData::Unchoose(const std::string& name)
{
    const auto removed = std::erase_if(m_chosen, [&](const auto& p) { return p->signal.name == name; });
    if (removed > 0) {
        Reindex();
        ++m_changes;
    }
}

bool PlotData::IsChosen(const std::string& name) const
{
    return std::any_of(m_chosen.begin(), m_chosen.end(), [&](const auto& p) { return p->signal.name == name; });
}

void PlotData::Reindex()
{
    // The index holds raw pointers into m_chosen. They survive its growth because each Plotted has
    // its own allocation, but not an erasure, so a rebuild must follow before another frame is
    // routed.
    m_byId.clear();
    for (const auto& p : m_chosen)
        m_byId[Key(p->signal.id, p->signal.extended)].push_back(p.get());
}

void PlotData::TakePast(Plotted& p)
{
    // Reads oldest first, so samples are appended in the history's order. The series should be
    // empty beforehand, or samples already there would be stored twice.
    if (const stream::FrameHistory* h = History())
        for (uint64_t k = HeldFrom(*h), end = h->HeldEnd(); k < end; ++k) {
            const std::optional<frame::CanFrame> f = h->HeldFrame(k);
            if (f && f->id == p.signal.id && f->extended == p.signal.extended)
                if (const std::optional<double> v = p.signal.value(*f))
                    p.series.Add(TimeOf(f->hostTime), *v);
        }
}

double PlotData::TimeOf(std::chrono::steady_clock::time_point t)
{
    if (!m_hasOrigin) {
        // The axis starts at the story's first frame, heard or not: the
        // history's oldest since the clearing, when it has one.
        m_origin = t;
        if (const stream::FrameHistory* h = History())
            for (uint64_t k = HeldFrom(*h), end = h->HeldEnd(); k < end; ++k)
                if (const std::optional<frame::CanFrame> f = h->HeldFrame(k)) {
                    // The minimum keeps the first time asked for from being negative: with the
                    // oldest held frame at 10 s and t at 12 s the result is 2, and with t at 9 s
                    // it is 0.
                    m_origin = std::min(t, f->hostTime);
                    break;
                }
        m_hasOrigin = true;
    }
    return std::chrono::duration<double>(t - m_origin).count();
}

void PlotData::Add(const frame::CanFrame& f)
{
    if (!m_hasOrigin)
        TimeOf(f.hostTime); // the time axis starts at the first frame of any identifier
    const auto it = m_byId.find(Key(f.id, f.extended));
    if (it == m_byId.end())
        return;
    const double t = TimeOf(f.hostTime);
    for (Plotted* p : it->second) {
        if (const std::optional<double> v = p->signal.value(f)) {
            p->series.Add(t, *v);
            ++m_changes;
        }
    }
}

void PlotData::Clear()
{
    for (const auto& p : m_chosen)
        p->series.Clear();
    m_hasOrigin = false;
    // Moves the mark to the history's end, so neither TakePast nor the next search for an origin
    // reaches frames from before the clearing.
    Since(false);
    ++m_changes;
}

void PlotData::AddAside(const frame::CanFrame& f)
{
    if (!m_asideHasOrigin) {
        m_asideOrigin = f.hostTime; // as for the story shown: the first frame of any identifier
        m_asideHasOrigin = true;
    }
    const auto it = m_byId.find(Key(f.id, f.extended));
    if (it == m_byId.end())
        return;
    const double t = std::chrono::duration<double>(f.hostTime - m_asideOrigin).count();
    // Signals with pastInHistory are skipped because TakePast reads their frames from the history
    // on return; storing them here too would double the samples. m_changes stays as it is, since
    // nothing shown has changed.
    for (Plotted* p : it->second)
        if (!p->pastInHistory)
            if (const std::optional<double> v = p->signal.value(f))
                p->aside.Add(t, *v);
}

void PlotData::SwapStories()
{
    // Samples, origin and mark must all be exchanged before TakePast runs below, as it appends to
    // the series and reads the other two.
    for (const auto& p : m_chosen)
        std::swap(p->series, p->aside);
    std::swap(m_hasOrigin, m_asideHasOrigin);
    std::swap(m_origin, m_asideOrigin);
    std::swap(m_since, m_asideSince);
    m_storyAside = !m_storyAside;
    // The story back was aside untouched but for its new frames: its number
    // of the clearing holds in the history, which swapped its stories too.
    const stream::FrameHistory* h = History();
    m_sinceStory = h ? h->Stories() : 0;
    if (!m_storyAside)
        for (const auto& p : m_chosen)
            if (p->pastInHistory) {
                // Once cleared, the signal counts as one of this story's own, and AddAside will
                // feed it the next time the story goes aside. Its series is empty at this point,
                // having been skipped there.
                p->pastInHistory = false;
                TakePast(*p);
            }
    ++m_changes;
}

void PlotData::ClearAside()
{
    for (const auto& p : m_chosen)
        p->aside.Clear();
    m_asideHasOrigin = false;
    m_asideSince = 0;
}

void PlotData::Restart()
{
    Clear();
    // Has to come after Clear, which sets the mark to the history's end; this puts it back to 0 so
    // that the frames already held count as the past.
    Since(true);
}

void PlotData::Since(bool fromStart)
{
    const stream::FrameHistory* h = History();
    // Frame numbers count on within one story of the history, so the mark is stored with the story
    // number; HeldFrom ignores it once the two differ.
    m_since = h && !fromStart ? h->HeldEnd() : 0;
    m_sinceStory = h ? h->Stories() : 0;
}

void PlotData::ForEachHeld(const std::function<void(const frame::CanFrame&)>& f) const
{
    // Starts at the history's own first held frame, not at the plot's mark, so frames from before
    // a clearing are handed out as well.
    if (const stream::FrameHistory* h = History())
        for (uint64_t k = h->HeldFrom(), end = h->HeldEnd(); k < end; ++k)
            if (const std::optional<frame::CanFrame> held = h->HeldFrame(k))
                f(*held);
}

std::optional<double> PlotData::Newest() const
{
    std::optional<double> newest;
    for (const auto& p : m_chosen)
        if (!p->series.Empty())
            newest = std::max(newest.value_or(p->series.Newest().t), p->series.Newest().t);
    return newest;
}

// ---------------------------------------------------------------- CSV

void CsvField(const std::string& text, std::ostream& out)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out << text;
        return;
    }
    // Quotes inside the field are doubled: a"b is written as "a""b".
    out << '"';
    for (const char c : text)
        out << (c == '"' ? "\"\"" : std::string(1, c));
    out << '"';
}

void WriteCsv(const std::vector<const Plotted*>& shown, double t0, double t1, std::ostream& out)
{
    out << "time_s";
    for (const Plotted* p : shown) {
        out << ',';
        CsvField(p->signal.name, out);
    }
    out << '\n';
    // A merge of the shown' samples by time: each signal's next sample, and where it stops.
    std::vector<std::size_t> next, end;
    for (const Plotted* p : shown) {
        next.push_back(p->series.LowerBound(t0));
        std::size_t e = p->series.LowerBound(t1);
        // LowerBound stops at the first sample at t1, while t1 itself is included, so the end
        // moves past those samples. If t0 lies after t1 the range is empty and the signal adds no
        // values.
        while (e < p->series.Size() && p->series.At(e).t <= t1)
            ++e;
        end.push_back(e);
    }
    char text[64];
    for (;;) {
        // Infinity remains only when no signal has a sample left, which ends the merge.
        double t = INFINITY;
        for (std::size_t k = 0; k < shown.size(); ++k)
            if (next[k] < end[k])
                t = std::min(t, shown[k]->series.At(next[k]).t);
        if (t == INFINITY)
            break;
        std::snprintf(text, sizeof text, "%.6f", t);
        out << text;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            out << ',';
            // Exact comparison works because t was copied from one of these samples, so each pass
            // advances at least one signal. A pass takes at most one sample per signal: two
            // samples of one signal at the same time give two rows.
            if (next[k] < end[k] && shown[k]->series.At(next[k]).t == t) {
                // The buffer can be reused as the time has already been written out. to_chars adds
                // no terminating zero, hence the write by length.
                const auto r = std::to_chars(text, text + sizeof text, shown[k]->series.At(next[k]).v);
                out.write(text, r.ptr - text);
                ++next[k];
            }
        }
        out << '\n';
    }
}

} // namespace plot
