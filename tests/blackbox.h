// The real program, driven like a user: a private X server (Xvfb), xdotool for
// keys and clicks, window names and screenshots (xwd) read back, the simulated
// adapter steered from the test. The rows the list view shows are read from the
// program's "quillmote.view" trace on stderr, as pixels would need OCR.
#pragma once

#include "platform/profile.h"
#include "record/logformat.h"
#include "tools/sim/simadapter.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPort = 73;
// Bounds for things that normally take well under a second; a sanitizer build
// on a busy machine may take many times longer, and a test never fails for that.
constexpr auto kDeadline = 30s;
constexpr auto kStartDeadline = 90s;

// ---------------------------------------------------------------- processes

std::string Which(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(full.c_str(), X_OK) == 0)
            return full;
    }
    return {};
}

// The test's environment with some variables set ("K=V") or removed ("K").
std::vector<std::string> Environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    auto key = [](const std::string& s) { return s.substr(0, s.find('=')); };
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool changed = false;
        for (const std::string& c : changes)
            changed = changed || key(c) == key(var);
        if (!changed)
            env.push_back(var);
    }
    for (const std::string& c : changes) {
        if (c.find('=') != std::string::npos)
            env.push_back(c);
    }
    return env;
}

// Starts argv (argv[0] a full path) in a process group of its own, killed with
// the test if the test dies. Only async-signal-safe calls between fork and exec:
// the test has threads (the simulated adapter's, Qt's).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out, int err,
            int keepFd = -1)
{
    std::vector<char*> a;
    for (const std::string& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    std::vector<char*> e;
    for (const std::string& s : env)
        e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    if (pid > 0)
        ::setpgid(pid, pid); // on both sides, so the group exists before any kill
    return pid;
}

int DevNull(int flags)
{
    return ::open("/dev/null", flags | O_CLOEXEC);
}

// A long-running child (the X server, the program) that ends with its owner:
// its whole process group is stopped, whatever the test's outcome.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath,
          int keepFd = -1)
    {
        const int in = DevNull(O_RDONLY);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in >= 0 && log >= 0)
            m_pid = Spawn(argv, env, in, log, log, keepFd);
        if (in >= 0)
            ::close(in);
        if (log >= 0)
            ::close(log);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }

    bool Running()
    {
        Reap();
        return m_pid > 0 && !m_status;
    }

    // The wait status once it has ended by itself within `timeout`.
    std::optional<int> WaitExit(Clock::duration timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Running() && Clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return m_status;
    }

    std::optional<int> Status() const { return m_status; }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        if (!m_status) {
            ::kill(-m_pid, SIGTERM);
            const auto end = Clock::now() + 5s;
            while (!Reap() && Clock::now() < end)
                std::this_thread::sleep_for(10ms);
            if (!m_status) {
                ::kill(-m_pid, SIGKILL);
                Reap(true);
            }
        }
        ::kill(-m_pid, SIGKILL); // anything it left in its group
        m_pid = -1;
    }

private:
    bool Reap(bool block = false)
    {
        if (m_pid <= 0 || m_status)
            return true;
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
        if (r == m_pid)
            m_status = status;
        return m_status.has_value();
    }

    pid_t m_pid = -1;
    std::optional<int> m_status;
};

struct ToolResult {
    int exitCode = -1; // -1: did not start, timed out or was killed
    std::string out;
    std::string err;
};

// Runs a short tool to its end, or kills it after `timeout`.
ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   Clock::duration timeout = kDeadline)
{
    ToolResult result;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    const int in = DevNull(O_RDONLY);
    const pid_t pid = Spawn(argv, env, in, out[1], err[1]);
    ::close(in);
    ::close(out[1]);
    ::close(err[1]);
    const auto end = Clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool timedOut = false;
    while (pid > 0 && open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    if (pid <= 0)
        return result;
    if (timedOut)
        ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// Processor time (user and system) a process has used so far, in seconds.
std::optional<double> CpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    // After the name: state, then fields 4..; utime and stime are fields 14 and 15.
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            utime = std::stoull(field);
        if (n == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// ---------------------------------------------------------------- pictures

// An xwd dump (ZPixmap, 24 or 32 bits a pixel, as Xvfb's TrueColor screens make).
QImage ImageFromXwd(const std::string& dump, std::string* error)
{
    auto u32 = [&](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + at;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    if (dump.size() < 100) {
        *error = "xwd gave " + std::to_string(dump.size()) + " bytes";
        return {};
    }
    const uint32_t headerSize = u32(0), format = u32(8), width = u32(16), height = u32(20), byteOrder = u32(28),
                   bitsPerPixel = u32(44), bytesPerLine = u32(48), redMask = u32(56), greenMask = u32(60),
                   blueMask = u32(64), colours = u32(76);
    const std::size_t pixels = headerSize + 12ull * colours;
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) ||
        dump.size() < pixels + std::size_t(bytesPerLine) * height) {
        *error = "unexpected xwd dump: format " + std::to_string(format) + ", " + std::to_string(bitsPerPixel) +
                 " bits a pixel, " + std::to_string(dump.size()) + " bytes";
        return {};
    }
    auto channel = [](uint32_t v, uint32_t mask) {
        if (mask == 0)
            return 0;
        while (!(mask & 1)) {
            mask >>= 1;
            v >>= 1;
        }
        return static_cast<int>((v & mask) * 255 / mask);
    };
    QImage img(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    const auto* data = reinterpret_cast<const unsigned char*>(dump.data()) + pixels;
    const uint32_t bytes = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = data + std::size_t(y) * bytesPerLine + std::size_t(x) * bytes;
            uint32_t v = 0;
            for (uint32_t b = 0; b < bytes; ++b)
                v |= uint32_t(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytes - 1 - b));
            img.setPixel(static_cast<int>(x), static_cast<int>(y),
                         qRgb(channel(v, redMask), channel(v, greenMask), channel(v, blueMask)));
        }
    }
    return img;
}

enum class LampColour { None, Red, Green, Mixed };

const char* Name(LampColour c)
{
    switch (c) {
    case LampColour::None: return "no lamp";
    case LampColour::Red: return "red";
    case LampColour::Green: return "green";
    case LampColour::Mixed: return "red and green";
    }
    return "?";
}

