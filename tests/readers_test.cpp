// Every reader of the user's files takes regular files only, up to the size it
// states: a named pipe, a device or a huge file gives a message at once and is
// never read (nor waited on). The special files are made here at run time; a
// "huge" file is sparse, so it costs no disk.
#include "tests/windowfixture.h"

#include "dbc/reader.h"
#include "fuzz/readerchecks.h"
#include "offline/logloader.h"
#include "platform/inputfile.h"
#include "plot/signalexport.h"
#include "record/logformat.h"
#include "txlist/logplayer.h"
#include "txlist/transmit.h"
#include "txlist/transmitlist.h"
#include "txlist/txwindow.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTime>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of files that no reader may take, each named as the reader expects.
class BadFiles {
public:
    BadFiles()
    {
        EXPECT_TRUE(m_dir.isValid());
        std::ofstream(Path("folder.keep")); // so that the folder is not empty
    }

    std::string Path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }

    std::string Fifo(const std::string& name) const
    {
        const std::string p = Path(name);
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    std::string LinkToZero(const std::string& name) const
    {
        const std::string p = Path(name);
        EXPECT_EQ(::symlink("/dev/zero", p.c_str()), 0);
        return p;
    }
    std::string Folder(const std::string& name) const
    {
        const std::string p = Path(name);
        EXPECT_EQ(::mkdir(p.c_str(), 0700), 0);
        return p;
    }
    // A sparse regular file of `bytes` bytes, all zero.
    std::string Sparse(const std::string& name, uint64_t bytes) const
    {
        const std::string p = Path(name);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
        ::close(fd);
        return p;
    }
    std::string Text(const std::string& name, const std::string& text) const
    {
        const std::string p = Path(name);
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    QTemporaryDir m_dir;
};

struct Refused {
    std::string path;
    std::string reason; // what the message must hold
};

// For a reader with file name extension `ext` and size limit `limit`.
std::vector<Refused> RefusedFiles(const BadFiles& f, const std::string& ext, uint64_t limit)
{
    std::vector<Refused> cases = {
        {f.Fifo("pipe" + ext), "is not a regular file but a named pipe (FIFO)"},
        {f.LinkToZero("zero" + ext), "is not a regular file but a character device"},
        {"/dev/zero", "is not a regular file but a character device"},
        {f.Folder("folder" + ext), "is not a regular file but a folder"},
        {f.Path("missing" + ext), "cannot be opened (No such file or directory)"},
    };
    if (limit != platform::kNoSizeLimit)
        cases.push_back({f.Sparse("huge" + ext, limit + 1),
                         "is larger than " + platform::SizeText(limit) + ", the most read from such a file"});
    return cases;
}

} // namespace

TEST(InputFile, TakesRegularFilesUpToTheLimitAndRefusesEverythingElseAtOnce)
{
    BadFiles f;
    const std::string small = f.Text("small.txt", "hello\n");
    const std::string exact = f.Sparse("exact.bin", 1024);
    std::string text, reason;
    EXPECT_TRUE(platform::ReadWholeFile(small, 1024, text, reason)) << reason;
    EXPECT_EQ(text, "hello\n");
    EXPECT_TRUE(platform::ReadWholeFile(exact, 1024, text, reason)) << reason;
    EXPECT_EQ(text, std::string(1024, '\0'));
    EXPECT_TRUE(platform::ReadWholeFile(exact, platform::kNoSizeLimit, text, reason)) << reason;

    for (const Refused& c : RefusedFiles(f, ".txt", 1024)) {
        reason.clear();
        EXPECT_FALSE(platform::ReadWholeFile(c.path, 1024, text, reason)) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
        // The check alone (for the settings) says the same, and nothing there is fine.
        std::string checked;
        EXPECT_EQ(platform::MayBeRead(c.path, 1024, checked), c.reason.starts_with("cannot be opened")) << c.path;
        if (!c.reason.starts_with("cannot be opened")) {
            EXPECT_EQ(checked, c.reason) << c.path;
        }
    }
    EXPECT_EQ(platform::SizeText(256ull << 20), "256 MB");
    EXPECT_EQ(platform::SizeText(1ull << 30), "1 GB");
    EXPECT_EQ(platform::SizeText(1000), "1000 bytes");
}

