// Port numbers to device paths: the fixed scheme the README documents, and the
// per-user map in the settings store that overrides it. The settings live in the
// temporary folder testmain.cpp points XDG_CONFIG_HOME at.
#include "platform/portmap.h"
#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using platform::DescribePort;
using platform::MapPort;
using platform::PortDevicePath;
using platform::UnmapPort;

// What the README's table says each edge number opens when nothing is mapped.
struct SchemeCase {
    int port;
    const char* device; // "" for none
};

const SchemeCase kScheme[] = {
    {INT_MIN, ""},
    {-1, ""},
    {0, ""},
    {1, "/dev/ttyS0"},
    {2, "/dev/ttyS1"},
    {9, "/dev/ttyS8"},
    {10, "/dev/ttyUSB0"},
    {11, "/dev/ttyUSB1"},
    {19, "/dev/ttyUSB9"},
    {20, "/dev/ttyACM0"},
    {29, "/dev/ttyACM9"},
    {30, ""},
    {99, ""},
    {100, ""},
    {101, ""},
    {INT_MAX, ""},
};

class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never the user's own settings.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(config, nullptr);
        ASSERT_EQ(platform::ProfileFilePath().rfind(config, 0), 0u) << platform::ProfileFilePath();
        for (const SchemeCase& c : kScheme)
            UnmapPort(c.port);
    }
    void TearDown() override
    {
        for (const SchemeCase& c : kScheme)
            UnmapPort(c.port);
    }

    // Every edge number but `except` opens what the scheme says.
    void ExpectSchemeForAllBut(int except)
    {
        for (const SchemeCase& c : kScheme) {
            if (c.port == except)
                continue;
            SCOPED_TRACE("COM" + std::to_string(c.port));
            const platform::PortInfo info = DescribePort(c.port);
            EXPECT_EQ(info.path, c.device);
            EXPECT_FALSE(info.fromUserMap);
        }
    }
};

TEST_F(PortMapTest, UnmappedNumbersFollowTheFixedScheme)
{
    for (const SchemeCase& c : kScheme) {
        SCOPED_TRACE("COM" + std::to_string(c.port));
        const platform::PortInfo info = DescribePort(c.port);
        EXPECT_EQ(info.path, c.device);
        EXPECT_EQ(PortDevicePath(c.port), c.device);
        EXPECT_FALSE(info.fromUserMap);
        if (info.path.empty()) {
            EXPECT_FALSE(info.exists) << "nothing can be there when there is no device";
        }
    }
}

TEST_F(PortMapTest, AMappedNumberWinsUntilTheMappingGoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string present = dir.filePath("ttyPresent").toStdString();
    std::ofstream(present) << "";
    const std::string missing = dir.filePath("ttyMissing").toStdString();

    for (const SchemeCase& c : kScheme) {
        SCOPED_TRACE("COM" + std::to_string(c.port));
        // Inside the scheme and outside it (0, negatives, past 29) alike.
        MapPort(c.port, present);
        platform::PortInfo info = DescribePort(c.port);
        EXPECT_EQ(info.path, present);
        EXPECT_EQ(PortDevicePath(c.port), present);
        EXPECT_TRUE(info.fromUserMap);
        EXPECT_TRUE(info.exists);
        // Only this number: not COM1 for COM10, nor COM10 for COM100.
        ExpectSchemeForAllBut(c.port);

        // A mapping to a device that is not plugged in still wins; the dialog says it is not there.
        MapPort(c.port, missing);
        info = DescribePort(c.port);
        EXPECT_EQ(info.path, missing);
        EXPECT_TRUE(info.fromUserMap);
        EXPECT_FALSE(info.exists);

        UnmapPort(c.port);
        info = DescribePort(c.port);
        EXPECT_EQ(info.path, c.device);
        EXPECT_FALSE(info.fromUserMap);
    }
}

// The README tells users to add a line such as COM3=/dev/serial/by-id/... under
// [Ports] by hand; such a file is read as it stands.
TEST_F(PortMapTest, AHandWrittenMappingIsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string device = dir.filePath("usb-Example_Adapter_0001-if00").toStdString();
    std::ofstream(device) << "";

    const QString file = QString::fromStdString(platform::ProfileFilePath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile::remove(file);
    std::ofstream(file.toStdString()) << "[Ports]\nCOM3=" << device << "\nCOM12=/dev/ttyUSB7\n";

    platform::PortInfo info = DescribePort(3);
    EXPECT_EQ(info.path, device);
    EXPECT_TRUE(info.fromUserMap);
    EXPECT_TRUE(info.exists);
    EXPECT_EQ(PortDevicePath(12), "/dev/ttyUSB7");
    EXPECT_TRUE(DescribePort(12).fromUserMap);
    EXPECT_EQ(PortDevicePath(4), "/dev/ttyS3");

    UnmapPort(3);
    info = DescribePort(3);
    EXPECT_EQ(info.path, "/dev/ttyS2");
    EXPECT_FALSE(info.fromUserMap);
    EXPECT_EQ(PortDevicePath(12), "/dev/ttyUSB7") << "removing one mapping keeps the others";
    UnmapPort(12);
    EXPECT_EQ(PortDevicePath(12), "/dev/ttyUSB2");
}

} // namespace