// The status lamp as painted: the area of pure red or pure green pixels (nothing
// else in the window has those colours).
struct Lamp {
    LampColour colour = LampColour::None;
    QRect bar;             // the coloured pixels' bounding box
    bool solid = false;    // every pixel in it has the colour
    bool outlined = false; // a black line runs round it
};

Lamp FindLamp(const QImage& img)
{
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
    QRect reds, greens;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x] | 0xFF000000u;
            if (c == red)
                reds |= QRect(x, y, 1, 1);
            else if (c == green)
                greens |= QRect(x, y, 1, 1);
        }
    }
    Lamp lamp;
    if (!reds.isEmpty() && !greens.isEmpty()) {
        lamp.colour = LampColour::Mixed;
        lamp.bar = reds | greens;
        return lamp;
    }
    if (reds.isEmpty() && greens.isEmpty())
        return lamp;
    lamp.colour = reds.isEmpty() ? LampColour::Green : LampColour::Red;
    lamp.bar = reds.isEmpty() ? greens : reds;
    const QRgb want = reds.isEmpty() ? green : red;
    lamp.solid = true;
    for (int y = lamp.bar.top(); y <= lamp.bar.bottom() && lamp.solid; ++y) {
        for (int x = lamp.bar.left(); x <= lamp.bar.right() && lamp.solid; ++x)
            lamp.solid = (img.pixel(x, y) | 0xFF000000u) == want;
    }
    const QRect ring = lamp.bar.adjusted(-1, -1, 1, 1);
    const QRgb black = qRgb(0, 0, 0);
    lamp.outlined = img.rect().contains(ring);
    for (int x = ring.left(); x <= ring.right() && lamp.outlined; ++x)
        lamp.outlined = img.pixel(x, ring.top()) == black && img.pixel(x, ring.bottom()) == black;
    for (int y = ring.top(); y <= ring.bottom() && lamp.outlined; ++y)
        lamp.outlined = img.pixel(ring.left(), y) == black && img.pixel(ring.right(), y) == black;
    return lamp;
}

// The yellow of the warning sign in a message box (an exclamation mark in a triangle).
[[maybe_unused]] int YellowPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 180 && c.blue() < 100)
                ++n;
        }
    }
    return n;
}

// Dark pixels: a box's text has been painted.
int DarkPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qGray(img.pixel(x, y)) < 80)
                ++n;
        }
    }
    return n;
}

// ---------------------------------------------------------------- the rows shown

// Keeps the rows the list model handed to its view, from the "quillmote.view"
// lines of the program's stderr: "row N<TAB>cell<TAB>cell...", "insert N",
// "remove N", "clear".
class ShownRows {
public:
    explicit ShownRows(std::string path) : m_path(std::move(path)) {}

    void Update()
    {
        std::ifstream f(m_path, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(m_read));
        std::string more((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        m_read += more.size();
        m_log += more;
        m_partial += more;
        std::size_t start = 0;
        for (std::size_t nl; (nl = m_partial.find('\n', start)) != std::string::npos; start = nl + 1)
            Line(m_partial.substr(start, nl - start));
        m_partial.erase(0, start);
    }

    // The cells of the row whose first cell (the identifier) is `pid`.
    std::optional<std::vector<std::string>> Row(const std::string& pid) const
    {
        for (const auto& row : m_rows) {
            if (!row.empty() && row[0] == pid)
                return row;
        }
        return std::nullopt;
    }

    const std::string& Log() const { return m_log; }

private:
    void Line(const std::string& line)
    {
        static const std::string prefix = "quillmote.view: ";
        if (line.compare(0, prefix.size(), prefix) != 0)
            return;
        std::vector<std::string> parts;
        std::stringstream s(line.substr(prefix.size()));
        for (std::string part; std::getline(s, part, '\t');)
            parts.push_back(part);
        if (parts.empty())
            return;
        const std::string& what = parts[0];
        auto number = [&](const char* word) -> std::optional<std::size_t> {
            const std::string w = std::string(word) + " ";
            if (what.compare(0, w.size(), w) != 0)
                return std::nullopt;
            return static_cast<std::size_t>(std::stoul(what.substr(w.size())));
        };
        if (what == "clear") {
            m_rows.clear();
        } else if (auto inserted = number("insert")) {
            m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(std::min(*inserted, m_rows.size())),
                          std::vector<std::string>{"new"});
        } else if (auto removed = number("remove")) {
            if (*removed < m_rows.size())
                m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(*removed));
        } else if (auto changed = number("row")) {
            if (*changed >= m_rows.size())
                m_rows.resize(*changed + 1);
            m_rows[*changed].assign(parts.begin() + 1, parts.end());
        }
    }

    std::string m_path;
    std::size_t m_read = 0;
    std::string m_partial;
    std::string m_log;
    std::vector<std::vector<std::string>> m_rows;
};

