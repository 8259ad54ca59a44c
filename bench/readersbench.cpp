/*
 * Builds synthetic candump and DBC texts in memory, times the parsers on them at two sizes and
 * compares the cost per item. Each case pairs a text generator with a check that parses the text
 * and confirms the item count, so a reader that stops early cannot pass by being quick. A failed
 * check or too steep a growth turns the exit status to 1.
 */
#include "bench/readersbench.h"

#include "dbc/reader.h"
#include "record/logformat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string CandumpOfInterfaces(std::size_t n)
{
    std::string text;
    char line[96];
    for (std::size_t k = 0; k < n; ++k) {
        std::snprintf(line, sizeof line, "(%zu.000000) if%zu 123#%02zX\n", k, k, k & 0xFF);
        text += line;
    }
    return text;
}

std::string DbcOfSignals(std::size_t n)
{
    std::string text = "VERSION \"\"\nBU_: N\nBO_ 256 Big: 64 N\n";
    char line[160];
    for (std::size_t k = 0; k < n; ++k) {
        // The message has 64 bytes, 512 bits, so start bits wrap to stay inside it: signal 600
        // sits at bit 88, overlapping signal 88. Names stay unique.
        std::snprintf(line, sizeof line, " SG_ S%zu : %zu|1@1+ (1,0) [0|1] \"\" N\n", k, k % 512);
        text += line;
    }
    for (std::size_t k = 0; k < n; ++k) {
        // These lines follow all the signals, so each one refers back by name to a list already at
        // full size.
        std::snprintf(line, sizeof line, "CM_ SG_ 256 S%zu \"bit %zu\";\nVAL_ 256 S%zu 0 \"Off\" 1 \"On\" ;\n", k, k,
                      k);
        text += line;
    }
    return text;
}

// The median milliseconds of `repeat` runs of `run`.
double MedianMs(int repeat, const std::function<bool()>& run, bool& ok)
{
    std::vector<double> ms;
    for (int k = 0; k < repeat; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        // run() stands first so that it still executes, and is timed, after an earlier failure; ok
        // is only ever cleared here, so the caller must set it to true.
        ok = run() && ok;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // Needs repeat of at least 1; an even count takes the upper middle, index 2 of 4.
    return ms[ms.size() / 2];
}

} // namespace

int RunReadersBench(int repeat)
{
    constexpr std::size_t kSmall = 25000, kLarge = 100000;
    constexpr double kGoal = 2.5; // time per item at 4N against N
    struct Case {
        const char* name;
        std::function<std::string(std::size_t)> make;
        std::function<bool(const std::string&, std::size_t)> read; // true when all `n` items were read
    };
    const std::vector<Case> cases = {
        {"candump log, every line another interface", CandumpOfInterfaces,
         [](const std::string& text, std::size_t n) {
             // The parsed result dies inside the lambda, so freeing it counts in the time.
             const record::LogFrames log = record::ReadCandump(text);
             return log.frames.size() == n && log.interfaces.size() == n;
         }},
        {"DBC, one message of that many signals", DbcOfSignals,
         [](const std::string& text, std::size_t n) {
             dbc::Database db;
             dbc::ReadError error;
             return dbc::Read(text, "big.dbc", db, error) && db.messages.size() == 1 &&
                    db.messages[0].signalList.size() == n && db.messages[0].signalList.back().values.size() == 2 &&
                    db.unresolved == 0;
         }},
    };
    bool allMet = true;
    for (const Case& c : cases) {
        bool ok = true;
        const std::string small = c.make(kSmall), large = c.make(kLarge);
        const double ms1 = MedianMs(
            std::max(repeat, 3), [&] { return c.read(small, kSmall); }, ok);
        const double ms4 = MedianMs(
            std::max(repeat, 3), [&] { return c.read(large, kLarge); }, ok);
        // 10 ms and 40 ms give 1.0; 10 ms and 160 ms give 4.0.
        const double ratio = (ms4 / kLarge) / (ms1 / kSmall);
        const bool met = ok && ratio <= kGoal;
        allMet = allMet && met;
        std::printf("readers: %s: %zu in %.1f ms, %zu in %.1f ms; per item x%.2f | goal linear (x%.1f at most) %s%s\n",
                    c.name, kSmall, ms1, kLarge, ms4, ratio, kGoal, met ? "met" : "missed",
                    ok ? "" : " (the items were not all read)");
    }
    return allMet ? 0 : 1;
}
