/*
 * Turns a port number into a device path and tells whether this user can use it. Nothing is
 * cached: each lookup asks the settings store and the file system again, so a changed mapping
 * counts from the next call. Reading, writing and listing share one key format, built in MapKey.
 */
#include "platform/portmap.h"

#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string MapKey(int n)
{
    return "COM" + std::to_string(n);
}

std::string DefaultPath(int n)
{
    if (n >= 1 && n <= 9)
        return "/dev/ttyS" + std::to_string(n - 1);
    if (n >= 10 && n <= 19)
        return "/dev/ttyUSB" + std::to_string(n - 10);
    if (n >= 20 && n <= 29)
        return "/dev/ttyACM" + std::to_string(n - 20);
    return {};
}

} // namespace

PortInfo DescribePort(int n)
{
    PortInfo info;
    info.path = GetProfileString(kPortMapSection, MapKey(n).c_str(), std::string());
    info.fromUserMap = !info.path.empty();
    // An entry stored with an empty path counts as unmapped.
    if (info.path.empty())
        info.path = DefaultPath(n);
    struct stat st {};
    // stat follows links, so a link whose target is gone reads as absent.
    info.exists = !info.path.empty() && ::stat(info.path.c_str(), &st) == 0;
    info.usable = info.exists && ::access(info.path.c_str(), R_OK | W_OK) == 0;
    return info;
}

std::string PortDevicePath(int n)
{
    return DescribePort(n).path;
}

void MapPort(int n, const std::string& path)
{
    WriteProfileString(kPortMapSection, MapKey(n).c_str(), path);
}

void UnmapPort(int n)
{
    RemoveProfileEntry(kPortMapSection, MapKey(n).c_str());
}

std::vector<std::pair<int, std::string>> MappedPorts()
{
    std::vector<std::pair<int, std::string>> ports;
    for (const std::string& key : GetProfileKeys(kPortMapSection)) {
        // Only what MapKey writes: the round trip drops "COM007", "COM+7", "COM 7".
        if (key.compare(0, 3, "COM") != 0)
            continue;
        char* end = nullptr;
        // strtol never clears errno; a stale value would drop a good key.
        errno = 0;
        const long n = std::strtol(key.c_str() + 3, &end, 10);
        // The range test must precede the cast. A bare "COM" parses as 0, but MapKey(0) gives
        // "COM0", so it is dropped.
        if (*end != '\0' || errno != 0 || n < INT_MIN || n > INT_MAX || MapKey(static_cast<int>(n)) != key)
            continue;
        const int number = static_cast<int>(n);
        const std::string path = GetProfileString(kPortMapSection, key.c_str(), std::string());
        if (!path.empty())
            ports.emplace_back(number, path);
    }
    // By number, COM2 precedes COM10; as text it would not.
    std::sort(ports.begin(), ports.end());
    return ports;
}

} // namespace platform
