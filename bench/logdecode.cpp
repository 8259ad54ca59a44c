/*
 * Times two decoders of one candump log to CSV and compares what they write. RunLogDecode reads a
 * real database, writes a log of pseudo-random payloads for some of its messages into a temporary
 * folder, then runs the signal export in this process and the quillmote-log binary in a child
 * process. Both CSV files must exist until SameFiles has compared them, so the folder is removed
 * only after that. The speed goal is printed but does not affect the return value.
 */
#include "bench/logdecode.h"

#include "dbc/reader.h"
#include "plot/signalexport.h"
#include "record/logformat.h"
#include "stream/databaseset.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// True when the two files hold the same bytes (read in blocks: they are large).
bool SameFiles(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // The counts are compared first, so the byte comparison stays within what was read from
        // both files.
        if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
        // A file that could not be opened also reads 0 bytes, but without reaching its end; the
        // eof test keeps two such files from passing as equal.
        if (fa.gcount() == 0)
            return fa.eof() && fb.eof();
    }
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int RunLogDecode(int frames)
{
    namespace fs = std::filesystem;
    const std::string dbcPath = std::string(QUILLMOTE_DBC_DIR) + "/vw_mqb.dbc";
    auto database = std::make_shared<dbc::Database>();
    dbc::ReadError error;
    if (!dbc::ReadFile(dbcPath, *database, error)) {
        std::printf("log-decode: %s\n", error.Text().c_str());
        return 1;
    }
    // Twenty messages of 8 bytes, as a log of one car's bus carries some of its database's.
    std::vector<const dbc::Message*> messages;
    // These pointers refer into the database's own list, which must not change while they are in
    // use.
    for (const dbc::Message& m : database->messages)
        if (m.length == 8 && !m.Extended() && !m.signalList.empty() && messages.size() < 20)
            messages.push_back(&m);
    std::size_t signals = 0;
    for (const dbc::Message* m : messages)
        signals += m->signalList.size();

    std::error_code ec;
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("quillmote-bench-decode-" + std::to_string(::getpid()));
    fs::create_directories(dir, ec);
    const std::string log = (dir / "bus.log").string(), gui = (dir / "export.csv").string(),
                      cli = (dir / "cli.csv").string();
    {
        std::ofstream out(log, std::ios::binary);
        // The fixed seed gives the same payloads on every run, so timings can be compared between
        // runs.
        std::mt19937 random(1);
        char line[record::kMaxLineSize];
        int64_t t = 1436509052249713;
        for (int k = 0; k < frames; ++k) {
            frame::CanFrame f;
            // Messages take turns: with 20 of them, frame 20 carries the first one's identifier
            // again.
            f.id = messages[static_cast<std::size_t>(k) % messages.size()]->CanId();
            f.length = 8;
            for (auto& b : f.data)
                b = static_cast<uint8_t>(random());
            t += 377;
            out.write(line, static_cast<std::streamsize>(record::FormatCandumpLine(f, t, "can0", line)));
        }
    }

    const auto logBytes = fs::file_size(log, ec);
    stream::DatabaseSet set;
    set.Add(database);
    auto t0 = std::chrono::steady_clock::now();
    {
        // The stream closes at the end of this block, so its last flush falls inside the measured
        // time and the file is complete for the comparison.
        std::ofstream out(gui, std::ios::binary);
        const plot::ExportResult r = plot::ExportSignalsCsv(log, set, out);
        if (!r.error.empty()) {
            std::printf("log-decode: the export: %s\n", r.error.c_str());
            return 1;
        }
    }
    const double guiSeconds = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(QUILLMOTE_LOG_BINARY, QUILLMOTE_LOG_BINARY, "decode", "--quiet", "--dbc", dbcPath.c_str(), "-o",
                cli.c_str(), log.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, so nothing is printed twice.
        _exit(127);
    }
    int status = 0;
    // wait4 reports this child's usage alone; Linux gives ru_maxrss in KB, hence the division by
    // 1024 below.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double cliSeconds = Seconds(t0);
    const bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const bool same = ran && SameFiles(gui, cli);
    fs::remove_all(dir, ec);

    const double guiRate = frames / guiSeconds, cliRate = frames / cliSeconds;
    std::printf("log-decode: %d frames of %zu messages (%zu signals) of vw_mqb.dbc to CSV\n", frames,
                messages.size(), signals);
    std::printf("log-decode:   the signal export (plot/signalexport): %.0f frames/s (%.2f s)\n", guiRate, guiSeconds);
    if (!ran) {
        std::printf("log-decode:   quillmote-log decode failed (exit status %d)\n", status);
        return 1;
    }
    std::printf("log-decode:   quillmote-log decode:                  %.0f frames/s (%.2f s), %s, at most %.1f MB "
                "resident for a log of %.1f MB\n",
                cliRate, cliSeconds, same ? "the same CSV" : "a DIFFERENT CSV", usage.ru_maxrss / 1024.0,
                static_cast<double>(logBytes) / (1 << 20));
    // The verdict uses the unrounded ratio: 1.96 prints as 2.0x and still counts as missed.
    const double ratio = cliRate / guiRate;
    std::printf("log-decode: the command line is %.1fx the export | goal at least 2x %s\n", ratio,
                ratio >= 2 ? "met" : "missed");
    std::printf("log-decode: the reference Python library is not measured: it is not installed here\n");
    return same ? 0 : 1;
}
