// The bus monitor as the main window sees it: opened and closed from the View
// menu, remembered in the settings. No Qt widget types here, so the main
// window's code stays free of them.
#pragma once

#include <functional>
#include <memory>

namespace stream {
class Channel;
}

namespace monitor {

class MonitorWindow;

class BusMonitor {
public:
    // `shown` hears whether the window is shown after each change (the View
    // menu's check mark).
    BusMonitor(stream::Channel& channel, std::function<void(bool)> shown);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Listens to the live frames from construction on, shown or not, and to
    // a log's while one is shown (the live rows then wait aside). Open
    // shows the window (placed as last time); Close hides it, and a hidden
    // window costs no refreshes.
    void Open();
    void Close();
    bool IsOpen() const;

    // Opens the window when it was open when the program last ended.
    void Restore();
    // Writes whether it is open, and the window's placement, columns and sort.
    void SaveSettings();

    // The window, hidden until Open (tests).
    MonitorWindow* Window() const { return m_window.get(); }

private:
    void Closed(); // the window was closed by its own means
    stream::Channel& m_channel;
    std::function<void(bool)> m_shown;
    std::unique_ptr<MonitorWindow> m_window;
    int m_live = 0;
    int m_log = 0;
    int m_switch = 0;
};

} // namespace monitor
