// The plot: its series against brute force, its retention, the time axis, the
// cursor's values and the CSV; its window as painted on the offscreen
// platform; and the real main window's View > Plot fed with record lines.
#include "dbc/codec.h"
#include "dbc/reader.h"
#include "plot/dbcsignals.h"
#include "plot/plot.h"
#include "plot/plotcanvas.h"
#include "plot/plotdata.h"
#include "plot/plotwindow.h"
#include "plot/series.h"
#include "plot/signalexport.h"
#include "stream/channel.h"
#include "tests/testsupport.h"
#include "tests/windowfixture.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using frame::CanFrame;
using plot::Column;
using plot::Series;
using testsupport::PumpUntil;

namespace {

// A frame from its record line, heard `ms` milliseconds after an arbitrary start.
CanFrame F(const std::string& line, double ms = 0)
{
    CanFrame f;
    EXPECT_EQ(frame::ParseFrame(line, f), frame::FrameError::None) << line;
    f.hostTime =
        std::chrono::steady_clock::time_point(1000s) +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(ms));
    return f;
}

// The columns as a plain loop over every sample finds them.
std::vector<Column> BruteReduce(const std::vector<plot::Sample>& samples, double t0, double t1, int columns)
{
    std::vector<Column> out(static_cast<std::size_t>(columns));
    for (const plot::Sample& s : samples) {
        if (s.t < t0 || s.t >= t1)
            continue;
        int c = 0;
        while (c + 1 < columns && s.t >= plot::ColumnStart(t0, t1, columns, c + 1))
            ++c;
        Column& col = out[static_cast<std::size_t>(c)];
        if (!col.any)
            col = Column{true, s.v, s.v, s.v, s.v};
        col.min = std::min(col.min, s.v);
        col.max = std::max(col.max, s.v);
        col.last = s.v;
    }
    return out;
}

std::vector<plot::Sample> Kept(const Series& s)
{
    std::vector<plot::Sample> out;
    for (std::size_t i = 0; i < s.Size(); ++i)
        out.push_back(s.At(i));
    return out;
}

// Random samples: gaps of 0 to 20 ms (several at one time, as frames read
// together share it), now and then a pause of seconds; values in bursts.
void FillRandom(Series& s, std::mt19937& rng, int n, double& t)
{
    std::uniform_int_distribution<int> gap(0, 20), pause(0, 499), value(-1000, 1000);
    for (int k = 0; k < n; ++k) {
        t += gap(rng) / 1000.0 + (pause(rng) == 0 ? 3.0 : 0.0);
        s.Add(t, value(rng) * (k % 1000 < 500 ? 1.0 : 0.01));
    }
}

void ExpectSameColumns(const std::vector<Column>& got, const std::vector<Column>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].any, want[c].any) << what << ", column " << c;
        if (!want[c].any)
            continue;
        ASSERT_EQ(got[c].min, want[c].min) << what << ", column " << c;
        ASSERT_EQ(got[c].max, want[c].max) << what << ", column " << c;
        ASSERT_EQ(got[c].first, want[c].first) << what << ", column " << c;
        ASSERT_EQ(got[c].last, want[c].last) << what << ", column " << c;
    }
}

// What views need of a channel, with nothing behind it but the stream.
class StreamOnly : public stream::Channel {
public:
    stream::FrameStream& Frames() override { return m_frames; }
    RxCounts Counts() const override { return {}; }
    int BitRate() const override { return 500000; }

private:
    stream::FrameStream m_frames;
};

// A channel with CAN databases.
class WithDatabases : public StreamOnly {
public:
    stream::DatabaseSet* Databases() override { return &set; }
    stream::DatabaseSet set;
};

// Engine (0x100): a big-endian word with a factor, a signed byte with an
// offset, a nibble with value names. Pages (0x18FF0001, 29 bits): a
// multiplexor selecting one of two signals at the same bits.
const char* const kPlotDbc = R"(VERSION ""
BU_: ECU
BO_ 256 Engine: 4 ECU
 SG_ Speed : 7|16@0+ (0.01,0) [0|300] "km/h" ECU
 SG_ Temp : 16|8@1- (0.5,-40) [-40|100] "degC" ECU
 SG_ Gear : 24|4@1+ (1,0) [0|0] "" ECU
BO_ 2566848513 Pages: 3 ECU
 SG_ Page M : 0|8@1+ (1,0) [0|0] "" ECU
 SG_ PageA m0 : 8|16@1+ (1,0) [0|0] "V" ECU
 SG_ PageB m1 : 8|16@1- (0.1,0) [0|0] "A" ECU
VAL_ 256 Gear 0 "P" 1 "R" 2 "N" 3 "D" ;
)";

std::shared_ptr<const dbc::Database> ReadDb(const std::string& text, const std::string& path)
{
    auto db = std::make_shared<dbc::Database>();
    dbc::ReadError error;
    EXPECT_TRUE(dbc::Read(text, path, *db, error)) << error.Text();
    return db;
}

// Pixels of a colour (exactly: the plot draws without antialiasing).
std::vector<QPoint> PixelsOf(const QImage& img, const QColor& colour)
{
    std::vector<QPoint> out;
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xffffff) == (colour.rgb() & 0xffffff))
                out.emplace_back(x, y);
    return out;
}

} // namespace

// ---------------------------------------------------------------- series