std::string SanitizerReport(const std::string& log)
{
    for (const char* mark :
         {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        const std::size_t at = log.find(mark);
        if (at != std::string::npos)
            return log.substr(at, 3000);
    }
    return {};
}

std::string Tail(const std::string& text, int lines)
{
    std::size_t at = text.size();
    for (int i = 0; i <= lines && at != std::string::npos && at > 0; ++i)
        at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

// ---------------------------------------------------------------- the fixture

// Where controls sit, in the main window's dialog units (its template).
struct DialogRect {
    double x, y, cx, cy;
};
constexpr DialogRect kLampUnits{39, 212, 262, 8};
constexpr DialogRect kSendIdUnits{11, 183, 40, 14};
constexpr DialogRect kSendButtonUnits{281, 183, 30, 14};
constexpr DialogRect kOpenCanUnits{23, 225, 54, 14};
constexpr DialogRect kCloseUnits{272, 225, 61, 14};
constexpr DialogRect kRecordingIndicatorUnits{316, 172, 58, 34};

std::string OpenTitle()
{
    return "Quillmote:: Serial Port " + std::to_string(kPort) + " (OPEN), CAN Port (OPEN)";
}

[[maybe_unused]] std::string ClosedTitle()
{
    return "Quillmote:: Serial Port " + std::to_string(kPort) + " (CLOSED), CAN Port (CLOSED)";
}

class BlackBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "xprop"}) {
            m_tools[tool] = Which(tool);
            ASSERT_FALSE(m_tools[tool].empty()) << tool << " is missing: run scripts/setup";
        }
        ASSERT_TRUE(m_dir.isValid());
        // The program and the adapter's port map share the suite's private settings folder.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(config && std::string(platform::ProfileFilePath()).rfind(config, 0) == 0)
            << "settings must live in a private XDG_CONFIG_HOME, not in " << platform::ProfileFilePath();
        QFile::remove(QString::fromStdString(platform::ProfileFilePath()));
        ASSERT_NO_FATAL_FAILURE(StartX());
    }

    void TearDown() override
    {
        if (m_program) {
            m_rows->Update();
            const std::string report = SanitizerReport(m_rows->Log());
            EXPECT_TRUE(report.empty()) << report;
            if (HasFailure()) {
                if (!m_window.empty() && m_program->Running()) {
                    std::string error;
                    const QImage shot = Shot(m_window, &error);
                    std::string file = std::string("blackbox-") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
                    std::replace(file.begin(), file.end(), '/', '-'); // parameterised names
                    if (!shot.isNull() && shot.save(QString::fromStdString(file)))
                        std::printf("The main window at the end: %s/%s\n",
                                    QDir::currentPath().toLocal8Bit().constData(), file.c_str());
                }
                std::printf("The program's last output:\n%s\n", Tail(m_rows->Log(), 40).c_str());
            }
        }
        m_program.reset();
        m_adapter.reset();
        m_x.reset();
    }

    // ------------------------------------------------------------ set-up

    void StartX()
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        m_x = std::make_unique<Child>(std::vector<std::string>{m_tools["Xvfb"], "-displayfd", std::to_string(fds[1]),
                                                               "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                                               "-noreset"},
                                      Environment({}), Path("xvfb.log"), fds[1]);
        ::close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        const auto end = Clock::now() + kStartDeadline;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && Clock::now() < end) {
            if (::poll(&p, 1, 100) > 0) {
                char buf[32];
                const ssize_t n = ::read(fds[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                number.append(buf, static_cast<std::size_t>(n));
            }
        }
        ::close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start:\n" << ReadFile(Path("xvfb.log"));
        m_display = ":" + number.substr(0, number.find('\n'));
        m_toolEnv = Environment({"DISPLAY=" + m_display, "XAUTHORITY"});
    }

    void StartAdapter(sim::Options options, sim::SimAdapter::AnswerHook hook = {})
    {
        m_adapter = std::make_unique<sim::SimAdapter>(std::move(options));
        if (hook)
            m_adapter->SetAnswerHook(std::move(hook));
        ASSERT_TRUE(m_adapter->Start());
        m_adapter->RegisterPort(kPort);
        // The program starts on the adapter's port.
        platform::WriteProfileInt("ComPort", "PortNum", kPort);
    }

    static sim::Options Traffic(int periodMs)
    {
        sim::Options o;
        o.frames = {sim::PeriodicFrame{0x123, 8, periodMs, true}};
        return o;
    }

    // ThreadSanitizer options for the program: the suite's own, with suppressions
    // for the libraries that only a program on a real display loads. Like Qt's
    // own, they synchronise through atomics and futexes that the sanitizer cannot
    // see (X's event reader thread hands events over; GLib wakes an event loop
    // through an eventfd), and Xlib leaves its display lock held at exit.
    std::string ThreadSanitizerOptions()
    {
        std::string suppressions = "called_from_lib:libQt6XcbQpa.so.6\ncalled_from_lib:libxcb.so.1\n"
                                   "called_from_lib:libglib-2.0.so.0\nmutex:libX11.so.6\n";
        std::string options;
        const char* inherited = std::getenv("TSAN_OPTIONS");
        std::stringstream s(inherited ? inherited : "");
        for (std::string option; s >> option;) {
            const std::string key = "suppressions=";
            if (option.compare(0, key.size(), key) == 0)
                suppressions += ReadFile(option.substr(key.size()));
            else
                options += " " + option;
        }
        std::ofstream(Path("tsan.supp")) << suppressions;
        return "TSAN_OPTIONS=suppressions=" + Path("tsan.supp") + options;
    }

    // `lamp`: wait for the status lamp too (not when another window covers it).
    void StartProgram(bool lamp = true)
    {
        const std::string runtime = Path("runtime");
        ASSERT_TRUE(::mkdir(runtime.c_str(), 0700) == 0 || errno == EEXIST); // a test may start it again
        m_program = std::make_unique<Child>(
            std::vector<std::string>{QUILLMOTE_BINARY},
            Environment({"DISPLAY=" + m_display, "XAUTHORITY", "QT_QPA_PLATFORM=xcb", "QT_QPA_PLATFORMTHEME",
                         "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                         "QT_LOGGING_RULES=quillmote.view.debug=true;quillmote.trace.debug=true",
                         "QT_MESSAGE_PATTERN=%{category}: %{message}", "XDG_RUNTIME_DIR=" + runtime, "SESSION_MANAGER",
                         ThreadSanitizerOptions()}),
            Path("quillmote.log"));
        ASSERT_GT(m_program->Pid(), 0);
        m_rows = std::make_unique<ShownRows>(Path("quillmote.log"));
        ASSERT_TRUE(Until(
            [&] {
                m_window = FirstLine(Xdotool(
                    {"search", "--onlyvisible", "--pid", std::to_string(m_program->Pid()), "--name", "^Quillmote::"}));
                return !m_window.empty();
            },
            kStartDeadline))
            << "the main window did not appear";
        if (!lamp)
            return;
        // The lamp shows from the start; its place tells where the other controls are.
        Lamp shown;
        ASSERT_TRUE(Until([&] {
            shown = FindLamp(Shot(m_window));
            return shown.colour != LampColour::None && shown.colour != LampColour::Mixed && shown.solid;
        })) << "no status lamp in the main window";
        m_lampBar = shown.bar;
    }

    void Launch(sim::Options options, sim::SimAdapter::AnswerHook hook = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartAdapter(std::move(options), std::move(hook)));
        ASSERT_NO_FATAL_FAILURE(StartProgram());
    }

    // ------------------------------------------------------------ looking

    std::string Path(const std::string& name) const { return (m_dir.path() + "/").toStdString() + name; }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    std::string Xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), m_tools["xdotool"]);
        return RunTool(args, m_toolEnv).out;
    }

    // Waits for `done`, looking every 50 ms; false at the deadline or once the
    // program has ended (there is nothing more to wait for then).
    template <class F> bool Until(F&& done, Clock::duration deadline = kDeadline)
    {
        const auto end = Clock::now() + deadline;
        for (;;) {
            if (done())
                return true;
            if (Clock::now() >= end || (m_program && !m_program->Running()))
                return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    QImage Shot(const std::string& window, std::string* error = nullptr)
    {
        std::string ignored;
        const ToolResult r = RunTool({m_tools["xwd"], "-silent", "-id", window}, m_toolEnv);
        if (r.exitCode != 0) {
            (error ? *error : ignored) = "xwd failed: " + r.err;
            return {};
        }
        return ImageFromXwd(r.out, error ? error : &ignored);
    }

    std::string Title() { return FirstLine(Xdotool({"getwindowname", m_window})); }

    bool TitleBecomes(const std::string& want)
    {
        return Until([&] { return Title() == want; });
    }

    // Message boxes: the program's visible dialog windows named "Quillmote" (its
    // open menus have that name too).
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> ids;
        std::stringstream s(
            Xdotool({"search", "--onlyvisible", "--pid", std::to_string(m_program->Pid()), "--name", "^Quillmote$"}));
        for (std::string id; std::getline(s, id);) {
            if (id.empty() || id == m_window)
                continue;
            const ToolResult type = RunTool({m_tools["xprop"], "-id", id, "_NET_WM_WINDOW_TYPE"}, m_toolEnv);
            if (type.out.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos) {
                ids.push_back(id);
                m_boxesSeen.insert(id);
            }
        }
        return ids;
    }

    // The box as painted, once its text is there.
    QImage PaintedBox(const std::string& box)
    {
        QImage img;
        Until([&] {
            img = Shot(box);
            return !img.isNull() && DarkPixels(img) > 50;
        });
        return img;
    }

    LampColour LampNow()
    {
        const QImage img = Shot(m_window);
        if (img.isNull())
            return LampColour::None;
        const Lamp lamp = FindLamp(img);
        return lamp.solid ? lamp.colour : LampColour::Mixed;
    }

    // The lamp turns `want` and stays so for a while (answers and frames keep
    // arriving meanwhile); `seen` gets the colours on the way, for the message.
    bool LampSettles(LampColour want, std::string* seen)
    {
        bool holding = false;
        Clock::time_point heldSince{};
        LampColour last = LampColour::None;
        seen->clear();
        return Until([&] {
            const LampColour now = LampNow();
            if (seen->empty() || now != last)
                *seen += std::string(seen->empty() ? "" : " -> ") + Name(now);
            last = now;
            if (now != want) {
                holding = false;
                return false;
            }
            if (!holding) {
                holding = true;
                heldSince = Clock::now();
            }
            return Clock::now() - heldSince >= 1500ms;
        });
    }

    // ------------------------------------------------------------ acting

    // A point of the main window given in dialog units, placed by the painted
    // lamp, whose rectangle in dialog units is known (the outline is part of it).
    QPoint Centre(const DialogRect& r) const
    {
        const QRect outline = m_lampBar.adjusted(-1, -1, 1, 1);
        const double sx = outline.width() / kLampUnits.cx, sy = outline.height() / kLampUnits.cy;
        return QPoint(static_cast<int>(std::lround(outline.left() + (r.x + r.cx / 2 - kLampUnits.x) * sx)),
                      static_cast<int>(std::lround(outline.top() + (r.y + r.cy / 2 - kLampUnits.y) * sy)));
    }

    // The rectangle of the main window that a control covers, in pixels.
    QRect Area(const DialogRect& r) const
    {
        const QRect outline = m_lampBar.adjusted(-1, -1, 1, 1);
        const double sx = outline.width() / kLampUnits.cx, sy = outline.height() / kLampUnits.cy;
        const QPoint topLeft(static_cast<int>(std::lround(outline.left() + (r.x - kLampUnits.x) * sx)),
                             static_cast<int>(std::lround(outline.top() + (r.y - kLampUnits.y) * sy)));
        return QRect(topLeft, QSize(static_cast<int>(r.cx * sx), static_cast<int>(r.cy * sy)));
    }

    void Click(const DialogRect& r)
    {
        const QPoint p = Centre(r);
        Xdotool({"mousemove", "--window", m_window, std::to_string(p.x()), std::to_string(p.y()), "click", "1"});
    }

    // Keyboard input goes to the focused window; with no window manager the test gives the focus.
    void Focus(const std::string& window) { Xdotool({"windowfocus", "--sync", window}); }

    void Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args{"key", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        Xdotool(args);
    }

    void Type(const std::string& text)
    {
        if (!text.empty())
            Xdotool({"type", "--delay", "20", text});
    }

    // Fills the send box field by field with Tab, from the identifier field
    // (clicked first unless `clickIdField` is false: it has the focus at start).
    void FillSendBox(const std::string& id, const std::string& length, const std::vector<std::string>& bytes,
                     bool clickIdField = true)
    {
        Focus(m_window);
        if (clickIdField)
            Click(kSendIdUnits);
        std::vector<std::string> fields{id, length};
        fields.insert(fields.end(), bytes.begin(), bytes.end());
        for (const std::string& text : fields) {
            Keys({"ctrl+a", "BackSpace"});
            Type(text);
            Keys({"Tab"});
        }
    }

    // Presses "Open CAN Port" and waits until both ports show open and the
    // identifier 123 has been counted a few times.
    void OpenWithTraffic()
    {
        Click(kOpenCanUnits);
        ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
        ASSERT_TRUE(Until([&] {
            m_rows->Update();
            const auto row = m_rows->Row("123");
            return row && row->size() == 12 && std::atoi((*row)[11].c_str()) >= 3;
        })) << "no row for identifier 123 counting up";
    }

    // With the channel open and the lamp green, the adapter changes its ways and
    // a frame from the send box reaches it.
    void SendAFrameTo(sim::Mode mode, std::string* seen)
    {
        ASSERT_NO_FATAL_FAILURE(OpenWithTraffic());
        ASSERT_TRUE(LampSettles(LampColour::Green, seen)) << *seen;
        m_adapter->SetMode(mode);
        m_adapter->ClearWire();
        FillSendBox("100", "1", {"01"});
        Click(kSendButtonUnits);
        ASSERT_TRUE(m_adapter->WaitForWire("t100101\r", kDeadline)) << "wire: " << m_adapter->Wire();
    }

    // Chooses an item of the Option menu with the keyboard, from the menu bar's
    // first title ("File", at its left end).
    void ChooseOptionMenuItem(int index)
    {
        Focus(m_window);
        Xdotool({"mousemove", "--window", m_window, "12", "6", "click", "1"});
        std::vector<std::string> keys{"Right"}; // to "Option", its first item active
        keys.insert(keys.end(), static_cast<std::size_t>(index), "Down");
        keys.push_back("Return");
        Keys(keys);
    }

    // Chooses an item of the File menu with the keyboard alone: Alt to the menu
    // bar, Down opens "File" on its first item, each further Down goes to the
    // next enabled item. Of "Record to File..." and "Stop Recording" only one is
    // enabled at a time, so the third item reached is whichever of them is.
    void ChooseRecordingMenuItem()
    {
        Focus(m_window);
        Keys({"alt", "Down", "Down", "Down", "Return"});
    }

    // File > Record to File..., the path typed into the file dialog and, with
    // `chooseAsc`, the ASC format chosen in it.
    void StartRecordingWithTheMenu(const std::string& typed, bool chooseAsc)
    {
        ChooseRecordingMenuItem();
        std::string dialog;
        ASSERT_TRUE(Until([&] { return !(dialog = FileDialog()).empty(); }))
            << "File > Record to File... showed no file dialog";
        PaintedBox(dialog);
        // Alt+N goes to the name field; Tab from there to the list of formats.
        // Again every few seconds, should keys have come before the dialog took them.
        auto typedAt = Clock::now() - 1h;
        ASSERT_TRUE(Until([&] {
            if (FileDialog().empty())
                return true;
            if (Clock::now() - typedAt > 5s) {
                Focus(dialog);
                Keys({"alt+n", "ctrl+a", "BackSpace"});
                Type(typed);
                if (chooseAsc)
                    Keys({"Tab", "Down"});
                Keys({"Return"});
                typedAt = Clock::now();
            }
            return false;
        })) << "the file dialog stayed open";
    }

    // The program's visible "Record to File" window (the search finds the main
    // window too, whatever its name).
    std::string FileDialog()
    {
        std::stringstream s(Xdotool(
            {"search", "--onlyvisible", "--pid", std::to_string(m_program->Pid()), "--name", "^Record to File$"}));
        for (std::string id; std::getline(s, id);) {
            if (!id.empty() && id != m_window)
                return id;
        }
        return {};
    }

    // Closes every message box with Return, the way a user clicks them away
    // (again every few seconds, should a key have gone astray while a box was
    // taking the focus, or gone to a box that another one blocks).
    void CloseBoxes()
    {
        std::map<std::string, Clock::time_point> pressed;
        EXPECT_TRUE(Until([&] {
            const std::vector<std::string> open = Boxes();
            for (const std::string& box : open) {
                const auto at = pressed.find(box);
                if (at == pressed.end() || Clock::now() - at->second > 3s) {
                    Focus(box);
                    Keys({"Return"});
                    pressed[box] = Clock::now();
                }
            }
            return open.empty();
        })) << "a message box did not close";
    }

    // Watches the program for `span`, clicking away any box that comes: it
    // must keep running and take little processor time (no spinning).
    void ExpectIdleFor(Clock::duration span)
    {
        const std::optional<double> cpuBefore = CpuSeconds(m_program->Pid());
        const auto start = Clock::now();
        while (Clock::now() - start < span && m_program->Running()) {
            CloseBoxes();
            std::this_thread::sleep_for(100ms);
        }
        const std::optional<double> cpuAfter = CpuSeconds(m_program->Pid());
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_TRUE(cpuBefore && cpuAfter && m_program->Running()) << "the program ended";
        EXPECT_LT((*cpuAfter - *cpuBefore) / wall, 0.3) << "processor time over " << wall << " s";
    }

    // After the device went away: one box, the lost device's (with the warning
    // sign), both ports closed, then quiet for `idle` with no other box. The
    // boxes seen before the unplug are `boxesBefore`.
    void ExpectOneLostDeviceBox(std::size_t boxesBefore, Clock::duration idle)
    {
        std::vector<std::string> boxes;
        ASSERT_TRUE(Until([&] { return !(boxes = Boxes()).empty(); })) << "no message box";
        // "The device of serial port ... has gone away": the box with the warning sign.
        EXPECT_GT(YellowPixels(PaintedBox(boxes[0])), 50) << "not the lost device's box";
        CloseBoxes();
        EXPECT_TRUE(TitleBecomes(ClosedTitle())) << "title: " << Title();
        // Then quiet: no other box, and no spinning.
        ASSERT_NO_FATAL_FAILURE(ExpectIdleFor(idle));
        EXPECT_EQ(m_boxesSeen.size(), boxesBefore + 1) << "message boxes after the device went";
        EXPECT_EQ(Title(), ClosedTitle());
    }

    void ExpectExitsCleanly()
    {
        const std::optional<int> status = m_program->WaitExit(kDeadline);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    }

    QTemporaryDir m_dir;
    std::map<std::string, std::string> m_tools;
    std::unique_ptr<Child> m_x;
    std::string m_display;
    std::vector<std::string> m_toolEnv;
    std::unique_ptr<sim::SimAdapter> m_adapter;
    std::unique_ptr<Child> m_program;
    std::unique_ptr<ShownRows> m_rows;
    std::string m_window;
    QRect m_lampBar;
    std::set<std::string> m_boxesSeen; // every message box Boxes() has found
};

