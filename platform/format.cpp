// printf-style formatting into our string type.
#include "platform/afx.h"

#include <cstdarg>
#include <cstdio>

CString Format(const char* format, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buf)
        return CString(buf, static_cast<std::size_t>(n));
    // Reached from 1024 characters up. The extra character is room for the terminator, which the
    // final resize drops; the arguments are started again because the first pass used them up.
    CString big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<std::size_t>(n));
    return big;
}
