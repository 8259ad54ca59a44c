// The serial devices present, so that the user can pick the adapter by what it
// is rather than guess its number.
//
// Read straight from sysfs and /dev, with no other library: every tty in
// <sysfs>/class/tty that has a device behind it, whose node is in <dev>, with
//   - its stable name: the link in <dev>/serial/by-id that leads to its node;
//   - for a USB device, the strings and ids of the USB device found by walking
//     up from the tty's device folder to the first folder with idVendor and
//     idProduct (ttyUSB hangs below the interface's usb-serial port, ttyACM
//     below the interface itself);
// and the pseudo-terminals of the per-user port map that exist (the simulated
// adapter registers its own there), named by their number.
//
// Left out: ttys with no device (virtual consoles, ptmx), and built-in serial
// ports with no UART behind them, which a PC has by the dozen (8250 placeholders
// that the kernel made "just in case": no driver bound, or a uart type of 0
// "unknown"). Opening one fails with an I/O error, and listing them would bury
// the one real adapter.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SerialPortEntry {
    std::string name; // kernel name ("ttyUSB0"); for a pty of the port map its numbers ("COM12, COM99")
    std::string node; // device node ("/dev/ttyUSB0", "/dev/pts/3")
    std::string byId; // "/dev/serial/by-id/usb-...-if00-port0"; empty when there is none
    // USB devices only; empty for others, and for strings the device does not give.
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string vendorId;         // four hex digits, as the device reports them ("0403")
    std::string productId;        // likewise ("6001")
    std::vector<int> portNumbers; // a pty of the port map: the numbers that lead to it, ascending

    // What a port number is best mapped to: the by-id link, which survives
    // re-plugging; else the node.
    const std::string& StablePath() const { return byId.empty() ? node : byId; }
    bool IsRegisteredPty() const { return !portNumbers.empty(); }
    bool operator==(const SerialPortEntry&) const = default;
};

// The serial devices present: USB devices first, then other serial hardware,
// each group in the natural order of its names (ttyUSB2 before ttyUSB10), then
// the registered ptys by their lowest number, each once however many numbers
// lead to it. Reads a few dozen small sysfs files: cheap
// enough to run once a second while a dialog shows the list.
std::vector<SerialPortEntry> ListSerialPorts();

// Where ListSerialPorts looks: /sys and /dev, or the folders that the
// environment variables QUILLMOTE_SYSFS_ROOT and QUILLMOTE_DEV_ROOT name (tests
// point them at fake trees). Read at each call. Paths in the entries begin with
// these roots, except the ptys', which are the port map's own.
struct SerialPortRoots {
    std::string sysfs;
    std::string dev;
};
SerialPortRoots GetSerialPortRoots();

} // namespace platform
