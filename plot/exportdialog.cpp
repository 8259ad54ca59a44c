/*
 * Asks which signals and what time range of a surveyed log go into a CSV file. The constructor
 * fills the controls from the survey; after that each change of a control runs Update, which
 * recounts the columns and allows Export only with a column to write and a range in order. The
 * choice is kept in the widgets alone, and Options reads it from them when asked. The survey is
 * held by reference and must outlive the dialog.
 */
#include "plot/exportdialog.h"

#include "dbc/database.h"
#include "plot/dbcsignals.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

namespace plot {

namespace {
std::function<bool(ExportDialog&)>& Handler()
{
    static std::function<bool(ExportDialog&)> handler;
    return handler;
}
} // namespace

// The radio buttons exclude each other because they share this parent. The signals are connected
// last: adding the first message moves the combo box from index -1 to 0, which would otherwise
// check the message choice and run Update while m_ok is still unset.
ExportDialog::ExportDialog(const LogSurvey& survey, const std::vector<std::string>& plotted, QWidget* parent)
    : QDialog(parent), m_survey(survey), m_plotted(new QRadioButton(this)),
      m_message(new QRadioButton(QStringLiteral("The signals of one &message:"), this)),
      m_all(new QRadioButton(this)), m_messages(new QComboBox(this)), m_from(new QDoubleSpinBox(this)),
      m_to(new QDoubleSpinBox(this)), m_columns(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Export Signals to CSV"));
    std::set<std::string> inLog;
    std::size_t all = 0;
    for (const dbc::Message* m : survey.messages) {
        for (const dbc::Signal& s : m->signalList)
            inLog.insert(DatabaseSignals::Name(m->name, s.name));
        all += m->signalList.size();
        m_messages->addItem(QStringLiteral("%1 (%2 signals)")
                                .arg(QString::fromStdString(m->name))
                                .arg(m->signalList.size()));
    }
    // Keeps the plot's order and drops what the log lacks: with A.x and B.y plotted and only B.y
    // in the log, B.y remains.
    for (const std::string& name : plotted)
        if (inLog.contains(name))
            m_plottedHere.push_back(name);
    m_plotted->setText(QStringLiteral("The &plotted signals (%1)").arg(m_plottedHere.size()));
    m_plotted->setEnabled(!m_plottedHere.empty());
    m_plotted->setToolTip(QStringLiteral("The signals checked in the plot that this log's messages carry"));
    m_all->setText(QStringLiteral("&All signals of the log's messages (%L1)").arg(all));
    m_messages->setAccessibleName(QStringLiteral("Message"));
    // What is plotted, else one message: all of them can make a file many times the log's size.
    (m_plottedHere.empty() ? m_message : m_plotted)->setChecked(true);
    // With no messages this choice can stay checked though disabled; the combo box is then at -1,
    // which makes no columns, so Export is disabled too.
    m_message->setEnabled(!survey.messages.empty());

    const double seconds = std::max(0.0, survey.Seconds());
    for (QDoubleSpinBox* box : {m_from, m_to}) {
        box->setDecimals(3);
        // Rounded up to whole milliseconds, so that the range reaches the last frame: 12.3451 s
        // gives 12.346, where the nearest value, 12.345, would fall short.
        box->setRange(0, std::ceil(seconds * 1000) / 1000);
        box->setSuffix(QStringLiteral(" s"));
        box->setAccelerated(true);
    }
    m_from->setValue(0);
    m_to->setValue(m_to->maximum());
    m_from->setAccessibleName(QStringLiteral("From"));
    m_to->setAccessibleName(QStringLiteral("To"));

    auto* about = new QLabel(QStringLiteral("%1: %L2 frames, %L3 of them of %L4 %5 the databases know, over %6 s")
                                 .arg(QFileInfo(QString::fromStdString(survey.path)).fileName())
                                 .arg(survey.totalFrames)
                                 .arg(survey.frames)
                                 .arg(survey.messages.size())
                                 .arg(survey.messages.size() == 1 ? QStringLiteral("message") : QStringLiteral("messages"))
                                 .arg(QString::number(seconds, 'f', 3)),
                             this);
    about->setWordWrap(true);

    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("&From"), this));
    range->addWidget(m_from, 1);
    range->addWidget(new QLabel(QStringLiteral("&to"), this));
    range->addWidget(m_to, 1);
    range->addWidget(new QLabel(QStringLiteral("after the log's first frame"), this));
    // A label's & key needs a buddy to go to. 0 and 2 are the labels' places in the row and must
    // follow any change to its order.
    static_cast<QLabel*>(range->itemAt(0)->widget())->setBuddy(m_from);
    static_cast<QLabel*>(range->itemAt(2)->widget())->setBuddy(m_to);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(QStringLiteral("&Export..."));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* messageRow = new QHBoxLayout;
    messageRow->addWidget(m_message);
    messageRow->addWidget(m_messages, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(about);
    layout->addWidget(m_plotted);
    layout->addLayout(messageRow);
    layout->addWidget(m_all);
    layout->addLayout(range);
    layout->addWidget(m_columns);
    layout->addWidget(buttons);

    for (QRadioButton* b : {m_plotted, m_message, m_all})
        connect(b, &QRadioButton::toggled, this, [this] { Update(); });
    // Picking a message selects its choice as well. Update is called outright because setChecked
    // emits nothing when the button is already checked.
    connect(m_messages, &QComboBox::currentIndexChanged, this, [this] {
        m_message->setChecked(true);
        Update();
    });
    connect(m_from, &QDoubleSpinBox::valueChanged, this, [this] { Update(); });
    connect(m_to, &QDoubleSpinBox::valueChanged, this, [this] { Update(); });
    Update();
}