// The per-column extremes, first and last values, from the summary, equal a
// loop over every sample, at every zoom: the whole history on a few columns,
// down to more columns than samples, and spans reaching past either end.
TEST(PlotSeries, ReductionEqualsBruteForceAtEveryZoom)
{
    std::mt19937 rng(7);
    Series s;
    double t = 0;
    FillRandom(s, rng, 150000, t);
    const std::vector<plot::Sample> all = Kept(s);
    const double first = all.front().t, last = all.back().t;
    struct Zoom {
        const char* name;
        double t0, t1;
        int columns;
    };
    const double mid = (first + last) / 2;
    const Zoom zooms[] = {
        {"everything on 1000 columns", first, last + 1e-9, 1000},
        {"everything on 7 columns", first - 1, last + 1, 7},
        {"everything on one column", first, last + 1, 1},
        {"a tenth", mid, mid + (last - first) / 10, 1200},
        {"ten seconds", mid, mid + 10, 1000},
        {"one second, more columns than samples", mid, mid + 1, 1000},
        {"20 ms", mid, mid + 0.02, 300},
        {"reaching past the newest", last - 30, last + 30, 800},
        {"before the oldest", first - 100, first - 1, 100},
        {"after the newest", last + 1, last + 2, 100},
    };
    std::vector<Column> got;
    for (const Zoom& z : zooms) {
        s.Reduce(z.t0, z.t1, z.columns, got);
        ExpectSameColumns(got, BruteReduce(all, z.t0, z.t1, z.columns), z.name);
    }
}

// Runs of every length, across blocks of 64 and of 4096, also once the oldest
// samples (and with them parts of blocks) have been dropped.
TEST(PlotSeries, MinMaxOfAnyRunEqualsBruteForceBeforeAndAfterDropping)
{
    std::mt19937 rng(11);
    for (const bool dropped : {false, true}) {
        Series s(dropped ? 100.0 : plot::kKeptSeconds);
        double t = 0;
        FillRandom(s, rng, 60000, t);
        if (dropped) {
            ASSERT_LT(s.Size(), 60000u) << "the fixture drops samples";
        }
        const std::vector<plot::Sample> all = Kept(s);
        std::uniform_int_distribution<std::size_t> at(0, all.size() - 1);
        for (int k = 0; k < 3000; ++k) {
            std::size_t a = at(rng), b = at(rng);
            if (k % 3 == 0)
                a = std::min<std::size_t>(a % 100, all.size() - 1); // from the oldest kept, in a part-dropped block
            if (a > b)
                std::swap(a, b);
            ++b;
            double lo = INFINITY, hi = -INFINITY;
            for (std::size_t i = a; i < b; ++i) {
                lo = std::min(lo, all[i].v);
                hi = std::max(hi, all[i].v);
            }
            const auto [mn, mx] = s.MinMax(a, b);
            ASSERT_EQ(mn, lo) << "run " << a << " to " << b << (dropped ? " after dropping" : "");
            ASSERT_EQ(mx, hi) << "run " << a << " to " << b << (dropped ? " after dropping" : "");
        }
    }
}

// Ten minutes are kept at full resolution: a sample goes once it is more than
// 600 s older than the newest, not before; every sample inside stays.
TEST(PlotSeries, KeepsTenMinutesAtFullResolution)
{
    Series s;
    for (int k = 0; k <= 700 * 100; ++k) // 100 Hz for 700 s
        s.Add(k / 100.0, k);
    EXPECT_DOUBLE_EQ(s.Newest().t, 700.0);
    EXPECT_DOUBLE_EQ(s.Oldest().t, 100.0);
    EXPECT_EQ(s.Size(), 600u * 100 + 1);
    for (std::size_t i = 1; i < s.Size(); ++i)
        ASSERT_EQ(s.At(i).v, s.At(i - 1).v + 1) << "a sample missing inside the ten minutes at " << i;

    // A signal far faster than any bus is bounded in count all the same.
    Series capped(plot::kKeptSeconds, 1000);
    for (int k = 0; k < 5000; ++k)
        capped.Add(k * 1e-6, k);
    EXPECT_EQ(capped.Size(), 1000u);
    EXPECT_EQ(capped.Oldest().v, 4000);
}

TEST(PlotSeries, KeepsTimeOrderAndIgnoresWhatIsNotANumber)
{
    Series s;
    s.Add(5, 1);
    s.Add(4, 2); // earlier than the newest: taken at the newest's time
    s.Add(6, NAN);
    s.Add(6, INFINITY);
    ASSERT_EQ(s.Size(), 2u);
    EXPECT_EQ(s.At(1).t, 5);
    EXPECT_EQ(s.At(1).v, 2);
    s.Clear();
    EXPECT_TRUE(s.Empty());
    s.Add(1, 3);
    std::vector<Column> cols;
    s.Reduce(0, 2, 2, cols);
    EXPECT_FALSE(cols[0].any);
    EXPECT_TRUE(cols[1].any);
    EXPECT_EQ(cols[1].min, 3);
}

// The value at a time is the last sample at or before it: what the signal
// held then. Before the first there is none.
TEST(PlotSeries, ValueAtATimeIsTheLastSampleAtOrBeforeIt)
{
    Series s;
    s.Add(1.0, 10);
    s.Add(2.0, 20);
    s.Add(2.0, 21); // two frames read together
    s.Add(3.5, 35);
    struct Case {
        double t;
        std::optional<double> want;
    };
    for (const Case& c : {Case{0.5, std::nullopt}, Case{1.0, 10.0}, Case{1.999, 10.0}, Case{2.0, 21.0}, Case{3.0, 21.0},
                          Case{3.5, 35.0}, Case{100, 35.0}}) {
        const std::optional<plot::Sample> got = s.ValueAt(c.t);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << "at " << c.t;
        if (got) {
            EXPECT_EQ(got->v, *c.want) << "at " << c.t;
        }
    }
}

