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
    // A log's times start a new time axis: the old samples would not fit on it.
    // A log's frames come once, while it is read: the signals chosen after
    // take them from the views' history.
    m_data.UseHistory([this] { return m_channel.Views().History(); });
    m_clear = m_channel.Views().AddClear([this] {
        m_data.Restart();
        if (m_window)
            m_window->Tick();
    });
}

Plot::~Plot()
{
    if (m_listener)
        m_channel.Views().Remove(m_listener);
    m_channel.Views().RemoveClear(m_clear);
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
    if (wanted && !m_listener) {
        m_listener = m_channel.Views().Add([this](const frame::CanFrame& f) {
            if (m_learning)
                for (SignalSource* source : m_data.Sources())
                    source->Learn(f);
            m_data.Add(f);
        });
    } else if (!wanted && m_listener) {
        m_channel.Views().Remove(m_listener);
        m_listener = 0;
    }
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
