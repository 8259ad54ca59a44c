#include "record/logformat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace record {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

char* PutHex(char* p, uint32_t v, int digits)
{
    for (int k = digits - 1; k >= 0; --k)
        *p++ = kHex[(v >> (4 * k)) & 0xF];
    return p;
}

// Hex without leading zeros ("0" for zero).
char* PutHexShort(char* p, uint32_t v)
{
    int digits = 1;
    while (digits < 8 && (v >> (4 * digits)) != 0)
        ++digits;
    return PutHex(p, v, digits);
}

// "S.UUUUUU": whole seconds, a dot and exactly six decimals.
char* PutSeconds(char* p, int64_t micros)
{
    if (micros < 0)
        micros = 0;
    p = std::to_chars(p, p + 20, micros / 1000000).ptr;
    *p++ = '.';
    int64_t frac = micros % 1000000;
    for (int k = 5; k >= 0; --k) {
        p[k] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    return p + 6;
}

using frame::HexDigit;

// All of `s` as hex, 1 to 8 digits; nullopt otherwise.
std::optional<uint32_t> HexValue(std::string_view s)
{
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "S.UUUUUU" with exactly six decimals, as microseconds; nullopt otherwise.
std::optional<int64_t> ParseSeconds(std::string_view s)
{
    const std::size_t dot = s.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view whole = s.substr(0, dot), frac = s.substr(dot + 1);
    if (!AllDigits(whole) || whole.size() > 12 || frac.size() != 6 || !AllDigits(frac))
        return std::nullopt;
    int64_t w = 0, f = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), w);
    std::from_chars(frac.data(), frac.data() + frac.size(), f);
    return w * 1000000 + f;
}

// Splits `text` into lines at "\n" and hands each to `take` (which returns an
// empty string when it understood the line, else the reason) until one fails.
// A last line without "\n" is reported as cut.
template <class Take> void ForEachLine(std::string_view text, LogContents& out, Take take)
{
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        ++number;
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            out.badLine = number;
            out.reason = "the last line is cut (no line end)";
            return;
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        std::string reason = take(line, number);
        if (!reason.empty()) {
            out.badLine = number;
            out.reason = std::move(reason);
            return;
        }
    }
}

// Whitespace-separated words of `s`.
std::vector<std::string_view> Words(std::string_view s)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (true) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r'))
            ++at;
        if (at >= s.size())
            return words;
        std::size_t end = at;
        while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '\r')
            ++end;
        words.push_back(s.substr(at, end - at));
        at = end;
    }
}

