// A plain Qt window beside the main one (the bus monitor, the trace): it
// refreshes at display rate only while it is shown, and tells when the user
// closes it.
#pragma once

#include <QWidget>
#include <functional>

class QTimer;

namespace platform {

class ViewWindow : public QWidget {
public:
    // Told when the window is closed by the user (close box, Esc, Ctrl+W).
    std::function<void()> onClosed;

protected:
    explicit ViewWindow(int refreshMs, QWidget* parent = nullptr);
    // One display refresh; also once as the window is shown.
    virtual void Refresh() = 0;

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_refresh;
};

} // namespace platform
