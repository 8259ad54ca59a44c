// Trace lines: debug output only, in the logging category "quillmote.trace",
// off by default. Switch on with QT_LOGGING_RULES="quillmote.trace=true".
//
// A second category, "quillmote.view" (also off by default), tells what the list
// views show: each row the model hands to its view, as it hands it over, so a
// black-box test reads the rows from the program's stderr instead of from pixels.
#pragma once

#include <string_view>

namespace platform {

bool TraceEnabled();
// printf-style trace line.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text written as it is, never taken as a format.
void TraceVerbatim(std::string_view text);

bool ViewTraceEnabled();
// One line in the "quillmote.view" category, written as it is.
void TraceView(std::string_view text);

} // namespace platform
