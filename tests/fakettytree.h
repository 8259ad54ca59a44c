// A fake sysfs and /dev in a temporary folder, laid out as the kernel and udev
// lay out the real ones, for the serial device list. While one exists,
// QUILLMOTE_SYSFS_ROOT and QUILLMOTE_DEV_ROOT point at it.
#pragma once

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

class FakeTtyTree {
public:
    FakeTtyTree()
    {
        EXPECT_TRUE(m_dir.isValid());
        m_root = std::filesystem::canonical(m_dir.path().toStdString());
        std::filesystem::create_directories(m_root / "sys" / "class" / "tty");
        std::filesystem::create_directories(m_root / "dev");
        Keep("QUILLMOTE_SYSFS_ROOT", m_oldSys);
        Keep("QUILLMOTE_DEV_ROOT", m_oldDev);
        ::setenv("QUILLMOTE_SYSFS_ROOT", Sys().c_str(), 1);
        ::setenv("QUILLMOTE_DEV_ROOT", Dev().c_str(), 1);
    }
    ~FakeTtyTree()
    {
        Restore("QUILLMOTE_SYSFS_ROOT", m_oldSys);
        Restore("QUILLMOTE_DEV_ROOT", m_oldDev);
    }
    FakeTtyTree(const FakeTtyTree&) = delete;
    FakeTtyTree& operator=(const FakeTtyTree&) = delete;

    std::string Sys() const { return (m_root / "sys").string(); }
    std::string Dev() const { return (m_root / "dev").string(); }

    // A file with `text` and a newline, as sysfs attributes read; folders made as needed.
    void File(const std::string& path, const std::string& text)
    {
        const std::filesystem::path p = m_root / path;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text << "\n";
    }
    // A relative symbolic link at `path` to `target` (both from the tree's root),
    // as sysfs and udev make them; or to an absolute target outside the tree.
    void Link(const std::string& path, const std::string& target)
    {
        const std::filesystem::path p = m_root / path;
        std::filesystem::create_directories(p.parent_path());
        const std::filesystem::path to = target.front() == '/'
                                             ? std::filesystem::path(target)
                                             : std::filesystem::relative(m_root / target, p.parent_path());
        std::filesystem::create_symlink(to, p);
    }
    void Folder(const std::string& path) { std::filesystem::create_directories(m_root / path); }

    // A tty of the class: its folder below the device at `device` (from
    // sys/devices), the class link to it, its `device` link, and its node in
    // dev/ unless `node` is false. `driver` binds a driver to the device.
    void Tty(const std::string& name, const std::string& device, const char* driver, bool node = true)
    {
        const std::string dir = "sys/devices/" + device + "/tty/" + name;
        File(dir + "/dev", "188:0");
        Link("sys/class/tty/" + name, dir);
        Link(dir + "/device", "sys/devices/" + device);
        if (driver) {
            Folder(std::string("sys/bus/drivers/") + driver);
            Link("sys/devices/" + device + "/driver", std::string("sys/bus/drivers/") + driver);
        }
        if (node)
            File("dev/" + name, "");
    }

private:
    static void Keep(const char* name, std::optional<std::string>& old)
    {
        if (const char* v = std::getenv(name))
            old = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& old)
    {
        if (old)
            ::setenv(name, old->c_str(), 1);
        else
            ::unsetenv(name);
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_root;
    std::optional<std::string> m_oldSys, m_oldDev;
};
