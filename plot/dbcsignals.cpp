/*
 * Lists the signals of the loaded CAN databases, one per distinct "Message.Signal" name, each with
 * a function that turns a frame into a number or nothing. Signals() builds those functions; they
 * run later, frame by frame, and hold the names and the identifier by value. The definition itself
 * is only cached: the function compares the set's generation with the one it last saw and goes
 * through Resolve again when they differ.
 */
#include "plot/dbcsignals.h"

#include "dbc/codec.h"
#include "stream/databaseset.h"

#include <memory>
#include <set>

namespace plot {

namespace {

// Where a plotted signal's definition is now. Looked up again only when the
// set changed, so that a database read again or removed takes effect on the
// next frame without the plot keeping a definition that is gone.
struct Resolved {
    // The largest value marks a cache not yet filled: a set at generation 0, say, differs from it,
    // so the first data frame looks the definition up.
    uint64_t generation = UINT64_MAX;
    const dbc::Message* message = nullptr;
    const dbc::Signal* signal = nullptr;
};

void Resolve(const stream::DatabaseSet& set, const std::string& messageName, const std::string& signalName, uint32_t id,
             bool extended, Resolved& r)
{
    // Cleared first, so that a message gone or now on another identifier leaves null pointers, not
    // the old ones.
    r = Resolved{};
    r.generation = set.Generation();
    for (const auto& db : set.Databases()) {
        for (const dbc::Message& m : db->messages) {
            if (m.name != messageName)
                continue;
            if (m.CanId() == id && m.Extended() == extended) {
                r.message = &m;
                r.signal = m.FindSignal(signalName);
            }
            return; // the first database with that message name is the one listed
        }
    }
}

} // namespace

std::vector<Signal> DatabaseSignals::Signals() const
{
    std::vector<Signal> out;
    std::set<std::string> names;
    const stream::DatabaseSet* set = &m_set;
    for (const auto& db : m_set.Databases()) {
        for (const dbc::Message& m : db->messages) {
            for (const dbc::Signal& s : m.signalList) {
                Signal p;
                p.name = Name(m.name, s.name);
                if (!names.insert(p.name).second)
                    continue;
                p.unit = s.unit;
                p.id = m.CanId();
                p.extended = m.Extended();
                // Shared, so that copies of the value function use one cache.
                auto state = std::make_shared<Resolved>();
                p.value = [set, state, message = m.name, signal = s.name, id = p.id,
                           extended = p.extended](const frame::CanFrame& f) -> std::optional<double> {
                    if (f.remote)
                        return std::nullopt;
                    Resolved& r = *state;
                    if (r.generation != set->Generation())
                        Resolve(*set, message, signal, id, extended, r);
                    // Resolve sets both pointers in the same branch, so a signal found means its
                    // message is there too.
                    if (!r.signal)
                        return std::nullopt;
                    const int size = f.DataSize();
                    if (!dbc::Present(*r.message, *r.signal, f.data.data(), size))
                        return std::nullopt;
                    const std::optional<uint64_t> raw = dbc::ExtractBits(*r.signal, f.data.data(), size);
                    if (!raw)
                        return std::nullopt;
                    return dbc::Physical(*r.signal, *raw);
                };
                out.push_back(std::move(p));
            }
        }
    }
    return out;
}

uint64_t DatabaseSignals::Generation() const
{
    return m_set.Generation();
}

} // namespace plot
