// Writes icon 128 as PNG files in the usual sizes, for installing:
// DIR/<n>x<n>/apps/quillmote.png.
#include "res/resources.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillmote-makeicons DIR\n");
        return 2;
    }
    // Must come before QGuiApplication is constructed, which picks its platform then. The last
    // argument, 1, replaces a value already set, so no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        // The result is not tested here: without the directory, the save below fails and ends the
        // run.
        QDir().mkpath(dir);
        if (!res::SaveAppIconPng(size, (dir + QStringLiteral("/quillmote.png")).toStdString())) {
            std::fprintf(stderr, "quillmote-makeicons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
