#include "trace/trace.h"

#include "platform/profile.h"
#include "stream/channel.h"
#include "trace/tracewindow.h"

#include <QTableView>
#include <algorithm>
#include <cstdint>

namespace trace {

namespace {
std::size_t SettingsCapacity()
{
    const int frames = platform::GetProfileInt(kSettingsSection, "Frames", static_cast<int>(kDefaultCapacity));
    return frames > 0 ? static_cast<std::size_t>(frames) : kDefaultCapacity;
}
} // namespace

Trace::Trace(stream::Channel& channel, std::function<void(bool)> shown)
    : m_channel(channel), m_shown(std::move(shown)), m_ring(SettingsCapacity())
{
    m_listener = m_channel.Views().Add([this](const frame::CanFrame& f) { m_ring.Push(f); });
    m_channel.Views().SetHistory(&m_ring);
    m_clear = m_channel.Views().AddClear([this] {
        m_ring.Clear();
        if (m_window)
            m_window->Tick(); // its rows go before anything repaints them from the empty ring
    });
}

Trace::~Trace()
{
    m_channel.Views().SetHistory(nullptr);
    m_channel.Views().Remove(m_listener);
    m_channel.Views().RemoveClear(m_clear);
}

void Trace::Open()
{
    if (!m_window) {
        m_window = std::make_unique<TraceWindow>(m_ring, &m_channel.Views());
        m_window->onClosed = [this] { Closed(); };
        m_window->SetDatabases(m_channel.Databases());
        m_window->LoadSettings();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->View().setFocus();
    if (m_shown)
        m_shown(true);
}

void Trace::Close()
{
    if (m_window && m_window->isVisible())
        m_window->close(); // tells Closed()
    else
        Closed();
}

void Trace::Closed()
{
    if (m_window)
        m_window->SaveSettings();
    if (m_shown)
        m_shown(false);
}

bool Trace::IsOpen() const
{
    return m_window && m_window->isVisible();
}

void Trace::Restore()
{
    if (platform::GetProfileInt(kSettingsSection, "Open", 0) != 0)
        Open();
}

void Trace::SaveSettings()
{
    platform::WriteProfileInt(kSettingsSection, "Open", IsOpen() ? 1 : 0);
    platform::WriteProfileInt(kSettingsSection, "Frames", static_cast<int>(m_ring.Capacity()));
    if (m_window)
        m_window->SaveSettings();
}

} // namespace trace