TEST(InputFile, EachReaderRefusesWhatIsNoFileOrTooLargeWithItsLimitInTheMessage)
{
    BadFiles f;
    for (const Refused& c : RefusedFiles(f, ".dbc", dbc::kMaxFileBytes)) {
        dbc::Database db;
        dbc::ReadError error;
        EXPECT_FALSE(dbc::ReadFile(c.path, db, error)) << c.path;
        EXPECT_EQ(error.Text(), c.path + ": " + c.reason);
    }
    for (const Refused& c : RefusedFiles(f, ".log", record::kMaxWholeLogBytes)) {
        EXPECT_EQ(record::ReadLogFile(c.path).error, c.path + " " + c.reason);
        EXPECT_EQ(record::CheckLogFile(c.path).error, c.path + " " + c.reason);
    }
    // Open Log reads in blocks: any size, but regular files only.
    for (const Refused& c : RefusedFiles(f, ".asc", platform::kNoSizeLimit)) {
        offline::LogLoader loader;
        std::string error;
        EXPECT_FALSE(loader.Start(c.path, error)) << c.path;
        EXPECT_EQ(error, c.path + " " + c.reason);
    }
    offline::LogLoader loader;
    std::string error;
    EXPECT_TRUE(loader.Start(f.Sparse("big.log", (2ull << 30) + 1), error)) << error;
    loader.Cancel();
}

// The settings file itself: a named pipe or a link to a device there is not
// read (QSettings would wait on the pipe or read without end) and not written
// over; the program runs on its defaults.
TEST(InputFile, ASettingsFileThatIsNoFileOrTooLargeReadsAsDefaultsAndStays)
{
    const std::string path = platform::ProfileFilePath();
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    const auto make = [&](int kind) {
        ::unlink(path.c_str());
        if (kind == 0)
            return ::mkfifo(path.c_str(), 0600) == 0;
        if (kind == 1)
            return ::symlink("/dev/zero", path.c_str()) == 0;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(platform::kMaxProfileBytes + 1)) == 0;
        ::close(fd);
        return made;
    };
    for (int kind = 0; kind < 3; ++kind) {
        ASSERT_TRUE(make(kind)) << kind;
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", 42), 42) << kind;
        platform::WriteProfileInt("CANPort", "Speed", 4);
        EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", 42), 42) << kind;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the settings file was replaced, kind " << kind;
        EXPECT_EQ(after.st_size, before.st_size) << kind;
    }
    ::unlink(path.c_str());
    platform::WriteProfileInt("CANPort", "Speed", 4);
    EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", 42), 4);
}

class ReaderWindowTest : public WindowTest {};

