#include "plot/plotcanvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace plot {

namespace {

constexpr int kAxisWidth = 70;    // value labels left of the lanes
constexpr int kMargin = 8;        // right of the lanes and above them
constexpr int kTimeHeight = 24;   // time labels under them
constexpr int kLaneGap = 6;       // between lanes
constexpr double kMinSpan = 0.01; // ten milliseconds across the plot at most zoomed in
const QColor kGrid(0xe4, 0xe4, 0xe4);
const QColor kFrame(0xa0, 0xa0, 0xa0);

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most about `ticks` parts.
double NiceStep(double range, int ticks)
{
    // The step is rounded up from this, never down, so the ticks stay at or below the number asked
    // for: a range of 60 in 9 ticks gives 6.67, which becomes 10.
    const double raw = range / std::max(1, ticks);
    // Written as a negation so that NaN is caught along with zero and negative ranges; the
    // logarithm below needs a positive, finite number.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    return (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
}

// The decimals needed to tell neighbouring ticks apart: a step of 0.05 has a logarithm of about
// -1.3, floored to -2, so 2 decimals; a step of 20 gives -1, clamped to 0. The small addend keeps
// exact powers such as 0.01 from falling to the next lower integer through rounding.
int DecimalsFor(double step)
{
    return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 9);
}

QString Number(double v)
{
    return QString::number(v, 'g', 7);
}

} // namespace

QString ValueText(const Signal& s, double v)
{
    if (const std::string* name = s.NameOf(v))
        return QString::fromStdString(*name);
    QString text = Number(v);
    if (!s.unit.empty())
        text += QLatin1Char(' ') + QString::fromStdString(s.unit);
    return text;
}


QColor SignalColour(int index)
{
    // The number of entries must stay equal to kColours in plotdata.cpp, which hands out the
    // indices. With fewer entries here, two signals could share a colour while others were free.
    static const QRgb kPalette[] = {0x1f5fbf, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b,
                                    0xe377c2, 0x17becf, 0xbcbd22, 0x000080, 0x006400, 0x800000};
    constexpr int n = static_cast<int>(std::size(kPalette));
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives -1,
    // then 11, the last entry.
    return QColor::fromRgb(kPalette[((index % n) + n) % n]);
}

// The division gives only an estimate, which rounding can put one column off. The loops settle it
// against ColumnStart, so a grid line stands in the same column as a sample of that time. This
// needs t1 greater than t0; with 0 to 60 s over 600 columns, t = 30 lands at left + 300.
int TimeAxis::ToX(double t) const
{
    // The column whose start is the last at or before t, as the reduction cuts them.
    int c = static_cast<int>(std::floor((t - t0) / (t1 - t0) * width));
    while (t >= ColumnStart(t0, t1, width, c + 1))
        ++c;
    while (t < ColumnStart(t0, t1, width, c))
        --c;
    return left + c;
}

double TimeAxis::ToTime(int x) const
{
    return ColumnStart(t0, t1, width, x - left);
}

PlotCanvas::PlotCanvas(const PlotData& plotData, QWidget* parent) : QWidget(parent), m_data(plotData)
{
    setMouseTracking(true); // the cursor follows the mouse without a button
    // Qt does not erase the background for such a widget, so Render has to cover every pixel; its
    // first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(300, 160);
    setAccessibleName(QStringLiteral("Plot"));
    setCursor(Qt::CrossCursor);
}

void PlotCanvas::SetSpan(double seconds)
{
    m_span = std::clamp(seconds, kMinSpan, kKeptSeconds);
    update();
}

void PlotCanvas::SetFollowing(bool on)
{
    // RightEdge must be asked before m_follow changes: once following is off, it returns m_right,
    // which may be long out of date.
    if (!on && m_follow)
        m_right = RightEdge(); // stays where it is
    m_follow = on;
    update();
}

void PlotCanvas::SetGroupedByUnit(bool on)
{
    m_byUnit = on;
    update();
}

