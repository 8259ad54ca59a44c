// The serial devices present: read from fake sysfs and /dev trees laid out as a
// PC with USB adapters, built-in ports and their placeholders has them; and the
// simulated adapter's ptys, found through the port map, on real pseudo-terminals.
#include "platform/portmap.h"
#include "platform/profile.h"
#include "platform/serialports.h"
#include "tests/fakettytree.h"
#include "tests/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

namespace platform {
// Failures name every field.
void PrintTo(const SerialPortEntry& e, std::ostream* os)
{
    *os << "{" << e.name << ", node " << e.node << ", by-id '" << e.byId << "', '" << e.manufacturer << "', '"
        << e.product << "', serial '" << e.serial << "', " << e.vendorId << ":" << e.productId << ", numbers";
    for (int n : e.portNumbers)
        *os << " " << n;
    *os << "}";
}
} // namespace platform

namespace {

using platform::SerialPortEntry;

constexpr const char* kHub = "pci0000:00/0000:00:14.0/usb1";

// A USB device at `port` of the hub with the given strings (nullptr: the
// device gives none) and ids.
void UsbDevice(FakeTtyTree& t, const std::string& port, const char* vendor, const char* product,
               const char* manufacturer, const char* name, const char* serial)
{
    const std::string dir = std::string("sys/devices/") + kHub + "/" + port;
    t.File(dir + "/idVendor", vendor);
    t.File(dir + "/idProduct", product);
    t.File(dir + "/bDeviceClass", "00"); // other attributes are there too
    if (manufacturer)
        t.File(dir + "/manufacturer", manufacturer);
    if (name)
        t.File(dir + "/product", name);
    if (serial)
        t.File(dir + "/serial", serial);
    t.File(dir + "/" + port + ":1.0/bInterfaceNumber", "00");
}

class SerialPortsTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(QString::fromStdString(platform::ProfileFilePath())); }
    void TearDown() override { QFile::remove(QString::fromStdString(platform::ProfileFilePath())); }

    // What a PC with two USB-serial adapters, a CDC-ACM device and built-in
    // serial ports shows, and the entries the list should make of it.
    std::vector<SerialPortEntry> BuildPc(FakeTtyTree& t)
    {
        const std::string hub = kHub;
        // An FTDI adapter: ttyUSB hangs below the usb-serial port below the interface.
        UsbDevice(t, "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A9XYZ123");
        t.Tty("ttyUSB10", hub + "/1-1/1-1:1.0/ttyUSB10", "ftdi_sio");
        t.Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ123-if00-port0", "dev/ttyUSB10");
        // A second adapter that gives no serial number; udev names it by path only.
        UsbDevice(t, "1-3", "10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller", nullptr);
        t.Tty("ttyUSB2", hub + "/1-3/1-3:1.0/ttyUSB2", "cp210x");
        t.Link("dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0", "dev/ttyUSB2");
        // A CDC-ACM device: the tty hangs below the interface itself. Its by-id
        // link is absolute, as some udev rules write them.
        UsbDevice(t, "1-2", "1d50", "606f", "bytewerk", "candleLight USB to CAN adapter", "0043002B");
        t.Tty("ttyACM0", hub + "/1-2/1-2:1.0", "cdc_acm");
        t.Link("dev/serial/by-id/usb-bytewerk_candleLight_USB_to_CAN_adapter_0043002B-if00",
               (std::filesystem::path(t.Dev()) / "ttyACM0").string());
        // A USB adapter in sysfs whose node is not in this /dev (a container).
        UsbDevice(t, "1-4", "067b", "2303", "Prolific", "USB-Serial Controller", nullptr);
        t.Tty("ttyUSB3", hub + "/1-4/1-4:1.0/ttyUSB3", "pl2303", false);
        // A built-in UART that is there (type 4, a 16550A).
        t.Tty("ttyS4", "pnp0/00:05/00:05:0/00:05:0.0", "port");
        t.File("sys/devices/pnp0/00:05/00:05:0/00:05:0.0/tty/ttyS4/type", "4");
        // Placeholders: the driver bound, but no UART found (type 0); the 8250
        // driver's own device without a type attribute; no driver at all.
        t.Tty("ttyS1", "platform/serial8250/serial8250:0/serial8250:0.1", "port");
        t.File("sys/devices/platform/serial8250/serial8250:0/serial8250:0.1/tty/ttyS1/type", "0");
        t.Tty("ttyS2", "platform/serial8250", "serial8250");
        t.Tty("ttyS3", "pnp0/00:06", nullptr);
        // No device at all: a virtual console and ptmx.
        for (const char* name : {"tty0", "ptmx"}) {
            t.File(std::string("sys/devices/virtual/tty/") + name + "/dev", "4:0");
            t.Link(std::string("sys/class/tty/") + name, std::string("sys/devices/virtual/tty/") + name);
            t.File(std::string("dev/") + name, "");
        }

        const std::string dev = t.Dev();
        SerialPortEntry cp210x{
            "ttyUSB2", dev + "/ttyUSB2", "", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "",
            "10c4",    "ea60",           {}};
        SerialPortEntry ftdi{"ttyUSB10",
                             dev + "/ttyUSB10",
                             dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ123-if00-port0",
                             "FTDI",
                             "FT232R USB UART",
                             "A9XYZ123",
                             "0403",
                             "6001",
                             {}};
        SerialPortEntry acm{"ttyACM0",
                            dev + "/ttyACM0",
                            dev + "/serial/by-id/usb-bytewerk_candleLight_USB_to_CAN_adapter_0043002B-if00",
                            "bytewerk",
                            "candleLight USB to CAN adapter",
                            "0043002B",
                            "1d50",
                            "606f",
                            {}};
        SerialPortEntry uart{"ttyS4", dev + "/ttyS4", "", "", "", "", "", "", {}};
        // USB first, in the natural order of names; then the other hardware.
        return {acm, cp210x, ftdi, uart};
    }
};