std::string CandumpLine(std::string_view line, LoggedFrame& out, std::string& iface)
{
    if (line.empty() || line[0] != '(')
        return "does not begin with \"(\"";
    const std::size_t close = line.find(')');
    if (close == std::string_view::npos)
        return "no \")\" after the time";
    const auto time = ParseSeconds(line.substr(1, close - 1));
    if (!time)
        return "the time is not seconds with exactly 6 decimals";
    out.timeMicros = *time;
    if (close + 1 >= line.size() || line[close + 1] != ' ')
        return "no space after the time";
    const std::string_view rest = line.substr(close + 2);
    const std::size_t space = rest.find(' ');
    if (space == 0 || space == std::string_view::npos)
        return "no interface name and frame";
    iface = std::string(rest.substr(0, space));
    const std::string_view f = rest.substr(space + 1);
    const std::size_t hash = f.find('#');
    if (hash == std::string_view::npos)
        return "no \"#\" after the identifier";
    const std::string_view idText = f.substr(0, hash);
    if (idText.size() != 3 && idText.size() != 8)
        return "the identifier has neither 3 nor 8 hex digits";
    const auto id = HexValue(idText);
    if (!id)
        return "the identifier is not hex";
    frame::CanFrame& c = out.frame;
    c = frame::CanFrame{};
    c.extended = idText.size() == 8;
    if (!c.extended && *id > frame::kMaxStandardId)
        return "a 3-digit identifier above 7FF";
    if (c.extended && *id > frame::kMaxExtendedId)
        return "an 8-digit identifier above 1FFFFFFF";
    c.id = *id;
    const std::string_view data = f.substr(hash + 1);
    if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
        c.remote = true;
        if (data.size() == 1)
            return {};
        if (data.size() == 2 && data[1] >= '0' && data[1] <= '8') {
            c.length = static_cast<uint8_t>(data[1] - '0');
            return {};
        }
        return "a remote frame is \"R\" or \"R\" and a length digit 0 to 8";
    }
    if (data.size() % 2 != 0)
        return "the data has an odd number of digits";
    if (data.size() > 2 * frame::kMaxLength)
        return "more than 8 data bytes";
    c.length = static_cast<uint8_t>(data.size() / 2);
    for (std::size_t k = 0; k < c.length; ++k) {
        const int hi = HexDigit(data[2 * k]), lo = HexDigit(data[2 * k + 1]);
        if (hi < 0 || lo < 0)
            return "a data digit is not hex";
        c.data[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return {};
}

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t N> bool OneOf(std::string_view w, const char* const (&names)[N])
{
    for (const char* n : names)
        if (w == n)
            return true;
    return false;
}

// "date Wed Dec 16 08:10:27.123 2026"
std::string AscDateLine(std::string_view line)
{
    const auto w = Words(line);
    if (w.size() != 6 || w[0] != "date")
        return "the first line is not \"date <weekday> <month> <day> <hh:mm:ss.mmm> <year>\"";
    if (!OneOf(w[1], kWeekdays) || !OneOf(w[2], kMonths))
        return "the date's weekday or month is not an English abbreviation";
    if (!AllDigits(w[3]) || w[3].size() > 2 || !AllDigits(w[5]) || w[5].size() != 4)
        return "the date's day or year is not a number";
    const std::string_view t = w[4];
    if (t.size() != 12 || t[2] != ':' || t[5] != ':' || t[8] != '.' || !AllDigits(t.substr(0, 2)) ||
        !AllDigits(t.substr(3, 2)) || !AllDigits(t.substr(6, 2)) || !AllDigits(t.substr(9, 3)) || t.substr(0, 2) > "23")
        return "the date's time is not 24-hour hh:mm:ss.mmm";
    return {};
}

std::string AscFrameLine(std::string_view line, LoggedFrame& out)
{
    const auto w = Words(line);
    if (w.size() < 6)
        return "not a frame line (too few fields)";
    const auto time = ParseSeconds(w[0]);
    if (!time)
        return "the time is not seconds with exactly 6 decimals";
    out.timeMicros = *time;
    if (w[1] != "1")
        return "the channel is not 1";
    frame::CanFrame& c = out.frame;
    c = frame::CanFrame{};
    std::string_view idText = w[2];
    if (!idText.empty() && idText.back() == 'x') {
        c.extended = true;
        idText.remove_suffix(1);
    }
    const auto id = HexValue(idText);
    if (!id)
        return "the identifier is not hex";
    if (*id > (c.extended ? frame::kMaxExtendedId : frame::kMaxStandardId))
        return c.extended ? "a 29-bit identifier above 1FFFFFFF" : "an identifier above 7FF without \"x\"";
    c.id = *id;
    if (w[3] != "Rx")
        return "the direction is not \"Rx\"";
    if (w[4] != "d" && w[4] != "r")
        return "the kind is neither \"d\" nor \"r\"";
    c.remote = w[4] == "r";
    if (w[5].size() != 1 || w[5][0] < '0' || w[5][0] > '8')
        return "the length is not a digit 0 to 8";
    c.length = static_cast<uint8_t>(w[5][0] - '0');
    const std::size_t bytes = c.remote ? 0 : c.length;
    if (w.size() != 6 + bytes)
        return c.remote ? "a remote frame carries no data bytes" : "the count of data bytes is not the length";
    for (std::size_t k = 0; k < bytes; ++k) {
        const std::string_view b = w[6 + k];
        const int hi = b.size() == 2 ? HexDigit(b[0]) : -1, lo = b.size() == 2 ? HexDigit(b[1]) : -1;
        if (hi < 0 || lo < 0)
            return "a data byte is not two hex digits";
        c.data[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return {};
}

} // namespace

const char* Extension(LogFormat format)
{
    return format == LogFormat::Asc ? ".asc" : ".log";
}

std::size_t FormatCandumpLine(const frame::CanFrame& f, int64_t unixMicros, std::string_view iface, char* out)
{
    char* p = out;
    *p++ = '(';
    p = PutSeconds(p, unixMicros);
    *p++ = ')';
    *p++ = ' ';
    const std::size_t n = std::min(iface.size(), kMaxInterfaceName);
    std::memcpy(p, iface.data(), n);
    p += n;
    *p++ = ' ';
    p = PutHex(p, f.id, f.extended ? 8 : 3);
    *p++ = '#';
    if (f.remote) {
        *p++ = 'R';
        if (f.length != 0)
            *p++ = static_cast<char>('0' + std::min<int>(f.length, frame::kMaxLength));
    } else {
        for (int k = 0; k < f.DataSize() && k < frame::kMaxLength; ++k)
            p = PutHex(p, f.data[static_cast<std::size_t>(k)], 2);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::string AscHeader(std::chrono::system_clock::time_point start)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char date[64];
    std::snprintf(date, sizeof date, "date %s %s %d %02d:%02d:%02d.%03d %04d\n", kWeekdays[tm.tm_wday % 7],
                  kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000),
                  tm.tm_year + 1900);
    return std::string(date) + "base hex  timestamps absolute\nno internal events logged\n";
}

std::size_t FormatAscLine(const frame::CanFrame& f, int64_t micros, char* out)
{
    char time[32];
    const std::size_t timeLen = static_cast<std::size_t>(PutSeconds(time, micros) - time);
    char* p = out;
    for (std::size_t k = timeLen; k < 11; ++k)
        *p++ = ' ';
    std::memcpy(p, time, timeLen);
    p += timeLen;
    std::memcpy(p, " 1  ", 4);
    p += 4;
    char* const idStart = p;
    p = PutHexShort(p, f.id);
    if (f.extended)
        *p++ = 'x';
    while (p - idStart < 15)
        *p++ = ' ';
    std::memcpy(p, " Rx   ", 6);
    p += 6;
    *p++ = f.remote ? 'r' : 'd';
    *p++ = ' ';
    *p++ = static_cast<char>('0' + std::min<int>(f.length, frame::kMaxLength));
    for (int k = 0; k < f.DataSize() && k < frame::kMaxLength; ++k) {
        *p++ = ' ';
        p = PutHex(p, f.data[static_cast<std::size_t>(k)], 2);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

LogContents ReadCandump(std::string_view text)
{
    LogContents out;
    out.format = LogFormat::Candump;
    ForEachLine(text, out, [&](std::string_view line, int number) {
        LoggedFrame f;
        std::string iface;
        std::string reason = CandumpLine(line, f, iface);
        if (reason.empty()) {
            if (number == 1)
                out.interfaceName = iface;
            out.frames.push_back(f);
        }
        return reason;
    });
    return out;
}

LogContents ReadAsc(std::string_view text)
{
    LogContents out;
    out.format = LogFormat::Asc;
    ForEachLine(text, out, [&](std::string_view line, int number) -> std::string {
        switch (number) {
        case 1: return AscDateLine(line);
        case 2:
            // Without it readers take the numbers as decimal.
            return Words(line) == std::vector<std::string_view>{"base", "hex", "timestamps", "absolute"}
                       ? ""
                       : "the second line is not \"base hex  timestamps absolute\"";
        case 3:
            return Words(line) == std::vector<std::string_view>{"no", "internal", "events", "logged"}
                       ? ""
                       : "the third line is not \"no internal events logged\"";
        default: {
            LoggedFrame f;
            std::string reason = AscFrameLine(line, f);
            if (reason.empty())
                out.frames.push_back(f);
            return reason;
        }
        }
    });
    if (out.Complete() && !text.empty() && std::count(text.begin(), text.end(), '\n') < 3) {
        out.badLine = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        out.reason = "the header ends early";
    }
    return out;
}

std::optional<LogFormat> DetectFormat(std::string_view text, std::string_view fileName)
{
    if (text.starts_with("date "))
        return LogFormat::Asc;
    if (text.starts_with("("))
        return LogFormat::Candump;
    auto endsWith = [&](std::string_view ext) {
        if (fileName.size() < ext.size())
            return false;
        const std::string_view tail = fileName.substr(fileName.size() - ext.size());
        for (std::size_t k = 0; k < ext.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(tail[k])) != ext[k])
                return false;
        return true;
    };
    if (endsWith(".asc"))
        return LogFormat::Asc;
    if (endsWith(".log"))
        return LogFormat::Candump;
    return std::nullopt;
}

LogFile ReadLogFile(const std::string& path)
{
    LogFile result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = "cannot open " + path + ": " + std::strerror(errno);
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        result.error = "cannot read " + path;
        return result;
    }
    const std::string all = text.str();
    const auto format = DetectFormat(all, path);
    if (!format) {
        result.error = path + " is neither a candump log nor an ASC file";
        return result;
    }
    result.contents = *format == LogFormat::Asc ? ReadAsc(all) : ReadCandump(all);
    return result;
}

} // namespace record