// A time falls in the column the axis maps it to, and a column's time maps
// back to that column, at any span and width.
TEST(PlotAxis, TimeAndColumnsAgreeWithTheReduction)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> any(0, 1);
    for (const auto& [t0, t1, width] : {std::tuple{0.0, 60.0, 1000}, std::tuple{123.4, 723.4, 1130},
                                        std::tuple{-5.0, -4.99, 317}, std::tuple{1e5, 1e5 + 600, 1}}) {
        const plot::TimeAxis axis{t0, t1, 70, width};
        for (int k = 0; k < 500; ++k) {
            const double t = t0 + (t1 - t0) * any(rng);
            Series one;
            one.Add(t, 1);
            std::vector<Column> cols;
            one.Reduce(t0, t1, width, cols);
            const auto c = std::find_if(cols.begin(), cols.end(), [](const Column& col) { return col.any; });
            ASSERT_NE(c, cols.end());
            ASSERT_EQ(axis.ToX(t), axis.left + (c - cols.begin())) << "time " << t;
        }
        for (int x = axis.left; x < axis.left + width; x += std::max(1, width / 50))
            ASSERT_EQ(axis.ToX(axis.ToTime(x)), x);
    }
}

// ---------------------------------------------------------------- signals

TEST(PlotSignals, BytesAndLittleEndianWordsOfTheIdentifiersHeard)
{
    plot::ByteSignals bytes;
    EXPECT_TRUE(bytes.Signals().empty());
    const uint64_t before = bytes.Generation();
    bytes.Learn(F("t1233A1B2C3\r"));
    bytes.Learn(F("T18DAF1102FF01\r"));
    bytes.Learn(F("r7FF8\r")); // a remote frame carries no bytes
    EXPECT_GT(bytes.Generation(), before);
    std::vector<std::string> names;
    for (const plot::Signal& s : bytes.Signals())
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"123: byte 0", "123: byte 1", "123: byte 2", "123: bytes 0-1 LE",
                                               "123: bytes 1-2 LE", "18DAF110: byte 0", "18DAF110: byte 1",
                                               "18DAF110: bytes 0-1 LE"}));
    const uint64_t known = bytes.Generation();
    bytes.Learn(F("t1232A1B2\r")); // shorter: nothing new
    EXPECT_EQ(bytes.Generation(), known);

    const std::vector<plot::Signal> all = bytes.Signals();
    const auto value = [&](const std::string& name, const CanFrame& f) {
        const auto s = std::find_if(all.begin(), all.end(), [&](const plot::Signal& x) { return x.name == name; });
        EXPECT_NE(s, all.end()) << name;
        return s->value(f);
    };
    EXPECT_EQ(value("123: byte 2", F("t1233A1B2C3\r")), 0xC3);
    EXPECT_EQ(value("123: bytes 1-2 LE", F("t1233A1B2C3\r")), 0xC3B2);
    EXPECT_EQ(value("18DAF110: bytes 0-1 LE", F("T18DAF1102FF01\r")), 0x01FF);
    EXPECT_EQ(value("123: byte 2", F("t1232A1B2\r")), std::nullopt) << "a frame too short carries no byte 2";
    EXPECT_EQ(value("123: bytes 1-2 LE", F("t1232A1B2\r")), std::nullopt);
    EXPECT_EQ(value("123: byte 0", F("r1232\r")), std::nullopt) << "a remote frame carries no data";
}

// Only chosen signals collect, each from its own identifier's frames, on one
// time axis that starts at the first frame and again after a clearing.
TEST(PlotData, ChosenSignalsCollectFromTheirFramesOnOneTimeAxis)
{
    plot::PlotData data;
    EXPECT_FALSE(data.Choose("123: byte 0")) << "not offered before its identifier is heard";
    data.Bytes().Learn(F("t1232AABB\r"));
    data.Bytes().Offer(0x456, false, 1);
    ASSERT_TRUE(data.Choose("123: bytes 0-1 LE"));
    ASSERT_TRUE(data.Choose("456: byte 0"));
    data.Add(F("t1232AABB\r", 500));
    data.Add(F("t4561FF\r", 750));
    data.Add(F("t1232BBCC\r", 1000));
    data.Add(F("t7891FF\r", 1100)); // nobody's
    data.Add(F("t4560\r", 1200));   // too short for byte 0
    const auto& chosen = data.Chosen();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_NE(chosen[0]->colour, chosen[1]->colour);
    const Series& word = chosen[0]->series;
    const Series& byte = chosen[1]->series;
    ASSERT_EQ(word.Size(), 2u);
    EXPECT_EQ(word.At(0).t, 0.0);
    EXPECT_EQ(word.At(0).v, 0xBBAA);
    EXPECT_DOUBLE_EQ(word.At(1).t, 0.5);
    ASSERT_EQ(byte.Size(), 1u);
    EXPECT_DOUBLE_EQ(byte.At(0).t, 0.25);
    EXPECT_EQ(byte.At(0).v, 0xFF);
    EXPECT_DOUBLE_EQ(*data.Newest(), 0.5);

    data.Clear();
    EXPECT_TRUE(word.Empty());
    EXPECT_FALSE(data.Newest());
    data.Add(F("t1232AABB\r", 9000));
    EXPECT_EQ(word.At(0).t, 0.0) << "the axis starts again at the first frame after clearing";

    data.Unchoose("123: bytes 0-1 LE");
    EXPECT_EQ(data.Chosen().size(), 1u);
    EXPECT_FALSE(data.IsChosen("123: bytes 0-1 LE"));
}

