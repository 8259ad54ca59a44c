// quillmote-screenshot: saves a picture of Quillmote's main window, with no
// display needed (Qt's offscreen platform). With --live, a simulated adapter
// sends a few identifiers and the CAN channel is opened first, so the rows fill.
#include "app/quillmotedlg.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "tools/sim/simadapter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Runs the event loop for about ms milliseconds. A plain sleep would leave the window's timers,
// posted events and paints unhandled.
void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv)
{
    const char* out = nullptr;
    bool live = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--live") == 0)
            live = true;
        else if (std::strcmp(argv[i], "--help") == 0 || argv[i][0] == '-') {
            std::printf("Usage: quillmote-screenshot [--live] OUT.png\n"
                        "Saves a picture of the main window. --live: with traffic from a simulated adapter.\n");
            // --help ends with 0; an unknown option such as -x prints the same text but ends with
            // 2.
            return argv[i][1] == '-' && std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        } else
            out = argv[i];
    }
    if (!out) {
        std::fprintf(stderr, "quillmote-screenshot: name the PNG file to write\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Private settings: the picture shows a first start, and nothing of the user's changes.
    QTemporaryDir config;
    // Set before the window exists, so that its settings are looked up in the empty directory.
    // config is declared ahead of app and dlg, so the directory is removed after both are gone.
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    // Nobody can answer a message box on an offscreen window, so the handler prints the text and
    // answers OK, and the run goes on.
    platform::SetMessageBoxHandler([](const std::string& text, UINT) {
        std::fprintf(stderr, "quillmote-screenshot: message: %s\n", text.c_str());
        return IDOK;
    });

    // Declared outside the block that holds the window, so the adapter is destroyed only after the
    // window is gone.
    std::unique_ptr<sim::SimAdapter> adapter;
    if (live) {
        sim::Options options;
        options.frames = {{0x100, 8, 40, true}, {0x1A0, 4, 90, true}, {0x2F3, 8, 150, true}, {0x7DF, 2, 300, false}};
        adapter = std::make_unique<sim::SimAdapter>(options);
        if (!adapter->Start()) {
            std::fprintf(stderr, "quillmote-screenshot: cannot start the simulated adapter\n");
            return 1;
        }
        adapter->RegisterPort(99);
    }

    int rc = 0;
    {
        CQuillmoteDlg dlg;
        dlg.Create();
        if (live) {
            // This is the number the adapter registered above; the two must match for the window
            // to reach it.
            dlg.m_portNum = 99;
            dlg.OpenCanPort();
            Pump(1500);
        }
        Pump(200);
        const QPixmap shot = dlg.GetSafeHwnd()->grab();
        if (!shot.save(QString::fromLocal8Bit(out), "PNG")) {
            std::fprintf(stderr, "quillmote-screenshot: cannot write %s\n", out);
            rc = 1;
        }
    }
    return rc;
}
