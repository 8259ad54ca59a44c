// The plot as the main window sees it: opened and closed from the View menu;
// it listens to the live frames and a log's only while a signal is chosen (to
// collect its values) or its window is shown (to learn the identifiers for
// the list); while a log is shown the live samples wait aside. It keeps no
// frames: a signal's past comes from the views' history (the trace's ring).
// No Qt widget types here.
//
// Signals from elsewhere (decoded by definitions) come in through
// AddSource(SignalSource&): see plot/signals.h. The signals of the channel's
// CAN databases are there from the start.
#pragma once

#include "plot/plotdata.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stream {
class Channel;
}

namespace plot {

class PlotWindow;
class DatabaseSignals;

class Plot {
public:
    // `shown` hears whether the window is shown after each change (the View menu's check mark).
    Plot(stream::Channel& channel, std::function<void(bool)> shown);
    ~Plot();
    Plot(const Plot&) = delete;
    Plot& operator=(const Plot&) = delete;

    void Open();
    // Opens the window with these signals chosen (those of a message picked
    // elsewhere); the ones chosen before stay. The number of names found.
    int Show(const std::vector<std::string>& names);
    void Close();
    bool IsOpen() const;
    void Restore();
    void SaveSettings();

    // Forgets every value shown, and the history's past before now for the
    // signals chosen after; the choice of signals stays. A log's go by
    // themselves when the live samples come back (Back to Live), which were
    // collected aside meanwhile.
    void Clear();
    // Another source of signals for the list; it must outlive the plot.
    void AddSource(SignalSource& source);

    PlotData& Data() { return m_data; }
    // The window, made on first use (tests).
    PlotWindow& Window();
    // Whether the plot listens to the frames now (tests).
    bool Listening() const { return m_live != 0 || m_log != 0; }

private:
    void Closed();
    void UpdateListener();
    void Shown(const frame::CanFrame& f); // a frame of what the window shows

    stream::Channel& m_channel;
    std::function<void(bool)> m_shown;
    PlotData m_data;
    std::unique_ptr<DatabaseSignals> m_databaseSignals; // the channel's databases, when it has any
    std::unique_ptr<PlotWindow> m_window;
    int m_live = 0; // the live frames, shown or set aside
    int m_log = 0;  // a log's, while one is shown
    int m_switch = 0;
    bool m_learning = false; // the window is shown: sources learn from the frames
};

} // namespace plot
