// The bus monitor as the main window sees it: opened and closed from the View
// menu, remembered in the settings. No Qt widget types here, so the main
// window's code stays free of them.
#pragma once

#include <memory>

class CQuillmoteDlg;

namespace monitor {

class MonitorWindow;

class BusMonitor {
public:
    explicit BusMonitor(CQuillmoteDlg& dlg);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Shows the window (made on first use, placed as last time) and starts
    // listening to the frame stream; Close hides it and stops listening, so a
    // closed monitor costs nothing per frame.
    void Open();
    void Close();
    bool IsOpen() const;

    // Opens the window when it was open when the program last ended.
    void Restore();
    // Writes whether it is open, and the window's placement, columns and sort.
    void SaveSettings();

    // The window, null before the first Open (tests).
    MonitorWindow* Window() const { return m_window.get(); }

private:
    void Closed(); // the window was closed by its own means
    CQuillmoteDlg& m_dlg;
    std::unique_ptr<MonitorWindow> m_window;
    int m_listener = 0;
};

} // namespace monitor
