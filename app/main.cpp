#include "app/quillmoteapp.h"
#include "platform/profile.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmote"));
    QApplication::setDesktopFileName(QStringLiteral("quillmote"));
    // Settings are kept under the program file's name.
    platform::SetProfileApplication(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName().toStdString());
    theApp.InitInstance();
    return 0;
}
