// Port numbers to device paths.
//
// A port number n (as the user types it, "COM n") opens:
//   1. the per-user map in the settings store, section "Ports", key "COM<n>",
//      a device path such as /dev/serial/by-id/usb-...; else
//   2. the fixed default scheme, which never depends on what is plugged in:
//        COM1..COM9   -> /dev/ttyS0..ttyS8
//        COM10..COM19 -> /dev/ttyUSB0..ttyUSB9
//        COM20..COM29 -> /dev/ttyACM0..ttyACM9
//      and no device for any other number (0 and negatives included) unless mapped.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

inline constexpr const char* kPortMapSection = "Ports";

struct PortInfo {
    std::string path; // empty when the number has no device
    bool fromUserMap = false;
    bool exists = false; // something is at that path now
    bool usable = false; // and this user may read and write it
};

PortInfo DescribePort(int n);
std::string PortDevicePath(int n); // DescribePort(n).path

// The per-user map (used by the simulated adapter, and by users by hand).
void MapPort(int n, const std::string& path);
void UnmapPort(int n);
// Every entry of the per-user map, by number; keys that name no number are left out.
std::vector<std::pair<int, std::string>> MappedPorts();

} // namespace platform