TEST_F(SerialPortsTest, ListsTheRealDevicesWithWhatSysfsAndUdevSayOfThem)
{
    FakeTtyTree tree;
    const std::vector<SerialPortEntry> want = BuildPc(tree);
    const std::vector<SerialPortEntry> got = platform::ListSerialPorts();
    EXPECT_EQ(got, want);
    for (const SerialPortEntry& e : got) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.StablePath(), e.byId.empty() ? e.node : e.byId);
    }
    // Read afresh each time: a device that goes is gone from the next list.
    std::filesystem::remove(std::filesystem::path(tree.Dev()) / "ttyACM0");
    std::filesystem::remove(std::filesystem::path(tree.Sys()) / "class" / "tty" / "ttyACM0");
    std::vector<SerialPortEntry> fewer(want.begin() + 1, want.end());
    EXPECT_EQ(platform::ListSerialPorts(), fewer);
}

TEST_F(SerialPortsTest, EmptyOrMissingTreesListNothing)
{
    FakeTtyTree tree;
    EXPECT_TRUE(platform::ListSerialPorts().empty());
    ::setenv("QUILLMOTE_SYSFS_ROOT", (tree.Sys() + "/nowhere").c_str(), 1);
    ::setenv("QUILLMOTE_DEV_ROOT", (tree.Dev() + "/nowhere").c_str(), 1);
    EXPECT_TRUE(platform::ListSerialPorts().empty());
}

TEST_F(SerialPortsTest, RootsComeFromTheEnvironmentOrAreTheSystemsOwn)
{
    {
        FakeTtyTree tree;
        const platform::SerialPortRoots roots = platform::GetSerialPortRoots();
        EXPECT_EQ(roots.sysfs, tree.Sys());
        EXPECT_EQ(roots.dev, tree.Dev());
    }
    const platform::SerialPortRoots roots = platform::GetSerialPortRoots();
    EXPECT_EQ(roots.sysfs, "/sys");
    EXPECT_EQ(roots.dev, "/dev");
}

// The simulated adapter registers its pty under a number in the port map; a
// pty has no sysfs device, so the list takes it from there, named by number.
TEST_F(SerialPortsTest, RegisteredPtysAppearUnderTheirNumbersWhileTheyExist)
{
    FakeTtyTree tree;
    const std::vector<SerialPortEntry> hardware = BuildPc(tree);
    testsupport::PtyPair sim, other;
    platform::MapPort(99, sim.SlavePath());
    platform::MapPort(12, sim.SlavePath()); // the user chose it for 12 too: still one device
    platform::MapPort(7, other.SlavePath());
    platform::MapPort(3, hardware[2].byId);        // hardware mapped by hand: listed once, as hardware
    platform::MapPort(5, "/dev/pts/987654321");    // a pty that is gone
    platform::MapPort(6, tree.Dev() + "/ttyUSB2"); // not a pty

    std::vector<SerialPortEntry> want = hardware;
    want.push_back({"COM7", other.SlavePath(), "", "", "", "", "", "", {7}});
    want.push_back({"COM12, COM99", sim.SlavePath(), "", "", "", "", "", "", {12, 99}});
    EXPECT_EQ(platform::ListSerialPorts(), want);

    // The adapter exits: its pty goes, and with it the entry, even before the
    // map forgets it.
    sim.HangUp();
    testsupport::PtyPair otherProgram; // opened at once, as on a busy machine: not under the path that went
    EXPECT_NE(otherProgram.SlavePath(), sim.SlavePath());
    want.pop_back();
    EXPECT_EQ(platform::ListSerialPorts(), want);
}

TEST_F(SerialPortsTest, MappedPortsReadsOnlyTheKeysThePortMapWrites)
{
    const QString file = QString::fromStdString(platform::ProfileFilePath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    std::ofstream(file.toStdString()) << "[Ports]\n"
                                         "COM12=/dev/serial/by-id/usb-a\n"
                                         "COM007=/dev/ttyUSB7\n"
                                         "COM=/dev/ttyUSB8\n"
                                         "COMx=/dev/ttyUSB9\n"
                                         "COM-3=/dev/ttyS9\n"
                                         "COM99999999999=/dev/ttyS8\n"
                                         "COM4=\n"
                                         "Other=/dev/ttyS7\n"
                                         "COM2=/dev/ttyACM2\n"
                                         "[ComPort]\n"
                                         "PortNum=5\n";
    const std::vector<std::pair<int, std::string>> want = {
        {-3, "/dev/ttyS9"}, {2, "/dev/ttyACM2"}, {12, "/dev/serial/by-id/usb-a"}};
    EXPECT_EQ(platform::MappedPorts(), want);
}

} // namespace
