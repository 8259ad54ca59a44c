// The window of File > Play Log to Bus...: the file, the speed, looping and
// the direction, a progress bar, Play, Pause and Stop.
#pragma once

#include <QWidget>
#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace txlist {

class LogPlayer;

class PlayerWindow : public QWidget {
public:
    explicit PlayerWindow(LogPlayer& player, QWidget* parent = nullptr);
    ~PlayerWindow() override;

    // Opens a file without a dialog (tests); false when it cannot be opened.
    // It is read meanwhile; the status line says what it held once it has been.
    bool OpenFile(const QString& path);
    QPushButton& PlayButton() { return *m_play; }
    QPushButton& PauseButton() { return *m_pause; }
    QPushButton& StopButton() { return *m_stop; }
    QProgressBar& Progress() { return *m_progress; }
    QLabel& Status() { return *m_status; }
    QDoubleSpinBox& Speed() { return *m_speed; }
    QCheckBox& Loop() { return *m_loop; }
    QComboBox& Direction() { return *m_direction; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Browse();
    void Play();
    void PauseOrResume();
    void Refresh();
    void Loaded();

    LogPlayer& m_player;
    QLabel* m_file;
    QDoubleSpinBox* m_speed;
    QCheckBox* m_loop;
    QComboBox* m_direction;
    QPushButton* m_play;
    QPushButton* m_pause;
    QPushButton* m_stop;
    QProgressBar* m_progress;
    QLabel* m_status;
    QTimer* m_refresh;
    std::string m_shownMessage;
};

} // namespace txlist
