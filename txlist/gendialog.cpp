#include "txlist/gendialog.h"

#include "dbc/database.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace txlist {

namespace {

enum Column { kKind, kSettings, kColumns };

struct KindChoice {
    const char* name;
    const char* label;
    bool checksum;
};
constexpr KindChoice kKinds[] = {
    {"counter", "counter", false},
    {"ramp", "ramp", false},
    {"sine", "sine", false},
    {"square", "square", false},
    {"random", "random", false},
    {"list", "list of values", false},
    {"xor", "XOR of bytes", true},
    {"sum", "sum of bytes", true},
    {"crc8", "CRC-8 SAE J1850", true},
    {"crc8h2f", "CRC-8 0x2F (H2F)", true},
};

bool IsChecksum(const QString& kind)
{
    for (const KindChoice& k : kKinds)
        if (kind == QLatin1String(k.name))
            return k.checksum;
    return false;
}

// The field's part of a generator's settings: what says where it writes.
QString FieldPart(const QString& settings)
{
    QStringList kept;
    for (const QString& item : settings.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        if (key == QLatin1String("sig") || key == QLatin1String("bits") || key == QLatin1String("factor") ||
            key == QLatin1String("offset") || key == QLatin1String("type"))
            kept << item;
    }
    return kept.isEmpty() ? QStringLiteral("bits=0|4@1+") : kept.join(QLatin1Char(','));
}

int FieldLength(const QString& field)
{
    const int bar = field.indexOf(QLatin1Char('|')), at = field.indexOf(QLatin1Char('@'), bar);
    return bar < 0 || at < 0 ? 8 : field.mid(bar + 1, at - bar - 1).toInt();
}

QString DefaultSettings(const QString& kind, const QString& field, int frameLength)
{
    if (IsChecksum(kind))
        return QStringLiteral("bytes=%1-%2,at=0").arg(frameLength > 1 ? 1 : 0).arg(std::max(frameLength - 1, 0));
    const int bits = std::clamp(FieldLength(field), 1, 16);
    if (kind == QLatin1String("counter"))
        return field + QStringLiteral(",start=0,step=1,wrap=%1").arg((1 << bits) - 1);
    if (kind == QLatin1String("ramp"))
        return field + QStringLiteral(",min=0,max=%1,step=1").arg((1 << bits) - 1);
    if (kind == QLatin1String("sine"))
        return field + QStringLiteral(",min=0,max=%1,sends=100").arg((1 << bits) - 1);
    if (kind == QLatin1String("square"))
        return field + QStringLiteral(",low=0,high=1,sends=10");
    if (kind == QLatin1String("random"))
        return field + QStringLiteral(",min=0,max=%1").arg((1 << bits) - 1);
    return field + QStringLiteral(",values=0;1");
}

QString SignalField(const dbc::Signal& s)
{
    Generator g;
    g.field = s;
    // The field's words of the text form, without the kind's settings.
    const QString text = QString::fromStdString(FormatGenerator(g));
    return FieldPart(text.section(QLatin1Char(':'), 1));
}

} // namespace

