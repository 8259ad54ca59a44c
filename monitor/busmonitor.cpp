#include "monitor/busmonitor.h"

#include "app/quillmotedlg.h"
#include "monitor/monitorwindow.h"
#include "platform/profile.h"
#include "res/resource.h"

#include <QTableView>

namespace monitor {

BusMonitor::BusMonitor(CQuillmoteDlg& dlg) : m_dlg(dlg) {}

BusMonitor::~BusMonitor()
{
    if (m_listener)
        m_dlg.RemoveFrameListener(m_listener);
}

void BusMonitor::Open()
{
    if (!m_window) {
        m_window = std::make_unique<MonitorWindow>(m_dlg);
        m_window->onClosed = [this] { Closed(); };
        m_window->LoadSettings();
    }
    if (!m_listener) {
        MonitorModel* model = &m_window->Model();
        m_listener = m_dlg.AddFrameListener([model](const frame::CanFrame& f) { model->Add(f); });
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->View().setFocus();
    m_dlg.CheckMenuItem(ID_VIEW_MONITOR, true);
}

void BusMonitor::Close()
{
    if (m_window && m_window->isVisible())
        m_window->close(); // tells Closed()
    else
        Closed();
}

void BusMonitor::Closed()
{
    if (m_listener) {
        m_dlg.RemoveFrameListener(m_listener);
        m_listener = 0;
    }
    if (m_window)
        m_window->SaveSettings();
    m_dlg.CheckMenuItem(ID_VIEW_MONITOR, false);
}

bool BusMonitor::IsOpen() const
{
    return m_window && m_window->isVisible();
}

void BusMonitor::Restore()
{
    if (platform::GetProfileInt(kSettingsSection, "Open", 0) != 0)
        Open();
}

void BusMonitor::SaveSettings()
{
    platform::WriteProfileInt(kSettingsSection, "Open", IsOpen() ? 1 : 0);
    if (m_window)
        m_window->SaveSettings();
}

} // namespace monitor
