/*
 * Keeps the loaded CAN databases in order, one per path, and finds a frame's message in them. Add,
 * Remove and Clear edit the list first, then hand what they took out to Changed, which raises the
 * generation and calls the listeners. They thus see the new set while old message pointers still
 * hold.
 */
#include "stream/databaseset.h"

#include <algorithm>
#include <utility>

namespace stream {

void DatabaseSet::Add(std::shared_ptr<const dbc::Database> database)
{
    std::vector<std::shared_ptr<const dbc::Database>> dropped;
    for (auto& d : m_databases)
        if (d->path == database->path) {
            dropped.push_back(std::move(d));
            // The new database takes the old one's place, so its precedence in Find stays. The
            // move leaves `database` null, which keeps the test below from appending it too.
            d = std::move(database);
            break;
        }
    if (database)
        m_databases.push_back(std::move(database));
    Changed(std::move(dropped));
}

bool DatabaseSet::Remove(const std::string& path)
{
    const auto it =
        std::find_if(m_databases.begin(), m_databases.end(), [&](const auto& d) { return d->path == path; });
    if (it == m_databases.end())
        return false;
    std::vector<std::shared_ptr<const dbc::Database>> dropped{std::move(*it)};
    m_databases.erase(it);
    Changed(std::move(dropped));
    return true;
}

void DatabaseSet::Clear()
{
    if (m_databases.empty())
        return;
    Changed(std::exchange(m_databases, {}));
}

const dbc::Message* DatabaseSet::Find(const frame::CanFrame& f) const
{
    for (const auto& d : m_databases)
        if (const dbc::Message* m = d->Find(f.id, f.extended))
            return m;
    return nullptr;
}

int DatabaseSet::AddListener(Listener listener)
{
    const int handle = m_nextHandle++;
    m_listeners.emplace_back(handle, std::move(listener));
    return handle;
}

void DatabaseSet::RemoveListener(int handle)
{
    std::erase_if(m_listeners, [handle](const auto& l) { return l.first == handle; });
}

void DatabaseSet::Changed(std::vector<std::shared_ptr<const dbc::Database>> dropped)
{
    // The databases that left live until every listener has let go of their messages.
    ++m_generation;
    // One added during this round waits for the next change; one removed is still called in this
    // round.
    const auto listeners = m_listeners; // a listener may add or remove listeners
    for (const auto& [handle, call] : listeners)
        call();
    dropped.clear();
}

} // namespace stream
