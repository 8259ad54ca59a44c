#include "plot/plot.h"

#include "platform/profile.h"
#include "plot/dbcsignals.h"
#include "plot/plotwindow.h"
#include "stream/channel.h"

#include <QLineEdit>

namespace plot {

Plot::Plot(stream::Channel& channel, std::function<void(bool)> shown) : m_channel(channel), m_shown(std::move(shown))
{
    if (const stream::DatabaseSet* set = m_channel.Databases()) {
        m_databaseSignals = std::make_unique<DatabaseSignals>(*set);
        m_data.AddSource(*m_databaseSignals);
    }
    // A log's times start a new time axis: the live samples would not fit on
    // it, so they wait aside, still collected, until Back to Live. A log's
    // frames come once, while it is read: the signals chosen after take them
    // from the views' history, as a signal chosen while a log is shown takes
    // its live past from there at Back to Live (the trace's ring switches
    // before the plot does).
    m_data.UseHistory([this] { return m_channel.Views().History(); });
    m_switch = m_channel.Views().AddSwitch([this](stream::ViewSource::Switch how) {
        using Switch = stream::ViewSource::Switch;
        if (how == Switch::ToLog || how == Switch::ToLive)
            m_data.SwapStories();
        if (how == Switch::ToLive)
            m_data.ClearAside(); // the log's
        else
            m_data.Restart(); // the log's shown before, if any; the live samples are aside
        if (m_window)
            m_window->Tick();
    });
}

Plot::~Plot()
{
    if (m_live)
        m_channel.Views().Remove(m_live);
    if (m_log)
        m_channel.Views().Remove(m_log);
    m_channel.Views().RemoveSwitch(m_switch);
}

PlotWindow& Plot::Window()
{
    if (!m_window) {
        m_window = std::make_unique<PlotWindow>(m_data);
        m_window->onClosed = [this] { Closed(); };
        m_window->onChosen = [this] { UpdateListener(); };
        m_window->onShown = [this](bool on) {
            if (on && !m_learning)
                for (SignalSource* source : m_data.Sources())
                    m_data.ForEachHeld([source](const frame::CanFrame& f) { source->Learn(f); });
            m_learning = on;
            UpdateListener();
        };
        m_window->LoadSettings();
    }
    return *m_window;
}

void Plot::UpdateListener()
{
    // Nothing chosen and nothing shown: the frames cost the plot nothing.
    const bool wanted = m_learning || !m_data.Chosen().empty();
    if (wanted && !m_live) {
        m_live = m_channel.Views().AddLive([this](const frame::CanFrame& f) {
            if (m_channel.Views().Live())
                Shown(f);
            else
                m_data.AddAside(f);
        });
    } else if (!wanted && m_live) {
        m_channel.Views().Remove(m_live);
        m_live = 0;
    }
    if (wanted && !m_log) {
        m_log = m_channel.Views().AddLog([this](const frame::CanFrame& f) { Shown(f); });
    } else if (!wanted && m_log) {
        m_channel.Views().Remove(m_log);
        m_log = 0;
    }
}

void Plot::Shown(const frame::CanFrame& f)
{
    if (m_learning)
        for (SignalSource* source : m_data.Sources())
            source->Learn(f);
    m_data.Add(f);
}

void Plot::Open()
{
    PlotWindow& window = Window();
    window.show();
    window.raise();
    window.activateWindow();
    window.Search().setFocus();
    if (m_shown)
        m_shown(true);
}

int Plot::Show(const std::vector<std::string>& names)
{
    Open();
    PlotWindow& window = Window();
    window.Tick(); // the list knows the signals of a database loaded just now
    int found = 0;
    for (const std::string& name : names)
        found += window.SetChosen(QString::fromStdString(name), true) ? 1 : 0;
    return found;
}

void Plot::Close()
{
    if (m_window && m_window->isVisible())
        m_window->close(); // tells Closed()
    else
        Closed();
}

void Plot::Closed()
{
    if (m_window)
        m_window->SaveSettings();
    if (m_shown)
        m_shown(false);
}

bool Plot::IsOpen() const
{
    return m_window && m_window->isVisible();
}

void Plot::Restore()
{
    if (platform::GetProfileInt(kSettingsSection, "Open", 0) != 0)
        Open();
}

void Plot::SaveSettings()
{
    platform::WriteProfileInt(kSettingsSection, "Open", IsOpen() ? 1 : 0);
    if (m_window)
        m_window->SaveSettings();
}

void Plot::Clear()
{
    m_data.Clear();
    if (m_window)
        m_window->Tick();
}

void Plot::AddSource(SignalSource& source)
{
    m_data.AddSource(source);
    if (m_window)
        m_window->Tick();
}

} // namespace plot
