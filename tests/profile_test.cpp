// The settings file: every write replaces it whole, so that a crash or a power
// cut leaves the old file or the new one; and what others keep in it stays.
#include "platform/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString StorePath()
{
    return QString::fromStdString(platform::ProfileFilePath());
}

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(StorePath()); }
};

// The writer of the killed-writer test: runs only in the child that test starts.
constexpr const char* kWriterDir = "QUILLMOTE_PROFILE_WRITER_DIR";
constexpr int kValueSize = 200000; // a file large enough that writing it takes a while

} // namespace

TEST_F(ProfileTest, AWriteReplacesTheFileAndNeverChangesItInPlace)
{
    platform::WriteProfileInt("CANPort", "Speed", 4);
    const QString path = StorePath();
    const QByteArray before = Contents(path);
    ASSERT_FALSE(before.isEmpty());
    // A second name for the file as it is now: a write in place would change it too.
    const QString old = path + ".before";
    QFile::remove(old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(old).constData()), 0);

    platform::WriteProfileInt("CANPort", "Speed", 6);
    platform::WriteProfileInt("ComPort", "PortNum", 41);

    EXPECT_EQ(Contents(old), before);
    EXPECT_NE(Inode(path), Inode(old));
    EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", -1), 6);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "PortNum", -1), 41);
    QFile::remove(old);
    // No temporary file or lock is left beside it.
    const QStringList left = QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QFileInfo(path).fileName()});
}

TEST_F(ProfileTest, WhatOthersKeepInTheFileStays)
{
    platform::WriteProfileInt("CANPort", "Speed", 4);
    {
        // Another program (the simulated adapter, its own QSettings) adds its entry.
        QSettings other(StorePath(), QSettings::IniFormat);
        other.setValue("Ports/COM99", "/dev/pts/7");
        other.setValue("BusMonitor/Width", 700);
    }
    platform::WriteProfileInt("ComPort", "PortNum", 3);
    platform::RemoveProfileEntry("CANPort", "Speed");
    EXPECT_EQ(platform::GetProfileString("Ports", "COM99", ""), "/dev/pts/7");
    EXPECT_EQ(platform::GetProfileInt("BusMonitor", "Width", -1), 700);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "PortNum", -1), 3);
    EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", -1), -1);
}

// A transmit row with generators holds commas: written, it comes back; typed
// into the file by hand without quotes, it comes back as typed.
TEST_F(ProfileTest, AValueWithCommasComesBackAsWrittenOrTyped)
{
    const std::string row = "101 8 00A0000000000000 10 0 on counter:bits=8|4@1+,start=0,step=1,wrap=14";
    platform::WriteProfileString("TransmitList", "Row0", row);
    EXPECT_EQ(platform::GetProfileString("TransmitList", "Row0", ""), row);
    platform::WriteProfileInt("TransmitList", "Rows", 2); // the file exists
    {
        QFile f(StorePath());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(("[Typed]\nRow1=" + row + "\n").c_str());
    }
    EXPECT_EQ(platform::GetProfileString("Typed", "Row1", ""), row);
}

// Many values saved together (a list of rows, all that is saved at close)
// write the file once, at the batch's end: a large file is not written again
// for each value. Inside, reads see the batch's writes.
TEST_F(ProfileTest, ABatchWritesTheFileOnceAtItsEnd)
{
    platform::WriteProfileInt("CANPort", "Speed", 4);
    const QString path = StorePath();
    const ino_t before = Inode(path);
    {
        const platform::ProfileBatch batch;
        for (int i = 0; i < 200; ++i)
            platform::WriteProfileString("TransmitList", ("Row" + std::to_string(i)).c_str(), std::to_string(i));
        {
            const platform::ProfileBatch inner; // joins the outer one
            platform::WriteProfileInt("TransmitList", "Rows", 200);
        }
        EXPECT_EQ(platform::GetProfileString("TransmitList", "Row199", ""), "199");
        EXPECT_EQ(platform::GetProfileKeys("TransmitList").size(), 201u);
        platform::RemoveProfileEntry("CANPort", "Speed");
        EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", -1), -1) << "after a look into a section";
        EXPECT_EQ(Inode(path), before) << "written before the batch ended";
    }
    EXPECT_NE(Inode(path), before);
    QSettings written(path, QSettings::IniFormat);
    EXPECT_EQ(written.value("TransmitList/Row123").toString(), "123");
    EXPECT_EQ(written.value("TransmitList/Rows").toInt(), 200);
    EXPECT_FALSE(written.contains("CANPort/Speed"));
    // Outside a batch, each write is on disk at once again.
    platform::WriteProfileInt("CANPort", "Speed", 5);
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("CANPort/Speed").toInt(), 5);
}