// With a span of 60 s and the newest sample at 12 s the edge is 60, so the axis runs from 0 to 60;
// at 75 s it runs from 15 to 75.
double PlotCanvas::RightEdge() const
{
    if (!m_follow)
        return m_right;
    // The newest sample at the right; until the samples fill the span, the axis starts at 0.
    return std::max(m_data.Newest().value_or(0), m_span);
}

// Width and height never drop below 1, because the axis and the dragging divide by the width.
QRect PlotCanvas::PlotRect(const QSize& size) const
{
    return QRect(kAxisWidth, kMargin, std::max(1, size.width() - kAxisWidth - kMargin),
                 std::max(1, size.height() - kMargin - kTimeHeight));
}

TimeAxis PlotCanvas::Axis(const QSize& size) const
{
    const QRect r = PlotRect(size);
    const double right = RightEdge();
    return TimeAxis{right - m_span, right, r.left(), r.width()};
}

// Lanes appear in the order the signals were chosen. When grouping, a signal joins the first lane
// with its unit, and signals without a unit share a lane too. The members point into the chosen
// signals, so the result must not outlive a change of the choice; it is built anew for each use.
std::vector<PlotCanvas::Lane> PlotCanvas::Lanes() const
{
    std::vector<Lane> lanes;
    for (const auto& p : m_data.Chosen()) {
        const QString unit = QString::fromStdString(p->signal.unit);
        auto same = std::find_if(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.unit == unit; });
        if (m_byUnit && same != lanes.end())
            same->members.push_back(p.get());
        else
            lanes.push_back(Lane{{p.get()}, unit});
    }
    return lanes;
}

