// Fuzz target of the lenient candump and ASC readers: any bytes as a file's text, and the checks
// of fuzz/readerchecks.h on what it reads (besides the sanitizers).
#include "fuzz/readerchecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broke = fuzzcheck::CheckLogReaders(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!broke.empty()) {
        std::fprintf(stderr, "log_fuzz: %s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
