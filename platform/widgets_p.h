// Internal to platform/: the Qt widgets behind CDialog and CListCtrl.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

class CWnd;
class CDialog;

namespace platform {

// The client area: controls live here at their converted positions, and here
// the window paints (OnPaint) and learns its size (OnSize).
class ClientWidget : public QWidget {
public:
    ClientWidget(CWnd* owner, QWidget* parent);
    void Detach() { m_owner = nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CWnd* m_owner;
};

// The top-level window of a dialog: key, close and timer events become commands
// and messages of its CDialog.
class DialogWidget : public QDialog {
public:
    DialogWidget(CDialog* owner, QWidget* parent);
    void Detach() { m_owner = nullptr; }

    // Qt ends a dialog by itself only through these two, routed as commands 1
    // and 2; EndDialog reaches QDialog::done directly.
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    CDialog* m_owner;
    bool m_ending = false;
};

// The rows and cells of a report-mode list view. Writes mark cells dirty; a
// timer tells the view ten times a second, so a flood of writes costs no
// repaints, and tells it cell by cell, so that only the cells that changed are
// drawn again (a range of cells would make the view repaint all of itself).
class ListModel : public QAbstractTableModel {
public:
    explicit ListModel(QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int AddColumn(int index, const QString& heading, bool centred);
    int InsertRow(int index, std::string_view text);
    bool SetText(int row, int column, const char* text, int length);
    void ClearTexts(int row, int first, int last);
    QString Text(int row, int column) const;
    std::string Latin1Text(int row, int column) const; // as stored; empty for no such cell
    bool RemoveRow(int row);
    void Clear();
    std::vector<QString> headings;

private:
    void Flush();
    void MarkDirty(int row, int column);
    void TraceRows(int top, int bottom) const; // the "quillmote.view" trace of rows top..bottom
    bool HasCell(int row, int column) const;

    std::vector<bool> m_centred;
    std::vector<std::vector<std::string>> m_rows; // Latin-1 cell texts
    QTimer m_flush;
    int m_dirtyTop = -1;
    int m_dirtyBottom = -1;
    std::vector<uint64_t> m_dirtyCells; // per row, a bit per column (the last bit: column 63 and beyond)
};

} // namespace platform