// The CSV of a span: one row per sample time, the signals of one frame on one
// row, empty cells where a signal has no sample, the span's ends included.
TEST(PlotData, CsvHoldsTheSamplesOfTheSpanOnSharedRows)
{
    plot::PlotData data;
    data.Bytes().Offer(0x123, false, 2);
    data.Bytes().Offer(0x456, false, 1);
    ASSERT_TRUE(data.Choose("123: byte 0"));
    ASSERT_TRUE(data.Choose("123: byte 1"));
    ASSERT_TRUE(data.Choose("456: byte 0"));
    data.Add(F("t1232010A\r", 0));
    data.Add(F("t4561FF\r", 250));
    data.Add(F("t1232020B\r", 500));
    data.Add(F("t1232030C\r", 1500));
    std::vector<const plot::Plotted*> shown;
    for (const auto& p : data.Chosen())
        shown.push_back(p.get());

    std::ostringstream out;
    plot::WriteCsv(shown, 0.25, 1.5, out);
    EXPECT_EQ(out.str(), "time_s,123: byte 0,123: byte 1,456: byte 0\n"
                         "0.250000,,,255\n"
                         "0.500000,2,11,\n"
                         "1.500000,3,12,\n");

    // Names that hold a comma or a quote are quoted; values read back exactly.
    plot::Plotted odd;
    odd.signal.name = "speed, \"km/h\"";
    odd.series.Add(0.5, 0.1);
    odd.series.Add(0.75, -12345.678);
    std::ostringstream quoted;
    plot::WriteCsv({&odd}, 0, 1, quoted);
    EXPECT_EQ(quoted.str(), "time_s,\"speed, \"\"km/h\"\"\"\n0.500000,0.1\n0.750000,-12345.678\n");
}

// ---------------------------------------------------------------- the window

class PlotWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(QString::fromStdString(platform::ProfileFilePath()));
        data.Bytes().Offer(0x123, false, 2);
        window = std::make_unique<plot::PlotWindow>(data);
        window->resize(1000, 500);
    }

    plot::PlotCanvas& Canvas() { return window->Canvas(); }

    // Shown, and laid out: the list and the plot get their widths once the window has its size.
    void Show()
    {
        window->show();
        QApplication::processEvents();
    }

    QImage Painted()
    {
        window->Tick();
        return Canvas().grab().toImage();
    }

    plot::PlotData data;
    std::unique_ptr<plot::PlotWindow> window;
};

// A step from 10 to 200 halfway through a minute: the signal's colour is on
// one row left of the step's column and on a higher row right of it, joined
// by a vertical line at that column, and nowhere else.
TEST_F(PlotWindowTest, AStepIsPaintedAtItsColumnAndRows)
{
    Show();
    ASSERT_TRUE(window->SetChosen(QStringLiteral("123: byte 0"), true));
    for (int k = 0; k <= 600; ++k) // 10 Hz for 60 s
        data.Add(F(k < 300 ? "t1232"
                             "0A00\r"
                           : "t1232"
                             "C800\r",
                   k * 100.0));
    Canvas().SetSpan(60);
    const QImage img = Painted();
    const plot::TimeAxis axis = Canvas().Axis(Canvas().size());
    EXPECT_DOUBLE_EQ(axis.t1, 60.0);
    const int stepX = axis.ToX(30.0);
    const std::vector<QPoint> pixels = PixelsOf(img, plot::SignalColour(data.Chosen()[0]->colour));
    ASSERT_GT(pixels.size(), static_cast<std::size_t>(axis.width)) << "no line drawn";

    // The legend (the name, in the same colour) sits in the lane's top left corner: leave it out.
    const QRect legend(axis.left, 0, 110, 40);
    std::set<int> lowRows, highRows;
    int stepPixels = 0;
    for (const QPoint& p : pixels) {
        if (legend.contains(p))
            continue;
        ASSERT_GE(p.x(), axis.left) << "drawn left of the plot";
        ASSERT_LT(p.x(), axis.left + axis.width) << "drawn right of the plot";
        if (p.x() < stepX)
            lowRows.insert(p.y());
        else if (p.x() > stepX)
            highRows.insert(p.y());
        else
            ++stepPixels;
    }
    ASSERT_EQ(lowRows.size(), 1u) << "left of the step the value is one row";
    ASSERT_EQ(highRows.size(), 1u) << "right of the step the value is one row";
    const int lowY = *lowRows.begin(), highY = *highRows.begin();
    EXPECT_LT(highY, lowY - 200) << "200 is drawn far above 10";
    EXPECT_GE(stepPixels, lowY - highY) << "a vertical line joins them at the step's column";
    // The line runs over the whole width: the first and the last column hold it.
    const auto has = [&](int x, int y) {
        return std::find(pixels.begin(), pixels.end(), QPoint(x, y)) != pixels.end();
    };
    EXPECT_TRUE(has(axis.left + 1, lowY));
    EXPECT_TRUE(has(axis.left + axis.width - 1, highY));
}

