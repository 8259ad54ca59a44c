/*
 * Lets the user pick one or more existing files and returns their paths, or returns the answer of
 * the installed handler, which is checked at each call before any dialog is made.
 */
#include "platform/openfiles.h"

#include "platform/cwnd.h"

#include <QFile>
#include <QFileDialog>
#include <QWidget>

namespace platform {

namespace {

OpenFilesHandler& Handler()
{
    static OpenFilesHandler handler;
    return handler;
}

} // namespace

void SetOpenFilesHandler(OpenFilesHandler handler)
{
    Handler() = std::move(handler);
}

std::vector<std::string> AskOpenFileNames(CWnd* parent, const std::string& title,
                                          const std::vector<std::string>& filters)
{
    if (Handler())
        return Handler()(title, filters);
    QFileDialog dialog(parent ? parent->GetSafeHwnd() : nullptr, QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList names;
    for (const std::string& f : filters)
        names << QString::fromStdString(f);
    dialog.setNameFilters(names);
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted)
        return paths;
    // encodeName gives the 8-bit form that the file system uses, so the paths can go straight to
    // file functions.
    for (const QString& file : dialog.selectedFiles())
        paths.push_back(QFile::encodeName(file).toStdString());
    return paths;
}

} // namespace platform
