// Recording: the two line formats, their readers (written from the formats'
// descriptions), the recorder's writer thread against full disks, full queues
// and removed files, and the window's menu items and indicator.
#include "platform/filedialog.h"
#include "record/logformat.h"
#include "record/recorder.h"
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using frame::CanFrame;
using record::LogFormat;
using record::Recorder;
using testsupport::PumpUntil;

namespace {

CanFrame Frame(uint32_t id, std::vector<uint8_t> data, bool extended = false)
{
    CanFrame f;
    f.id = id;
    f.extended = extended;
    f.length = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), f.data.begin());
    return f;
}

CanFrame Remote(uint32_t id, uint8_t length, bool extended = false)
{
    CanFrame f;
    f.id = id;
    f.extended = extended;
    f.remote = true;
    f.length = length;
    return f;
}

CanFrame Sent(CanFrame f)
{
    f.direction = frame::Direction::Tx;
    return f;
}

std::string Candump(const CanFrame& f, int64_t micros, std::string_view iface = "can0")
{
    char buf[record::kMaxLineSize];
    return std::string(buf, record::FormatCandumpLine(f, micros, iface, buf));
}

std::string Asc(const CanFrame& f, int64_t micros)
{
    char buf[record::kMaxLineSize];
    return std::string(buf, record::FormatAscLine(f, micros, buf));
}

// What both formats carry of a frame.
bool SameOnTheBus(const CanFrame& a, const CanFrame& b)
{
    return a.id == b.id && a.extended == b.extended && a.remote == b.remote && a.length == b.length &&
           std::equal(a.data.begin(), a.data.begin() + a.DataSize(), b.data.begin());
}

std::string Describe(const CanFrame& f)
{
    return frame::EncodeFrame(f);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Frames of every kind: standard and extended, data and remote, lengths 0 to
// 8, with and without the adapter's time stamp (which no log carries).
std::vector<CanFrame> MixedFrames(std::size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<CanFrame> frames;
    for (std::size_t k = 0; k < count; ++k) {
        CanFrame f;
        f.extended = rng() % 2;
        f.id = f.extended ? rng() % (frame::kMaxExtendedId + 1) : rng() % (frame::kMaxStandardId + 1);
        f.remote = rng() % 5 == 0;
        f.length = static_cast<uint8_t>(rng() % 9);
        if (!f.remote)
            for (int i = 0; i < f.length; ++i)
                f.data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(rng());
        f.hasTimeStamp = rng() % 2;
        f.timeStamp = static_cast<uint16_t>(rng());
        frames.push_back(f);
    }
    return frames;
}

} // namespace

// ------------------------------------------------------------- line formats

TEST(LogFormat, CandumpLines)
{
    const struct {
        CanFrame frame;
        int64_t micros;
        const char* line;
    } cases[] = {
        {Frame(0x123, {0xDE, 0xAD, 0xBE, 0xEF}), 1436509052249713, "(1436509052.249713) can0 123#DEADBEEF R\n"},
        {Frame(0x1ABCDEF0, {0x05}, true), 7, "(0.000007) can0 1ABCDEF0#05 R\n"},
        {Frame(0xFF, {}, true), 1000000, "(1.000000) can0 000000FF# R\n"},
        {Frame(0x7FF, {}), 1000000, "(1.000000) can0 7FF# R\n"},
        {Frame(0x001, {1, 2, 3, 4, 5, 6, 7, 8}), 12000001, "(12.000001) can0 001#0102030405060708 R\n"},
        {Remote(0x123, 0), 0, "(0.000000) can0 123#R R\n"},
        {Remote(0x123, 4), 999999, "(0.999999) can0 123#R4 R\n"},
        {Remote(0x1FFFFFFF, 8, true), 0, "(0.000000) can0 1FFFFFFF#R8 R\n"},
        {Frame(0x10, {0xAB}), -5, "(0.000000) can0 010#AB R\n"}, // before 1970: not a time readers take
        {Sent(Frame(0x123, {0x05})), 2, "(0.000002) can0 123#05 T\n"},
        {Sent(Remote(0x1ABCDEF0, 2, true)), 2, "(0.000002) can0 1ABCDEF0#R2 T\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Candump(c.frame, c.micros), c.line);
    }
    EXPECT_EQ(Candump(Frame(0x123, {}), 0, "vcan1"), "(0.000000) vcan1 123# R\n");
}

// The interface name every candump line (recording, monitor Copy, trace Copy)
// takes from the setting: as set when the candump tools read it as one.
TEST(LogFormat, CandumpInterfaceFromTheSetting)
{
    const struct {
        std::string setting;
        const char* name;
    } cases[] = {
        {"can0", "can0"},
        {"vcan1", "vcan1"},
        {"can1", "can1"},
        {"", "can0"},
        {"my can", "can0"},
        {"can\t1", "can0"},
        {"can#1", "can0"},
        {"(can1)", "can0"},
        {"can1\n", "can0"},
        {std::string(record::kMaxInterfaceName, 'c'), nullptr}, // the longest that is kept
        {std::string(record::kMaxInterfaceName + 1, 'c'), "can0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(record::CandumpInterface(c.setting), c.name ? std::string_view(c.name) : c.setting);
    }
}

TEST(LogFormat, AscLines)
{
    const struct {
        CanFrame frame;
        int64_t micros;
        const char* line;
    } cases[] = {
        {Frame(0x680, {0x51, 0x02, 0x3E}), 15846, "   0.015846 1  680             Rx   d 3 51 02 3E\n"},
        {Frame(0x1ABCDEF0, {}, true), 1000000, "   1.000000 1  1ABCDEF0x       Rx   d 0\n"},
        {Frame(0xFF, {0xAA}, true), 0, "   0.000000 1  FFx             Rx   d 1 AA\n"}, // no leading zeros
        {Frame(0x5, {1, 2, 3, 4, 5, 6, 7, 8}), 123456789,
         " 123.456789 1  5               Rx   d 8 01 02 03 04 05 06 07 08\n"},
        {Remote(0x5, 4), 0, "   0.000000 1  5               Rx   r 4\n"},
        {Remote(0x1FFFFFFF, 0, true), 3, "   0.000003 1  1FFFFFFFx       Rx   r 0\n"},
        {Frame(0x0, {}), 12345678901, "12345.678901 1  0               Rx   d 0\n"}, // wider than the column
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Asc(c.frame, c.micros), c.line);
    }
}

TEST(LogFormat, AscHeaderIsTwentyFourHourWithEnglishNames)
{
    const char* tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // Wed 16 Dec 2026 20:10:27.123 UTC, and a single-digit day in the morning.
    const auto evening = std::chrono::system_clock::time_point(1797451827123ms);
    const auto morning = std::chrono::system_clock::time_point(1796515200000ms + 8h + 5min);
    EXPECT_EQ(record::AscHeader(evening),
              "date Wed Dec 16 20:10:27.123 2026\nbase hex  timestamps absolute\nno internal events logged\n");
    EXPECT_EQ(record::AscHeader(morning).substr(0, 34), "date Sun Dec 6 08:05:00.000 2026\nb");
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Every kind of frame written by a formatter comes back from the reader as it was.
TEST(LogFormat, ReadersGiveBackWhatTheFormattersWrote)
{
    std::vector<CanFrame> frames = MixedFrames(5000, 7);
    for (std::size_t k = 0; k < frames.size(); k += 3)
        frames[k].direction = frame::Direction::Tx;
    std::string candump = "", asc = record::AscHeader(std::chrono::system_clock::now());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        candump += Candump(frames[k], 1700000000000000 + static_cast<int64_t>(k) * 137);
        asc += Asc(frames[k], static_cast<int64_t>(k) * 137);
    }
    for (const record::LogContents& read : {record::CheckCandump(candump), record::CheckAsc(asc)}) {
        const bool isAsc = read.format == LogFormat::Asc;
        SCOPED_TRACE(isAsc ? "ASC" : "candump");
        EXPECT_TRUE(read.Complete()) << read.badLine << ": " << read.reason;
        ASSERT_EQ(read.frames.size(), frames.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            ASSERT_TRUE(SameOnTheBus(read.frames[k].frame, frames[k]))
                << k << ": " << Describe(read.frames[k].frame) << " vs " << Describe(frames[k]);
            ASSERT_EQ(read.frames[k].timeMicros, (isAsc ? 0 : 1700000000000000) + static_cast<int64_t>(k) * 137);
            ASSERT_EQ(read.frames[k].direction,
                      frames[k].direction == frame::Direction::Tx ? record::Direction::Tx : record::Direction::Rx);
        }
    }
    EXPECT_EQ(record::CheckCandump(candump).interfaceName, "can0");
}

// --------------------------------------------------------------- the readers

TEST(LogReader, CandumpRefusesLinesOutsideTheFormat)
{
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {" (1.000000) can0 123#00 R", "\"(\" not at column 0"},
        {"(1.00000) can0 123#00 R", "5 decimals"},
        {"(1.0000000) can0 123#00 R", "7 decimals"},
        {"(1) can0 123#00 R", "no decimals"},
        {"(.000000) can0 123#00 R", "no whole seconds"},
        {"(1.000000) can0 12#00 R", "2 identifier digits"},
        {"(1.000000) can0 0123#00 R", "4 identifier digits"},
        {"(1.000000) can0 1234567#00 R", "7 identifier digits"},
        {"(1.000000) can0 800#00 R", "3 digits above 7FF"},
        {"(1.000000) can0 20000000#00 R", "8 digits above 1FFFFFFF"},
        {"(1.000000) can0 12G#00 R", "identifier not hex"},
        {"(1.000000) can0 123#0 R", "odd data digits"},
        {"(1.000000) can0 123#000102030405060708 R", "9 bytes"},
        {"(1.000000) can0 123#0G R", "data not hex"},
        {"(1.000000) can0 123#R9 R", "remote length 9"},
        {"(1.000000) can0 123#R12 R", "remote with two digits"},
        {"(1.000000) can0 12300 R", "no #"},
        {"(1.000000) 123#00 R", "no interface"},
        {"(1.000000)can0 123#00 R", "no space after the time"},
        {"(1.000000) can0 123#00", "no direction"},
        {"(1.000000) can0 123#00 Rx", "direction Rx"},
        {"(1.000000) can0 123#00 X", "direction X"},
        {"(1.000000) can0 123#00  R", "two spaces before the direction"},
        {"", "empty line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string text = std::string("(0.000001) can0 7FF#01 T\n") + c.line + "\n(0.000002) can0 001# R\n";
        const record::LogContents read = record::CheckCandump(text);
        EXPECT_EQ(read.badLine, 2);
        EXPECT_FALSE(read.reason.empty());
        EXPECT_EQ(read.frames.size(), 1u); // the line before; nothing after
    }
}

TEST(LogReader, AscRefusesLinesOutsideTheFormat)
{
    const std::string header = "date Wed Dec 16 08:10:27.123 2026\nbase hex  timestamps absolute\n"
                               "no internal events logged\n";
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"   0.01584 1  680             Rx   d 1 51", "5 decimals"},
        {"   0.015846 2  680             Rx   d 1 51", "channel 2"},
        {"   0.015846 1  800             Rx   d 1 51", "above 7FF without x"},
        {"   0.015846 1  20000000x       Rx   d 1 51", "above 1FFFFFFF"},
        {"   0.015846 1  68G             Rx   d 1 51", "identifier not hex"},
        {"   0.015846 1  680             Xx   d 1 51", "neither Rx nor Tx"},
        {"   0.015846 1  680             Rx   e 1 51", "neither d nor r"},
        {"   0.015846 1  680             Rx   d 9 51", "length 9"},
        {"   0.015846 1  680             Rx   d 2 51", "fewer bytes than the length"},
        {"   0.015846 1  680             Rx   d 1 51 02", "more bytes than the length"},
        {"   0.015846 1  680             Rx   d 1 5", "one digit for a byte"},
        {"   0.015846 1  680             Rx   r 2 51 02", "remote with data"},
        {"", "empty line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string text = header + "   0.000001 1  7FF             Rx   d 0\n" + c.line + "\n";
        const record::LogContents read = record::CheckAsc(text);
        EXPECT_EQ(read.badLine, 5);
        EXPECT_EQ(read.frames.size(), 1u);
    }
    // The header, line by line: a 12-hour "am" form, another layout, decimal numbers, a missing line.
    const struct {
        std::string text;
        int badLine;
    } headers[] = {
        {"date Wed Dec 16 08:10:27.123 am 2026\nbase hex  timestamps absolute\nno internal events logged\n", 1},
        {"date 2026-12-16 08:10:27\nbase hex  timestamps absolute\nno internal events logged\n", 1},
        {"date Wed Dec 16 25:10:27.123 2026\nbase hex  timestamps absolute\nno internal events logged\n", 1},
        {"date Wed Dec 16 08:10:27.123 2026\nbase dec  timestamps absolute\nno internal events logged\n", 2},
        {"date Wed Dec 16 08:10:27.123 2026\nbase hex  timestamps absolute\n   0.000001 1  7FF  Rx d 0\n", 3},
        {"date Wed Dec 16 08:10:27.123 2026\nbase hex  timestamps absolute\n", 3},
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h.text);
        EXPECT_EQ(record::CheckAsc(h.text).badLine, h.badLine);
    }
    EXPECT_TRUE(record::CheckAsc(header).Complete());
}

