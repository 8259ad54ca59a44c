#include "platform/portmap.h"

#include "platform/profile.h"

#include <string>
#include <sys/stat.h>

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
    if (info.path.empty())
        info.path = DefaultPath(n);
    struct stat st {};
    info.exists = !info.path.empty() && ::stat(info.path.c_str(), &st) == 0;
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

} // namespace platform
