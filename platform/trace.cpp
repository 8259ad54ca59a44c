/*
 * Writes debug text to two logging categories, each with a test that says whether its debug output
 * is on. Every writer asks that test first, so a disabled trace formats and converts nothing.
 */
#include "platform/trace.h"

#include <QLoggingCategory>
#include <cstdarg>
#include <cstdio>

Q_LOGGING_CATEGORY(lcTrace, "quillmote.trace", QtWarningMsg)
Q_LOGGING_CATEGORY(lcView, "quillmote.view", QtWarningMsg)

namespace platform {

bool TraceEnabled()
{
    return lcTrace().isDebugEnabled();
}

void Trace(const char* format, ...)
{
    // Checked first: the receive path traces per line and must stay cheap when off.
    if (!TraceEnabled())
        return;
    char buf[512];
    va_list args;
    va_start(args, format);
    // At most 511 characters and the terminator fit; the tail of a longer line is cut off.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    qCDebug(lcTrace).noquote() << buf;
}

void TraceVerbatim(std::string_view text)
{
    if (!TraceEnabled())
        return;
    qCDebug(lcTrace).noquote() << QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool ViewTraceEnabled()
{
    return lcView().isDebugEnabled();
}

void TraceView(std::string_view text)
{
    if (!ViewTraceEnabled())
        return;
    qCDebug(lcView).noquote() << QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace platform