// A crash mid-write leaves a part of the last line: every whole line is read,
// the cut one reported, however it would read (here as a shorter valid frame).
TEST(LogReader, ACutLastLineIsReportedAndTheWholeOnesRead)
{
    const std::string candump = "(1.000000) can0 123#01 R\n(2.000000) can0 456#02 T\n(3.000000) can0 789#DEAD R";
    const record::LogContents a = record::CheckCandump(candump);
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.frames[1].frame.id, 0x456u);
    EXPECT_EQ(a.badLine, 3);
    EXPECT_NE(a.reason.find("cut"), std::string::npos) << a.reason;

    const std::string asc = record::AscHeader(std::chrono::system_clock::now()) +
                            "   0.000001 1  7FF             Rx   d 0\n   0.000002 1  1";
    const record::LogContents b = record::CheckAsc(asc);
    EXPECT_EQ(b.frames.size(), 1u);
    EXPECT_EQ(b.badLine, 5);
}

TEST(LogReader, FilesAreToldApartByContentThenByExtension)
{
    EXPECT_EQ(record::DetectFormat("date Wed Dec 16 08:10:27.123 2026\n", "x.log"), LogFormat::Asc);
    EXPECT_EQ(record::DetectFormat("(1.000000) can0 123#\n", "x.asc"), LogFormat::Candump);
    EXPECT_EQ(record::DetectFormat("", "trace.ASC"), LogFormat::Asc);
    EXPECT_EQ(record::DetectFormat("", "trace.log"), LogFormat::Candump);
    EXPECT_EQ(record::DetectFormat("hello", "trace.txt"), std::nullopt);
    // Other tools' files: a comment or a byte order mark first, blank lines before the first frame.
    EXPECT_EQ(record::DetectFormat("// version 9.0.0\n", "x.txt"), LogFormat::Asc);
    EXPECT_EQ(record::DetectFormat("\xEF\xBB\xBF"
                                   "date Sam Sep 30 15:06:13.191 2017\r\n",
                                   "x.txt"),
              LogFormat::Asc);
    EXPECT_EQ(record::DetectFormat("\r\n\n(1.000000) can0 123#\n", "x.asc"), LogFormat::Candump);

    QTemporaryDir dir;
    const std::string path = dir.filePath("a.txt").toStdString();
    std::ofstream(path) << "(1.000000) vcan0 123#01 R\n";
    const record::LogFile file = record::CheckLogFile(path);
    EXPECT_TRUE(file.error.empty());
    EXPECT_EQ(file.contents.format, LogFormat::Candump);
    EXPECT_EQ(file.contents.interfaceName, "vcan0");
    EXPECT_EQ(file.contents.frames.size(), 1u);
    EXPECT_NE(record::CheckLogFile(dir.filePath("missing.log").toStdString()).error, "");
}

// ------------------------------------------------- reading other tools' files

namespace {

// A frame read leniently, as one line: its record (t/T/r/R, identifier,
// length, data), time in microseconds, direction and channel.
std::string Show(const record::LoggedFrame& f)
{
    std::string record = frame::EncodeFrame(f.frame);
    record.pop_back(); // the CR
    const char* dir = f.direction == record::Direction::Rx ? "Rx" : f.direction == record::Direction::Tx ? "Tx" : "-";
    return record + " " + std::to_string(f.timeMicros) + " " + dir + " " + std::to_string(f.channel);
}

std::vector<std::string> Shown(const record::LogFrames& log)
{
    std::vector<std::string> out;
    for (const record::LoggedFrame& f : log.frames)
        out.push_back(Show(f));
    return out;
}

struct Dialect {
    const char* name; // the dialect and the variant it stands for
    LogFormat format;
    std::string text;
    std::vector<std::string> frames; // as Show writes them
    std::size_t skipped = 0;
    std::size_t firstSkippedLine = 0;
};

// The header of an ASC file as the common Python CAN library and the
// commercial analyser write it, around `body`.
std::string AscFile(std::string_view date, std::string_view body,
                    std::string_view base = "base hex  timestamps absolute")
{
    return "date " + std::string(date) + "\n" + std::string(base) + "\ninternal events logged\n" + std::string(body);
}

} // namespace

