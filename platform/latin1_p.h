// Our strings hold 8-bit text (Latin-1), as the window library's did; Qt's hold
// Unicode. These convert at the edge.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

inline QString ToQString(std::string_view s)
{
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string FromQString(const QString& s)
{
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

} // namespace platform