void PlotCanvas::Render(QPainter& p, const QSize& size)
{
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    const QRect r = PlotRect(size);
    const TimeAxis axis = Axis(size);
    const QFontMetrics fm = p.fontMetrics();
    const std::vector<Lane> lanes = Lanes();
    if (lanes.empty()) {
        p.setPen(Qt::darkGray);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("Choose signals in the list to plot them"));
        return;
    }
    const std::optional<double> cursorTime = CursorTime();

    // The time grid and its labels.
    const double tStep = NiceStep(m_span, std::max(2, r.width() / 110));
    const int tDecimals = DecimalsFor(tStep);
    std::vector<std::pair<int, double>> ticks;
    for (double t = std::ceil(axis.t0 / tStep) * tStep; t <= axis.t1; t += tStep) {
        const int x = axis.ToX(t);
        if (x >= r.left() && x <= r.right())
            ticks.emplace_back(x, t);
    }
    p.setPen(Qt::black);
    for (const auto& [x, t] : ticks) {
        const QString text = QString::number(std::abs(t) < tStep / 2 ? 0.0 : t, 'f', tDecimals) + QStringLiteral(" s");
        const int w = fm.horizontalAdvance(text);
        p.drawText(std::clamp(x - w / 2, 0, size.width() - w), r.bottom() + 4 + fm.ascent(), text);
    }

    const int n = static_cast<int>(lanes.size());
    // Each lane: a row for its names (and the unit, left of them) above the
    // frame of its data, so that no label covers a value.
    const int header = fm.height() + 2;
    const int laneHeight = std::max(header + 12, (r.height() - kLaneGap * (n - 1)) / n);
    for (int i = 0; i < n; ++i) {
        const Lane& lane = lanes[static_cast<std::size_t>(i)];
        const QRect slot(r.left(), r.top() + i * (laneHeight + kLaneGap), r.width(), laneHeight);
        const QRect lr = slot.adjusted(0, header, 0, 0);

        // The value range of what is shown: the columns' extremes and the values held from before.
        double lo = INFINITY, hi = -INFINITY;
        if (m_columns.size() < lane.members.size())
            m_columns.resize(lane.members.size());
        for (std::size_t k = 0; k < lane.members.size(); ++k) {
            const Plotted* s = lane.members[k];
            s->series.Reduce(axis.t0, axis.t1, axis.width, m_columns[k]);
            for (const Column& c : m_columns[k])
                if (c.any) {
                    lo = std::min(lo, c.min);
                    hi = std::max(hi, c.max);
                }
            if (const std::optional<Sample> before = s->series.ValueAt(axis.t0)) {
                lo = std::min(lo, before->v);
                hi = std::max(hi, before->v);
            }
        }
        if (!(lo <= hi)) {
            lo = 0;
            hi = 1;
        } else if (lo == hi) {
            lo -= 1;
            hi += 1;
        }
        // The extremes a few rows inside the frame, never on it.
        const int inset = std::clamp(lr.height() / 10, 3, 8);
        const int rows = std::max(1, lr.height() - 1 - 2 * inset);
        const auto toY = [&](double v) {
            return lr.bottom() - inset - static_cast<int>(std::lround((v - lo) / (hi - lo) * rows));
        };

        // Grid, frame and value labels: a lane of one signal with value names
        // is marked at its named values; others at round numbers, at least two
        // however short the lane (its extremes, when no two round ones fit).
        p.setPen(kGrid);
        for (const auto& [x, t] : ticks)
            p.drawLine(x, lr.top(), x, lr.bottom());
        const Signal* named = lane.members.size() == 1 && !lane.members[0]->signal.names.empty()
                                  ? &lane.members[0]->signal
                                  : nullptr;
        std::vector<std::pair<double, QString>> marks;
        if (named)
            for (const auto& [v, name] : named->names)
                if (v >= lo && v <= hi)
                    marks.emplace_back(v, QString::fromStdString(name));
        if (marks.empty()) {
            const double vStep = NiceStep(hi - lo, std::max(2, lr.height() / (fm.height() + 10)));
            const int vDecimals = DecimalsFor(vStep);
            for (double v = std::ceil(lo / vStep) * vStep; v <= hi; v += vStep)
                marks.emplace_back(v, QString::number(std::abs(v) < vStep / 2 ? 0.0 : v, 'f', vDecimals));
            if (marks.size() < 2)
                marks = {{lo, Number(lo)}, {hi, Number(hi)}};
        }
        // Labels at their rows, moved into the lane's height (the name row's
        // too) where they would stick out; one that would overlap the last
        // drawn is left out (its grid line still says where the value is).
        const auto labelAt = [&](double v) {
            QRect label(0, toY(v) - fm.height() / 2, kAxisWidth - 6, fm.height());
            label.moveTop(std::clamp(label.top(), slot.top(), slot.bottom() - fm.height() + 1));
            return label;
        };
        std::vector<std::pair<QRect, QString>> labels;
        for (const auto& [v, text] : marks) {
            const QRect label = labelAt(v);
            if (labels.empty() || !label.intersects(labels.back().first))
                labels.emplace_back(label, text);
        }
        if (labels.size() < 2 && !named) // too short for two round numbers: its extremes
            labels = {{labelAt(lo), Number(lo)}, {labelAt(hi), Number(hi)}};
        for (const auto& [v, text] : marks) {
            p.setPen(kGrid);
            p.drawLine(lr.left(), toY(v), lr.right(), toY(v));
        }
        p.setPen(Qt::black);
        for (const auto& [label, text] : labels)
            p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, label.width()));
        p.setPen(kFrame);
        p.drawRect(lr.adjusted(0, 0, -1, -1));

        // The signals: per column a line from its smallest to its largest value,
        // joined to the next column as the value held between samples.
        p.save();
        p.setClipRect(lr);
        QVector<QLine> lines;
        QVector<QPoint> points;
        for (std::size_t k = 0; k < lane.members.size(); ++k) {
            const Plotted* s = lane.members[k];
            const std::vector<Column>& columns = m_columns[k];
            lines.clear();
            points.clear();
            // Where a named value begins: its column and value.
            std::vector<std::pair<int, double>> steps;
            std::optional<double> heldValue;
            // One vertical line per column with samples: from the value held
            // before it (joining the column to the previous one) through its extremes.
            std::optional<int> heldY; // the value held, as a row
            int heldX = lr.left() - 1;
            if (const std::optional<Sample> before = s->series.ValueAt(axis.t0)) {
                heldY = toY(before->v);
                heldValue = before->v;
                steps.emplace_back(lr.left(), before->v);
            }
            for (int c = 0; c < axis.width; ++c) {
                const Column& col = columns[static_cast<std::size_t>(c)];
                if (!col.any)
                    continue;
                const int x = axis.left + c;
                int top = toY(col.max), bottom = toY(col.min);
                if (heldY) {
                    if (x > heldX + 1)
                        lines.append(QLine(heldX + 1, *heldY, x - 1, *heldY));
                    top = std::min(top, *heldY);
                    bottom = std::max(bottom, *heldY);
                }
                if (top != bottom)
                    lines.append(QLine(x, top, x, bottom));
                else
                    points.append(QPoint(x, top));
                heldY = toY(col.last);
                heldX = x;
                if (!heldValue || *heldValue != col.last)
                    steps.emplace_back(x, col.last);
                heldValue = col.last;
            }
            // Held on to the right edge when the signal goes on beyond it.
            if (heldY && heldX < lr.right() && s->series.LowerBound(axis.t1) < s->series.Size())
                lines.append(QLine(heldX + 1, *heldY, lr.right(), *heldY));
            p.setPen(QPen(SignalColour(s->colour), 1));
            p.drawLines(lines);
            p.drawPoints(points.constData(), static_cast<int>(points.size()));
            // A named value's name where the signal steps to it, above its line
            // (below it at the top), where it fits before the next step.
            if (named)
                for (std::size_t j = 0; j < steps.size(); ++j) {
                    const std::string* name = named->NameOf(steps[j].second);
                    if (!name)
                        continue;
                    const QString text = QString::fromStdString(*name);
                    const int x = steps[j].first + 3;
                    const int room = (j + 1 < steps.size() ? steps[j + 1].first : lr.right()) - x - 3;
                    if (fm.horizontalAdvance(text) > room)
                        continue;
                    const int y = toY(steps[j].second);
                    const int baseline = y - 3 - fm.descent() >= lr.top() + fm.ascent() ? y - 3 - fm.descent()
                                                                                        : y + 3 + fm.ascent();
                    p.drawText(x, baseline, text);
                }
        }
        p.restore();

        // The unit and the names above the frame, with the values at the cursor.
        int x = lr.left() + 2;
        if (!lane.unit.isEmpty()) {
            p.setPen(Qt::black);
            const QString unit = QLatin1Char('[') + lane.unit + QLatin1Char(']');
            p.drawText(QRect(x, slot.top(), slot.right() - x, header), Qt::AlignLeft | Qt::AlignVCenter, unit);
            x += fm.horizontalAdvance(unit) + 10;
        }
        for (const Plotted* s : lane.members) {
            QString text = QString::fromStdString(s->signal.name);
            if (cursorTime) {
                const std::optional<Sample> at = s->series.ValueAt(*cursorTime);
                text += QStringLiteral(" = ") + (at ? ValueText(s->signal, at->v) : QStringLiteral("-"));
            }
            const int room = slot.right() - x;
            if (room < fm.horizontalAdvance(QStringLiteral("W...")))
                break;
            text = fm.elidedText(text, Qt::ElideRight, room);
            p.setPen(SignalColour(s->colour));
            p.drawText(QRect(x, slot.top(), room, header), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += fm.horizontalAdvance(text) + 16;
        }
    }

    // The cursor line and its time.
    if (cursorTime) {
        const int x = *m_cursorX;
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
        p.drawLine(x, r.top(), x, r.bottom());
        const QString text = QString::number(*cursorTime, 'f', std::min(tDecimals + 2, 9)) + QStringLiteral(" s");
        const int w = fm.horizontalAdvance(text) + 8;
        const QRect box(std::clamp(x - w / 2, 0, size.width() - w), r.bottom() + 2, w, fm.height() + 2);
        p.fillRect(box, QColor(0xff, 0xff, 0xd0));
        p.setPen(Qt::black);
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.drawText(box, Qt::AlignCenter, text);
    }
}

void PlotCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Render(p, size());
}

// Moving the mouse straight up or down leaves the column unchanged and costs no repaint.
void PlotCanvas::SetCursorX(std::optional<int> x)
{
    if (x == m_cursorX)
        return;
    m_cursorX = x;
    update();
}

// The cursor is stored as a pixel column and its time worked out on each call. While the plot
// follows the samples, the cursor stays in place and its time moves on.
std::optional<double> PlotCanvas::CursorTime() const
{
    const QRect r = PlotRect(size());
    if (!m_cursorX || *m_cursorX < r.left() || *m_cursorX > r.right())
        return std::nullopt;
    return Axis(size()).ToTime(*m_cursorX);
}

std::vector<PlotCanvas::Reading> PlotCanvas::Readings() const
{
    std::vector<Reading> out;
    const std::optional<double> t = CursorTime();
    for (const Lane& lane : Lanes())
        for (const Plotted* s : lane.members) {
            Reading reading{s->signal.name, s->signal.unit, std::nullopt, {}};
            if (t)
                if (const std::optional<Sample> at = s->series.ValueAt(*t)) {
                    reading.value = at->v;
                    reading.text = ValueText(s->signal, at->v).toStdString();
                }
            out.push_back(std::move(reading));
        }
    return out;
}

// Called when a drag takes over the view. SetFollowing alone does not call onPaused, so code that
// switches the following itself is not told about it.
void PlotCanvas::Pause()
{
    SetFollowing(false);
    if (onPaused)
        onPaused();
}