// Each variant that files in the field hold, alone or with its neighbours, and
// what the lenient reader makes of it; skipped lines are counted and the first
// one's number kept.
TEST(LenientReader, TakesEveryVariantOfTheFieldAndCountsWhatItSkips)
{
    const std::string frameLine = "   1.000000 1  123             Rx   d 2 DE AD\n";
    const std::vector<std::string> oneFrame = {"t1232DEAD 1000000 Rx 1"};
    const std::vector<Dialect> cases = {
        // ---- candump (Linux CAN tools, the Python CAN library)
        {"candump: this program's own lines",
         LogFormat::Candump,
         "(1436509052.249713) can0 123#DEADBEEF\n(1436509052.249714) can0 1ABCDEF0#R4\n",
         {"t1234DEADBEEF 1436509052249713 - 1", "R1ABCDEF04 1436509052249714 - 1"}},
        {"candump: interface names padded to equal width",
         LogFormat::Candump,
         "(1.000000) can0  123#01\n(1.000001) can10 456#0203\n(1.000002)  can0 789#\n",
         {"t123101 1000000 - 1", "t45620203 1000001 - 2", "t7890 1000002 - 1"}},
        {"candump -x: a trailing direction field",
         LogFormat::Candump,
         "(1.000000) can0 123#01 R\n(1.000001) can0 00000124#R T\n",
         {"t123101 1000000 Rx 1", "R000001240 1000001 Tx 1"}},
        {"candump: CRLF line ends",
         LogFormat::Candump,
         "(1.000000) can0 123#01\r\n(2.000000) can0 7FF#\r\n",
         {"t123101 1000000 - 1", "t7FF0 2000000 - 1"}},
        {"candump: an error frame (identifier with 20000000)",
         LogFormat::Candump,
         "(1.000000) can0 123#01\n(1.000001) can0 20000080#0000000000000000\n(1.000002) can0 124#02\n",
         {"t123101 1000000 - 1", "t124102 1000002 - 1"},
         1,
         2},
        {"candump: a CAN FD frame (\"##\" and a flags digit)",
         LogFormat::Candump,
         "(1.000000) can0 123##1DEADBEEF00112233445566778899\n(1.000001) can0 123#01\n(1.000002) can0 "
         "1ABCDEF0##0\n",
         {"t123101 1000001 - 1"},
         2,
         1},
        {"candump: blank lines",
         LogFormat::Candump,
         "\n(1.000000) can0 123#01\n\n   \n(2.000000) can0 124#\n\n",
         {"t123101 1000000 - 1", "t1240 2000000 - 1"}},
        {"candump: a broken line in the middle (odd digits, bad digits, no time)",
         LogFormat::Candump,
         "(1.000000) can0 123#01\n(1.000001) can0 123#0\n(1.000002) can0 12G#00\ncan0 123#00\n(1.000003) can0 "
         "125#05\n",
         {"t123101 1000000 - 1", "t125105 1000003 - 1"},
         3,
         2},
        {"candump: a cut last line (however it reads)",
         LogFormat::Candump,
         "(1.000000) can0 123#01\n(2.000000) can0 456#DEAD",
         {"t123101 1000000 - 1"},
         1,
         2},
        {"candump: times with other than 6 decimals, lower-case hex",
         LogFormat::Candump,
         "(1.5) can0 1ab#ff\n(2.123456789) can0 1abcdef0#\n",
         {"t1AB1FF 1500000 - 1", "T1ABCDEF00 2123456 - 1"}},
        // ---- ASC (the commercial analyser, the Python CAN library)
        {"ASC: this program's own header", LogFormat::Asc,
         "date Wed Dec 16 08:10:27.123 2026\nbase hex  timestamps absolute\nno internal events logged\n" + frameLine,
         oneFrame},
        {"ASC: a date without milliseconds", LogFormat::Asc, AscFile("Wed Dec 16 08:10:27 2026", frameLine), oneFrame},
        {"ASC: a date in 12-hour form with pm", LogFormat::Asc, AscFile("Sat Sep 30 03:06:13.191 pm 2017", frameLine),
         oneFrame},
        {"ASC: a date with German day and month names", LogFormat::Asc,
         AscFile("Sam Sep 30 15:06:13.191 2017", frameLine) + AscFile("Mi Dez 16 08:10:27.123 2026", ""), oneFrame},
        {"ASC: \"internal events logged\" and \"no internal events logged\"", LogFormat::Asc,
         "date Wed Dec 16 08:10:27.123 2026\nbase hex  timestamps absolute\nno internal events logged\n"
         "internal events logged\n" +
             frameLine,
         oneFrame},
        {"ASC: version comments, trigger block, start of measurement", LogFormat::Asc,
         AscFile("Sat Sep 30 03:06:13.191 pm 2017",
                 "// version 9.0.0\nBegin Triggerblock Sat Sep 30 03:06:13.191 pm 2017\n"
                 "   0.000000 Start of measurement\n" +
                     frameLine + "End TriggerBlock\n"),
         oneFrame},
        {"ASC: base dec (decimal identifiers and data)",
         LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   1.000000 1  1664            Rx   d 3 81 2 255\n"
                 "   1.000001 1  536870911x      Rx   d 1 10\n",
                 "base dec  timestamps absolute"),
         // 1664 = 680h; 81, 2, 255 = 51h, 02h, FFh; 536870911 = 1FFFFFFFh
         {"t68035102FF 1000000 Rx 1", "T1FFFFFFF10A 1000001 Rx 1"}},
        {"ASC: timestamps relative (from the line before, skipped ones too)",
         LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   0.500000 1  100             Rx   d 0\n   0.250000 1  ErrorFrame\n"
                 "   0.125000 1  101             Rx   d 0\n   0.000001 1  102             Rx   d 0\n",
                 "base hex  timestamps relative"),
         {"t1000 500000 Rx 1", "t1010 875000 Rx 1", "t1020 875001 Rx 1"},
         1,
         5},
        {"ASC: channels other than 1 kept",
         LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   1.000000 2  123             Rx   d 1 01\n   1.000001 12  123             Rx   d 1 02\n"),
         {"t123101 1000000 Rx 2", "t123102 1000001 Rx 12"}},
        {"ASC: Tx and Rx",
         LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   1.000000 1  123             Tx   d 1 01\n   1.000001 1  1ABx            Rx   r\n"
                 "   1.000002 1  124             Tx   r 4\n"),
         {"t123101 1000000 Tx 1", "R000001AB0 1000001 Rx 1", "r1244 1000002 Tx 1"}},
        {"ASC: lines that end in Length = ... BitCount = ... ID = ...",
         LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   0.015991 1  6F9             Rx   d 8 05 0C 00 00 00 00 00 00  Length = 240015 BitCount = 124 "
                 "ID = 1785\n"
                 "   0.016000 1  6FAx            Rx   r 2  Length = 0 BitCount = 0 ID = 1786x\n"),
         {"t6F98050C000000000000 15991 Rx 1", "R000006FA2 16000 Rx 1"}},
        {"ASC: times with 9 decimals, and seconds past a day",
         LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   0.000000999 1  100             Rx   d 0\n 123456.654321 1  101             Rx   d 0\n"),
         {"t1000 0 Rx 1", "t1010 123456654321 Rx 1"}},
        {"ASC: ErrorFrame", LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017", "   0.500000 1  ErrorFrame\n" + frameLine), oneFrame, 1, 4},
        {"ASC: Statistic:", LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 frameLine + "   1.500000 1  Statistic: D 1 R 0 XD 0 XR 0 E 0 O 0 B 0.01%\n"),
         oneFrame, 1, 5},
        {"ASC: CAN 1 Status:", LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017", "   0.400000 CAN 1 Status:chip status error active\n" + frameLine),
         oneFrame, 1, 4},
        {"ASC: J1939TP", LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   0.400000 1  J1939TP FEEBp 6 0 0 - Rx d 23 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 "
                 "59 60 61 62 63\n" +
                     frameLine),
         oneFrame, 1, 4},
        {"ASC: CANFD", LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   0.400000 CANFD   1 Rx        123                                   1 0 8  8 11 22 33 44 55 66 77 "
                 "88        0    0      1000        0        0        0        0        0\n" +
                     frameLine),
         oneFrame, 1, 4},
        {"ASC: broken lines in the middle and a cut last line", LogFormat::Asc,
         AscFile("Sat Sep 30 15:06:13.191 2017",
                 "   0.1 1  123             Rx   d 2 DE\n   0.2 1  12G             Rx   d 0\n" + frameLine +
                     "   2.000000 1  124             Rx   d 8 01 02"),
         oneFrame, 3, 4},
    };
    for (const Dialect& c : cases) {
        SCOPED_TRACE(c.name);
        const record::LogFrames read =
            c.format == LogFormat::Asc ? record::ReadAsc(c.text) : record::ReadCandump(c.text);
        EXPECT_EQ(Shown(read), c.frames);
        EXPECT_EQ(read.skipped, c.skipped) << read.firstSkipReason;
        EXPECT_EQ(read.firstSkippedLine, c.firstSkippedLine) << read.firstSkipReason;
        EXPECT_EQ(read.firstSkipReason.empty(), c.skipped == 0) << read.firstSkipReason;
    }
}