// Pixels change as the value does, and the cursor reads each signal's value
// where the mouse is.
TEST_F(PlotWindowTest, CursorReadsTheValueUnderTheMouse)
{
    Show();
    ASSERT_TRUE(window->SetChosen(QStringLiteral("123: byte 0"), true));
    ASSERT_TRUE(window->SetChosen(QStringLiteral("123: bytes 0-1 LE"), true));
    for (int k = 0; k < 60; ++k) {
        char line[32];
        std::snprintf(line, sizeof line, "t1232%02X01\r", k);
        data.Add(F(line, k * 1000.0)); // one a second, its number in byte 0
    }
    Canvas().SetSpan(60);
    window->Tick();
    const plot::TimeAxis axis = Canvas().Axis(Canvas().size());
    const int x = axis.ToX(20.5);
    QTest::mouseMove(&Canvas(), QPoint(x, Canvas().height() / 2));
    ASSERT_TRUE(Canvas().CursorTime().has_value());
    const std::vector<plot::PlotCanvas::Reading> readings = Canvas().Readings();
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].name, "123: byte 0");
    EXPECT_EQ(readings[0].value, 20);
    EXPECT_EQ(readings[1].value, 20 + 256);
    const QImage withCursor = Painted();
    Canvas().SetCursorX(std::nullopt);
    EXPECT_NE(withCursor, Painted()) << "the cursor line and its readings are painted";
}