GeneratorDialog::GeneratorDialog(const TxRow& row, const dbc::Message* message, QWidget* parent)
    : QDialog(parent), m_row(row), m_result(row), m_message(message), m_table(new QTableWidget(0, kColumns, this)),
      m_problem(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Generators"));
    auto* layout = new QVBoxLayout(this);
    QString what = QString::fromStdString(FormatRow(row)).section(QLatin1Char(' '), 0, 0);
    if (message)
        what += QStringLiteral(" (") + QString::fromStdString(message->name) + QLatin1Char(')');
    auto* intro = new QLabel(QStringLiteral("Written into every frame of %1 as it goes out: the generators in their "
                                            "order, then the checksums over the bytes as sent.")
                                 .arg(what),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_table->setHorizontalHeaderLabels({QStringLiteral("What"), QStringLiteral("Settings")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setColumnWidth(kKind, 150);
    layout->addWidget(m_table, 1);
    auto* help = new QLabel(
        QStringLiteral("Settings: bits=START|LENGTH@1+ (Intel) or @0 (Motorola); counter start, step, wrap; ramp min, "
                       "max, step; sine min, max, sends; square low, high, sends; random min, max; list values=A;B;C. "
                       "Checksums: bytes=FIRST-LAST, at=BYTE, and a data identifier id=HEX,idlen=1|2,idat=before|after "
                       "(its bytes, low first, fed in before or after the frame's bytes, never sent)."),
        this);
    help->setWordWrap(true);
    layout->addWidget(help);

    auto* adds = new QHBoxLayout;
    if (message && !message->signalList.empty()) {
        m_signalChoice = new QComboBox(this);
        for (const dbc::Signal& s : message->signalList)
            m_signalChoice->addItem(QString::fromStdString(s.name));
        auto* forSignal = new QPushButton(QStringLiteral("Add for &Signal"), this);
        connect(forSignal, &QPushButton::clicked, this, [this] { AddForSignal(); });
        auto* label = new QLabel(QStringLiteral("Si&gnal:"), this);
        label->setBuddy(m_signalChoice);
        adds->addWidget(label);
        adds->addWidget(m_signalChoice);
        adds->addWidget(forSignal);
    }
    const auto button = [&](const QString& text, void (GeneratorDialog::*command)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
        adds->addWidget(b);
    };
    button(QStringLiteral("Add &Bit Field"), &GeneratorDialog::AddBitField);
    button(QStringLiteral("Add &Checksum"), &GeneratorDialog::AddChecksum);
    button(QStringLiteral("&Remove"), &GeneratorDialog::RemoveSelected);
    adds->addStretch();
    layout->addLayout(adds);

    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    layout->addWidget(m_problem);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (Take())
            accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    for (const Generator& g : row.generators) {
        const QString text = QString::fromStdString(FormatGenerator(g));
        AddLine(text.section(QLatin1Char(':'), 0, 0), text.section(QLatin1Char(':'), 1));
    }
    for (const Checksum& c : row.checksums) {
        const QString text = QString::fromStdString(FormatChecksum(c));
        AddLine(text.section(QLatin1Char(':'), 0, 0), text.section(QLatin1Char(':'), 1));
    }
    resize(760, 420);
}

void GeneratorDialog::AddLine(const QString& kind, const QString& settings)
{
    const int line = m_table->rowCount();
    m_table->insertRow(line);
    auto* combo = new QComboBox(m_table);
    for (const KindChoice& k : kKinds)
        combo->addItem(QString::fromLatin1(k.label), QString::fromLatin1(k.name));
    combo->setCurrentIndex(std::max(combo->findData(kind), 0));
    m_table->setCellWidget(line, kKind, combo);
    m_table->setItem(line, kSettings, new QTableWidgetItem(settings));
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] {
        for (int r = 0; r < m_table->rowCount(); ++r)
            if (m_table->cellWidget(r, kKind) == combo)
                KindChanged(r);
    });
    m_table->setCurrentCell(line, kSettings);
}

void GeneratorDialog::KindChanged(int line)
{
    const QString kind = static_cast<QComboBox*>(m_table->cellWidget(line, kKind))->currentData().toString();
    QTableWidgetItem* item = m_table->item(line, kSettings);
    // A generator keeps its field; a checksum starts from the frame's bytes.
    item->setText(DefaultSettings(kind, FieldPart(item->text()), m_row.frame.length));
}

void GeneratorDialog::AddForSignal()
{
    if (!m_message || !m_signalChoice || m_signalChoice->currentIndex() < 0)
        return;
    const dbc::Signal& s = m_message->signalList[static_cast<std::size_t>(m_signalChoice->currentIndex())];
    const int suggested = SuggestFor(s.name);
    if (suggested == 2) {
        // A checksum signal of a whole byte: over every other byte of the frame, into its own.
        const bool wholeByte = s.length == 8 && (s.order == dbc::ByteOrder::Intel ? s.startBit % 8 == 0
                                                                                  : s.startBit % 8 == 7);
        const int byte = s.startBit / 8;
        if (wholeByte) {
            AddLine(QStringLiteral("crc8"), QStringLiteral("bytes=0-%1,at=%2")
                                                .arg(std::max(m_row.frame.length - 1, 0))
                                                .arg(byte));
            return;
        }
        m_problem->setText(QStringLiteral("%1 is not a whole byte: a checksum goes into a byte of its own.")
                               .arg(QString::fromStdString(s.name)));
    }
    const QString kind = suggested == 1 ? QStringLiteral("counter") : QStringLiteral("ramp");
    QString settings = DefaultSettings(kind, SignalField(s), m_row.frame.length);
    // In physical units, within the signal's range where the database gives one.
    if (suggested != 1 && s.HasRange())
        settings = SignalField(s) + QStringLiteral(",min=%1,max=%2,step=%3")
                                        .arg(s.minimum)
                                        .arg(s.maximum)
                                        .arg(std::abs(s.factor));
    AddLine(kind, settings);
}

void GeneratorDialog::AddBitField()
{
    AddLine(QStringLiteral("counter"), DefaultSettings(QStringLiteral("counter"), QStringLiteral("bits=0|4@1+"),
                                                       m_row.frame.length));
}

void GeneratorDialog::AddChecksum()
{
    AddLine(QStringLiteral("crc8"), DefaultSettings(QStringLiteral("crc8"), QString(), m_row.frame.length));
}

void GeneratorDialog::RemoveSelected()
{
    const int line = m_table->currentRow();
    if (line >= 0)
        m_table->removeRow(line);
}

bool GeneratorDialog::Take()
{
    TxRow plain = m_row;
    plain.generators.clear();
    plain.checksums.clear();
    // Generators go first whatever the table's order: checksums cover their values.
    std::string gens, sums;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QString kind = static_cast<QComboBox*>(m_table->cellWidget(r, kKind))->currentData().toString();
        const QString settings = m_table->item(r, kSettings)->text().simplified().remove(QLatin1Char(' '));
        (IsChecksum(kind) ? sums : gens) += ' ' + (kind + QLatin1Char(':') + settings).toStdString();
    }
    TxRow row;
    std::string error;
    if (!ParseRow(FormatRow(plain) + gens + sums, row, error) || !(error = GeneratorProblem(row)).empty()) {
        m_problem->setText(QString::fromStdString(error) + QLatin1Char('.'));
        return false;
    }
    m_result = row;
    m_problem->clear();
    return true;
}

} // namespace txlist