// The reasons say what a skipped line was, and the interfaces are named.
TEST(LenientReader, NamesWhatItSkipsAndTheInterfaces)
{
    const struct {
        LogFormat format;
        std::string line;
        const char* reason;
    } cases[] = {
        {LogFormat::Candump, "(1.000000) can0 20000080#0000000000000000", "an error frame"},
        {LogFormat::Candump, "(1.000000) can0 123##1DEADBEEF", "a CAN FD frame"},
        {LogFormat::Candump, "(1.000000) can0 123#0", "an odd number of data digits"},
        {LogFormat::Asc, "   1.0 1  ErrorFrame", "an error frame"},
        {LogFormat::Asc, "   1.0 CANFD   1 Rx  123  1 0 8  8 11 22 33 44 55 66 77 88", "a CAN FD frame"},
        {LogFormat::Asc, "   1.0 1  Statistic: D 0 R 0", "a statistics line"},
        {LogFormat::Asc, "   1.0 CAN 1 Status:chip status error active", "a bus status line"},
        {LogFormat::Asc, "   1.0 1  J1939TP FEEBp 6 0 0 - Rx d 23", "a J1939 transport line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const record::LogFrames read =
            c.format == LogFormat::Asc ? record::ReadAsc(c.line + "\n") : record::ReadCandump(c.line + "\n");
        EXPECT_TRUE(read.frames.empty());
        EXPECT_EQ(read.firstSkipReason, c.reason);
    }
    const record::LogFrames two = record::ReadCandump("(1.0) vcan0 1#\n(1.0) can1 123#\n(1.0) vcan0 124#\n");
    EXPECT_EQ(two.interfaces, (std::vector<std::string>{"can1", "vcan0"}));
    // "1#" is no identifier of a frame: vcan0 comes with the third line.
    EXPECT_EQ(two.frames.size(), 2u);
}

// Times are kept to the microsecond as integers: a hundred thousand relative
// steps of 123 us add up to exactly 12.3 s, and decimals past the sixth are cut.
TEST(LenientReader, TimesAreExactToTheMicrosecond)
{
    std::string body;
    for (int k = 0; k < 100000; ++k)
        body += "   0.000123 1  7FF             Rx   d 0\n";
    const record::LogFrames read =
        record::ReadAsc(AscFile("Sat Sep 30 15:06:13.191 2017", body, "base hex  timestamps relative"));
    ASSERT_EQ(read.frames.size(), 100000u);
    EXPECT_EQ(read.frames.back().timeMicros, 12300000);
    EXPECT_EQ(read.frames[99].timeMicros, 12300);

    const record::LogFrames exact =
        record::ReadCandump("(1700000000.999999999) can0 123#\n(9999999999.000001) can0 123#\n");
    ASSERT_EQ(exact.frames.size(), 2u);
    EXPECT_EQ(exact.frames[0].timeMicros, 1700000000999999);
    EXPECT_EQ(exact.frames[1].timeMicros, 9999999999000001);
}

// Read piece by piece, as a file comes from the disk in blocks cut anywhere
// (inside a line, between a CR and its LF, inside a byte order mark), a text
// gives the same frames, skipped count and first skipped line as read whole;
// and the one-pass reading of the common candump line takes what the
// word-by-word reading takes, and passes it everything else.
TEST(LenientReader, ReadingInPiecesGivesWhatReadingWholeGives)
{
    const std::string candump = "\xEF\xBB\xBF(1436509052.249713) can0 123#DEADBEEF\r\n"
                                "(1.5) vcan10 1ABCDEF0#05 T\n"
                                "(1.000000) can0  7FF#R4 R\n"
                                "(1.000000) can0 800#01\n"                    // 3 digits above 7FF
                                "(1.000000) can0 20000080#0000000000000000\n" // an error frame
                                "(1.000000) can0 123##1DEADBEEF\n"            // CAN FD
                                "(1.000000) can0 123#0\n"                     // odd digits
                                "(1.000000) can0 123#010203040506070809\n"    // 9 bytes
                                "(1.0000000001) can0 123#01\n"                // 10 decimals
                                "(1.0)\tcan0\t124#02\n"                       // tabs
                                "(1.0) can0 125#03 X\n"                       // no direction
                                "(1.0) can0 126#04 R  \n"                     // spaces after the direction
                                "(2) can1 127# \n"                            // no decimals, no data
                                "\n"
                                "(3.) can0 00000128#0102030405060708\n"
                                "(4.0) can0 129#01"; // cut
    const std::string asc = "date Mi Dez 16 08:10:27.123 2026\r\nbase hex  timestamps relative\r\n"
                            "   0.5 1  100  Rx   d 1 01\r\n   0.25 1  ErrorFrame\r\n   0.125 2  1ABx  Tx   r 4\r\n"
                            "   0.1 1  101  Rx   d 1 0G\r\n   1.0 1  102  Rx   d 0";
    for (const auto& [format, text] : {std::pair{LogFormat::Candump, candump}, std::pair{LogFormat::Asc, asc}}) {
        const record::LogFrames whole = format == LogFormat::Asc ? record::ReadAsc(text) : record::ReadCandump(text);
        for (const std::size_t size :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}, text.size()}) {
            SCOPED_TRACE(std::to_string(size) + "-byte pieces");
            record::LogReader reader(format);
            record::LogFrames pieces;
            for (std::size_t at = 0; at < text.size(); at += size)
                reader.Feed(std::string_view(text).substr(at, size), pieces.frames);
            reader.Finish(pieces.frames);
            EXPECT_EQ(Shown(pieces), Shown(whole));
            EXPECT_EQ(reader.Summary().skipped, whole.skipped);
            EXPECT_EQ(reader.Summary().firstSkippedLine, whole.firstSkippedLine);
            EXPECT_EQ(reader.Summary().interfaces, whole.interfaces);
            if (format == LogFormat::Asc) {
                EXPECT_EQ(reader.AscDate(), "date Mi Dez 16 08:10:27.123 2026");
            }
        }
    }
    const record::LogFrames read = record::ReadCandump(candump);
    EXPECT_EQ(Shown(read),
              (std::vector<std::string>{"t1234DEADBEEF 1436509052249713 - 1", "T1ABCDEF0105 1500000 Tx 2",
                                        "r7FF4 1000000 Rx 1", // the one-pass reading passes remote frames on
                                        "t124102 1000000 - 1", "t126104 1000000 Rx 1", "t1270 2000000 - 3",
                                        "T0000012880102030405060708 3000000 - 1"}));
    EXPECT_EQ(read.skipped, 8u);
    EXPECT_EQ(read.firstSkippedLine, 4u);
    EXPECT_EQ(read.interfaces, (std::vector<std::string>{"can0", "vcan10", "can1"}));
}

