// Every reader of the user's files takes regular files only, up to the size it
// states: a named pipe, a device or a huge file gives a message at once and is
// never read (nor waited on). The special files are made here at run time; a
// "huge" file is sparse, so it costs no disk.
#include "tests/windowfixture.h"

#include "dbc/reader.h"
#include "offline/logloader.h"
#include "platform/inputfile.h"
#include "record/logformat.h"
#include "txlist/logplayer.h"
#include "txlist/transmit.h"
#include "txlist/transmitlist.h"
#include "txlist/txwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <fcntl.h>
#include <fstream>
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
}
