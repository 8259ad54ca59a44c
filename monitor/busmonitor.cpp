/*
 * Owns one monitor window for the object's whole life and feeds it from the channel's views: live
 * frames go to the window's live model, a log's frames to its other one. Opening and closing only
 * show or hide the window, and both report the new state through m_shown.
 */
#include "monitor/busmonitor.h"

#include "monitor/monitorwindow.h"
#include "platform/profile.h"
#include "stream/channel.h"

#include <QTableView>

namespace monitor {

BusMonitor::BusMonitor(stream::Channel& channel, std::function<void(bool)> shown)
    : m_channel(channel), m_shown(std::move(shown))
{
    // Collects whether shown or not (a map entry per frame), so that opening it
    // late shows the whole story; only the shown window refreshes at display rate.
    m_window = std::make_unique<MonitorWindow>(m_channel);
    m_window->onClosed = [this] { Closed(); };
    m_window->LoadSettings();
    MonitorWindow* window = m_window.get();
    stream::ViewSource& views = m_channel.Views();
    m_live = views.AddLive([window](const frame::CanFrame& f) { window->LiveModel().Add(f); });
    m_log = views.AddLog([window](const frame::CanFrame& f) { window->Model().Add(f); });
    m_switch = views.AddSwitch([window](stream::ViewSource::Switch how) { window->Switched(how); });
}

BusMonitor::~BusMonitor()
{
    // The callbacks hold a plain pointer to the window, so they go before m_window is destroyed,
    // which happens after this body.
    m_channel.Views().Remove(m_live);
    m_channel.Views().Remove(m_log);
    m_channel.Views().RemoveSwitch(m_switch);
}

void BusMonitor::Open()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->View().setFocus();
    if (m_shown)
        m_shown(true);
}

void BusMonitor::Close()
{
    // A window already hidden is not closed again, yet its settings are still saved and m_shown
    // still hears false.
    if (m_window->isVisible())
        m_window->close(); // tells Closed()
    else
        Closed();
}

void BusMonitor::Closed()
{
    m_window->SaveSettings();
    if (m_shown)
        m_shown(false);
}

bool BusMonitor::IsOpen() const
{
    return m_window->isVisible();
}

void BusMonitor::Restore()
{
    if (platform::GetProfileInt(kSettingsSection, "Open", 0) != 0)
        Open();
}

void BusMonitor::SaveSettings()
{
    platform::WriteProfileInt(kSettingsSection, "Open", IsOpen() ? 1 : 0);
    m_window->SaveSettings();
}

} // namespace monitor
