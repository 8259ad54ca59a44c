/*
 * Shows a modal message box for Win32-style flags and turns the button pressed into the matching
 * ID, unless an installed handler answers in its place.
 */
#include "platform/msgbox.h"

#include "platform/latin1_p.h"

#include <QApplication>
#include <QMessageBox>

namespace {

platform::MessageBoxHandler& Handler()
{
    static platform::MessageBoxHandler handler;
    return handler;
}

} // namespace

void platform::SetMessageBoxHandler(MessageBoxHandler handler)
{
    Handler() = std::move(handler);
}

int AfxMessageBox(const std::string& text, UINT type)
{
    if (Handler())
        return Handler()(text, type);
    const bool yesNo = (type & MB_YESNO) == MB_YESNO;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Whole masks are compared, and the order matters: with the Win32 values, exclamation (0x30)
    // contains the bit of question (0x20) and would be taken for it if tested later.
    if ((type & MB_ICONEXCLAMATION) == MB_ICONEXCLAMATION)
        icon = QMessageBox::Warning;
    else if ((type & MB_ICONQUESTION) == MB_ICONQUESTION)
        icon = QMessageBox::Question;
    else if ((type & MB_ICONINFORMATION) == MB_ICONINFORMATION)
        icon = QMessageBox::Information;
    QMessageBox box(icon, QStringLiteral("Quillmote"), platform::ToQString(text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, QApplication::activeWindow());
    // Otherwise Qt guesses the format, and text that looks like HTML would be rendered as markup.
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        // Enter answers Yes, while Escape or closing the box answers No.
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    if (yesNo)
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}