// What this program writes, the lenient readers read as the strict ones do.
TEST(LenientReader, ReadsThisProgramsFilesAsTheStrictCheck)
{
    const std::vector<CanFrame> frames = MixedFrames(3000, 5);
    std::string candump, asc = record::AscHeader(std::chrono::system_clock::now());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        candump += Candump(frames[k], 1700000000000000 + static_cast<int64_t>(k) * 91);
        asc += Asc(frames[k], static_cast<int64_t>(k) * 91);
    }
    for (const record::LogFrames& read : {record::ReadCandump(candump), record::ReadAsc(asc)}) {
        SCOPED_TRACE(read.format == LogFormat::Asc ? "ASC" : "candump");
        EXPECT_EQ(read.skipped, 0u) << read.firstSkippedLine << ": " << read.firstSkipReason;
        ASSERT_EQ(read.frames.size(), frames.size());
        const record::LogContents strict =
            read.format == LogFormat::Asc ? record::CheckAsc(asc) : record::CheckCandump(candump);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            ASSERT_TRUE(SameOnTheBus(read.frames[k].frame, frames[k])) << k;
            ASSERT_EQ(read.frames[k].timeMicros, strict.frames[k].timeMicros) << k;
        }
    }
}

// ------------------------------------------------------------- the recorder

namespace {

// Waits (without an event loop) until `done` holds; generous, never a timing check.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

} // namespace

TEST(RecorderTest, WritesEveryFrameWithItsTimeInEitherFormat)
{
    QTemporaryDir dir;
    for (const LogFormat format : {LogFormat::Candump, LogFormat::Asc}) {
        SCOPED_TRACE(record::Extension(format));
        const std::string path = dir.filePath(QString("mixed") + record::Extension(format)).toStdString();
        Recorder recorder({path, format, "vcan3"});
        std::string error;
        ASSERT_TRUE(recorder.Start(&error)) << error;
        std::vector<CanFrame> frames = MixedFrames(20000, 11);
        const auto wall0 = std::chrono::system_clock::time_point(1700000000123456us);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            frames[k].hostTime = recorder.StartTime() + std::chrono::microseconds(k * 50);
            frames[k].hostWallTime = wall0 + std::chrono::microseconds(k * 50);
            recorder.Push(frames[k]);
        }
        recorder.Stop();
        EXPECT_FALSE(recorder.Failed()) << recorder.FailureReason();
        EXPECT_EQ(recorder.FramesWritten(), frames.size());

        const record::LogFile file = record::CheckLogFile(path);
        ASSERT_TRUE(file.error.empty()) << file.error;
        EXPECT_EQ(file.contents.format, format);
        EXPECT_TRUE(file.contents.Complete()) << file.contents.badLine << ": " << file.contents.reason;
        ASSERT_EQ(file.contents.frames.size(), frames.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            ASSERT_TRUE(SameOnTheBus(file.contents.frames[k].frame, frames[k])) << k;
            const int64_t expected = format == LogFormat::Asc ? static_cast<int64_t>(k) * 50
                                                              : 1700000000123456 + static_cast<int64_t>(k) * 50;
            ASSERT_EQ(file.contents.frames[k].timeMicros, expected) << k;
        }
        if (format == LogFormat::Candump) {
            EXPECT_EQ(file.contents.interfaceName, "vcan3");
        }
    }
}

// With a filter, the frames it does not match never reach the file; every
// other one does, in order, in either format.
TEST(RecorderTest, AFilterLeavesOutOnlyTheFramesItDoesNotMatch)
{
    QTemporaryDir dir;
    std::vector<CanFrame> frames = MixedFrames(3000, 5);
    for (std::size_t k = 0; k < frames.size(); k += 3)
        frames[k].id = 0x7DF; // a third of them 7DF, standard or the 29-bit 000007DF
    for (const LogFormat format : {LogFormat::Candump, LogFormat::Asc}) {
        SCOPED_TRACE(record::Extension(format));
        const std::string path = dir.filePath(QString("only") + record::Extension(format)).toStdString();
        Recorder::Options options{path, format, "can0"};
        options.filter = *frame::IdFilter::Parse("!7DF");
        Recorder recorder(options);
        std::string error;
        ASSERT_TRUE(recorder.Start(&error)) << error;
        std::vector<CanFrame> kept;
        for (CanFrame& f : frames) {
            f.hostTime = recorder.StartTime();
            recorder.Push(f);
            if (f.extended || f.id != 0x7DF)
                kept.push_back(f);
        }
        recorder.Stop();
        ASSERT_GT(kept.size(), 1000u);
        ASSERT_LT(kept.size(), frames.size() - 500);
        EXPECT_EQ(recorder.FramesWritten(), kept.size());
        const record::LogFile file = record::CheckLogFile(path);
        ASSERT_TRUE(file.error.empty()) << file.error;
        EXPECT_TRUE(file.contents.Complete()) << file.contents.badLine << ": " << file.contents.reason;
        ASSERT_EQ(file.contents.frames.size(), kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k)
            ASSERT_TRUE(SameOnTheBus(file.contents.frames[k].frame, kept[k])) << k;
    }
}

// /dev/full refuses every write as a full disk does: the recording stops with
// the system's reason and keeps nothing it did not write; an ASC file's header
// fails at once.
TEST(RecorderTest, AFullDiskStopsTheRecording)
{
    Recorder candump({"/dev/full", LogFormat::Candump});
    std::string error;
    ASSERT_TRUE(candump.Start(&error)) << error;
    candump.Push(Frame(0x123, {1}));
    ASSERT_TRUE(WaitFor([&] { return candump.Failed(); }));
    EXPECT_EQ(candump.FailureReason(), "No space left on device");
    EXPECT_EQ(candump.FramesWritten(), 0u);
    candump.Push(Frame(0x123, {2})); // ignored once stopped
    candump.Stop();
    EXPECT_EQ(candump.FramesWritten(), 0u);

    Recorder asc({"/dev/full", LogFormat::Asc});
    EXPECT_FALSE(asc.Start(&error));
    EXPECT_EQ(error, "No space left on device");
}

// A disk that fills in the middle of a write: the whole lines before stay, the
// part of a line after them is cut off, and the count says what the file has.
TEST(RecorderTest, ADiskFullMidWriteKeepsTheWholeLines)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("limited.log").toStdString();
    // The file size limit makes write(2) stop short, then fail with EFBIG.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

    Recorder recorder({path, LogFormat::Candump});
    std::string error;
    const bool started = recorder.Start(&error);
    for (int k = 0; k < 200 && started; ++k)
        recorder.Push(Frame(0x100 + static_cast<uint32_t>(k), {static_cast<uint8_t>(k), 2, 3}));
    const bool failed = WaitFor([&] { return recorder.Failed(); });
    recorder.Stop();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(failed);
    EXPECT_EQ(recorder.FailureReason(), std::strerror(EFBIG));
    const std::string text = ReadAll(path);
    EXPECT_LE(text.size(), 1000u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n'); // no part of a line
    const record::LogContents read = record::CheckCandump(text);
    EXPECT_TRUE(read.Complete()) << read.reason;
    EXPECT_EQ(read.frames.size(), recorder.FramesWritten());
    EXPECT_GT(read.frames.size(), 20u); // ~36 bytes a line in 1000
    for (std::size_t k = 0; k < read.frames.size(); ++k)
        EXPECT_EQ(read.frames[k].frame.id, 0x100 + k);
}

