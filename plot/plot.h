// The plot as the main window sees it: opened and closed from the View menu;
// it listens to the frames the views show (live, or a log opened offline) only while a signal is chosen (to collect its
// values) or its window is shown (to learn the identifiers for the list).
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

    // Forgets every value collected; the choice of signals stays. Done by
    // itself, with the history's past, whenever the views are cleared (a log
    // opened, back to live).
    void Clear();
    // Another source of signals for the list; it must outlive the plot.
    void AddSource(SignalSource& source);

    PlotData& Data() { return m_data; }
    // The window, made on first use (tests).
    PlotWindow& Window();
    // Whether the plot listens to the frames now (tests).
    bool Listening() const { return m_listener != 0; }

private:
    void Closed();
    void UpdateListener();

    stream::Channel& m_channel;
    std::function<void(bool)> m_shown;
    PlotData m_data;
    std::unique_ptr<DatabaseSignals> m_databaseSignals; // the channel's databases, when it has any
    std::unique_ptr<PlotWindow> m_window;
    int m_listener = 0;
    int m_clear = 0;
    bool m_learning = false; // the window is shown: sources learn from the frames
};

} // namespace plot
