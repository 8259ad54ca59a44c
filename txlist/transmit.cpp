#include "txlist/transmit.h"

#include "txlist/logplayer.h"
#include "txlist/playerwindow.h"
#include "txlist/transmitlist.h"
#include "txlist/txwindow.h"

namespace txlist {

Transmit::Transmit(stream::Transmitter& channel, stream::DatabaseSet* databases)
    : m_databases(databases), m_list(std::make_unique<TransmitList>(channel)),
      m_player(std::make_unique<LogPlayer>(channel))
{
    m_list->LoadSettings();
}

Transmit::~Transmit()
{
    // Sending ends first; then the windows go while the list and player they were built on still
    // exist.
    m_list->Stop();
    m_player->Stop();
    m_playerWindow.reset();
    m_listWindow.reset();
}

TxWindow& Transmit::ListWindow()
{
    if (!m_listWindow)
        m_listWindow = std::make_unique<TxWindow>(*m_list, m_databases);
    return *m_listWindow;
}

PlayerWindow& Transmit::PlayerWin()
{
    if (!m_playerWindow)
        m_playerWindow = std::make_unique<PlayerWindow>(*m_player);
    return *m_playerWindow;
}

void Transmit::OpenList()
{
    TxWindow& w = ListWindow();
    w.show();
    w.raise();
    w.activateWindow();
}

void Transmit::OpenPlayer()
{
    PlayerWindow& w = PlayerWin();
    w.show();
    w.raise();
    w.activateWindow();
}

void Transmit::SaveSettings()
{
    if (m_listWindow && m_listWindow->isVisible())
        m_listWindow->SavePlace();
    m_list->SaveSettings();
}

} // namespace txlist
