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
    QMessageBox box((type & MB_ICONEXCLAMATION) ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QStringLiteral("Quillmote"), platform::ToQString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return IDOK;
}