// Wheel zooms the time axis around the mouse; dragging pans and pauses the following.
TEST_F(PlotWindowTest, WheelZoomsAndDraggingPansAndPauses)
{
    Show();
    ASSERT_TRUE(window->SetChosen(QStringLiteral("123: byte 0"), true));
    for (int k = 0; k <= 1200; ++k)
        data.Add(F("t1231"
                   "05\r",
                   k * 100.0));
    Canvas().SetSpan(60);
    window->Tick();
    ASSERT_TRUE(Canvas().Following());
    EXPECT_DOUBLE_EQ(Canvas().Axis(Canvas().size()).t1, 120.0) << "following: the newest at the right";

    const auto wheel = [&](int x, int delta) {
        QWheelEvent e(QPointF(x, 100), Canvas().mapToGlobal(QPointF(x, 100)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&Canvas(), &e);
    };
    wheel(500, 120);
    EXPECT_NEAR(Canvas().Span(), 48, 1e-9) << "one notch in: four fifths";
    EXPECT_DOUBLE_EQ(Canvas().Axis(Canvas().size()).t1, 120.0)
        << "zooming while following keeps the newest at the right";

    // Drag right by a tenth of the width: the view goes back by a tenth of the span, and pauses.
    plot::TimeAxis before = Canvas().Axis(Canvas().size());
    const int y = Canvas().height() / 2;
    const int from = before.left + before.width / 2, by = before.width / 10;
    QTest::mousePress(&Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(from, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(from + by, y), Canvas().mapToGlobal(QPointF(from + by, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Canvas(), &move);
    QTest::mouseRelease(&Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(from + by, y));
    EXPECT_FALSE(Canvas().Following());
    EXPECT_TRUE(window->PauseAction().isChecked());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Plot (paused)"));
    plot::TimeAxis after = Canvas().Axis(Canvas().size());
    EXPECT_NEAR(after.t1, before.t1 - 48.0 * by / before.width, 1e-9);

    // Paused, the wheel keeps the time under the mouse where it is.
    before = after;
    const int at = before.left + before.width / 4;
    const double timeThere = before.ToTime(at);
    wheel(at, -240);
    after = Canvas().Axis(Canvas().size());
    EXPECT_NEAR(Canvas().Span(), 48 / 0.64, 1e-9);
    EXPECT_NEAR(after.ToTime(at), timeThere, 2 * Canvas().Span() / after.width);

    window->PauseAction().setChecked(false);
    EXPECT_TRUE(Canvas().Following());
    EXPECT_DOUBLE_EQ(Canvas().Axis(Canvas().size()).t1, 120.0);
}

// The list offers what the sources offer, the search shows those whose name
// holds its text, and Enter in the search plots the first shown.
TEST_F(PlotWindowTest, SearchFiltersTheListAndEnterPlotsTheFirstShown)
{
    Show();
    data.Bytes().Offer(0x7E0, false, 8);
    window->Tick();
    EXPECT_EQ(window->ListedNames().size(), 3 + 15);
    QTest::keyClicks(&window->Search(), QStringLiteral("7e0: BYTES 2"));
    EXPECT_EQ(window->VisibleNames(), QStringList{QStringLiteral("7E0: bytes 2-3 LE")});
    QTest::keyClick(&window->Search(), Qt::Key_Return);
    ASSERT_EQ(data.Chosen().size(), 1u);
    EXPECT_EQ(data.Chosen()[0]->signal.name, "7E0: bytes 2-3 LE");
    window->Search().clear();
    EXPECT_EQ(window->VisibleNames().size(), 3 + 15);
}

// The window's shortcuts reach it while the search field has the focus, and
// the field keeps its text (it has bindings of its own for some keys); Esc clears it.
TEST_F(PlotWindowTest, ShortcutsWorkFromTheSearchField)
{
    Show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->Search().setFocus();
    QTest::keyClicks(&window->Search(), QStringLiteral("byte"));
    for (QAction* action : {&window->UnitAction(), &window->PauseAction()}) {
        const QKeyCombination key = action->shortcut()[0];
        QTest::keyClick(&window->Search(), key.key(), key.keyboardModifiers());
        EXPECT_TRUE(action->isChecked()) << action->text().toStdString() << ", "
                                         << action->shortcut().toString().toStdString();
    }
    EXPECT_EQ(window->Search().text(), QStringLiteral("byte"));
    // Esc clears the field and leaves the window open; it is the window's Close elsewhere.
    QTest::keyClick(&window->Search(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Search().text(), QString());
}

// Grouped by unit, signals of one unit share a lane; each has its own otherwise.
TEST_F(PlotWindowTest, SignalsOfOneUnitShareALaneWhenGrouped)
{
    Show();
    ASSERT_TRUE(window->SetChosen(QStringLiteral("123: byte 0"), true));
    ASSERT_TRUE(window->SetChosen(QStringLiteral("123: byte 1"), true));
    for (int k = 0; k <= 60; ++k)
        data.Add(F(k % 2 ? "t1232"
                           "1020\r"
                         : "t1232"
                           "2010\r",
                   k * 1000.0));
    // Rows with a signal's colour right of the axis: in lanes apart they lie in separate bands.
    const auto rows = [&](const QImage& img, int colour) {
        std::set<int> out;
        for (const QPoint& p : PixelsOf(img, plot::SignalColour(colour)))
            if (p.x() > 300)
                out.insert(p.y());
        return out;
    };
    QImage img = Painted();
    std::set<int> a = rows(img, data.Chosen()[0]->colour), b = rows(img, data.Chosen()[1]->colour);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_LT(*a.rbegin(), *b.begin()) << "a lane each: the first above the second";
    window->UnitAction().setChecked(true);
    img = Painted();
    a = rows(img, data.Chosen()[0]->colour);
    b = rows(img, data.Chosen()[1]->colour);
    EXPECT_EQ(*a.begin(), *b.begin()) << "one lane: both swing between the same two rows";
    EXPECT_EQ(*a.rbegin(), *b.rbegin());
}

// Save PNG writes the plot as shown; Save CSV the shown span's samples.
TEST_F(PlotWindowTest, SavesThePlotAsPngAndTheShownSpanAsCsv)
{
    Show();
    ASSERT_TRUE(window->SetChosen(QStringLiteral("123: byte 0"), true));
    for (int k = 0; k <= 100; ++k) {
        char line[32];
        std::snprintf(line, sizeof line, "t1231%02X\r", k);
        data.Add(F(line, k * 1000.0));
    }
    Canvas().SetSpan(10);
    window->Tick();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("plot.png")), csv = dir.filePath(QStringLiteral("plot.csv"));
    ASSERT_TRUE(window->SavePng(png));
    const QImage saved(png);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), Canvas().size() * Canvas().devicePixelRatio());
    EXPECT_GT(PixelsOf(saved, plot::SignalColour(data.Chosen()[0]->colour)).size(), 100u);

    ASSERT_TRUE(window->SaveCsv(csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 11) << "the header and the samples from 90 s to 100 s";
    EXPECT_EQ(lines[0], QStringLiteral("time_s,123: byte 0"));
    EXPECT_EQ(lines[1], QStringLiteral("90.000000,90"));
    EXPECT_EQ(lines[11], QStringLiteral("100.000000,100"));
    EXPECT_FALSE(window->SaveCsv(dir.filePath(QStringLiteral("no/such/folder/plot.csv"))));
}

// ---------------------------------------------------------------- database signals

// Every signal of the databases is offered as "Message.Signal" with its unit;
// a chosen one gets, per frame, the physical value the codec decodes (the
// value names play no part), and no sample where the frame does not hold it:
// too short, remote, or another page of the multiplexor.
TEST(PlotDatabaseSignals, SamplesEqualTheCodecsDecode)
{
    WithDatabases channel;
    plot::Plot p(channel, {});
    const auto db = ReadDb(kPlotDbc, "plot.dbc");
    const uint64_t before = p.Data().SignalsGeneration();
    channel.set.Add(db);
    EXPECT_NE(p.Data().SignalsGeneration(), before) << "the list hears of the database";

    const std::vector<std::pair<std::string, std::string>> offered = {{"Engine.Speed", "km/h"}, {"Engine.Temp", "degC"},
                                                                      {"Engine.Gear", ""},      {"Pages.Page", ""},
                                                                      {"Pages.PageA", "V"},     {"Pages.PageB", "A"}};
    std::vector<std::string> names;
    for (const auto& [name, unit] : offered) {
        const std::optional<plot::Signal> s = p.Data().Find(name);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->unit, unit) << name;
        EXPECT_EQ(s->id, name.starts_with("Engine") ? 0x100u : 0x18FF0001u) << name;
        EXPECT_EQ(s->extended, name.starts_with("Pages")) << name;
        names.push_back(name);
    }
    ASSERT_EQ(p.Show(names), 6);

    const std::vector<std::string> lines = {
        "t10041234F0A2\r",    // all of Engine: Gear 2 has a name, its number still counts
        "t1004FFFF00FF\r",    // extremes: Temp -1 * 0.5 - 40
        "t100212AB\r",        // two bytes: Speed only
        "r1004\r",            // remote: nothing
        "T18FF0001300E803\r", // page 0: PageA
        "T18FF000130118FC\r", // page 1: PageB, signed, factor 0.1
        "T18FF0001302AAAA\r", // page 2: neither
        "T18FF0001100\r",     // too short for either page
        "t101411223344\r",    // another identifier: nothing
    };
    std::map<std::string, std::vector<double>> want;
    double ms = 0;
    for (const std::string& line : lines) {
        const CanFrame f = F(line, ms += 10);
        if (!f.remote)
            if (const dbc::Message* m = channel.set.Find(f))
                for (const dbc::DecodedSignal& d : dbc::DecodeMessage(*m, f.data.data(), f.DataSize()))
                    want[m->name + "." + d.signal->name].push_back(d.value);
        channel.Frames().Publish(f);
    }
    // The fixture shows what it means to: each page's signal once, Speed three times.
    ASSERT_EQ(want["Engine.Speed"].size(), 3u);
    ASSERT_EQ(want["Pages.PageA"].size(), 1u);
    ASSERT_EQ(want["Pages.PageB"].size(), 1u);
    EXPECT_DOUBLE_EQ(want["Pages.PageB"][0], -100.0);
    for (const auto& chosen : p.Data().Chosen()) {
        std::vector<double> got;
        for (std::size_t i = 0; i < chosen->series.Size(); ++i)
            got.push_back(chosen->series.At(i).v);
        EXPECT_EQ(got, want[chosen->signal.name]) << chosen->signal.name;
    }
}

// Nested multiplexors: a signal is sampled only from the frames in which every
// multiplexor above it selects it.
TEST(PlotDatabaseSignals, NestedMultiplexorsSelectTheSamples)
{
    WithDatabases channel;
    plot::Plot p(channel, {});
    channel.set.Add(ReadDb("BO_ 300 Ext: 3 N\n"
                           " SG_ Page M : 0|4@1+ (1,0) [0|0] \"\" X\n"
                           " SG_ Sub m1M : 4|4@1+ (1,0) [0|0] \"\" X\n"
                           " SG_ Leaf m3 : 8|16@1+ (1,0) [0|0] \"\" X\n"
                           "SG_MUL_VAL_ 300 Sub Page 1-1;\nSG_MUL_VAL_ 300 Leaf Sub 3-5;\n",
                           "ext.dbc"));
    ASSERT_EQ(p.Show({"Ext.Sub", "Ext.Leaf"}), 2);
    const char* const lines[] = {
        "t12C3410100\r", // Page 1, Sub 4: Leaf 1
        "t12C3420200\r", // Page 2: no Sub, so no Leaf, though its bits say 4
        "t12C3610300\r", // Page 1, Sub 6: no Leaf
        "t12C3510400\r", // Page 1, Sub 5: Leaf 4
    };
    double ms = 0;
    for (const char* line : lines)
        channel.Frames().Publish(F(line, ms += 10));
    std::map<std::string, std::vector<double>> got;
    for (const auto& chosen : p.Data().Chosen())
        for (std::size_t i = 0; i < chosen->series.Size(); ++i)
            got[chosen->signal.name].push_back(chosen->series.At(i).v);
    EXPECT_EQ(got["Ext.Sub"], (std::vector<double>{4, 6, 5}));
    EXPECT_EQ(got["Ext.Leaf"], (std::vector<double>{1, 4}));
}

// The database read again replaces the definitions at the next frame; removed,
// its signals leave the list and the chosen ones get no more samples.
TEST(PlotDatabaseSignals, FollowTheDatabasesAsTheyChange)
{
    WithDatabases channel;
    plot::Plot p(channel, {});
    channel.set.Add(ReadDb(kPlotDbc, "plot.dbc"));
    ASSERT_EQ(p.Show({"Engine.Temp"}), 1);
    channel.Frames().Publish(F("t100400000A00\r", 10)); // Temp raw 10
    std::string changed = kPlotDbc;
    changed.replace(changed.find("(0.5,-40)"), 9, "(2,1)");
    const uint64_t g = p.Data().SignalsGeneration();
    channel.set.Add(ReadDb(changed, "plot.dbc"));
    EXPECT_NE(p.Data().SignalsGeneration(), g);
    channel.Frames().Publish(F("t100400000A00\r", 20));
    channel.set.Remove("plot.dbc");
    channel.Frames().Publish(F("t100400000A00\r", 30));
    EXPECT_FALSE(p.Data().Find("Engine.Temp"));
    const Series& s = p.Data().Chosen()[0]->series;
    ASSERT_EQ(s.Size(), 2u);
    EXPECT_DOUBLE_EQ(s.At(0).v, -35.0);
    EXPECT_DOUBLE_EQ(s.At(1).v, 21.0);
}

// ---------------------------------------------------------------- signals exported

// A log's frames decoded as CSV: columns for the signals of the messages the
// log holds (in the databases' order, the first database's message where two
// share an identifier), a row per frame of a known message with the log's own
// time; unknown identifiers, remote frames and lines that are no frame give
// no row, signals a frame does not hold an empty cell.
TEST(PlotSignalExport, ALogsKnownFramesAsRowsOfTheirSignals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    stream::DatabaseSet set;
    set.Add(ReadDb(kPlotDbc, "plot.dbc"));
    set.Add(ReadDb("VERSION \"\"\nBO_ 512 Brake: 1 ECU\n SG_ Level : 0|8@1+ (1,0) [0|0] \"%\" ECU\n"
                   "BO_ 256 Shadow: 1 ECU\n SG_ Other : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                   "BO_ 768 Unheard: 1 ECU\n SG_ Never : 0|8@1+ (1,0) [0|0] \"\" ECU\n",
                   "other.dbc"));
    const std::string header =
        "time_s,message,Engine.Speed,Engine.Temp,Engine.Gear,Pages.Page,Pages.PageA,Pages.PageB,Brake.Level\n";
    const struct {
        const char* name;
        std::string log;
        std::string csv;
    } cases[] = {
        {"a.log",
         "(1436509052.250000) can0 100#1234F0A2\n"
         "(1436509052.500000) can0 101#11\n"
         "(1436509053.000000) can0 18FF0001#0118FC\n"
         "this is no frame\n"
         "(1436509053.250000) can0 100#12AB\n"
         "(1436509053.500000) can0 100#R\n"
         "(1436509054.000000) can0 18FF0001#02AAAA\n"
         "(1436509054.500000) can0 200#05\n",
         header + "1436509052.250000,Engine,46.6,-48,2,,,,\n"
                  "1436509053.000000,Pages,,,,1,,-100,\n"
                  "1436509053.250000,Engine,47.79,,,,,,\n"
                  "1436509054.000000,Pages,,,,2,,,\n"
                  "1436509054.500000,Brake,,,,,,,5\n"},
        {"b.asc",
         "date Wed Dec 16 08:10:27.123 2026\nbase hex  timestamps absolute\n"
         "   1.500000 1  100             Rx   d 4 12 34 F0 A2\n"
         "   2.000001 1  200             Rx   d 1 07\n",
         "time_s,message,Engine.Speed,Engine.Temp,Engine.Gear,Brake.Level\n"
         "1.500000,Engine,46.6,-48,2,\n"
         "2.000001,Brake,,,,7\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.filePath(QString::fromLatin1(c.name)).toStdString();
        std::ofstream(path, std::ios::binary) << c.log;
        std::ostringstream out;
        const plot::ExportResult r = plot::ExportSignalsCsv(path, set, out);
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(out.str(), c.csv) << c.name;
        EXPECT_EQ(r.rows, static_cast<uint64_t>(std::count(c.csv.begin(), c.csv.end(), '\n') - 1)) << c.name;
    }
    std::ostringstream cancelled;
    EXPECT_TRUE(plot::ExportSignalsCsv(dir.filePath(QStringLiteral("a.log")).toStdString(), set, cancelled,
                                       [](uint64_t, uint64_t) { return false; })
                    .cancelled);
    EXPECT_EQ(cancelled.str(), "") << "stopped before the header";
    const std::string notALog = dir.filePath(QStringLiteral("x.txt")).toStdString();
    std::ofstream(notALog) << "hello\n";
    std::ostringstream none;
    EXPECT_EQ(plot::ExportSignalsCsv(notALog, set, none).error, notALog + " is neither a candump log nor an ASC file");
    EXPECT_EQ(none.str(), "");
}

// ---------------------------------------------------------------- on the stream

// The plot costs the stream nothing until its window shows or a signal is
// chosen; shown, it learns the identifiers; chosen, it collects while hidden.
TEST(PlotOnTheStream, ListensOnlyWhileShownOrChosen)
{
    StreamOnly channel;
    plot::Plot p(channel, {});
    EXPECT_FALSE(p.Listening());
    EXPECT_TRUE(channel.Frames().Empty());
    channel.Frames().Publish(F("t1232AABB\r"));
    EXPECT_TRUE(p.Data().Bytes().Signals().empty()) << "not shown: nothing learned";

    p.Open();
    EXPECT_TRUE(p.Listening());
    channel.Frames().Publish(F("t1232AABB\r", 10));
    p.Window().Tick();
    EXPECT_TRUE(p.Window().ListedNames().contains(QStringLiteral("123: bytes 0-1 LE")));
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("123: bytes 0-1 LE"), true));
    p.Close();
    EXPECT_TRUE(p.Listening()) << "a chosen signal collects with the window closed";
    channel.Frames().Publish(F("t1232CCDD\r", 20));
    ASSERT_EQ(p.Data().Chosen()[0]->series.Size(), 1u);
    EXPECT_EQ(p.Data().Chosen()[0]->series.At(0).v, 0xDDCC);

    p.Clear();
    EXPECT_TRUE(p.Data().Chosen()[0]->series.Empty());
    p.Open();
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("123: bytes 0-1 LE"), false));
    p.Close();
    EXPECT_FALSE(p.Listening());
    EXPECT_TRUE(channel.Frames().Empty());
}

// The real main window: View > Plot opens the plot, the identifiers of the
// record lines that come show in its list, and a chosen byte follows them.
TEST_F(WindowTest, ViewPlotShowsTheBytesOfTheFramesReceived)
{
    Open();
    dlg->OnCmdMsg(ID_VIEW_PLOT);
    plot::Plot& p = dlg->Plot();
    ASSERT_TRUE(p.IsOpen());
    Feed("t2222"
         "0102\r");
    p.Window().Tick();
    ASSERT_TRUE(p.Window().SetChosen(QStringLiteral("222: byte 1"), true));
    for (int k = 3; k < 8; ++k)
        Feed("t2222"
             "010" +
             std::to_string(k) + "\r");
    const Series& s = p.Data().Chosen()[0]->series;
    ASSERT_EQ(s.Size(), 5u);
    EXPECT_EQ(s.At(0).v, 3);
    EXPECT_EQ(s.Newest().v, 7);
    dlg->OnCmdMsg(ID_VIEW_PLOT);
    EXPECT_FALSE(p.IsOpen());
}
