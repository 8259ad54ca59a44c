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