void PlotCanvas::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 for one notch of a common wheel; finer devices give fractions of a step. One
    // notch up takes a span of 60 s to 48, one down to 75.
    const double steps = event->angleDelta().y() / 120.0;
    // Purely sideways scrolling has no vertical part and is left to the parent widget.
    if (steps == 0) {
        event->ignore();
        return;
    }
    const TimeAxis axis = Axis(size());
    const double span = std::clamp(m_span * std::pow(0.8, steps), kMinSpan, kKeptSeconds);
    // While following, the right edge comes from the newest sample, so only the span changes.
    if (!m_follow) {
        // The time under the mouse stays under it.
        const double at = std::clamp((event->position().x() - axis.left) / axis.width, 0.0, 1.0);
        const double t = axis.t0 + at * m_span;
        // With 0 to 60 s shown and the mouse a quarter in, t is 15. A new span of 48 puts 12 s
        // left of the mouse, so the window becomes 3 to 51. m_span must keep its old value until t
        // has been worked out.
        m_right = t - at * span + span;
    }
    m_span = span;
    update();
    event->accept();
}

void PlotCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The start of the drag is remembered with the edge at that moment; each move is measured
        // from these two, so rounding does not add up.
        m_dragX = static_cast<int>(event->position().x());
        m_dragRight = RightEdge();
    }
}

void PlotCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(event->position().x());
    // A press without sideways movement is only a click and leaves the following on.
    if (m_dragX && (event->buttons() & Qt::LeftButton) && x != *m_dragX) {
        // Must come before m_right is set, because stopping the following writes m_right itself.
        if (m_follow)
            Pause();
        // Dragging right brings earlier times into view: 50 pixels at 60 s over 600 columns move
        // the edge back by 5 s.
        m_right = m_dragRight - (x - *m_dragX) * m_span / Axis(size()).width;
        update();
    }
    SetCursorX(x);
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragX.reset();
}

void PlotCanvas::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    SetCursorX(std::nullopt);
}

} // namespace plot
