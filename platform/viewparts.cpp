/*
 * Configures widgets that the caller has already created, and keeps no state of its own between
 * calls. The SetUp functions are meant to run once per widget, and the error label and the banner
 * come out of theirs hidden. Objects made here belong to a Qt parent: an action to its window, the
 * Esc filter to its field, so no caller has to delete them. Copying signals builds on the general
 * action helper and then narrows where its shortcut applies.
 */
#include "platform/viewparts.h"

#include "frame/idfilter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTreeWidget>
#include <algorithm>

namespace platform {

namespace {

// Takes Esc in a field before the window's shortcut does, and clears the field.
class EscClears : public QObject {
public:
    // The field is the parent as well as the watched object, so the filter is deleted with it and
    // m_field does not dangle.
    explicit EscClears(QLineEdit* field) : QObject(field), m_field(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                // Accepting the ShortcutOverride makes Qt deliver Esc to the field as an ordinary
                // KeyPress instead of firing a shortcut. The clearing waits for that second event,
                // so one press clears once.
                event->accept();
                if (event->type() == QEvent::KeyPress)
                    m_field->clear();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* m_field;
};

} // namespace

QString Count(uint64_t n)
{
    // Commas go in from the right, so the positions still to come do not shift: 1234567 has 7
    // digits, giving at = 4 (1234,567), then 1 (1,234,567), then -2, which ends the loop. The test
    // is at > 0, so 123 gets no leading comma.
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QAction* MakeViewAction(QWidget* owner, const QString& text, const QList<QKeySequence>& keys, const QString& tip)
{
    auto* action = new QAction(text, owner);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // The two-argument arg() fills both places in one pass, so a "%2" inside `tip` stays as text.
    // front() is reached only when there is a key.
    action->setToolTip(
        keys.isEmpty() ? tip : QStringLiteral("%1 (%2)").arg(tip, keys.front().toString(QKeySequence::NativeText)));
    owner->addAction(action);
    return action;
}

void SetUpIdFilterField(QLineEdit* field, const QString& purpose)
{
    field->setPlaceholderText(QStringLiteral("Filter: 100-10F, 7DF !7E0 18DAF1xx"));
    field->setAccessibleName(QStringLiteral("Identifier filter"));
    const QString language = QString::fromLatin1(frame::kIdFilterHelp) + QStringLiteral(" Esc clears it.");
    field->setToolTip(purpose.isEmpty() ? language : purpose + QLatin1Char(' ') + language);
    field->setClearButtonEnabled(true);
    // Measured from the placeholder, which must therefore be set before this.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(field->placeholderText()) + 40);
    EscClearsField(field);
}

void EscClearsField(QLineEdit* field)
{
    field->installEventFilter(new EscClears(field));
}

void SetUpFilterError(QLabel* label)
{
    label->setAccessibleName(QStringLiteral("Filter error"));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(190, 0, 0));
    label->setPalette(palette);
    label->hide();
}

void ShowFilterError(QLabel* label, const std::string& message)
{
    label->setText(QString::fromStdString(message) +
                   QStringLiteral(" (the rows shown are those of the last filter read)"));
    label->show();
}

void HideFilterError(QLabel* label)
{
    label->hide();
    label->clear();
}

void SetUpSignalPane(QTreeWidget* pane)
{
    // Column widths are counted in digits of the pane's font, so they grow with it: with a digit 8
    // pixels wide, the first column gets 224.
    const int digit = pane->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    pane->setAccessibleName(QStringLiteral("Signals"));
    pane->setRootIsDecorated(false);
    pane->setUniformRowHeights(true);
    pane->setHeaderLabels({QStringLiteral("Signal"), QStringLiteral("Value"), QStringLiteral("Unit"),
                           QStringLiteral("Raw"), QStringLiteral("Description")});
    pane->setColumnWidth(0, 28 * digit);
    pane->setColumnWidth(1, 14 * digit);
    pane->setColumnWidth(2, 10 * digit);
    pane->setColumnWidth(3, 20 * digit);
    pane->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QString SignalLinesAsText(const QTreeWidget* pane)
{
    // The lines are taken to be top-level items; an empty pane gives an empty string.
    QList<QTreeWidgetItem*> items = pane->selectedItems();
    if (items.isEmpty())
        for (int k = 0; k < pane->topLevelItemCount(); ++k)
            items.append(pane->topLevelItem(k));
    // In the pane's order, whatever order they were selected in.
    std::sort(items.begin(), items.end(), [pane](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return pane->indexOfTopLevelItem(a) < pane->indexOfTopLevelItem(b);
    });
    QString text;
    for (const QTreeWidgetItem* item : items) {
        QStringList cells;
        for (int c = 0; c < pane->columnCount(); ++c)
            cells << item->text(c);
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QAction* AddCopySignals(QWidget* window, QTreeWidget* pane)
{
    QAction* copy = MakeViewAction(window, QStringLiteral("Copy Signals"), {QKeySequence(QKeySequence::Copy)},
                                   QStringLiteral("Copy the selected signals (or all) as tab-separated lines"));
    // With `pane` as the context object, the connection ends when the pane is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(copy, &QAction::triggered, pane, [pane] {
        const QString text = SignalLinesAsText(pane);
        // Nothing to copy leaves the clipboard as it was.
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    });
    // MakeViewAction made the shortcut window-wide and added the action to `window`. Both are
    // undone here: left on the window, this context would still cover all of its children. The
    // window remains the action's parent and owner.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window->removeAction(copy);
    pane->addAction(copy);
    // This policy builds the context menu from the pane's own actions, hence the addAction above.
    pane->setContextMenuPolicy(Qt::ActionsContextMenu);
    return copy;
}

void SetUpLogBanner(QLabel* banner)
{
    banner->setAccessibleName(QStringLiteral("Log shown"));
    banner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Text and background colours are set together, so the text stays readable whatever the
    // desktop's palette.
    banner->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: black; padding: 3px; }"));
    banner->hide();
}

} // namespace platform
