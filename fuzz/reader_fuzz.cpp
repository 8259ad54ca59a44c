// Fuzz targets of the readers of the user's files: any bytes as a file's text,
// and the checks of fuzz/readerchecks.h on what the reader makes of it
// (besides the sanitizers). Built once per reader, with READER_CHECK naming
// its check: log_fuzz (the lenient candump and ASC readers), dbc_fuzz (the
// DBC reader), txl_fuzz (the transmit list's file).
#include "fuzz/readerchecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broke = fuzzcheck::READER_CHECK(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!broke.empty()) {
        std::fprintf(stderr, "%s\n", broke.c_str());
        std::abort();
    }
    return 0;
}