// The bus monitor as a user reads it: its rows and its status line copied to
// the clipboard with its keys.
class MonitorBlackBox : public BlackBox {
protected:
    void SetUp() override
    {
        BlackBox::SetUp();
        m_xclip = Which("xclip");
        ASSERT_FALSE(m_xclip.empty()) << "xclip is missing: run scripts/setup";
    }

    // Ctrl+M in the main window opens the monitor; then the channel opens from
    // the Option menu.
    void OpenMonitorAndChannel()
    {
        const std::string pid = std::to_string(m_program->Pid());
        Focus(m_window);
        Keys({"ctrl+m"});
        ASSERT_TRUE(Until([&] {
            m_monitor =
                FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Bus Monitor"}));
            return !m_monitor.empty();
        })) << "Ctrl+M opened no monitor window";
        // With no window manager the monitor may cover the main window's menu.
        Xdotool({"windowraise", m_window});
        ChooseOptionMenuItem(2); // Open CAN Port
        ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
    }

    void CloseChannel()
    {
        Xdotool({"windowraise", m_window});
        ChooseOptionMenuItem(3); // Close CAN Port
        ASSERT_TRUE(TitleBecomes("Quillmote:: Serial Port " + std::to_string(kPort) + " (OPEN), CAN Port (CLOSED)"))
            << "title: " << Title();
        ASSERT_TRUE(Until([&] { return !m_adapter->ChannelOpen(); }));
        std::this_thread::sleep_for(500ms); // the last frames reach the screen
    }

