// Pieces the views beside the main window share (the bus monitor, the trace):
// the identifier filter field with the line under it, and the banner that names
// a log shown offline. Plain Qt.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

class QAction;
class QKeySequence;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QWidget;
template <typename T> class QList;

namespace platform {

// A count as every view writes it: thousands apart by commas (1,234,567),
// whatever the desktop's language, as the main window's recording indicator.
QString Count(uint64_t n);

// A command of the window `owner` on its keys (window-wide), its tooltip
// `tip` followed by the first key.
QAction* MakeViewAction(QWidget* owner, const QString& text, const QList<QKeySequence>& keys, const QString& tip);

// The identifier filter field: its placeholder, a tooltip that says what the
// filter language reads (after `purpose`, when given), a clear button. Esc in
// it clears it rather than reaching the window, whose Esc closes it.
void SetUpIdFilterField(QLineEdit* field, const QString& purpose);

// Esc in a window's text field (a filter, a search) clears the field; it never
// reaches the window, whose Esc closes it.
void EscClearsField(QLineEdit* field);

// The line under the field for a text the filter cannot read: red, wrapped,
// hidden until there is something to say.
void SetUpFilterError(QLabel* label);
// Says `message` (the filter's own) there; the rows stay as the last filter read
// left them, so that a range half typed does not flash the whole table.
void ShowFilterError(QLabel* label, const std::string& message);
void HideFilterError(QLabel* label);

// The pane of a message's signals under a view's table: one line a signal,
// columns Signal, Value, Unit, Raw, Description; several lines may be selected.
void SetUpSignalPane(QTreeWidget* pane);
// The selected lines (all when none is), in the pane's order, as
// tab-separated lines: what Copy Signals puts on the clipboard.
QString SignalLinesAsText(const QTreeWidget* pane);

// Copy Signals on `pane` (Ctrl+C in it, and its context menu): its lines as
// SignalLinesAsText gives them, to the clipboard. Ctrl+C elsewhere in `window`
// stays the window's own.
QAction* AddCopySignals(QWidget* window, QTreeWidget* pane);

// The banner above a view's table that names the log shown, hidden while live.
void SetUpLogBanner(QLabel* banner);

} // namespace platform
