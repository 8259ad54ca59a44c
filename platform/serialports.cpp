#include "platform/serialports.h"

#include "platform/portmap.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <tuple>

namespace fs = std::filesystem;

namespace platform {
namespace {

// A sysfs attribute: its first line, without trailing blanks; empty when missing.
std::string ReadAttribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

bool Exists(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec);
}

// Where a link leads, fully resolved; empty when it leads nowhere.
fs::path Resolve(const fs::path& p)
{
    std::error_code ec;
    fs::path r = fs::canonical(p, ec);
    return ec ? fs::path() : r;
}

// Whether `inner` lies strictly below `outer` (both resolved).
bool IsBelow(const fs::path& inner, const fs::path& outer)
{
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end() && i != inner.end();
}

// A built-in serial port that the kernel keeps with no UART behind it: nothing
// can be opened there. With the uart type attribute (every 8250 port has one)
// that is type 0, "unknown"; without it, a port of the 8250 driver's own
// placeholder device.
bool IsPlaceholder(const fs::path& tty, const fs::path& device)
{
    const std::string type = ReadAttribute(tty / "type");
    if (!type.empty())
        return type == "0";
    return device.filename() == "serial8250";
}

// The USB device a tty belongs to: the first folder up from its device folder,
// within <sysfs>/devices, that has the USB ids.
void ReadUsbDevice(fs::path dir, const fs::path& devicesRoot, SerialPortEntry& e)
{
    for (; IsBelow(dir, devicesRoot); dir = dir.parent_path()) {
        if (!Exists(dir / "idVendor") || !Exists(dir / "idProduct"))
            continue;
        e.vendorId = ReadAttribute(dir / "idVendor");
        e.productId = ReadAttribute(dir / "idProduct");
        e.manufacturer = ReadAttribute(dir / "manufacturer");
        e.product = ReadAttribute(dir / "product");
        e.serial = ReadAttribute(dir / "serial");
        return;
    }
}

// The links of <dev>/serial/by-id by the node they resolve to. Should two lead
// to one node, the first by name, so that the choice does not change by itself.
std::map<fs::path, fs::path> ByIdLinks(const fs::path& dev)
{
    std::map<fs::path, fs::path> links;
    std::error_code ec;
    for (const fs::directory_entry& link : fs::directory_iterator(dev / "serial" / "by-id", ec)) {
        const fs::path node = Resolve(link.path());
        if (node.empty())
            continue;
        auto [it, added] = links.emplace(node, link.path());
        if (!added && link.path() < it->second)
            it->second = link.path();
    }
    return links;
}

// Natural order of names: "ttyUSB2" before "ttyUSB10".
std::tuple<std::string, long, std::string> NaturalKey(const std::string& name)
{
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string tail = name.substr(digits);
    if (tail.empty() || tail.size() > 9)
        return {name, -1, name};
    return {name.substr(0, digits), std::atol(tail.c_str()), name};
}

std::vector<SerialPortEntry> ListHardware(const SerialPortRoots& roots)
{
    std::vector<SerialPortEntry> found;
    const fs::path classTty = fs::path(roots.sysfs) / "class" / "tty";
    const fs::path devicesRoot = Resolve(fs::path(roots.sysfs) / "devices");
    const fs::path dev(roots.dev);
    const std::map<fs::path, fs::path> byId = ByIdLinks(dev);

    std::error_code ec;
    for (const fs::directory_entry& item : fs::directory_iterator(classTty, ec)) {
        const fs::path tty = item.path();
        const std::string name = tty.filename().string();
        // No device behind it: a virtual console, ptmx, console.
        const fs::path device = Resolve(tty / "device");
        if (device.empty() || !Exists(tty / "device" / "driver") || IsPlaceholder(tty, device))
            continue;
        const fs::path node = dev / name;
        struct stat st {};
        if (::stat(node.c_str(), &st) != 0)
            continue; // not in this /dev (a container, or udev not done yet)

        SerialPortEntry e;
        e.name = name;
        e.node = node.string();
        const auto link = byId.find(Resolve(node));
        if (link != byId.end())
            e.byId = link->second.string();
        if (!devicesRoot.empty())
            ReadUsbDevice(device, devicesRoot, e);
        found.push_back(std::move(e));
    }
    std::sort(found.begin(), found.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
        const bool aUsb = !a.vendorId.empty(), bUsb = !b.vendorId.empty();
        if (aUsb != bUsb)
            return aUsb;
        return NaturalKey(a.name) < NaturalKey(b.name);
    });
    return found;
}

// The pseudo-terminals of the port map that are there now: a pty has no sysfs
// device, so its numbers are all that tell what it is. One entry per pty: the
// simulated adapter's number and one the user mapped to it name one device.
std::vector<SerialPortEntry> ListRegisteredPtys()
{
    std::vector<SerialPortEntry> found;
    for (const auto& [number, path] : MappedPorts()) { // by number
        struct stat st {};
        if (path.rfind("/dev/pts/", 0) != 0 || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        // Captured by name: older compilers cannot capture a structured binding.
        auto same = std::find_if(found.begin(), found.end(),
                                 [&node = path](const SerialPortEntry& e) { return e.node == node; });
        if (same == found.end()) {
            same = found.insert(found.end(), SerialPortEntry());
            same->node = path;
        } else {
            same->name += ", ";
        }
        same->name += "COM" + std::to_string(number);
        same->portNumbers.push_back(number);
    }
    return found;
}

} // namespace

SerialPortRoots GetSerialPortRoots()
{
    const char* sysfs = std::getenv("QUILLMOTE_SYSFS_ROOT");
    const char* dev = std::getenv("QUILLMOTE_DEV_ROOT");
    return {sysfs && *sysfs ? sysfs : "/sys", dev && *dev ? dev : "/dev"};
}

std::vector<SerialPortEntry> ListSerialPorts()
{
    std::vector<SerialPortEntry> ports = ListHardware(GetSerialPortRoots());
    std::vector<SerialPortEntry> ptys = ListRegisteredPtys();
    ports.insert(ports.end(), std::make_move_iterator(ptys.begin()), std::make_move_iterator(ptys.end()));
    return ports;
}

} // namespace platform
