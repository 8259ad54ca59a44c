// Trace lines: debug output only, in the logging category "quillmote.trace",
// off by default. Switch on with QT_LOGGING_RULES="quillmote.trace=true".
#pragma once

#include <string_view>

namespace platform {

bool TraceEnabled();
// printf-style trace line.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text written as it is, never taken as a format.
void TraceVerbatim(std::string_view text);

} // namespace platform
