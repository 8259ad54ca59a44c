/*
 * Converts pages and kilobytes from the kernel to one unit, 1024 * 1024 bytes, so the two figures
 * can be compared.
 */
#include "bench/memory.h"

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

double CurrentRssMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // A partial parse reports 0 MB, as does a file that cannot be opened.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakRssMb()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // kilobytes on Linux
}
