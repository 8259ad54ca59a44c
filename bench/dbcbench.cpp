/*
 * Times repeated parses of one file from disk, and separately builds database text in memory.
 * RunDbcLoad scans a folder, parses its biggest database several times and reduces the timings to
 * a median and range. FloodDatabaseText touches no disk and gives each message the same six
 * signals.
 */
#include "bench/dbcbench.h"

#include "dbc/reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

int RunDbcLoad(int repeat)
{
    namespace fs = std::filesystem;
    const fs::path dir = QUILLMOTE_DBC_DIR;
    fs::path largest;
    std::uintmax_t size = 0;
    std::error_code ec;
    // With ec, a folder that cannot be opened yields an empty range instead of an exception, so
    // largest stays empty and the run returns 1.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".dbc" && entry.file_size() > size) {
            size = entry.file_size();
            largest = entry.path();
        }
    if (largest.empty()) {
        std::printf("dbc: no databases in %s\n", dir.c_str());
        return 1;
    }
    std::vector<double> ms;
    dbc::Database db;
    for (int k = 0; k < std::max(repeat, 5); ++k) {
        dbc::ReadError error;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = dbc::ReadFile(largest.string(), db, error);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            std::printf("dbc: %s\n", error.Text().c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::size_t signals = 0;
    for (const dbc::Message& m : db.messages)
        signals += m.signalList.size();
    std::sort(ms.begin(), ms.end());
    // For an even count this is the upper of the two middle times: 6 runs give ms[3], the fourth
    // smallest.
    const double median = ms[ms.size() / 2];
    std::printf("dbc: %s (%.0f kB, %zu messages, %zu signals) read in %.1f ms (median of %zu; %.1f to %.1f)"
                " | goal under 100 ms %s\n",
                largest.filename().c_str(), static_cast<double>(size) / 1024.0, db.messages.size(), signals, median,
                ms.size(), ms.front(), ms.back(), median < 100 ? "met" : "missed");
    return 0;
}

std::string FloodDatabaseText(const std::vector<uint32_t>& ids)
{
    std::string text = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Bench\n\n";
    char line[512];
    for (const uint32_t id : ids) {
        // MonitorAgrees wants exactly six signals, the first one's raw value equal to byte 0, so
        // change both together. Identifier 0x101 becomes "BO_ 257 Flood_101"; a raw Word of 1000
        // reads 1000 * 0.1 - 100 = 0 km/h.
        std::snprintf(line, sizeof line,
                      "BO_ %u Flood_%03X: 8 Bench\n"
                      " SG_ Counter : 0|8@1+ (1,0) [0|255] \"\" Bench\n"
                      " SG_ High : 15|8@0+ (1,0) [0|255] \"\" Bench\n"
                      " SG_ Word : 23|16@0- (0.1,-100) [-3000|3000] \"km/h\" Bench\n"
                      " SG_ State : 32|4@1+ (1,0) [0|15] \"\" Bench\n"
                      " SG_ Level : 36|12@1+ (0.25,0) [0|1000] \"%%\" Bench\n"
                      " SG_ Tail : 48|16@1- (0.01,0) [-300|300] \"V\" Bench\n\n",
                      id, id);
        text += line;
    }
    for (const uint32_t id : ids) {
        std::snprintf(line, sizeof line, "VAL_ %u State 0 \"Off\" 1 \"On\" 2 \"Error\" ;\n", id);
        text += line;
    }
    return text;
}