    std::string Clipboard() { return RunTool({m_xclip, "-o", "-selection", "clipboard"}, m_toolEnv).out; }

    // View > Trace from the keyboard: Alt to the menu bar, right twice to
    // "View", down through Hex, Filter Values and Bus Monitor to Trace.
    static inline const std::vector<std::string> kViewTraceKeys = {"alt",  "Right", "Right", "Down",
                                                                   "Down", "Down",  "Down",  "Return"};

    // Presses `keys` in the main window and returns the trace window they
    // opened; empty when none came.
    std::string OpenTraceWith(const std::vector<std::string>& keys)
    {
        Focus(m_window);
        Keys(keys);
        const std::string pid = std::to_string(m_program->Pid());
        std::string window;
        Until([&] {
            window = FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Trace"}));
            return !window.empty();
        });
        return window;
    }

    // Every row of the trace, copied with Ctrl+A, Ctrl+C as candump lines, once
    // the copy starts with `first` (again every few seconds, should a key have
    // gone before the window took it).
    std::string CopyTraceLines(const std::string& traceWindow, const std::string& first)
    {
        std::string copied;
        auto pressedAt = Clock::now() - 1h;
        EXPECT_TRUE(Until([&] {
            if (Clock::now() - pressedAt > 3s) {
                Focus(traceWindow);
                Keys({"ctrl+a", "ctrl+c"});
                pressedAt = Clock::now();
            }
            copied = Clipboard();
            return copied.rfind(first, 0) == 0 && copied.back() == '\n';
        })) << "copied: "
            << copied.substr(0, 300);
        return copied;
    }