// A writer that cannot keep up (here: a pipe nobody reads) lets the queue
// fill; the recording then stops rather than leave a gap, and the file holds
// exactly the frames before the overflow, in order.
TEST(RecorderTest, AFullQueueStopsTheRecordingWithoutAGap)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("pipe").toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    constexpr std::size_t kCapacity = 64;
    Recorder recorder({path, LogFormat::Candump, "can0", kCapacity});
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    // Far more than the pipe (64 KiB, ~1800 lines) and the queue hold together.
    uint32_t pushed = 0;
    for (; pushed < 20000 && !recorder.Failed(); ++pushed) {
        recorder.Push(Frame(pushed & 0x7FF, {static_cast<uint8_t>(pushed), static_cast<uint8_t>(pushed >> 8)}));
        if (pushed % 500 == 0)
            std::this_thread::sleep_for(1ms); // lets the writer fill the pipe first
    }
    // Reading lets the blocked writer go on, drain the queue and stop.
    std::string text;
    char buf[65536];
    ASSERT_TRUE(WaitFor([&] {
        ssize_t n;
        while ((n = ::read(reader, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        return recorder.Failed();
    }));
    recorder.Stop();
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(reader);

    EXPECT_NE(recorder.FailureReason().find("queue was full"), std::string::npos) << recorder.FailureReason();
    const record::LogContents read = record::CheckCandump(text);
    EXPECT_TRUE(read.Complete()) << read.reason;
    ASSERT_EQ(read.frames.size(), recorder.FramesWritten());
    EXPECT_GE(read.frames.size(), kCapacity);
    EXPECT_LT(read.frames.size(), 20000u);
    for (std::size_t k = 0; k < read.frames.size(); ++k) {
        ASSERT_EQ(read.frames[k].frame.id, k & 0x7FF) << k;
        ASSERT_EQ(read.frames[k].frame.data[1], static_cast<uint8_t>(k >> 8)) << k;
    }
}

// Stop while the queue is full of work: everything queued is written first.
TEST(RecorderTest, StopWritesEverythingQueued)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("busy.asc").toStdString();
    Recorder recorder({path, LogFormat::Asc});
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    const std::vector<CanFrame> frames = MixedFrames(100000, 3);
    for (const CanFrame& f : frames)
        recorder.Push(f);
    recorder.Stop();
    recorder.Stop(); // again: nothing happens
    EXPECT_FALSE(recorder.Failed());
    EXPECT_EQ(recorder.FramesWritten(), frames.size());
    const record::LogFile file = record::CheckLogFile(path);
    EXPECT_TRUE(file.contents.Complete()) << file.contents.reason;
    EXPECT_EQ(file.contents.frames.size(), frames.size());
}

TEST(RecorderTest, ARemovedFileStopsTheRecording)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("gone.log").toStdString();
    Recorder recorder({path, LogFormat::Candump});
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    recorder.Push(Frame(0x1, {}));
    ASSERT_TRUE(WaitFor([&] { return recorder.FramesWritten() == 1; }));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    recorder.Push(Frame(0x2, {}));
    ASSERT_TRUE(WaitFor([&] { return recorder.Failed(); }));
    EXPECT_EQ(recorder.FailureReason(), "the file was removed");
}

TEST(RecorderTest, AFileThatCannotBeCreatedIsRefusedAtStart)
{
    Recorder recorder({"/nonexistent-folder/x.log", LogFormat::Candump});
    std::string error;
    EXPECT_FALSE(recorder.Start(&error));
    EXPECT_EQ(error, "No such file or directory");
    recorder.Push(Frame(0x1, {})); // nothing runs: no crash, nothing written
    EXPECT_EQ(recorder.FramesWritten(), 0u);
}

// ---------------------------------------------------------------- the window

class RecordWindowTest : public WindowTest {
protected:
    void TearDown() override
    {
        platform::SetSaveFileHandler(nullptr);
        WindowTest::TearDown();
    }

    // The next "Record to File..." picks `path` with name filter `filter`.
    void ChooseFile(const std::string& path, int filter)
    {
        platform::SetSaveFileHandler([this, path, filter](const std::string& title,
                                                          const std::vector<std::string>& filters, int selected,
                                                          const std::string& folder) {
            asked.push_back(title);
            shownFilters = filters;
            shownSelected = selected;
            shownFolder = folder;
            return platform::SaveFileChoice{path, filter};
        });
    }

    QAction* MenuAction(const QString& text)
    {
        for (QAction* a : dlg->GetSafeHwnd()->findChild<QMenuBar*>()->findChildren<QAction*>())
            if (testsupport::MenuText(a) == text)
                return a;
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return nullptr;
    }

    QLabel* Indicator() { return qobject_cast<QLabel*>(dlg->RecordingIndicator()->GetSafeHwnd()); }

    std::vector<std::string> asked;
    std::vector<std::string> shownFilters;
    int shownSelected = -1;
    std::string shownFolder;
    QTemporaryDir dir;
};

TEST_F(RecordWindowTest, RecordingFromTheMenuShowsTheFileAndCountButLeavesTheTitle)
{
    CQuillmoteDlg& w = Open();
    const std::string title = w.GetWindowText();
    QAction* record = MenuAction("Record to File...");
    QAction* stop = MenuAction("Stop Recording");
    ASSERT_TRUE(record && stop);
    EXPECT_TRUE(record->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(Indicator()->isVisible());

    // Typed without an extension, ASC chosen: the file gets ".asc".
    ChooseFile(dir.filePath("bus").toStdString(), 1);
    record->trigger();
    EXPECT_EQ(asked, std::vector<std::string>{"Record to File"});
    EXPECT_EQ(shownFilters, (std::vector<std::string>{"candump log (*.log)", "Vector ASC (*.asc)"}));
    EXPECT_EQ(shownSelected, 0); // candump log is the default
    ASSERT_TRUE(w.IsRecording());
    EXPECT_EQ(w.Recorder()->GetOptions().path, dir.filePath("bus.asc").toStdString());
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(Indicator()->isVisible());
    EXPECT_EQ(Indicator()->text().toStdString(), "Recording\nbus.asc\n0 frames");

    Feed("t1002AABB\rT1ABCDEF03112233BEEF\rZ\rr1233\r");
    ASSERT_TRUE(PumpUntil([&] { return Indicator()->text() == "Recording\nbus.asc\n3 frames"; }))
        << Indicator()->text().toStdString();
    EXPECT_EQ(w.GetWindowText(), title);

    stop->trigger();
    EXPECT_FALSE(w.IsRecording());
    EXPECT_TRUE(record->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(Indicator()->text().toStdString(), "Recorded\nbus.asc\n3 frames");
    EXPECT_EQ(w.GetWindowText(), title);
    EXPECT_TRUE(boxes.empty());

    const record::LogFile file = record::CheckLogFile(dir.filePath("bus.asc").toStdString());
    ASSERT_TRUE(file.error.empty()) << file.error;
    EXPECT_TRUE(file.contents.Complete());
    ASSERT_EQ(file.contents.frames.size(), 3u);
    EXPECT_EQ(frame::EncodeFrame(file.contents.frames[1].frame), "T1ABCDEF03112233\r"); // no adapter time stamp
    EXPECT_EQ(frame::EncodeFrame(file.contents.frames[2].frame), "r1233\r");

    // Large counts in groups of three digits.
    ChooseFile(dir.filePath("many.log").toStdString(), 0);
    record->trigger();
    std::string many;
    for (int k = 0; k < 1234; ++k)
        many += "t1001AA\r";
    Feed(many);
    ASSERT_TRUE(PumpUntil([&] { return Indicator()->text() == "Recording\nmany.log\n1,234 frames"; }))
        << Indicator()->text().toStdString();
    stop->trigger();
}

// Readers elsewhere pick their parser by the file's extension, so a typed
// ".asc" or ".log" decides the format whatever filter is chosen; the filter
// decides only for other names. Checked on what the file holds.
TEST_F(RecordWindowTest, TheTypedExtensionDecidesTheFormatAndTheFilterOnlyWithoutOne)
{
    CQuillmoteDlg& w = Open();
    struct Case {
        const char* typed;
        int filter; // 0 candump log (the default), 1 Vector ASC
        const char* file;
        LogFormat format;
    };
    const Case cases[] = {
        {"a.asc", 0, "a.asc", LogFormat::Asc},
        {"b.ASC", 0, "b.ASC", LogFormat::Asc},
        {"c.log", 1, "c.log", LogFormat::Candump},
        {"d.Log", 1, "d.Log", LogFormat::Candump},
        {"e.2024.asc", 0, "e.2024.asc", LogFormat::Asc},
        {"f", 1, "f.asc", LogFormat::Asc},
        {"g", 0, "g.log", LogFormat::Candump},
        {"h.txt", 1, "h.txt", LogFormat::Asc},
        {"i.asc.txt", 0, "i.asc.txt", LogFormat::Candump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ChooseFile(dir.filePath(c.typed).toStdString(), c.filter);
        w.RaiseCommand(ID_FILE_RECORD);
        ASSERT_TRUE(w.IsRecording());
        const std::string path = dir.filePath(c.file).toStdString();
        EXPECT_EQ(w.Recorder()->GetOptions().path, path);
        Feed("t1230\r");
        ASSERT_TRUE(PumpUntil([&] { return w.Recorder()->FramesWritten() == 1; }));
        w.OnStopRecording();
        const std::string text = ReadAll(path);
        // An ASC file opens with its date header, a candump log with a frame's time.
        EXPECT_TRUE(text.starts_with(c.format == LogFormat::Asc ? "date " : "(")) << text;
        const record::LogFile file = record::CheckLogFile(path);
        EXPECT_TRUE(file.error.empty()) << file.error;
        EXPECT_EQ(file.contents.frames.size(), 1u);
    }
    EXPECT_TRUE(boxes.empty());
}

// What the user sees: the indicator's text is painted in the window, in a
// place no specified control covers.
TEST_F(RecordWindowTest, TheIndicatorIsPaintedWhereNothingElseIs)
{
    CQuillmoteDlg& w = Open();
    // A long name is shortened in the middle to fit.
    ASSERT_TRUE(w.StartRecording(dir.filePath("a-rather-long-recording-name.log").toStdString(), LogFormat::Candump));
    QLabel* label = Indicator();
    EXPECT_EQ(label->text().toStdString(), "Recording\na-rat...ame.log\n0 frames");
    QWidget* top = label->window();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const QImage shot = top->grab().toImage();
    const QRect at(label->mapTo(top, QPoint(0, 0)), label->size());
    int dark = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 30) << "no text painted in the indicator's place";
    // The whole text fits: one line per part it wraps into, no part cut off.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == label || !other->isVisible())
            continue;
        EXPECT_FALSE(other->geometry().intersects(label->geometry()))
            << "covers " << other->metaObject()->className() << " " << other->objectName().toStdString();
    }
}

TEST_F(RecordWindowTest, TheInterfaceNameComesFromTheSettings)
{
    platform::WriteProfileString("Recording", "Interface", "vcan1");
    CQuillmoteDlg& w = Open();
    const std::string path = dir.filePath("if.log").toStdString();
    ASSERT_TRUE(w.StartRecording(path, LogFormat::Candump));
    Feed("t1230\r");
    w.OnStopRecording();
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find(") vcan1 123# R\n"), std::string::npos) << text;
}

