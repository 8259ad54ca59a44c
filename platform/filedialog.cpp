/*
 * Asks the user for a file to save to and returns the path, the chosen filter and any extra text,
 * or nothing on cancel. An installed handler answers first, and then no dialog is built. Otherwise
 * the dialog is set up step by step, run modally, and read only after it was accepted. Filter
 * strings serve twice: shown as they are, and parsed for the extension that the proposed name
 * follows.
 */
#include "platform/filedialog.h"

#include "platform/cwnd.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

namespace platform {

namespace {

SaveFileHandler& Handler()
{
    // Built on first use, so a handler can be installed at any time, even during static
    // initialisation.
    static SaveFileHandler handler;
    return handler;
}

// The extension a name filter stands for: ".log" of "candump log (*.log)";
// empty for a filter of no single extension.
QString Extension(const QString& filter)
{
    // The class shuts out blanks, stars and closing brackets, so "(*)" and "(*.log *.txt)" do not
    // match and give an empty string.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\(\\*(\\.[^ *)]+)\\)")).match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

void SetSaveFileHandler(SaveFileHandler handler)
{
    Handler() = std::move(handler);
}

std::optional<SaveFileChoice> AskSaveFileName(CWnd* parent, const std::string& title,
                                              const std::vector<std::string>& filters, int selected,
                                              const SaveFileExtra* extra, const std::string& folder,
                                              const std::string& name)
{
    // The handler is not passed the parent, the extra field or the proposed name.
    if (Handler())
        return Handler()(title, filters, selected, folder);
    QFileDialog dialog(parent ? parent->GetSafeHwnd() : nullptr, QString::fromStdString(title));
    const QString dir = QFile::decodeName(folder.c_str());
    // A folder that has gone since it was remembered is skipped, which leaves the dialog its own
    // starting place.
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
    // Stays null when no extra was asked for or the layout is not a grid; the result then carries
    // no extra text.
    QLineEdit* extraField = nullptr;
    if (extra) {
        // A desktop's own dialog takes no fields of ours: Qt's own does, as a row under its name filters.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* label = new QLabel(QString::fromStdString(extra->label), &dialog);
            extraField = new QLineEdit(QString::fromStdString(extra->text), &dialog);
            extraField->setPlaceholderText(QString::fromStdString(extra->hint));
            extraField->setToolTip(QString::fromStdString(extra->toolTip));
            // The label's mnemonic and colon are for the eye only: "&Only identifiers:" is
            // announced as "Only identifiers".
            extraField->setAccessibleName(label->text().remove(QLatin1Char('&')).remove(QLatin1Char(':')));
            extraField->setClearButtonEnabled(true);
            label->setBuddy(extraField);
            const int row = grid->rowCount();
            grid->addWidget(label, row, 0);
            // The field spans the columns that remain beside the label.
            grid->addWidget(extraField, row, 1, 1, grid->columnCount() - 1);
        }
    }
    if (!name.empty()) {
        dialog.selectFile(QFile::decodeName(name.c_str()));
        // The proposed name follows the filter chosen: "x.log" becomes "x.asc".
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, names](const QString& filter) {
            auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            const QString to = Extension(filter);
            // A filter without a single extension leaves the name as it is.
            if (!field || to.isEmpty())
                return;
            const QString text = field->text();
            for (const QString& other : names) {
                const QString from = Extension(other);
                // The size test keeps a name that is nothing but an extension, such as ".log",
                // from losing its whole text. Case is ignored, so "X.LOG" also becomes "X.asc".
                if (!from.isEmpty() && text.size() > from.size() && text.endsWith(from, Qt::CaseInsensitive)) {
                    field->setText(text.left(text.size() - from.size()) + to);
                    // One replacement is enough; going on could match the new ending against
                    // another filter.
                    return;
                }
            }
        });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    SaveFileChoice choice;
    if (extraField)
        choice.extra = extraField->text().toStdString();
    choice.path = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
    // indexOf gives -1 for a filter not in the list, which becomes 0, the first filter.
    choice.filter = std::max(0, static_cast<int>(names.indexOf(dialog.selectedNameFilter())));
    return choice;
}

} // namespace platform
