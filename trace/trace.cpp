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
    : m_channel(channel), m_shown(std::move(shown)), m_ring(SettingsCapacity()), m_aside(m_ring.Capacity())
{
    stream::ViewSource& views = m_channel.Views();
    // The live story goes on while a log is shown, set aside until Back to Live.
    m_live = views.AddLive([this](const frame::CanFrame& f) { LiveRing().Push(f); });
    m_log = views.AddLog([this](const frame::CanFrame& f) { m_ring.Push(f); });
    m_events = m_channel.Events().Add([this](const stream::ChannelEvent& e) { LiveRing().Push(e); });
    m_switch = views.AddSwitch([this](stream::ViewSource::Switch how) {
        using Switch = stream::ViewSource::Switch;
        if (how == Switch::ToLog || how == Switch::ToLive)
            m_ring.Swap(m_aside);
        // What goes is a log's: the live story is never dropped here.
        (how == Switch::ToLive ? m_aside : m_ring).Clear();
        if (m_window)
            m_window->Tick(); // its rows go before anything repaints them from the other ring
    }, true);
    // The shown ring is the views' history: the same object whichever story it holds.
    views.SetHistory(&m_ring);
}

Trace::~Trace()
{
    m_channel.Views().SetHistory(nullptr);
    m_channel.Views().Remove(m_live);
    m_channel.Views().Remove(m_log);
    m_channel.Views().RemoveSwitch(m_switch);
    m_channel.Events().Remove(m_events);
}

TraceRing& Trace::LiveRing()
{
    return m_channel.Views().Live() ? m_ring : m_aside;
}

void Trace::Open()
{
    if (!m_window) {
        m_window = std::make_unique<TraceWindow>(m_ring, &m_channel.Views());
        m_window->onClosed = [this] { Closed(); };
        m_window->onClear = [this] { m_ring.Clear(); };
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
    // A window hidden or never made would report no closing, so Closed is called directly and
    // m_shown still hears false.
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