// The file dialog's "Only identifiers" field: what it holds is kept for the
// next recording, applied before the writer, and said in the indicator; a
// text that cannot be read starts nothing.
TEST_F(RecordWindowTest, ARecordingWithAFilterHoldsOnlyTheFramesItMatches)
{
    platform::WriteProfileString("Recording", "Filter", "");
    CQuillmoteDlg& w = Open();
    const std::string path = dir.filePath("no7df.log").toStdString();
    platform::SetSaveFileHandler([&](const std::string&, const std::vector<std::string>&, int, const std::string&) {
        return platform::SaveFileChoice{path, 0, std::string("!7DF")};
    });
    w.RaiseCommand(ID_FILE_RECORD);
    ASSERT_TRUE(w.IsRecording());
    EXPECT_EQ(platform::GetProfileString("Recording", "Filter", "?"), "!7DF");
    EXPECT_EQ(Indicator()->text().toStdString(), "Recording (filtered)\nno7df.log\n0 frames");
    Feed("t7DF20102\rt7E0103\rT000007DF0\rr7DF2\rt1000\rt7DF0\rT18DAF1101AA\r");
    ASSERT_TRUE(PumpUntil([&] { return w.Recorder()->FramesWritten() == 4; }));
    w.OnStopRecording();
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.find(" 7DF#"), std::string::npos) << text;
    const record::LogFile file = record::CheckLogFile(path);
    ASSERT_TRUE(file.error.empty()) << file.error;
    std::vector<std::string> records;
    for (const record::LoggedFrame& f : file.contents.frames)
        records.push_back(frame::EncodeFrame(f.frame));
    EXPECT_EQ(records, (std::vector<std::string>{"t7E0103\r", "T000007DF0\r", "t1000\r", "T18DAF1101AA\r"}));

    // Kept: the next recording, with a dialog that gives no field (a test's
    // handler), records with the same filter.
    ChooseFile(dir.filePath("again.log").toStdString(), 0);
    w.RaiseCommand(ID_FILE_RECORD);
    ASSERT_TRUE(w.IsRecording());
    EXPECT_FALSE(w.Recorder()->GetOptions().filter.Matches(0x7DF, false));
    EXPECT_TRUE(w.Recorder()->GetOptions().filter.Matches(0x7E0, false));
    w.OnStopRecording();

    // Emptied, every frame again, and the indicator says nothing of a filter.
    const std::string all = dir.filePath("all.log").toStdString();
    platform::SetSaveFileHandler([&](const std::string&, const std::vector<std::string>&, int, const std::string&) {
        return platform::SaveFileChoice{all, 0, std::string()};
    });
    w.RaiseCommand(ID_FILE_RECORD);
    ASSERT_TRUE(w.IsRecording());
    EXPECT_EQ(Indicator()->text().toStdString(), "Recording\nall.log\n0 frames");
    Feed("t7DF0\r");
    ASSERT_TRUE(PumpUntil([&] { return w.Recorder()->FramesWritten() == 1; }));
    w.OnStopRecording();
    EXPECT_TRUE(boxes.empty());

    // Unreadable: said, and nothing starts; the setting keeps the last good text.
    platform::SetSaveFileHandler([&](const std::string&, const std::vector<std::string>&, int, const std::string&) {
        return platform::SaveFileChoice{dir.filePath("bad.log").toStdString(), 0, std::string("100-")};
    });
    w.RaiseCommand(ID_FILE_RECORD);
    EXPECT_FALSE(w.IsRecording());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Not recording: the identifiers \"100-\" cannot be read. Column 5: expected the identifier that ends "
              "the range.");
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.log")));
    EXPECT_EQ(platform::GetProfileString("Recording", "Filter", "?"), "");
}

TEST_F(RecordWindowTest, AFullDiskShowsOneMessageAndStops)
{
    CQuillmoteDlg& w = Open();
    ASSERT_TRUE(w.StartRecording("/dev/full", LogFormat::Candump));
    Feed("t1230\rt4560\r");
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    testsupport::PumpFor(600ms); // more ticks of the indicator's timer: no second box
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Recording to full stopped: No space left on device. The file keeps the 0 frames written before.");
    EXPECT_FALSE(w.IsRecording());
    EXPECT_TRUE(w.IsMenuItemEnabled(ID_FILE_RECORD));
    EXPECT_FALSE(w.IsMenuItemEnabled(ID_FILE_STOP_RECORDING));
    EXPECT_EQ(Indicator()->text().toStdString(), "Recorded\nfull\n0 frames");
}

// A file removed while it is written keeps nothing: the message does not say it does.
TEST_F(RecordWindowTest, ARemovedFileShowsOneMessageThatSaysWhatWasWrittenToIt)
{
    CQuillmoteDlg& w = Open();
    const std::string path = dir.filePath("gone.log").toStdString();
    ASSERT_TRUE(w.StartRecording(path, LogFormat::Candump));
    Feed("t1230\rt4560\r");
    ASSERT_TRUE(PumpUntil([&] { return w.Recorder()->FramesWritten() == 2; }));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    testsupport::PumpFor(300ms);
    EXPECT_EQ(boxes, std::vector<std::string>{"Recording to gone.log stopped: the file was removed, with the 2 frames "
                                              "written to it."});
    EXPECT_FALSE(w.IsRecording());
}

TEST_F(RecordWindowTest, AFileThatCannotBeCreatedIsSaidAndNothingStarts)
{
    CQuillmoteDlg& w = Open();
    ChooseFile("/nonexistent-folder/x.log", 0);
    w.RaiseCommand(ID_FILE_RECORD);
    EXPECT_EQ(boxes, std::vector<std::string>{"Cannot record to /nonexistent-folder/x.log: No such file or directory"});
    EXPECT_FALSE(w.IsRecording());
    EXPECT_TRUE(w.IsMenuItemEnabled(ID_FILE_RECORD));
}

TEST_F(RecordWindowTest, ClosingTheWindowFinishesTheFile)
{
    CQuillmoteDlg& w = Open();
    const std::string path = dir.filePath("closed.log").toStdString();
    ASSERT_TRUE(w.StartRecording(path, LogFormat::Candump));
    std::string stream;
    for (int k = 0; k < 5000; ++k)
        stream += sim::FrameRecord(0x100 + k % 7, 2, {static_cast<uint8_t>(k), 1}, false, 0);
    Feed(stream);
    dlg.reset();
    const record::LogFile file = record::CheckLogFile(path);
    EXPECT_TRUE(file.contents.Complete()) << file.contents.reason;
    EXPECT_EQ(file.contents.frames.size(), 5000u);
}