std::vector<std::string> ExportDialog::Names() const
{
    if (m_plotted->isChecked())
        return m_plottedHere;
    std::vector<std::string> names;
    // The combo box was filled in the survey's order, so its index is the message's; it is -1 when
    // the box is empty.
    const int k = m_messages->currentIndex();
    if (m_message->isChecked() && k >= 0 && static_cast<std::size_t>(k) < m_survey.messages.size()) {
        const dbc::Message& m = *m_survey.messages[static_cast<std::size_t>(k)];
        for (const dbc::Signal& s : m.signalList)
            names.push_back(DatabaseSignals::Name(m.name, s.name));
    }
    return names; // empty with All checked: every signal
}

// All is counted here because Names gives an empty list for it: messages of 4, 8 and 2 signals
// make 14 columns.
std::size_t ExportDialog::Columns() const
{
    if (m_all->isChecked()) {
        std::size_t all = 0;
        for (const dbc::Message* m : m_survey.messages)
            all += m->signalList.size();
        return all;
    }
    return Names().size();
}

// The box's maximum is the log's length rounded up, so there the end is left open: for a log of
// 12.3451 s, 12.346 becomes INFINITY, while 5 stays 5.
ExportOptions ExportDialog::Options() const
{
    ExportOptions o;
    o.signalNames = Names();
    o.from = m_from->value();
    // The end of the log, exactly, when the box shows its last value.
    o.to = m_to->value() >= m_to->maximum() ? INFINITY : m_to->value();
    return o;
}

QString ExportDialog::ColumnsText() const
{
    return m_columns->text();
}

void ExportDialog::Update()
{
    const std::size_t columns = Columns();
    const bool rangeOk = m_from->value() <= m_to->value();
    m_columns->setText(!rangeOk ? QStringLiteral("The range ends before it begins.")
                                : QStringLiteral("%L1 signal %2, beside the time and the message's name")
                                      .arg(columns)
                                      .arg(columns == 1 ? QStringLiteral("column") : QStringLiteral("columns")));
    // A message without signals gives the same empty name list as All, so zero columns must not
    // get through as a choice.
    m_ok->setEnabled(columns > 0 && rangeOk);
}

std::optional<ExportOptions> AskExportOptions(QWidget* parent, const LogSurvey& survey,
                                              const std::vector<std::string>& plotted)
{
    // Lives only for this call, so the options are copied out of its widgets before it goes.
    ExportDialog dialog(survey, plotted, parent);
    const bool ok = Handler() ? Handler()(dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok)
        return std::nullopt;
    return dialog.Options();
}

void SetExportDialogHandler(std::function<bool(ExportDialog&)> handler)
{
    // Stays in force for later calls until replaced, so what the handler captures by reference
    // must live as long.
    Handler() = std::move(handler);
}

} // namespace plot