// A writer killed at any moment leaves a file that holds a whole value: the one
// written before or the one being written, never a part of either.
TEST_F(ProfileTest, AWriterKilledAtAnyMomentLeavesAWholeFile)
{
    // The writer's store is ours: it lives under the same folder.
    const QString configHome = QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME"));
    ASSERT_FALSE(configHome.isEmpty());
    // A killed writer never removes the temporary folders its start made: they
    // go into one of ours, which goes when the test ends.
    QTemporaryDir writersTemp;
    ASSERT_TRUE(writersTemp.isValid());
    for (int round = 0; round < 12; ++round) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterDir), configHome);
        env.insert(QStringLiteral("TMPDIR"), writersTemp.path());
        writer.setProcessEnvironment(env);
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=ProfileWriter.WritesUntilKilled")});
        ASSERT_TRUE(writer.waitForStarted());
        // Once it has written a file, let it write on a while and kill it wherever it is.
        while (!QFileInfo::exists(StorePath()) && writer.state() == QProcess::Running)
            QThread::msleep(5);
        QThread::msleep(static_cast<unsigned long>(7 * round));
        writer.kill();
        writer.waitForFinished();
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer ended by itself";

        // Read from the disk as it stands: this process's settings store keeps
        // a cache of the file that a change by another process need not reach at once.
        const std::string file = Contents(StorePath()).toStdString();
        const std::size_t at = file.find("\nValue=");
        ASSERT_NE(at, std::string::npos) << round << ": no value in the file";
        const std::size_t start = at + 7;
        const std::string value = file.substr(start, file.find('\n', start) - start);
        ASSERT_GT(value.size(), static_cast<std::size_t>(kValueSize)) << round;
        // The letters and the serial number after them were written together.
        const int serial = std::atoi(value.c_str() + kValueSize);
        EXPECT_EQ(value.substr(0, kValueSize), std::string(kValueSize, static_cast<char>('a' + serial % 26))) << round;
        EXPECT_EQ(value.substr(kValueSize), std::to_string(serial)) << round;
    }
}

// Not a test on its own: the child process of the test above.
TEST(ProfileWriter, WritesUntilKilled)
{
    const char* home = std::getenv(kWriterDir);
    if (!home)
        GTEST_SKIP() << "runs only as the writer of AWriterKilledAtAnyMomentLeavesAWholeFile";
    ::setenv("XDG_CONFIG_HOME", home, 1); // before the first use of the store
    for (int serial = 0;; ++serial)
        platform::WriteProfileString(
            "Test", "Value", std::string(kValueSize, static_cast<char>('a' + serial % 26)) + std::to_string(serial));
}

// Damaged files, as a crash, a disk fault, another editor or a wrong program
// leave them: what cannot be read is said once, the whole file is kept as a
// copy beside it, and the settings on the lines that can be read stay.
TEST_F(ProfileTest, ADamagedFileIsSaidOnceKeptAsACopyAndItsReadableLinesStay)
{
    const QByteArray good = "[ComPort]\nPortNum=7\n[CANPort]\nSpeed=3\n";
    QString utf16Text = QString::fromLatin1(good);
    QByteArray utf16("\xff\xfe");
    utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    const struct {
        const char* what;
        QByteArray text;
        int port, speed; // read afterwards; -1 for the default
        const char* said;   // the start of the message after the file's name; "" for none
    } cases[] = {
        {"whole", good, 7, 3, ""},
        {"CR LF", "[ComPort]\r\nPortNum=7\r\n[CANPort]\r\nSpeed=3\r\n", 7, 3, ""},
        {"CR alone", "[ComPort]\rPortNum=7\r[CANPort]\rSpeed=3\r", 7, 3, ""},
        {"NUL bytes", QByteArray("[ComPort]\nPortNum=7\n\0\0\0\0\n[CANPort]\nSpeed=3\n", 43), 7, 3,
         " was damaged: 1 line could not be read (the first, line 3: it holds NUL bytes)."},
        {"truncated", "[ComPort]\nPortNum=7\n[CANPo", 7, -1,
         " was damaged: 1 line could not be read (the first, line 3: its section name has no closing ])."},
        {"a section name cut", "[ComPort]\nPortNum=7\n[CANPort\nSpeed=3\n[Next]\nA=1\n", 7, -1,
         " was damaged: 2 lines could not be read (the first, line 3: its section name has no closing ])."},
        {"binary", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\n\xff\xfe\x10\x10\n=\xff\xfe[x\n", 22), -1, -1,
         " was damaged: 3 lines could not be read (the first, line 1: it holds NUL bytes)."},
        {"UTF-16", utf16, -1, -1, " was damaged: 5 lines could not be read (the first, line 1: it holds NUL bytes)."},
        {"a line of another kind", "[ComPort]\nPortNum=7\nno equals sign here\n[CANPort]\nSpeed=3\n", 7, 3,
         " was damaged: 1 line could not be read (the first, line 3: it is neither a [section] nor a key=value)."},
    };
    const QString path = StorePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QFileInfo(path).path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
        }
        const std::string said = platform::RepairProfileFile();
        if (*c.said == 0) {
            EXPECT_EQ(said, "");
            EXPECT_FALSE(QFile::exists(path + ".damaged"));
        } else {
            EXPECT_EQ(said, "The settings file " + path.toStdString() + c.said + " A copy of it is kept as " +
                                path.toStdString() +
                                ".damaged. The settings on its other lines are kept; the rest are back at their "
                                "defaults.");
            EXPECT_EQ(Contents(path + ".damaged"), c.text);
        }
        EXPECT_EQ(platform::GetProfileInt("ComPort", "PortNum", -1), c.port);
        EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", -1), c.speed);
        // Said once: the next start finds the file whole.
        EXPECT_EQ(platform::RepairProfileFile(), "");
        platform::WriteProfileInt("CANPort", "Speed", 5);
        EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", -1), 5);
    }
    // A second damage keeps the first copy.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ComPort\n");
    }
    EXPECT_NE(platform::RepairProfileFile().find(".damaged.2."), std::string::npos);
    EXPECT_TRUE(QFile::exists(path + ".damaged"));
}