namespace {

// Every kind the adapter sends, in turn: standard and 29-bit, data and remote,
// each length 0 to 8, with and without its time stamp; the kind changes from
// one frame to the next. Identifiers at both ends of each range are among
// them, and a 29-bit identifier small enough for 11 bits (it must stay 29-bit).
std::vector<sim::PeriodicFrame> EveryKindOfFrame()
{
    std::vector<sim::PeriodicFrame> templates;
    int n = 0;
    for (int length = 0; length <= 8; ++length)
        for (const bool stamp : {true, false})
            for (const bool extended : {false, true})
                for (const bool remote : {false, true}) {
                    sim::PeriodicFrame t;
                    const uint32_t last = extended ? frame::kMaxExtendedId : frame::kMaxStandardId;
                    const uint32_t inside =
                        extended ? 0x18DAF100 + static_cast<uint32_t>(n) : 0x100u + static_cast<uint32_t>(n);
                    t.id = n % 7 == 0 ? 0 : n % 7 == 1 ? last : inside;
                    t.length = length;
                    t.timestamp = stamp;
                    t.extended = extended;
                    t.remote = remote;
                    t.pattern = n % 3 == 0 ? sim::Pattern::Counter : sim::Pattern::Rolling;
                    templates.push_back(t);
                    ++n;
                }
    return templates;
}

// The k-th frame of a flood over `templates`, from the adapter's description
// of its patterns: Rolling counts all frames of the flood in byte 0 and rolls
// letters after it; Counter counts the template's own frames in bytes 0-1
// (low byte first) and repeats the identifier's bytes, lowest first, after them.
CanFrame FloodFrame(const std::vector<sim::PeriodicFrame>& templates, uint64_t k)
{
    const sim::PeriodicFrame& t = templates[k % templates.size()];
    CanFrame f;
    f.id = t.id;
    f.extended = t.extended;
    f.remote = t.remote;
    f.length = static_cast<uint8_t>(t.length);
    f.hasTimeStamp = t.timestamp;
    if (t.remote)
        return f;
    const uint64_t count = t.pattern == sim::Pattern::Counter ? k / templates.size() : k;
    for (int i = 0; i < t.length; ++i) {
        uint8_t b;
        if (i == 0)
            b = static_cast<uint8_t>(count);
        else if (t.pattern == sim::Pattern::Rolling)
            b = static_cast<uint8_t>('A' + (count + static_cast<uint64_t>(i)) % 26);
        else if (i == 1)
            b = static_cast<uint8_t>(count >> 8);
        else
            b = static_cast<uint8_t>(t.id >> (8 * ((i - 2) % 4)));
        f.data[static_cast<std::size_t>(i)] = b;
    }
    return f;
}

} // namespace

// End to end: the simulated adapter floods the window through a real
// pseudo-terminal with frames of every kind while it records. The file holds
// exactly the frames the adapter sent, in order, each with the time its chunk
// was read (no log carries the adapter's own time stamp).
TEST_F(RecordWindowTest, AFloodIsRecordedWithoutLoss)
{
    constexpr uint64_t kFrames = 1000000;
    constexpr int kPort = 46;
    const std::vector<sim::PeriodicFrame> templates = EveryKindOfFrame();
    for (const LogFormat format : {LogFormat::Candump, LogFormat::Asc}) {
        SCOPED_TRACE(record::Extension(format));
        sim::SimAdapter adapter;
        ASSERT_TRUE(adapter.Start());
        adapter.RegisterPort(kPort);
        CQuillmoteDlg& w = Open();
        w.m_portNum = kPort;
        w.OpenCanPort();
        ASSERT_TRUE(w.m_serial.IsOpen() && adapter.ChannelOpen());
        const std::string path = dir.filePath(QString("flood") + record::Extension(format)).toStdString();
        const auto wallBefore = std::chrono::system_clock::now();
        ASSERT_TRUE(w.StartRecording(path, format));
        std::vector<CanFrame> heard;
        heard.reserve(kFrames);
        w.AddFrameListener([&](const CanFrame& f) { heard.push_back(f); });
        const auto start = w.Recorder()->StartTime();
        adapter.Flood(templates, kFrames);
        ASSERT_TRUE(PumpUntil([&] { return heard.size() >= kFrames; }, 300s)) << heard.size();
        w.OnStopRecording();
        const auto end = std::chrono::steady_clock::now();
        const auto wallAfter = std::chrono::system_clock::now();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        dlg.reset();

        const record::LogFile file = record::CheckLogFile(path);
        ASSERT_TRUE(file.error.empty()) << file.error;
        EXPECT_TRUE(file.contents.Complete()) << file.contents.badLine << ": " << file.contents.reason;
        ASSERT_EQ(file.contents.frames.size(), kFrames);
        // Times as the log gives them: since 1970 (candump) or since the start (ASC).
        auto micros = [&](std::chrono::steady_clock::time_point t, std::chrono::system_clock::time_point wall) {
            return format == LogFormat::Asc
                       ? std::chrono::duration_cast<std::chrono::microseconds>(t - start).count()
                       : std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch()).count();
        };
        const int64_t first = micros(start, wallBefore), last = micros(end, wallAfter);
        int64_t previous = first;
        for (uint64_t k = 0; k < kFrames; ++k) {
            const record::LoggedFrame& got = file.contents.frames[k];
            const CanFrame sent = FloodFrame(templates, k);
            ASSERT_TRUE(SameOnTheBus(got.frame, sent)) << k << ": " << Describe(got.frame) << " vs " << Describe(sent);
            // Both kinds of record went through; but a remote record of length 2
            // with four digits after it reads as one with data digits, from an
            // adapter that was not asked for stamps (this one was not).
            const bool readsAsData = sent.remote && sent.length == 2;
            ASSERT_EQ(heard[k].hasTimeStamp, sent.hasTimeStamp && !readsAsData) << k;
            ASSERT_EQ(got.timeMicros, std::max<int64_t>(0, micros(heard[k].hostTime, heard[k].hostWallTime))) << k;
            ASSERT_GE(got.timeMicros, previous) << k;
            ASSERT_LE(got.timeMicros, last) << k;
            previous = got.timeMicros;
        }
    }
}

// The file dialog opens where the last recording went.
TEST_F(RecordWindowTest, TheFileDialogStartsInTheFolderUsedLast)
{
    CQuillmoteDlg& w = Open();
    QAction* record = MenuAction("Record to File...");
    ASSERT_NE(record, nullptr);
    ChooseFile(dir.filePath("first.log").toStdString(), 0);
    record->trigger();
    EXPECT_EQ(shownFolder, ""); // never recorded: the dialog's own choice
    ASSERT_TRUE(w.IsRecording());
    w.OnStopRecording();

    const QString sub = dir.filePath("sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    record->trigger();
    EXPECT_EQ(shownFolder, dir.path().toStdString());
    w.OnStopRecording();

    // Kept in the settings: a new start opens there too.
    ChooseFile((sub + "/second.asc").toStdString(), 1);
    record->trigger();
    w.OnStopRecording();
    dlg.reset();
    Open();
    record = MenuAction("Record to File...");
    ASSERT_NE(record, nullptr);
    record->trigger();
    EXPECT_EQ(shownFolder, sub.toStdString());
    dlg->OnStopRecording();
}

// The real file dialog proposes a name of the local time it opened at, with
// the extension of the format chosen, and changes it with the format; the
// name typed is what is recorded to.
TEST_F(RecordWindowTest, TheFileDialogProposesATimeStampedNameInTheFormatChosen)
{
    CQuillmoteDlg& w = Open();
    QAction* record = MenuAction("Record to File...");
    ASSERT_NE(record, nullptr);
    const std::time_t before = std::time(nullptr);
    std::string proposed, afterAsc, afterLog;
    bool answered = false;
    const std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(20, answer);
            return;
        }
        answered = true;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* formats = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (!name || !formats) {
            ADD_FAILURE() << "no name field or format list in the dialog";
            dialog->reject();
            return;
        }
        proposed = name->text().toStdString();
        QTest::keyClick(formats, Qt::Key_Down); // to "Vector ASC (*.asc)", as a user picks it
        afterAsc = name->text().toStdString();
        QTest::keyClick(formats, Qt::Key_Up);
        afterLog = name->text().toStdString();
        dialog->reject();
    };
    QTimer::singleShot(0, answer);
    record->trigger();
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(w.IsRecording());

    std::tm shown{};
    const char* end = strptime(proposed.c_str(), "quillmote-%Y-%m-%d_%H-%M-%S", &shown);
    ASSERT_NE(end, nullptr) << proposed;
    EXPECT_STREQ(end, ".log") << proposed;
    shown.tm_isdst = -1;
    const std::time_t at = std::mktime(&shown); // read as local time
    EXPECT_GE(at, before) << proposed;
    EXPECT_LE(at, after) << proposed;
    const std::string stem = proposed.substr(0, proposed.size() - 4);
    EXPECT_EQ(afterAsc, stem + ".asc");
    EXPECT_EQ(afterLog, stem + ".log");
}
