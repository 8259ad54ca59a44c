// A plain Qt window beside the main one (the bus monitor, the trace, the
// plot): it refreshes at display rate only while it is shown, tells when the
// user closes it, takes the main window's commands on their keys, and finds a
// place of its own the first time it is shown.
#pragma once

#include <QWidget>
#include <functional>

class QAction;
class QBoxLayout;
class QLabel;
class QTimer;
template <typename T> class QList;

namespace platform {

class ViewWindow : public QWidget {
public:
    // Told when the window is closed by the user (close box, Esc, Ctrl+W).
    std::function<void()> onClosed;

protected:
    explicit ViewWindow(int refreshMs, QWidget* parent = nullptr);
    // One display refresh; also once as the window is shown.
    virtual void Refresh() = 0;

    void setVisible(bool visible) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_refresh;
    bool m_placed = false;
};

// The main window's commands on their keys, for every window beside it (the
// main window offers its menu's keys and F1). Each runs the main window's own
// action, so that a key does there what it does in the main window, and
// nothing while its menu item is greyed. Replaces what was offered before.
void ShareCommands(const QList<QAction*>& actions);
// Gives `window` the shared commands as window-wide keys, except those on a
// key it has a command of its own on (that one stays the window's). Call it
// once the window's own commands are made; again replaces what it gave. The
// view windows do it each time they are shown.
void AddSharedCommands(QWidget* window);

// A recording in progress, for the windows' status lines: `mark` a few words
// (empty while none runs), `detail` its tooltip.
void SetRecordingMark(const QString& mark, const QString& detail);
// The start of a window's status line: the recording mark (hidden while
// nothing records), then `status`, which takes the room left.
QBoxLayout* StatusLine(QWidget* window, QLabel* status);
// The mark that StatusLine put in `window`; null when none.
QLabel* RecordingMarkOf(const QWidget* window);

// Where a view window goes the first time it is shown, when the settings hold
// no place of its own: beside the main window (the window `ShareCommands`'s
// actions belong to) where the screen has room, else cascaded from the work
// area's corner (a little smaller where that keeps it in the cascade): at a
// step where no other window's corner is, so that none hides another's title.
void PlaceBesideMainWindow(QWidget* window);

} // namespace platform
