/*
 * Names the settings store, answers the help and version options on the console, and otherwise
 * runs the main window until it closes. The store's name is set first because both the usage text
 * and the window depend on it. The QApplication comes next, before any window is made, and it
 * outlives the dialog, which is a local of InitInstance.
 */
#include "app/quillmoteapp.h"
#include "platform/profile.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef QUILLMOTE_VERSION
#error "QUILLMOTE_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace {

// Call it after SetProfileApplication, since the text shows the path of the settings file. The
// path stays in a local so that c_str() is valid throughout the printf.
void PrintUsage()
{
    const std::string settings = platform::ProfileFilePath();
    std::printf("Usage: quillmote [Qt options]\n"
                "Watches and sends CAN-bus traffic through a CAN adapter on a serial port that\n"
                "speaks the line-oriented ASCII command set (S4, O, t123...).\n"
                "\n"
                "  -h, --help     show this text and exit\n"
                "  --version      show the version and exit\n"
                "Qt's own options, such as -platform and -style, are understood too.\n"
                "\n"
                "Settings (port number, line settings, CAN bit rate, window placement) and the\n"
                "port map (section [Ports], lines such as COM3=/dev/serial/by-id/...) live in\n"
                "  %s\n"
                "\n"
                "Trace of every reply line: QT_LOGGING_RULES=\"quillmote.trace=true\" quillmote\n"
                "No adapter at hand? Start the simulated one, quillmote-sim (it registers itself\n"
                "as port 99; see quillmote-sim --help), then choose Option > Serial Port >\n"
                "Com Port # 99 and press Open CAN Port.\n",
                settings.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Settings are kept under the program file's name.
    platform::SetProfileApplication(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName().toStdString());
    // Answered before the QApplication exists: it needs a display, these do not.
    for (int i = 1; i < argc; ++i) {
        // The first match from the left wins and ends the program. Other arguments pass through
        // untouched for QApplication to read.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quillmote %s\n", QUILLMOTE_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmote"));
    // Matches the desktop entry's file name, so Wayland shells find its icon and name.
    QApplication::setDesktopFileName(QStringLiteral("io.github.quillmote.quillmote"));
    // Blocks for the whole session. Its FALSE is not an error, so the exit code is 0 either way.
    theApp.InitInstance();
    return 0;
}
