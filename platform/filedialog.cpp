#include "platform/filedialog.h"

#include "platform/cwnd.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace platform {

namespace {

SaveFileHandler& Handler()
{
    static SaveFileHandler handler;
    return handler;
}

} // namespace

void SetSaveFileHandler(SaveFileHandler handler)
{
    Handler() = std::move(handler);
}

std::optional<SaveFileChoice> AskSaveFileName(CWnd* parent, const std::string& title,
                                              const std::vector<std::string>& filters, int selected,
                                              const std::string& folder)
{
    if (Handler())
        return Handler()(title, filters, selected, folder);
    QFileDialog dialog(parent ? parent->GetSafeHwnd() : nullptr, QString::fromStdString(title));
    const QString dir = QFile::decodeName(folder.c_str());
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        dialog.setDirectory(dir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList names;
    for (const std::string& f : filters)
        names << QString::fromStdString(f);
    dialog.setNameFilters(names);
    if (selected >= 0 && selected < names.size())
        dialog.selectNameFilter(names[selected]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    SaveFileChoice choice;
    choice.path = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
    choice.filter = std::max(0, static_cast<int>(names.indexOf(dialog.selectedNameFilter())));
    return choice;
}

} // namespace platform