// A database kept in the settings that names /dev/zero or a named pipe gives a
// message at start, and the start goes on.
TEST_F(ReaderWindowTest, ADatabaseInTheSettingsThatIsNoFileIsSaidAtStartAndForgotten)
{
    BadFiles f;
    const std::string pipe = f.Fifo("pipe.dbc");
    const std::string good = f.Text("good.dbc", "VERSION \"\"\nBO_ 256 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
    platform::WriteProfileString("Database", "Files", "/dev/zero\n" + pipe + "\n" + good + "\n");
    CQuillmoteDlg& w = Open();
    std::string said;
    for (const std::string& b : boxes)
        said += b + "\n";
    EXPECT_NE(said.find("/dev/zero: is not a regular file but a character device"), std::string::npos) << said;
    EXPECT_NE(said.find(pipe + ": is not a regular file but a named pipe (FIFO)"), std::string::npos) << said;
    ASSERT_EQ(w.Databases()->Databases().size(), 1u);
    EXPECT_EQ(w.Databases()->Databases().front()->path, good);
    EXPECT_EQ(platform::GetProfileString("Database", "Files", ""), good + "\n");
}

// The transmit list's Load and Play Log to Bus: a message, and what was there stays.
TEST_F(ReaderWindowTest, TheTransmitListAndTheLogPlayerRefuseWhatIsNoFile)
{
    BadFiles f;
    CQuillmoteDlg& w = Open();
    txlist::TxWindow& win = w.Transmit().ListWindow();
    txlist::TxRow row;
    row.frame.id = 0x123;
    ASSERT_TRUE(w.Transmit().List().SetRows({row}));
    for (const Refused& c : RefusedFiles(f, ".txl", 64ull << 20)) {
        EXPECT_FALSE(win.LoadFile(QString::fromStdString(c.path))) << c.path;
        EXPECT_EQ(win.Status().text().toStdString(), "Could not read " + c.path + ": it " + c.reason);
        EXPECT_EQ(w.Transmit().List().Rows().size(), 1u);
    }
    for (const Refused& c : RefusedFiles(f, ".log", record::kMaxWholeLogBytes)) {
        std::string error;
        EXPECT_FALSE(w.Transmit().Player().Load(c.path, error)) << c.path;
        EXPECT_EQ(error, c.path + " " + c.reason);
    }
    // File > Export Signals reads a log in blocks: any size, regular files only.
    for (const Refused& c : RefusedFiles(f, ".asc", platform::kNoSizeLimit)) {
        if (c.reason.starts_with("cannot be opened"))
            continue; // said as before
        std::ostringstream csv;
        EXPECT_EQ(plot::ExportSignalsCsv(c.path, *w.Databases(), csv, {}).error, c.path + ": " + c.reason);
        EXPECT_EQ(csv.str(), "");
    }
}

// ------------------------------------------ files that fooled the readers

namespace {

std::string Hostile(const std::string& name)
{
    return std::string(QUILLMOTE_HOSTILE_DIR) + "/" + name;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lenient reading of a whole file, and the same fed in pieces of every
// size from 1 byte (a CR and its LF may come in two pieces).
record::LogFrames ReadBothWays(const std::string& text, record::LogFormat format)
{
    const record::LogFrames whole =
        format == record::LogFormat::Asc ? record::ReadAsc(text) : record::ReadCandump(text);
    for (std::size_t size = 1; size <= 7; ++size) {
        record::LogReader reader(format);
        std::vector<record::LoggedFrame> frames;
        for (std::size_t at = 0; at < text.size(); at += size)
            reader.Feed(std::string_view(text).substr(at, size), frames);
        reader.Finish(frames);
        EXPECT_EQ(frames.size(), whole.frames.size()) << "pieces of " << size;
        EXPECT_EQ(reader.Summary().skipped, whole.skipped) << "pieces of " << size;
        EXPECT_EQ(reader.Summary().interfaces, whole.interfaces) << "pieces of " << size;
    }
    return whole;
}

} // namespace

TEST(HostileFiles, CrOnlyLogsAndDatabasesReadAsTheirLfTwins)
{
    const std::string log = Slurp(Hostile("cr_only.log"));
    ASSERT_EQ(log.find('\n'), std::string::npos);
    const record::LogFrames candump = ReadBothWays(log, record::LogFormat::Candump);
    ASSERT_EQ(candump.frames.size(), 3u);
    EXPECT_EQ(candump.skipped, 0u);
    EXPECT_EQ(candump.frames[1].frame.id, 0x456u);
    EXPECT_EQ(candump.frames[1].direction, record::Direction::Tx);
    EXPECT_TRUE(candump.frames[2].frame.remote);
    EXPECT_EQ(candump.interfaces, (std::vector<std::string>{"can0", "vcan1"}));
    // CR LF and LF alone give the same, and so does a mix.
    std::string crlf, lf;
    for (const char c : log) {
        crlf += c == '\r' ? std::string("\r\n") : std::string(1, c);
        lf += c == '\r' ? '\n' : c;
    }
    EXPECT_EQ(ReadBothWays(crlf, record::LogFormat::Candump).frames.size(), 3u);
    EXPECT_EQ(ReadBothWays(lf, record::LogFormat::Candump).frames.size(), 3u);
    EXPECT_EQ(
        ReadBothWays("(1.0) can0 123#11\r\n(2.0) can0 123#22\r(3.0) can0 123#33\n\r\n", record::LogFormat::Candump)
            .frames.size(),
        3u);

    const record::LogFrames asc = ReadBothWays(Slurp(Hostile("cr_only.asc")), record::LogFormat::Asc);
    ASSERT_EQ(asc.frames.size(), 3u);
    EXPECT_EQ(asc.skipped, 0u);
    EXPECT_EQ(asc.frames[2].frame.id, 0x1ABCDEF0u);
    EXPECT_EQ(asc.frames[2].timeMicros, 300000);
    EXPECT_EQ(record::ReadLogFile(Hostile("cr_only.asc")).log.frames.size(), 3u);

    dbc::Database db;
    dbc::ReadError error;
    ASSERT_TRUE(dbc::ReadFile(Hostile("cr_only.dbc"), db, error)) << error.Text();
    ASSERT_EQ(db.messages.size(), 3u);
    EXPECT_EQ(db.messages[0].signalList.size(), 2u);
    EXPECT_EQ(db.messages[0].signalList[0].receivers, (std::vector<std::string>{"Dash"}));
    EXPECT_EQ(db.messages[0].comment, "Engine data\rover two lines");
    EXPECT_EQ(db.messages[0].cycleTimeMs, 100);
    EXPECT_EQ(db.messages[0].signalList[1].values.size(), 2u);
    EXPECT_EQ(db.messages[2].line, 18);
    // Places in errors count CR-only lines too.
    ASSERT_FALSE(dbc::Read("VERSION \"\"\r\rBO_ 1 A 8 N\r", "x.dbc", db, error));
    EXPECT_EQ(error.Text(), "x.dbc:3:9: expected ':' after the message name, found the number 8");
}

// The real databases with their line ends made CR alone (as a DBC of 113
// messages once loaded with none): every message and signal as before.
TEST(HostileFiles, RealDatabasesSavedWithCrOnlyLinesLoadWhole)
{
    const QDir dir(QStringLiteral(QUILLMOTE_DBC_DIR));
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.dbc")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << QUILLMOTE_DBC_DIR;
    for (const QFileInfo& f : files) {
        std::string text = Slurp(f.filePath().toStdString());
        dbc::Database lf, cr;
        dbc::ReadError error;
        ASSERT_TRUE(dbc::Read(text, "lf.dbc", lf, error)) << error.Text();
        std::string crOnly;
        for (std::size_t k = 0; k < text.size(); ++k)
            if (text[k] != '\n' || k == 0 || text[k - 1] != '\r')
                crOnly += text[k] == '\n' ? '\r' : text[k];
        ASSERT_EQ(crOnly.find('\n'), std::string::npos);
        ASSERT_TRUE(dbc::Read(crOnly, "cr.dbc", cr, error)) << f.fileName().toStdString() << ": " << error.Text();
        ASSERT_EQ(cr.messages.size(), lf.messages.size()) << f.fileName().toStdString();
        EXPECT_GT(cr.messages.size(), 0u);
        for (std::size_t m = 0; m < lf.messages.size(); ++m) {
            EXPECT_EQ(cr.messages[m].name, lf.messages[m].name);
            EXPECT_EQ(cr.messages[m].line, lf.messages[m].line);
            ASSERT_EQ(cr.messages[m].signalList.size(), lf.messages[m].signalList.size()) << cr.messages[m].name;
            for (std::size_t k = 0; k < lf.messages[m].signalList.size(); ++k)
                EXPECT_EQ(cr.messages[m].signalList[k].receivers, lf.messages[m].signalList[k].receivers);
        }
    }
}

TEST(HostileFiles, ClassicFramesWithADlcCodeOf9ToFKeepTheirEightBytes)
{
    const record::LogFrames candump = ReadBothWays(Slurp(Hostile("dlc_9_to_f.log")), record::LogFormat::Candump);
    ASSERT_EQ(candump.frames.size(), 3u);
    for (const auto& f : candump.frames)
        EXPECT_EQ(f.frame.length, 8);
    EXPECT_EQ(candump.frames[0].dlc, 9);
    EXPECT_EQ(candump.frames[0].frame.data[7], 0x88);
    EXPECT_EQ(candump.frames[1].dlc, 0xF);
    EXPECT_EQ(candump.frames[1].direction, record::Direction::Tx);
    EXPECT_TRUE(candump.frames[2].frame.remote);
    EXPECT_EQ(candump.frames[2].dlc, 0xC);
    // A code after fewer than 8 bytes, or a code of 8 or less, is no such frame.
    EXPECT_EQ(candump.skipped, 2u);
    EXPECT_EQ(candump.firstSkippedLine, 4u);

    const record::LogFrames asc = ReadBothWays(Slurp(Hostile("dlc_9_to_f.asc")), record::LogFormat::Asc);
    ASSERT_EQ(asc.frames.size(), 3u);
    EXPECT_EQ(asc.frames[0].frame.length, 8);
    EXPECT_EQ(asc.frames[0].dlc, 9);
    EXPECT_EQ(asc.frames[1].dlc, 0xF);
    EXPECT_EQ(asc.frames[1].frame.data[0], 0x11);
    EXPECT_TRUE(asc.frames[2].frame.remote);
    EXPECT_EQ(asc.frames[2].frame.length, 8);
    EXPECT_EQ(asc.frames[2].dlc, 0xA);
    EXPECT_EQ(asc.skipped, 1u); // "d 9" with 3 bytes
    EXPECT_EQ(asc.firstSkipReason, "fewer data bytes than the length");
    // Frames of 8 bytes or less keep no code.
    EXPECT_EQ(record::ReadCandump("(1.0) can0 123#11\n").frames.at(0).dlc, 0);
}

TEST(HostileFiles, TimesPastWhatTheFormatsHoldAreRefusedOrWrittenAtTheirLimit)
{
    // Twenty digits of seconds: skipped, not overflowed (the sanitizers stop a build that overflows).
    const record::LogFrames log =
        ReadBothWays(Slurp(Hostile("candump_time_20_digits.log")), record::LogFormat::Candump);
    ASSERT_EQ(log.frames.size(), 1u);
    EXPECT_EQ(log.skipped, 2u);
    EXPECT_EQ(log.firstSkipReason, "the time is not seconds");
    EXPECT_EQ(log.frames[0].timeMicros, 1000000);

    // Relative ASC times that add up past what 64 bits hold stop at the latest time the formats hold.
    const record::LogFrames relative =
        ReadBothWays(Slurp(Hostile("asc_relative_times_past_int64.asc")), record::LogFormat::Asc);
    ASSERT_EQ(relative.frames.size(), 12u);
    EXPECT_EQ(relative.frames[0].timeMicros, 999999999999999999);
    EXPECT_EQ(relative.frames.back().timeMicros, 999999999999999999);

    // What the writers write, their own strict checkers take back, at any time.
    frame::CanFrame f;
    f.id = 0x123;
    f.length = 1;
    for (const int64_t micros : {INT64_MAX, int64_t{999999999999999999}, int64_t{1000000000000000000}, int64_t{-5}}) {
        char line[record::kMaxLineSize];
        const std::string candump(line, record::FormatCandumpLine(f, micros, "can0", line));
        const record::LogContents back = record::CheckCandump(candump);
        EXPECT_TRUE(back.Complete()) << candump << back.reason;
        ASSERT_EQ(back.frames.size(), 1u) << candump;
        EXPECT_EQ(back.frames[0].timeMicros, std::clamp<int64_t>(micros, 0, 999999999999999999));
        const std::string asc = record::AscHeader(std::chrono::system_clock::time_point{}) +
                                std::string(line, record::FormatAscLine(f, micros, line));
        EXPECT_TRUE(record::CheckAsc(asc).Complete()) << asc << record::CheckAsc(asc).reason;
    }
}

TEST(HostileFiles, AscDateLinesWithUpperCaseAmPmKeepTheirDate)
{
    record::LogReader reader(record::LogFormat::Asc);
    std::vector<record::LoggedFrame> frames;
    reader.Feed(Slurp(Hostile("asc_date_upper_pm.asc")), frames);
    reader.Finish(frames);
    ASSERT_EQ(frames.size(), 1u);
    const auto at = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch() * 1000;
    };
    EXPECT_EQ(offline::AscStartMicros(reader.AscDate()), at(2026, 12, 16, 14, 51, 57, 295));
    EXPECT_EQ(offline::AscStartMicros("date Wed Dec 16 12:05:00.000 AM 2026"), at(2026, 12, 16, 0, 5, 0, 0));
    EXPECT_EQ(offline::AscStartMicros("date Wed Dec 16 12:05:00.000 Pm 2026"), at(2026, 12, 16, 12, 5, 0, 0));
}

TEST(HostileFiles, DatabaseNumbersAndNamesBeyondTheirTypes)
{
    dbc::Database db;
    dbc::ReadError error;
    ASSERT_TRUE(dbc::ReadFile(Hostile("cycle_time_2pow31.dbc"), db, error)) << error.Text();
    ASSERT_EQ(db.messages.size(), 4u);
    EXPECT_EQ(db.messages[0].cycleTimeMs, INT_MAX); // 2^31
    EXPECT_EQ(db.messages[1].cycleTimeMs, INT_MAX); // 10^20
    EXPECT_EQ(db.messages[2].cycleTimeMs, 0);       // negative: none
    EXPECT_EQ(db.messages[3].cycleTimeMs, INT_MAX); // the default, 1e300

    // A name is an identifier: an absurd one is refused where it stands
    // (the trace would convert a 100 MB name on every paint).
    const std::string longest(dbc::kMaxNameLength, 'N');
    ASSERT_TRUE(dbc::Read("BO_ 1 " + longest + ": 8 X\n", "ok.dbc", db, error)) << error.Text();
    EXPECT_EQ(db.messages.at(0).name, longest);
    ASSERT_FALSE(dbc::Read("VERSION \"\"\nBO_ 1 " + longest + "N: 8 X\n", "long.dbc", db, error));
    EXPECT_EQ(error.Text(), "long.dbc:2:7: a name of 1025 characters (names are at most 1024)");
    ASSERT_FALSE(dbc::Read("BO_ 1 A: 8 X\n SG_ " + std::string(50u << 20, 's') + " : 0|8@1+ (1,0) [0|0] \"\" X\n",
                           "huge.dbc", db, error));
    EXPECT_EQ(error.Text(), "huge.dbc:2:6: a name of 52428800 characters (names are at most 1024)");
}

// Every file here, and every input a fuzz target once found a fault with,
// passes the checks the fuzz targets make.
TEST(HostileFiles, EveryKeptFileAndFuzzFindingPassesItsReadersChecks)
{
    struct Target {
        const char* folder;
        std::string (*check)(std::string_view);
    };
    const Target targets[] = {
        {"log", fuzzcheck::CheckLogReaders}, {"dbc", fuzzcheck::CheckDbcReader}, {"txl", fuzzcheck::CheckListParser}};
    const QDir hostile(QStringLiteral(QUILLMOTE_HOSTILE_DIR));
    ASSERT_TRUE(hostile.exists()) << QUILLMOTE_HOSTILE_DIR;
    for (const Target& t : targets) {
        QStringList paths;
        for (const QFileInfo& f : hostile.entryInfoList(QDir::Files))
            paths << f.filePath();
        for (const QFileInfo& f : QDir(hostile.filePath(QStringLiteral("fuzz/") + t.folder)).entryInfoList(QDir::Files))
            paths << f.filePath();
        for (const QString& path : paths) {
            EXPECT_EQ(t.check(Slurp(path.toStdString())), "") << t.folder << ": " << path.toStdString();
        }
    }
}
