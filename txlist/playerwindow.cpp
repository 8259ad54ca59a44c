#include "txlist/playerwindow.h"

#include "platform/viewparts.h"
#include "txlist/logplayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace txlist {

namespace {

// Esc in the speed box while a speed is being typed puts back the one it had
// when the typing began (on entering the box, or at the last Enter), and the
// window stays; with nothing typed, Esc goes on to close the window.
class SpeedEscape : public QObject {
public:
    explicit SpeedEscape(QDoubleSpinBox* box) : QObject(box), m_box(box), m_kept(box->value())
    {
        box->installEventFilter(this);
        connect(box, &QDoubleSpinBox::editingFinished, this, [this] { m_kept = m_box->value(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_kept = m_box->value();
        const bool esc = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                         static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
        if (!esc || !Typing())
            return QObject::eventFilter(watched, event);
        event->accept();
        if (event->type() == QEvent::KeyPress)
            m_box->setValue(m_kept);
        return true;
    }

private:
    bool Typing() const { return m_box->value() != m_kept || m_box->text() != m_box->textFromValue(m_kept) + m_box->suffix(); }

    QDoubleSpinBox* m_box;
    double m_kept;
};

} // namespace

PlayerWindow::PlayerWindow(LogPlayer& player, QWidget* parent)
    : QWidget(parent, Qt::Window), m_player(player), m_file(new QLabel(QStringLiteral("(no file)"), this)),
      m_speed(new QDoubleSpinBox(this)), m_loop(new QCheckBox(QStringLiteral("&Loop"), this)),
      m_direction(new QComboBox(this)), m_play(new QPushButton(QStringLiteral("&Play"), this)),
      m_pause(new QPushButton(QStringLiteral("P&ause"), this)), m_stop(new QPushButton(QStringLiteral("&Stop"), this)),
      m_progress(new QProgressBar(this)), m_status(new QLabel(this)), m_refresh(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Play Log to Bus"));
    setObjectName(QStringLiteral("PlayLog"));
    m_player.onLoaded = [this] { Loaded(); };
    auto* browse = new QPushButton(QStringLiteral("&Open..."), this);
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);

    m_speed->setRange(0.01, 100.0);
    m_speed->setDecimals(2);
    m_speed->setValue(1.0);
    m_speed->setSuffix(QStringLiteral(" x"));
    new SpeedEscape(m_speed);
    m_direction->addItem(QStringLiteral("Received and transmitted"));
    m_direction->addItem(QStringLiteral("Received only"));
    m_direction->addItem(QStringLiteral("Transmitted only"));
    connect(m_direction, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_player.SetDirections(static_cast<LogPlayer::Directions>(i));
        Refresh();
    });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Log:"), fileRow);
    form->addRow(QStringLiteral("Speed:"), m_speed);
    form->addRow(QStringLiteral("Frames:"), m_direction);
    form->addRow(QString(), m_loop);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_play);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_stop);
    connect(m_play, &QPushButton::clicked, this, [this] { Play(); });
    connect(m_pause, &QPushButton::clicked, this, [this] { PauseOrResume(); });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_player.Stop();
        m_status->setText(QStringLiteral("Stopped."));
        Refresh();
    });
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, [this] { this->close(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    m_status->setWordWrap(true);
    m_refresh->setInterval(100);
    connect(m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
    resize(460, 220);
    Refresh();
}

PlayerWindow::~PlayerWindow()
{
    m_player.onLoaded = nullptr;
}

bool PlayerWindow::OpenFile(const QString& path)
{
    std::string error;
    if (!m_player.Load(QFile::encodeName(path).toStdString(), error)) {
        m_status->setText(QString::fromStdString(error));
        return false;
    }
    m_file->setText(QString::fromStdString(m_player.FileName()));
    m_status->setText(QStringLiteral("Reading %1...").arg(QString::fromStdString(m_player.FileName())));
    Refresh();
    return true;
}

void PlayerWindow::Loaded()
{
    QString text = QStringLiteral("%1 frames").arg(platform::Count(m_player.Frames()));
    if (m_player.Skipped() > 0)
        text += QStringLiteral("; %1 lines skipped (CAN FD, error frames or not understood), the first at line %2: %3")
                    .arg(platform::Count(m_player.Skipped()))
                    .arg(m_player.FirstSkippedLine())
                    .arg(QString::fromStdString(m_player.FirstSkipReason()));
    text += QLatin1Char('.');
    if (!m_player.LoadError().empty())
        text += QStringLiteral(" Reading stopped early: %1").arg(QString::fromStdString(m_player.LoadError()));
    m_status->setText(text);
    Refresh();
}

void PlayerWindow::Browse()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Play Log to Bus"), QString(),
                                                      QStringLiteral("Logs (*.log *.asc);;All files (*)"));
    if (!path.isEmpty())
        OpenFile(path);
}

void PlayerWindow::Play()
{
    // Speed and loop are handed over only here, so changing them during play takes effect at the
    // next Play(). Due times are computed from the start of the pass: going from 1x to 2x ten
    // seconds in would make everything up to 20 s of the log due at once.
    m_player.SetSpeed(m_speed->value());
    m_player.SetLoop(m_loop->isChecked());
    if (m_player.Play())
        m_status->setText(QStringLiteral("Playing."));
    Refresh();
}

void PlayerWindow::PauseOrResume()
{
    // Resume() does nothing unless the player is paused, so the else branch is harmless when idle.
    if (m_player.GetState() == LogPlayer::State::Playing)
        m_player.Pause();
    else
        m_player.Resume();
    Refresh();
}

void PlayerWindow::Refresh()
{
    const LogPlayer::State state = m_player.GetState();
    m_progress->setRange(0, static_cast<int>(std::max<std::size_t>(m_player.ToPlay(), 1)));
    m_progress->setValue(static_cast<int>(m_player.Position()));
    m_play->setEnabled(state == LogPlayer::State::Idle && m_player.ToPlay() > 0);
    m_pause->setEnabled(state != LogPlayer::State::Idle);
    m_pause->setText(state == LogPlayer::State::Paused ? QStringLiteral("&Resume") : QStringLiteral("P&ause"));
    m_stop->setEnabled(state != LogPlayer::State::Idle);
    m_direction->setEnabled(state == LogPlayer::State::Idle);
    if (m_player.LastMessage() != m_shownMessage) {
        m_shownMessage = m_player.LastMessage();
        if (!m_shownMessage.empty())
            m_status->setText(QString::fromStdString(m_shownMessage));
    } else if (state != LogPlayer::State::Idle || m_player.PlayedToTheEnd()) {
        // After the last pass too: the answers to its last frames come after it.
        m_status->setText(
            QStringLiteral("Pass %1: %2 of %3 frames; %4 acknowledged, %5 refused; %6 skipped, %7 left out.")
                .arg(platform::Count(m_player.Passes()), platform::Count(m_player.Position()),
                     platform::Count(m_player.ToPlay()), platform::Count(m_player.Acknowledged()),
                     platform::Count(m_player.Refused()), platform::Count(m_player.Skipped()),
                     platform::Count(m_player.LeftOut())));
    }
}

void PlayerWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refreshing at once avoids showing values from before the window was hidden until the first
    // timer tick.
    Refresh();
    m_refresh->start();
}

void PlayerWindow::hideEvent(QHideEvent* event)
{
    // Hiding ends the polling only; the player keeps its state and goes on if it was playing.
    m_refresh->stop();
    QWidget::hideEvent(event);
}

} // namespace txlist