    // The colour of the first signal plotted.
    static constexpr QRgb kFirstSignal = 0x1f5fbf;

    // The points of `img` in `colour`.
    static std::set<std::pair<int, int>> PixelsOf(const QImage& img, QRgb colour)
    {
        std::set<std::pair<int, int>> at;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xffffff) == colour)
                    at.emplace(x, y);
        return at;
    }

    // Ctrl+Shift+P in the main window; returns the plot's window, empty when none came.
    std::string OpenPlot()
    {
        Xdotool({"windowraise", m_window});
        Focus(m_window);
        Keys({"ctrl+shift+p"});
        const std::string pid = std::to_string(m_program->Pid());
        std::string window;
        Until([&] {
            window = FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Plot"}));
            return !window.empty();
        });
        return window;
    }

    // Types `signal` into the plot's search field (it has the focus) and
    // presses Enter every few seconds, as the list fills while frames come,
    // until the first signal's line shows; returns its points.
    std::set<std::pair<int, int>> PlotFirstSignal(const std::string& plotWindow, const std::string& signal)
    {
        Focus(plotWindow);
        Type(signal);
        auto pressedAt = Clock::now() - 1h;
        std::set<std::pair<int, int>> drawn;
        const bool shown = Until([&] {
            if (Clock::now() - pressedAt > 3s) {
                Focus(plotWindow);
                Keys({"Return"});
                pressedAt = Clock::now();
            }
            drawn = PixelsOf(Shot(plotWindow), kFirstSignal);
            return drawn.size() > 100;
        });
        EXPECT_TRUE(shown) << "no line drawn for " << signal << ": " << drawn.size()
                           << " pixels of the first signal's colour";
        return drawn;
    }

    static std::vector<std::string> CellsOf(const std::string& line)
    {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');)
            cells.push_back(cell);
        if (!line.empty() && line.back() == '\t')
            cells.push_back("");
        return cells;
    }

    // Every row, as shown: to the table, select all, copy as a table. Fills
    // m_column (header to index) and m_table (by the ID cell).
    void CopyTable()
    {
        Focus(m_monitor);
        Keys({"ctrl+t", "ctrl+a", "ctrl+alt+c"});
        std::string table;
        ASSERT_TRUE(Until([&] {
            table = Clipboard();
            return table.rfind("ID\t", 0) == 0 && table.back() == '\n';
        })) << "copied: "
            << table.substr(0, 300);
        std::stringstream lines(table);
        std::string line;
        std::getline(lines, line);
        const std::vector<std::string> header = CellsOf(line);
        for (std::size_t k = 0; k < header.size(); ++k)
            m_column[header[k]] = k;
        for (const char* name : {"ID", "Len", "B0", "B1", "Count", "Stamp"})
            ASSERT_TRUE(m_column.count(name)) << "no column " << name << " in: " << line;
        while (std::getline(lines, line))
            if (!line.empty())
                m_table[CellsOf(line)[0]] = CellsOf(line);
    }

    std::string Cell(const std::string& id, const char* column)
    {
        const auto it = m_table.find(id);
        if (it == m_table.end()) {
            ADD_FAILURE() << "no row for " << id;
            return {};
        }
        return it->second[m_column[column]];
    }

    // Every counter: Details (Ctrl+D) shows them under the table; Tab from the
    // table to them, select, copy.
    struct Counters {
        unsigned long long received, t, T, r, R, notFrames, notT, notTT, notR, notRR, shown, filtered, full, uncounted,
            notFrame, other;
    };
    void CopyStatus(Counters& c, std::string& status)
    {
        auto pressedAt = Clock::now() - 1h;
        ASSERT_TRUE(Until([&] {
            if (Clock::now() - pressedAt > 3s) { // again, should a key have gone astray
                Focus(m_monitor);
                // Tab from the table reaches the status line while the details are hidden.
                if (status.empty() || status.rfind("Rows", 0) == 0)
                    Keys({"ctrl+d"});
                Keys({"ctrl+t", "Tab", "ctrl+a", "ctrl+c"});
                pressedAt = Clock::now();
            }
            return (status = Clipboard()).rfind("Received", 0) == 0;
        })) << "copied: "
            << status;
        status = std::regex_replace(status, std::regex("(\\d),(\\d)"), "$1$2"); // 12,345: thousands apart
        ASSERT_EQ(std::sscanf(status.c_str(),
                              "Received %llu (t %llu, T %llu, r %llu, R %llu) | Not frames %llu (t %llu, T %llu, r "
                              "%llu, R %llu) Five-row table: shown %llu, hidden by filter %llu, hidden as full %llu, "
                              "not counted %llu, not a frame %llu, not shown (only standard data frames) %llu",
                              &c.received, &c.t, &c.T, &c.r, &c.R, &c.notFrames, &c.notT, &c.notTT, &c.notR, &c.notRR,
                              &c.shown, &c.filtered, &c.full, &c.uncounted, &c.notFrame, &c.other),
                  16)
            << status;
        // What holds whatever the traffic: per kind, the frames and the lines
        // that are not frames add up in what the five-row list made of them.
        EXPECT_EQ(c.received, c.t + c.T + c.r + c.R) << status;
        EXPECT_EQ(c.notFrames, c.notT + c.notTT + c.notR + c.notRR) << status;
        EXPECT_EQ(c.t + c.notT, c.shown + c.filtered + c.full + c.uncounted + c.notFrame) << status;
        EXPECT_EQ(c.T + c.r + c.R + c.notTT + c.notR + c.notRR, c.other) << status;
    }

    // File > Open Database... as a user opens it: Alt+F, D (its mnemonic), the
    // path typed into the file dialog.
    void OpenDatabaseFromFileMenu(const std::string& path)
    {
        // Alt+F opens File, D is Open &Database...'s mnemonic.
        Focus(m_window);
        Keys({"alt+f"});
        std::this_thread::sleep_for(300ms);
        Keys({"d"});
        // The dialog's window (the search finds the main window too, whatever its name).
        const auto dialog = [&] {
            std::stringstream found(Xdotool(
                {"search", "--onlyvisible", "--pid", std::to_string(m_program->Pid()), "--name", "^Open Database$"}));
            for (std::string id; std::getline(found, id);)
                if (!id.empty() && id != m_window)
                    return id;
            return std::string();
        };
        std::string shown;
        ASSERT_TRUE(Until([&] { return !(shown = dialog()).empty(); })) << "File > Open Database... showed no dialog";
        PaintedBox(shown);
        auto typedAt = Clock::now() - 1h;
        ASSERT_TRUE(Until([&] {
            if (dialog().empty())
                return true;
            if (Clock::now() - typedAt > 5s) { // again, should keys have come before the dialog took them
                Focus(shown);
                Keys({"alt+n", "ctrl+a", "BackSpace"});
                Type(path);
                Keys({"Return"});
                typedAt = Clock::now();
            }
            return false;
        })) << "the file dialog stayed open";
    }

    // A database written to a file and opened as a user opens it.
    void OpenDatabaseFile(const char* name, const std::string& text)
    {
        const std::string path = Path(name);
        std::ofstream(path) << text;
        ASSERT_NO_FATAL_FAILURE(OpenDatabaseFromFileMenu(path));
        // The load's report (its counts) is clicked away should it be up: the
        // Return that took the path may have closed it already.
        CloseBoxes();
    }

    // The monitor and the channel opened with a database loaded, and the
    // monitor's rows copied once frames have come.
    void CopyDecodedMonitor()
    {
        ASSERT_NO_FATAL_FAILURE(OpenMonitorAndChannel());
        std::this_thread::sleep_for(500ms);
        ASSERT_NO_FATAL_FAILURE(CopyTable());
        ASSERT_TRUE(m_column.count("Name") && m_column.count("Signals"));
    }

    // The trace opened from the View menu with the keyboard alone, before the
    // channel; then the channel open for `running` and closed again.
    void TraceAnOpening(const sim::Options& options, std::chrono::milliseconds running, std::string& traceWindow)
    {
        ASSERT_NO_FATAL_FAILURE(Launch(options));
        traceWindow = OpenTraceWith(kViewTraceKeys);
        ASSERT_FALSE(traceWindow.empty()) << "View > Trace opened no window";
        Xdotool({"windowraise", m_window});
        ChooseOptionMenuItem(2); // Open CAN Port
        ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
        std::this_thread::sleep_for(running);
        ASSERT_NO_FATAL_FAILURE(CloseChannel());
    }

    // Option > Transmit List..., and its window.
    void OpenTransmitList(std::string& list)
    {
        ChooseOptionMenuItem(7);
        ASSERT_TRUE(Until([&] {
            list = FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(m_program->Pid()),
                                      "--name", "^Transmit List$"}));
            return !list.empty();
        })) << "Option > Transmit List... opened no window";
    }

    // File > Open Log... by its shortcut, Ctrl+O, and `path` typed into its
    // file dialog. Returns once that dialog has gone: a message box that
    // follows has the dialog's caption, "Open Log", but another window.
    void OpenLogWithKeys(const std::string& path)
    {
        const std::string pid = std::to_string(m_program->Pid());
        const auto shown = [&] {
            return Xdotool({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Open Log$"});
        };
        Xdotool({"windowraise", m_window});
        Focus(m_window);
        Keys({"ctrl+o"});
        std::string dialog;
        ASSERT_TRUE(Until([&] {
            dialog = FirstLine(shown());
            return !dialog.empty();
        })) << "Ctrl+O (File > Open Log...) showed no file dialog";
        auto typedAt = Clock::now() - 1h;
        const bool closed = Until([&] {
            std::stringstream open(shown());
            bool there = false;
            for (std::string id; std::getline(open, id);)
                there = there || id == dialog;
            if (!there)
                return true;
            if (Clock::now() - typedAt > 5s) {
                Focus(dialog);
                Keys({"alt+n", "ctrl+a", "BackSpace"});
                Type(path);
                Keys({"Return"});
                typedAt = Clock::now();
            }
            return false;
        });
        ASSERT_TRUE(closed) << "the file dialog stayed open";
    }

    // Live traffic (100..102 every 20 ms, bytes 0 and 1 counting each
    // identifier's frames), the monitor and the channel open, and the trace.
    void OpenViewsOnLiveTraffic(std::string& traceWindow)
    {
        sim::Options options;
        options.frames = sim::ManyIds(3, 2, 20);
        ASSERT_NO_FATAL_FAILURE(Launch(options));
        ASSERT_NO_FATAL_FAILURE(OpenMonitorAndChannel());
        traceWindow = OpenTraceWith(kViewTraceKeys);
        ASSERT_FALSE(traceWindow.empty()) << "View > Trace opened no window";
    }

    // The identifiers of the monitor's rows, as copied.
    std::set<std::string> ShownIds()
    {
        m_table.clear();
        CopyTable();
        std::set<std::string> shown;
        for (const auto& [id, cells] : m_table)
            shown.insert(id);
        return shown;
    }

    // The log banner's colour, painted above a view's table.
    int BannerPixels(const std::string& window)
    {
        const QImage shot = Shot(window);
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += shot.pixelColor(x, y) == QColor(0xff, 0xf3, 0xc4);
        return n;
    }

    // File > Back to Live, enabled while a log is shown, by its mnemonic. Again
    // every few seconds while the monitor's banner is painted, should a key
    // have gone before the menu was up.
    void BackToLiveWithKeys()
    {
        auto chosenAt = Clock::now() - 1h;
        ASSERT_TRUE(Until([&] {
            if (BannerPixels(m_monitor) == 0)
                return true;
            if (Clock::now() - chosenAt > 3s) {
                Xdotool({"windowraise", m_window});
                Focus(m_window);
                Keys({"alt+f"});
                std::this_thread::sleep_for(300ms);
                Keys({"v"}); // Back to Li&ve
                chosenAt = Clock::now();
            }
            return false;
        })) << "File > Back to Live left the banner";
    }

    // Alt+M, a message's name and Enter in the transmit list, typed again until
    // it has one row (the keys may come before the window takes them); its rows.
    std::vector<std::map<std::string, std::string>> AddRowByMessageName(const std::string& list,
                                                                        const std::string& name)
    {
        std::vector<std::map<std::string, std::string>> rows;
        auto typedAt = Clock::now() - std::chrono::hours(1);
        EXPECT_TRUE(Until([&] {
            if (Clock::now() - typedAt > 5s) {
                Focus(list);
                Keys({"alt+m", "ctrl+a"});
                Type(name);
                Keys({"Return"});
                typedAt = Clock::now();
            }
            rows = CopyListRows(list);
            return rows.size() == 1;
        })) << "Alt+M, "
            << name << ", Enter added no row";
        return rows;
    }

    // The transmit list's rows as Ctrl+C in its table copies them (the selected
    // ones, all when none is), each by its headings; none while the copy is not in.
    std::vector<std::map<std::string, std::string>> CopyListRows(const std::string& list)
    {
        Focus(list);
        Keys({"ctrl+t", "ctrl+c"}); // Ctrl+T: to the table, from the message box too
        std::stringstream lines(Clipboard());
        std::string line;
        std::getline(lines, line);
        const std::vector<std::string> heading = CellsOf(line);
        std::vector<std::map<std::string, std::string>> rows;
        if (heading.empty() || heading[0] != "On")
            return rows;
        while (std::getline(lines, line)) {
            const std::vector<std::string> cells = CellsOf(line);
            std::map<std::string, std::string> row;
            for (std::size_t k = 0; k < std::min(heading.size(), cells.size()); ++k)
                row[heading[k]] = cells[k];
            if (!line.empty())
                rows.push_back(row);
        }
        return rows;
    }

    std::string m_xclip;
    std::string m_monitor;
    std::map<std::string, std::size_t> m_column;
    std::map<std::string, std::vector<std::string>> m_table;
};

// Under a window manager, which frames a window only once it is shown, the main
// window comes back where it was closed, start after start: also after the user
// moved and widened it. The frame's place and width are what is stored.
class UnderAWindowManager : public BlackBox {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BlackBox::SetUp());
        const std::string openbox = Which("openbox");
        ASSERT_FALSE(openbox.empty()) << "openbox is missing: run scripts/setup";
        m_wm =
            std::make_unique<Child>(std::vector<std::string>{openbox, "--sm-disable"}, m_toolEnv, Path("openbox.log"));
        ASSERT_TRUE(Until([&] {
            return RunTool({m_tools["xprop"], "-root", "_NET_SUPPORTING_WM_CHECK"}, m_toolEnv).out.find("window id") !=
                   std::string::npos;
        })) << "the window manager did not start";
    }

    void TearDown() override
    {
        BlackBox::TearDown();
        m_wm.reset();
    }

    // A window's frame, from where the X server has its inside and the frame's
    // extents the window manager announces.
    QRect Frame(const std::string& window)
    {
        const std::string info = RunTool({Which("xwininfo"), "-id", window}, m_toolEnv).out;
        const std::string extents = RunTool({m_tools["xprop"], "-id", window, "_NET_FRAME_EXTENTS"}, m_toolEnv).out;
        int x = 0, y = 0, w = 0, h = 0, left = 0, right = 0, top = 0, bottom = 0;
        const auto number = [&](const std::string& key) {
            const std::size_t at = info.find(key);
            return at == std::string::npos ? -100000 : std::atoi(info.c_str() + at + key.size());
        };
        x = number("Absolute upper-left X:");
        y = number("Absolute upper-left Y:");
        w = number("Width:");
        h = number("Height:");
        const std::size_t eq = extents.find('=');
        if (eq == std::string::npos ||
            std::sscanf(extents.c_str() + eq + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
            return {};
        return QRect(x - left, y - top, w + left + right, h + top + bottom);
    }

    std::unique_ptr<Child> m_wm;
};

} // namespace
