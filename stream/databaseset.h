// The CAN databases loaded for the channel, below every window: views look
// messages up here and hear when the set changes. No Qt here.
#pragma once

#include "dbc/database.h"
#include "frame/canframe.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stream {

class DatabaseSet {
public:
    using Listener = std::function<void()>;

    // Adds a database; one read from the same path before is replaced.
    void Add(std::shared_ptr<const dbc::Database> database);
    // Removes the one read from `path`; false when none was.
    bool Remove(const std::string& path);
    void Clear();

    const std::vector<std::shared_ptr<const dbc::Database>>& Databases() const { return m_databases; }
    bool Empty() const { return m_databases.empty(); }

    // The message of a frame's identifier and kind, from the first database
    // that defines it; null when none does.
    const dbc::Message* Find(const frame::CanFrame& f) const;

    // Listeners hear every change, after it, on the thread that made it (the UI
    // thread). A message found before a change must not be used after it: it
    // may belong to a database that is gone.
    int AddListener(Listener listener);
    void RemoveListener(int handle);
    // Goes up with every change: a view that cached lookups can tell they are stale.
    uint64_t Generation() const { return m_generation; }

private:
    void Changed(std::vector<std::shared_ptr<const dbc::Database>> dropped);
    std::vector<std::shared_ptr<const dbc::Database>> m_databases;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextHandle = 1;
    uint64_t m_generation = 0;
};

} // namespace stream
