// The drawing of the chosen signals over time on QPainter: one lane per
// signal (or per unit) with its own value axis, a common time axis, a cursor
// that reads each signal's value. Wheel zooms the time axis, dragging pans.
#pragma once

#include "plot/plotdata.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace plot {

// Time on the axis and pixel columns: [t0, t1) over `width` columns from `left`.
struct TimeAxis {
    double t0 = 0, t1 = 1;
    int left = 0, width = 1;
    // The column a time falls in (may lie outside the plot).
    int ToX(double t) const;
    // The time at the left edge of column x.
    double ToTime(int x) const;
};

QColor SignalColour(int index);
// A value as the plot reads it out: its name when the signal names it, else
// the number and the unit.
QString ValueText(const Signal& s, double v);

class PlotCanvas : public QWidget {
public:
    explicit PlotCanvas(const PlotData& plotData, QWidget* parent = nullptr);

    // Seconds shown, and whether the right edge follows the newest sample.
    double Span() const { return m_span; }
    void SetSpan(double seconds);
    bool Following() const { return m_follow; }
    void SetFollowing(bool on);
    // The right edge while not following (seconds on the time axis).
    void SetRightEdge(double t) { m_right = t; }
    bool GroupedByUnit() const { return m_byUnit; }
    void SetGroupedByUnit(bool on);
    // Told when the user's dragging stops the following.
    std::function<void()> onPaused;

    // The span shown now, and where it lies in a widget of that size.
    TimeAxis Axis(const QSize& size) const;
    // Draws the whole plot for a widget of that size (paintEvent does this; so
    // does the benchmark into an image).
    void Render(QPainter& p, const QSize& size);

    // The cursor at a column (nothing: none shown); the mouse sets it.
    void SetCursorX(std::optional<int> x);
    std::optional<double> CursorTime() const;
    // Each plotted signal's value at the cursor, in lane order.
    struct Reading {
        std::string name, unit;
        std::optional<double> value;
        std::string text; // the value as the plot shows it ("D", "12.5 km/h"); empty without one
    };
    std::vector<Reading> Readings() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Lane {
        std::vector<const Plotted*> members;
        QString unit;
    };
    std::vector<Lane> Lanes() const;
    QRect PlotRect(const QSize& size) const;
    double RightEdge() const;
    void Pause();

    const PlotData& m_data;
    double m_span = 60;
    double m_right = 0;
    bool m_follow = true;
    bool m_byUnit = false;
    std::optional<int> m_cursorX;
    std::optional<int> m_dragX;
    double m_dragRight = 0;
    std::vector<std::vector<Column>> m_columns; // a lane's signals' columns, reused from draw to draw
};

} // namespace plot
