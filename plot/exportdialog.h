// File > Export Signals to CSV...'s choice, once the log is surveyed: which
// signals (the plotted ones the log holds, one message's, or all of them)
// and what time range, with the number of columns that makes.
#pragma once

#include "plot/signalexport.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace plot {

class ExportDialog : public QDialog {
public:
    // `plotted`: the names of the signals plotted now.
    ExportDialog(const LogSurvey& survey, const std::vector<std::string>& plotted, QWidget* parent = nullptr);

    ExportOptions Options() const;
    // The columns the choice makes.
    std::size_t Columns() const;

    QRadioButton& PlottedChoice() { return *m_plotted; }
    QRadioButton& MessageChoice() { return *m_message; }
    QRadioButton& AllChoice() { return *m_all; }
    QComboBox& Messages() { return *m_messages; }
    QDoubleSpinBox& From() { return *m_from; }
    QDoubleSpinBox& To() { return *m_to; }
    QString ColumnsText() const;

private:
    std::vector<std::string> Names() const;
    void Update();

    const LogSurvey& m_survey;
    std::vector<std::string> m_plottedHere; // the plotted signals that the log's messages have
    QRadioButton* m_plotted;
    QRadioButton* m_message;
    QRadioButton* m_all;
    QComboBox* m_messages;
    QDoubleSpinBox* m_from;
    QDoubleSpinBox* m_to;
    QLabel* m_columns;
    QPushButton* m_ok;
};

// Shows the dialog; nothing when the user cancels.
std::optional<ExportOptions> AskExportOptions(QWidget* parent, const LogSurvey& survey,
                                              const std::vector<std::string>& plotted);
// Tests: AskExportOptions hands the dialog to `handler` instead of running
// it; true from it is OK. An empty handler restores the real dialog.
void SetExportDialogHandler(std::function<bool(ExportDialog&)> handler);

} // namespace plot
