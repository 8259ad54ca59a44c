// The transmit list and the log player as the main window sees them: opened
// from its menus, kept in the settings. No Qt widget types here, so the main
// window's code stays free of them.
#pragma once

#include <memory>

namespace stream {
class DatabaseSet;
class Transmitter;
} // namespace stream

namespace txlist {

class TransmitList;
class TxWindow;
class LogPlayer;
class PlayerWindow;

class Transmit {
public:
    // With `databases` (which must outlive this), rows can be chosen by message
    // name and their signals edited as values.
    explicit Transmit(stream::Transmitter& channel, stream::DatabaseSet* databases = nullptr);
    ~Transmit(); // stops both: nothing goes out once the window is gone
    Transmit(const Transmit&) = delete;
    Transmit& operator=(const Transmit&) = delete;

    void OpenList();
    void OpenPlayer();
    void SaveSettings();

    TransmitList& List() { return *m_list; }
    LogPlayer& Player() { return *m_player; }
    // The windows, made on first use (tests).
    TxWindow& ListWindow();
    PlayerWindow& PlayerWin();

private:
    stream::DatabaseSet* m_databases;
    std::unique_ptr<TransmitList> m_list;
    std::unique_ptr<LogPlayer> m_player;
    std::unique_ptr<TxWindow> m_listWindow;
    std::unique_ptr<PlayerWindow> m_playerWindow;
};

} // namespace txlist
