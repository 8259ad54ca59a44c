/*
 * Writes CAN frames as candump and ASC text lines and reads both formats back in two ways. The
 * Check functions are strict: they hold a text to the form written here and stop at the first line
 * that departs from it, while the Read functions are lenient, skip what they cannot take, count it
 * and keep the first reason. Both whole-file entries read the text, let DetectFormat choose the
 * format and pass it on. Lenient reading runs through LogReader, which is fed pieces of any size,
 * carries an unfinished line and the ASC time state from piece to piece, and needs Finish after
 * the last Feed. Times are whole microseconds in int64_t throughout, so nothing is rounded by
 * floating point.
 */
#include "record/logformat.h"

#include "platform/inputfile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace record {

namespace {

// The latest time the writers write: 12 digits of seconds, the most the
// readers take (year 33658).
constexpr int64_t kLatestMicros = 999999999999999999;

} // namespace

// Writes `micros` as seconds with exactly six decimals and returns the position after the last
// one; no terminating zero is written. 1500000 becomes "1.500000". The caller's buffer must hold
// 19 characters: 12 digits, the point and 6 decimals.
char* PutSeconds(char* p, int64_t micros)
{
    // A negative time is written as zero, as neither reader takes a minus sign. The upper bound
    // keeps the seconds at 12 digits, the most that ParseSeconds and ParseAnySeconds accept.
    micros = std::clamp<int64_t>(micros, 0, kLatestMicros);
    p = std::to_chars(p, p + 20, micros / 1000000).ptr;
    *p++ = '.';
    int64_t frac = micros % 1000000;
    // Filled from the right, so that leading zeros of the fraction are kept: 12345 microseconds
    // give "012345", not "12345".
    for (int k = 5; k >= 0; --k) {
        p[k] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    return p + 6;
}

namespace {

using frame::PutHex;
using frame::PutHexByte;

// Hex without leading zeros ("0" for zero).
char* PutHexShort(char* p, uint32_t v)
{
    int digits = 1;
    // The bound of 8 comes first because shifting a 32-bit value by 32 is undefined. For 0x1A3 the
    // shifts by 4 and 8 leave something and the shift by 12 leaves nothing, so three digits are
    // written.
    while (digits < 8 && (v >> (4 * digits)) != 0)
        ++digits;
    return PutHex(p, v, digits);
}


using frame::HexDigit;
using frame::HexNumber;

// An empty string is refused, so a caller that gets true has at least one digit for from_chars to
// convert.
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
    // Twelve digits of seconds times a million stay just below 10^18, well inside int64_t, so
    // neither the conversions nor the sum below can overflow.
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
    // Lines are counted from 1, and `badLine` is set only on failure. An empty text runs no round
    // at all and leaves `out` as it was. A CR before the "\n" is not removed here: it reaches
    // `take` as part of the line.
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

// The whitespace-separated words of `s` into `words`.
void SplitWords(std::string_view s, std::vector<std::string_view>& words)
{
    // The words are views into `s` and are valid only as long as its characters are. Clearing
    // keeps the vector's capacity, which is what makes it worthwhile for the lenient readers to
    // reuse one vector. A run of blanks separates like a single one, and a blank line gives no
    // words.
    words.clear();
    std::size_t at = 0;
    while (true) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r'))
            ++at;
        if (at >= s.size())
            return;
        std::size_t end = at;
        while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '\r')
            ++end;
        words.push_back(s.substr(at, end - at));
        at = end;
    }
}

std::vector<std::string_view> Words(std::string_view s)
{
    std::vector<std::string_view> words;
    SplitWords(s, words);
    return words;
}

// The strict reading of "(S.UUUUUU) IFACE ID#DATA R", with exactly one space between the fields
// and a required direction. It works by position rather than by words, so a doubled space or a CR
// at the end is an error here although LenientCandumpLine lets both pass. On failure `out` and
// `iface` may be partly filled; CheckCandump uses them only when the reason is empty.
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
    // Position 0 means a second space after the time, so the interface name would be empty.
    if (space == 0 || space == std::string_view::npos)
        return "no interface name and frame";
    iface = std::string(rest.substr(0, space));
    std::string_view f = rest.substr(space + 1);
    // Checked from the end, so that what is left after the two characters are removed is just
    // ID#DATA. The size test comes first because the two indexings need two characters.
    if (f.size() < 2 || f[f.size() - 2] != ' ' || (f.back() != 'R' && f.back() != 'T'))
        return "no direction \" R\" or \" T\" after the frame";
    out.direction = f.back() == 'T' ? Direction::Tx : Direction::Rx;
    f.remove_suffix(2);
    const std::size_t hash = f.find('#');
    if (hash == std::string_view::npos)
        return "no \"#\" after the identifier";
    const std::string_view idText = f.substr(0, hash);
    if (idText.size() != 3 && idText.size() != 8)
        return "the identifier has neither 3 nor 8 hex digits";
    const auto id = HexNumber(idText);
    if (!id)
        return "the identifier is not hex";
    frame::CanFrame& c = out.frame;
    c = frame::CanFrame{};
    // The number of digits, not the value, decides the kind of identifier: "00000123" is an
    // extended frame with the identifier 0x123, "123" a standard one. The writer pads to 8 or 3
    // digits for this reason.
    c.extended = idText.size() == 8;
    if (!c.extended && *id > frame::kMaxStandardId)
        return "a 3-digit identifier above 7FF";
    if (c.extended && *id > frame::kMaxExtendedId)
        return "an 8-digit identifier above 1FFFFFFF";
    c.id = *id;
    const std::string_view data = f.substr(hash + 1);
    // Tested before the digits are counted, as "R8" has an even length and would otherwise go on
    // to the data bytes. A bare "R" is a remote frame of length 0, which is how FormatCandumpLine
    // writes it.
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
    // Two digits make a byte, so "1122" gives length 2. The parity check above guarantees that the
    // index 2 * k + 1 stays inside `data`.
    c.length = static_cast<uint8_t>(data.size() / 2);
    for (std::size_t k = 0; k < c.length; ++k) {
        const int hi = HexDigit(data[2 * k]), lo = HexDigit(data[2 * k + 1]);
        if (hi < 0 || lo < 0)
            return "a data digit is not hex";
        c.data[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return {};
}

// In the order of tm_wday and tm_mon, as AscHeader indexes both tables with them. AscDateLine
// checks against the same names, so the strict check accepts what the header writer puts out.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The array's size is deduced from the table passed, so a table can change its length without a
// count to keep in step.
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
    // The length is tested first, which makes the fixed positions valid: in "08:10:27.123" the
    // colons are at 2 and 5 and the point at 8. The hour may be compared as text because both
    // sides have two digits, so the order of the characters is the order of the numbers.
    if (t.size() != 12 || t[2] != ':' || t[5] != ':' || t[8] != '.' || !AllDigits(t.substr(0, 2)) ||
        !AllDigits(t.substr(3, 2)) || !AllDigits(t.substr(6, 2)) || !AllDigits(t.substr(9, 3)) || t.substr(0, 2) > "23")
        return "the date's time is not 24-hour hh:mm:ss.mmm";
    return {};
}

// The strict reading of one ASC frame line. Unlike CandumpLine it works on words, so the column
// padding from FormatAscLine does not matter. The first six words are time, channel, identifier,
// direction, kind and length, and the data bytes follow. CheckAsc has already insisted on "base
// hex", so the numbers are read as hex without asking.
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
    // The "x" is what marks a 29-bit identifier here, not the digit count as in candump: "123x" is
    // extended, "123" standard. The limit checked below depends on it, so it has to be found
    // first.
    if (!idText.empty() && idText.back() == 'x') {
        c.extended = true;
        idText.remove_suffix(1);
    }
    const auto id = HexNumber(idText);
    if (!id)
        return "the identifier is not hex";
    if (*id > frame::MaxId(c.extended))
        return c.extended ? "a 29-bit identifier above 1FFFFFFF" : "an identifier above 7FF without \"x\"";
    c.id = *id;
    if (w[3] != "Rx" && w[3] != "Tx")
        return "the direction is neither \"Rx\" nor \"Tx\"";
    out.channel = 1;
    out.direction = w[3] == "Tx" ? Direction::Tx : Direction::Rx;
    if (w[4] != "d" && w[4] != "r")
        return "the kind is neither \"d\" nor \"r\"";
    c.remote = w[4] == "r";
    if (w[5].size() != 1 || w[5][0] < '0' || w[5][0] > '8')
        return "the length is not a digit 0 to 8";
    c.length = static_cast<uint8_t>(w[5][0] - '0');
    // A remote frame states a length but has no bytes behind it, so the word count must be exactly
    // 6 for it. A data frame of length 3 needs 9 words.
    const std::size_t bytes = c.remote ? 0 : c.length;
    if (w.size() != 6 + bytes)
        return c.remote ? "a remote frame carries no data bytes" : "the count of data bytes is not the length";
    for (std::size_t k = 0; k < bytes; ++k) {
        const std::string_view b = w[6 + k];
        // The size is tested before either digit is fetched, so a one-character word gives -1 and
        // is refused without reading past its end.
        const int hi = b.size() == 2 ? HexDigit(b[0]) : -1, lo = b.size() == 2 ? HexDigit(b[1]) : -1;
        if (hi < 0 || lo < 0)
            return "a data byte is not two hex digits";
        c.data[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return {};
}

// ------------------------------------------------------------ lenient reading

bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts are needed because tolower is undefined for a negative char, which a byte of 0x80
    // and above is where char is signed.
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

std::string_view WithoutBom(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text;
}

// Seconds with 0 to 9 decimals ("12", "0.5", "1.123456789") as microseconds,
// decimals past the sixth cut off; integers only, so that ten million times
// add up without drift.
std::optional<int64_t> ParseAnySeconds(std::string_view s)
{
    const std::size_t dot = s.find('.');
    // Without a point `dot` is npos and the substr takes the whole string. "12." passes, as an
    // empty fraction counts as zero, but ".5" does not, since the seconds need a digit.
    const std::string_view whole = s.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (!AllDigits(whole) || whole.size() > 12 || frac.size() > 9 || (!frac.empty() && !AllDigits(frac)))
        return std::nullopt;
    int64_t w = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), w);
    int64_t f = 0;
    // Exactly six rounds bring the fraction to microseconds whatever its length: "5" becomes
    // 500000 through padding, and "123456789" stops at 123456.
    for (std::size_t k = 0; k < 6; ++k)
        f = f * 10 + (k < frac.size() ? frac[k] - '0' : 0);
    return w * 1000000 + f;
}

// What a line of a lenient read came to.
enum class LineKind { Frame, Nothing, Skipped };

// Skip's reason is kept as a bare pointer, so it must point to text that outlives the call; the
// readers here pass string literals. `Nothing` is for a line that is understood but holds no
// frame, such as a blank or header line, and it is not counted as skipped.
struct LineResult {
    LineKind kind;
    const char* reason = ""; // when skipped
};

constexpr LineResult kFrame{LineKind::Frame};
constexpr LineResult kNothing{LineKind::Nothing};
constexpr LineResult Skip(const char* reason)
{
    return {LineKind::Skipped, reason};
}

// Fills `f.data` from `bytes` (two hex digits each); false on a bad digit.
bool HexBytes(std::string_view bytes, frame::CanFrame& f)
{
    // Relies on the caller having set `f.length` to no more than half the size of `bytes`; the
    // size is not checked here.
    for (std::size_t k = 0; k < f.length; ++k) {
        const int hi = HexDigit(bytes[2 * k]), lo = HexDigit(bytes[2 * k + 1]);
        if (hi < 0 || lo < 0)
            return false;
        f.data[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

// One candump line; `iface` gets the interface name of a frame.
LineResult LenientCandumpLine(std::string_view line, LoggedFrame& out, std::string_view& iface)
{
    // Kept from line to line: a file has millions of them.
    thread_local std::vector<std::string_view> w;
    // `out` has to be a fresh LoggedFrame: the direction is set only when the line has a fourth
    // word, and `remote` and `dlc` are set but not cleared. The words and `iface` are views into
    // `line`, so the caller must use or copy the name while the line is still there.
    SplitWords(line, w);
    if (w.empty())
        return kNothing;
    if (w.size() < 3)
        return Skip("not \"(time) interface frame\"");
    if (w[0].size() < 3 || w[0].front() != '(' || w[0].back() != ')')
        return Skip("no time in parentheses");
    const auto time = ParseAnySeconds(w[0].substr(1, w[0].size() - 2));
    if (!time)
        return Skip("the time is not seconds");
    out.timeMicros = *time;
    iface = w[1];
    if (w.size() > 4)
        return Skip("more fields than time, interface, frame and direction");
    if (w.size() == 4) {
        if (w[3] == "R")
            out.direction = Direction::Rx;
        else if (w[3] == "T")
            out.direction = Direction::Tx;
        else
            return Skip("the direction is neither \"R\" nor \"T\"");
    }
    const std::string_view f = w[2];
    const std::size_t hash = f.find('#');
    if (hash == std::string_view::npos)
        return Skip("no \"#\" after the identifier");
    // A second "#" right after the first marks CAN FD in candump's notation. It is caught here so
    // that the reason names it; further down it would be reported as a bad data digit.
    if (f.substr(hash + 1).starts_with("#"))
        return Skip("a CAN FD frame");
    const std::string_view idText = f.substr(0, hash);
    const auto id = HexNumber(idText);
    if (!id || (idText.size() != 3 && idText.size() != 8))
        return Skip("the identifier is not 3 or 8 hex digits");
    frame::CanFrame& c = out.frame;
    c.extended = idText.size() == 8;
    // Bit 29 is the Linux error frame flag and lies above the 29 identifier bits. It is tested
    // before the range because such a value, 20000004 for instance, would otherwise be reported as
    // an identifier that is too large.
    if (c.extended && (*id & 0x20000000u) != 0)
        return Skip("an error frame");
    if (*id > frame::MaxId(c.extended))
        return Skip(c.extended ? "an identifier above 1FFFFFFF" : "a 3-digit identifier above 7FF");
    c.id = *id;
    std::string_view data = f.substr(hash + 1);
    // "_9" to "_F" after 8 bytes (or "R8"): the DLC code of a classic frame of 8 bytes.
    if (data.size() >= 3 && data[data.size() - 2] == '_') {
        // HexDigit gives a negative value for a character that is no digit, so the one test `dlc
        // <= kMaxLength` refuses both that and "_0" to "_8". The size of at least 3 leaves a
        // character for `data[0]` after the suffix is gone. In "R8_C" the code is 12 and what
        // remains is "R8", which is then read as a remote frame of length 8.
        const int dlc = HexDigit(data.back());
        data.remove_suffix(2);
        const bool eight =
            data.size() == 2 * frame::kMaxLength || ((data[0] == 'R' || data[0] == 'r') && data.substr(1) == "8");
        if (dlc <= frame::kMaxLength || !eight)
            return Skip("a DLC code \"_9\" to \"_F\" that does not follow 8 bytes");
        out.dlc = static_cast<uint8_t>(dlc);
    }
    if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
        c.remote = true;
        if (data.size() == 2 && data[1] >= '0' && data[1] <= '8')
            c.length = static_cast<uint8_t>(data[1] - '0');
        else if (data.size() != 1)
            return Skip("a remote frame is \"R\" and at most a length digit 0 to 8");
        return kFrame;
    }
    if (data.size() % 2 != 0)
        return Skip("an odd number of data digits");
    if (data.size() > 2 * frame::kMaxLength)
        return Skip("more than 8 data bytes");
    c.length = static_cast<uint8_t>(data.size() / 2);
    // The digits are even in number and `length` is half of them, which is what HexBytes needs to
    // stay inside `data`.
    return HexBytes(data, c) ? kFrame : Skip("a data digit is not hex");
}

// The hex value of each byte, -1 for a byte that is no hex digit.
struct HexTable {
    // Signed 8 bits, so that -1 can stand beside 0 to 15. The table is built at compile time and
    // has an entry for each value a byte can have, so a lookup needs no range check.
    int8_t value[256];
    constexpr HexTable() : value{}
    {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                  : -1);
    }
};
constexpr HexTable kHexTable;

// The cast matters: a char of 0x80 and above may be negative and would index before the table.
inline int HexOf(char c)
{
    return kHexTable.value[static_cast<unsigned char>(c)];
}

// The line as the Linux CAN tools write it, "(S.FRACTION) IFACE ID#DATA" and
// perhaps " R" or " T", read in one pass without splitting it into words: a
// large file has ten million of them. Takes only plain data frames that the
// word-by-word reading takes the same way; false for anything else (a remote
// or FD frame, a tab, a skipped line...), which that reading then decides.
bool FastCandumpLine(std::string_view line, LoggedFrame& out, std::string_view& iface)
{
    // Returning false is not an error, it hands the line to LenientCandumpLine. By then `extended`
    // and some data bytes may have been written to `out`, so the caller must reset it first.
    // Whatever is accepted here must give the same result there; a change to one of the two
    // readings therefore has to be matched in the other.
    const char* p = line.data();
    const char* const end = p + line.size();
    if (p == end || *p != '(')
        return false;
    ++p;
    int64_t whole = 0;
    const char* const wholeStart = p;
    while (p < end && *p >= '0' && *p <= '9') {
        // Tested before the thirteenth digit is added, so `whole` stays below 10^12 and the
        // multiplication at the end cannot overflow.
        if (p - wholeStart == 12)
            return false; // more seconds than any reader takes
        whole = whole * 10 + (*p++ - '0');
    }
    if (p == wholeStart || p == end)
        return false;
    int64_t frac = 0;
    if (*p == '.') {
        ++p;
        const char* const fracStart = p;
        while (p < end && *p >= '0' && *p <= '9') {
            // The first six decimals count and the others are only passed over, up to nine in all
            // as in ParseAnySeconds.
            if (p - fracStart < 6)
                frac = frac * 10 + (*p - '0');
            ++p;
        }
        const auto digits = p - fracStart;
        if (digits > 9)
            return false;
        // Brings a short fraction to microseconds: "(12.5)" has one digit, so 5 is multiplied by
        // ten five times and becomes 500000. With six digits or more the loop does not run.
        for (auto k = digits; k < 6; ++k)
            frac *= 10;
    }
    if (p == end || *p != ')' || p + 1 == end || p[1] != ' ')
        return false;
    p += 2;
    while (p < end && *p == ' ')
        ++p;
    const char* const ifaceStart = p;
    while (p < end && *p != ' ') {
        // A tab or CR separates words for SplitWords, so a name with one inside would come out
        // differently there; the line is left to that reading.
        if (*p == '\t' || *p == '\r')
            return false;
        ++p;
    }
    if (p == ifaceStart || p == end)
        return false;
    const std::string_view name(ifaceStart, static_cast<std::size_t>(p - ifaceStart));
    while (p < end && *p == ' ')
        ++p;
    // ID#DATA
    uint32_t id = 0;
    const char* const idStart = p;
    int d;
    // Stops at the first character that is no hex digit, which must be the "#". A ninth digit ends
    // the attempt at once, before the overflowing value is used.
    while (p < end && (d = HexOf(*p)) >= 0) {
        id = id * 16 + static_cast<uint32_t>(d);
        ++p;
        if (p - idStart > 8)
            return false;
    }
    const auto idDigits = p - idStart;
    if ((idDigits != 3 && idDigits != 8) || p == end || *p != '#')
        return false;
    ++p;
    frame::CanFrame& c = out.frame;
    c.extended = idDigits == 8;
    if (id > (c.extended ? frame::kMaxExtendedId : frame::kMaxStandardId)) // error frames too
        return false;
    int length = 0;
    // Takes two characters at a time. An "R", an "_" or a second "#" has no hex value and ends the
    // attempt, so remote frames, DLC codes and FD frames go to the slower reading. The length is
    // tested before the store, so a ninth byte is not written.
    while (p + 1 < end && p[0] != ' ') {
        const int hi = HexOf(p[0]), lo = HexOf(p[1]);
        if (hi < 0 || lo < 0 || length == frame::kMaxLength)
            return false;
        c.data[static_cast<std::size_t>(length++)] = static_cast<uint8_t>(hi * 16 + lo);
        p += 2;
    }
    if (p < end && *p != ' ')
        return false; // an odd digit, or "R"
    Direction direction = Direction::Unknown;
    if (p < end) {
        while (p < end && *p == ' ')
            ++p;
        // The direction must be the last character of the line. Trailing blanks or a further field
        // fail here and are judged by the word-by-word reading.
        if (p + 1 != end || (*p != 'R' && *p != 'T'))
            return false;
        direction = *p == 'T' ? Direction::Tx : Direction::Rx;
    }
    c.id = id;
    c.length = static_cast<uint8_t>(length);
    out.timeMicros = whole * 1000000 + frac;
    out.direction = direction;
    iface = name;
    return true;
}

// The running state of an ASC file: its "base" line's rules and, for
// relative times, the time reached so far.
struct AscState {
    // The defaults apply to a file without a "base" line: hex numbers and absolute times. `now` is
    // in microseconds and is the time of the last line that began with one.
    bool decimal = false;
    bool relative = false;
    int64_t now = 0;
};

// A number in the file's base: hex 1 to 8 digits, or decimal up to `max`.
std::optional<uint32_t> AscNumber(std::string_view s, const AscState& st, uint32_t max)
{
    std::optional<uint32_t> v;
    if (!st.decimal) {
        v = HexNumber(s);
    } else if (AllDigits(s) && s.size() <= 10) {
        uint64_t d = 0;
        std::from_chars(s.data(), s.data() + s.size(), d);
        // Ten digits are needed for the largest 32-bit value, 4294967295, but can also spell
        // 9999999999. The number is therefore read into 64 bits and compared before it is
        // narrowed.
        if (d <= UINT32_MAX)
            v = static_cast<uint32_t>(d);
    }
    if (v && *v > max)
        return std::nullopt;
    return v;
}

// "Length = 228000 BitCount = 118 ID = 1664" after the data: nothing more
// about the frame.
bool OnlyTrailer(const std::vector<std::string_view>& w, std::size_t from)
{
    // `from` is the index of the first word after the frame. The line must end there or go on with
    // "Length ="; what follows those two words is not examined.
    return from == w.size() || (from + 1 < w.size() && w[from] == "Length" && w[from + 1] == "=");
}

// Called for a line whose first word is not a time, and needs at least one word. It changes only
// `st`, which the frame lines after it are read with, and yields no frame.
LineResult AscHeaderLine(const std::vector<std::string_view>& w, AscState& st)
{
    // "base hex  timestamps absolute", in any order the pairs come.
    if (w[0] == "base") {
        bool base = false;
        // Steps through the words in pairs. With an odd number the last word is not looked at by
        // the loop, and the test of the word count after it refuses the line.
        for (std::size_t k = 0; k + 1 < w.size(); k += 2) {
            if (w[k] == "base" && (w[k + 1] == "hex" || w[k + 1] == "dec")) {
                st.decimal = w[k + 1] == "dec";
                base = true;
            } else if (w[k] == "timestamps" && (w[k + 1] == "absolute" || w[k + 1] == "relative")) {
                st.relative = w[k + 1] == "relative";
            } else {
                return Skip("a \"base\" line that is not \"base hex|dec timestamps absolute|relative\"");
            }
        }
        return base && w.size() % 2 == 0 ? kNothing : Skip("a \"base\" line without hex or dec");
    }
    return Skip("not a line of an ASC file");
}

// Reads one line of an ASC file. Lines known to hold no frame are sorted out first, then the time
// is taken, then the kinds of event that are recognised but not read are named as skipped, and
// what remains must be a frame. `out` must be a fresh LoggedFrame, because `extended` and `remote`
// are set here but not cleared.
LineResult LenientAscLine(std::string_view line, LoggedFrame& out, AscState& st)
{
    // Kept from line to line: a file has millions of them.
    thread_local std::vector<std::string_view> w;
    SplitWords(line, w);
    if (w.empty() || w[0].starts_with("//") || w[0] == "date")
        return kNothing;
    if ((w.size() == 3 && w[0] == "internal" && w[1] == "events" && w[2] == "logged") ||
        (w.size() == 4 && w[0] == "no" && w[1] == "internal" && w[2] == "events" && w[3] == "logged"))
        return kNothing;
    if (w.size() >= 2 && (IEquals(w[0], "begin") || IEquals(w[0], "end")) && IEquals(w[1], "triggerblock"))
        return kNothing;
    const auto time = ParseAnySeconds(w[0]);
    if (!time)
        return AscHeaderLine(w, st);
    // Every timed line is an event the next relative time counts from.
    // Relative times add up; kept within what the format holds (each term is, so the sum cannot overflow).
    st.now = st.relative ? std::min(st.now + *time, kLatestMicros) : *time;
    // Set before the line is known to be a frame, because `st.now` has to move on for skipped
    // events too. With relative times 0.1, 0.2 and 0.3, where the second line is an error frame,
    // the third line's frame is at 0.6 seconds.
    out.timeMicros = st.now;
    if (w.size() == 4 && w[1] == "Start" && w[2] == "of" && w[3] == "measurement")
        return kNothing;
    if (w.size() < 3)
        return Skip("not a frame line (too few fields)");
    if (w[1] == "CANFD")
        return Skip("a CAN FD frame");
    if (w[1] == "CAN")
        return Skip("a bus status line");
    // Four digits at most, so the channel fits an int and from_chars cannot fail on it.
    if (!AllDigits(w[1]) || w[1].size() > 4)
        return Skip("not a frame line (no channel number)");
    std::from_chars(w[1].data(), w[1].data() + w[1].size(), out.channel);
    if (w[2] == "ErrorFrame")
        return Skip("an error frame");
    if (w[2].starts_with("Statistic:"))
        return Skip("a statistics line");
    if (w[2] == "J1939TP")
        return Skip("a J1939 transport line");
    // Five words are enough for a remote frame without a length: time, channel, identifier,
    // direction and "r". The data frames' own words are checked further down, against their
    // length.
    if (w.size() < 5)
        return Skip("not a frame line (too few fields)");
    frame::CanFrame& c = out.frame;
    std::string_view idText = w[2];
    if (idText.size() > 1 && (idText.back() == 'x' || idText.back() == 'X')) {
        c.extended = true;
        idText.remove_suffix(1);
    }
    const auto id = AscNumber(idText, st, c.extended ? frame::kMaxExtendedId : frame::kMaxStandardId);
    if (!id)
        return Skip("the identifier is not a number in range");
    c.id = *id;
    if (w[3] == "Rx")
        out.direction = Direction::Rx;
    else if (w[3] == "Tx")
        out.direction = Direction::Tx;
    else
        return Skip("the direction is neither \"Rx\" nor \"Tx\"");
    // The DLC, one hex digit: 9 to F on a classic bus means 8 bytes (kept in `dlc`).
    const auto lengthOf = [&](std::size_t k) -> std::optional<uint8_t> {
        // Being beyond the last word is an ordinary case here, as a remote frame may end without a
        // length.
        if (k >= w.size() || w[k].size() != 1)
            return std::nullopt;
        const int d = HexDigit(w[k][0]);
        if (d < 0 || (st.decimal && d > 9))
            return std::nullopt;
        // `dlc` stays 0 for lengths that speak for themselves. "C" gives `dlc` 12 and length 8,
        // "5" gives `dlc` 0 and length 5. In a decimal file 9 is the only code above 8 that one
        // digit can express.
        out.dlc = static_cast<uint8_t>(d > frame::kMaxLength ? d : 0);
        return static_cast<uint8_t>(std::min(d, frame::kMaxLength));
    };
    if (w[4] == "r") {
        c.remote = true;
        const auto length = lengthOf(5);
        c.length = length.value_or(0);
        // When the sixth word is no length it must already be the trailer, so the check starts at
        // 5: in "... r Length = 228000" the word "Length" has more than one character and lengthOf
        // returns nothing.
        return OnlyTrailer(w, length ? 6 : 5) ? kFrame : Skip("a remote frame with more than its length");
    }
    if (w[4] != "d")
        return Skip("neither a data (\"d\") nor a remote (\"r\") frame");
    const auto length = lengthOf(5);
    if (!length)
        return Skip("the length is not a hex digit 0 to F");
    c.length = *length;
    // Must come before the loop, which indexes the words up to 5 + length without a test of its
    // own.
    if (w.size() < 6u + c.length)
        return Skip("fewer data bytes than the length");
    for (std::size_t k = 0; k < c.length; ++k) {
        const std::string_view b = w[6 + k];
        // A byte takes up to three digits in a decimal file and up to two in a hex one. AscNumber
        // then refuses 256 to 999, which three digits could also spell.
        const auto v = b.size() <= (st.decimal ? 3u : 2u) ? AscNumber(b, st, 0xFF) : std::nullopt;
        if (!v)
            return Skip("a data byte is not a number 0 to 255");
        c.data[k] = static_cast<uint8_t>(*v);
    }
    return OnlyTrailer(w, 6u + c.length) ? kFrame : Skip("more data bytes than the length");
}

} // namespace

// Returns the configured name if it can stand in a candump line, otherwise "can0". The excluded
// characters are those the line is taken apart at: a blank would split the name in two, for
// example. The result may be a view of `setting`, so that text must outlive it.
std::string_view CandumpInterface(std::string_view setting)
{
    const bool usable = !setting.empty() && setting.size() <= kMaxInterfaceName &&
                        setting.find_first_of(" \t\r\n()#") == std::string_view::npos;
    return usable ? setting : std::string_view("can0");
}

// DetectFormat falls back on the same two extensions when the first line of a file does not settle
// its format, so the two should change together.
const char* Extension(LogFormat format)
{
    return format == LogFormat::Asc ? ".asc" : ".log";
}

// Writes one line with its "\n" into `out`, without a terminating zero, and returns its length.
// The buffer is the caller's and its size is not checked. A received standard frame 0x123 with the
// bytes 11 22 at 1500000 microseconds on can0 becomes "(1.500000) can0 123#1122 R".
std::size_t FormatCandumpLine(const frame::CanFrame& f, int64_t unixMicros, std::string_view iface, char* out)
{
    char* p = out;
    *p++ = '(';
    p = PutSeconds(p, unixMicros);
    *p++ = ')';
    *p++ = ' ';
    // The name is cut to kMaxInterfaceName, which bounds the length of a line and so the buffer a
    // caller needs.
    const std::size_t n = std::min(iface.size(), kMaxInterfaceName);
    std::memcpy(p, iface.data(), n);
    p += n;
    *p++ = ' ';
    p = PutHex(p, f.id, f.extended ? 8 : 3);
    *p++ = '#';
    if (f.remote) {
        *p++ = 'R';
        // A length of 0 is left out, and both readers take the bare "R" as length 0.
        if (f.length != 0)
            *p++ = static_cast<char>('0' + std::min<int>(f.length, frame::kMaxLength));
    } else {
        for (int k = 0; k < f.DataSize() && k < frame::kMaxLength; ++k)
            p = PutHexByte(p, f.data[static_cast<std::size_t>(k)]);
    }
    // On every line, as the field must be on all lines of a file or none, and
    // a recording cannot know whether a frame will be sent before it ends.
    *p++ = ' ';
    *p++ = f.direction == frame::Direction::Tx ? 'T' : 'R';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

// The three lines CheckAsc expects at the top of a file: date, number base and the note on
// internal events. The date is local time, and AscStartMicros turns it back with mktime, which
// works in local time as well.
std::string AscHeader(std::chrono::system_clock::time_point start)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    // The time is split into whole seconds for localtime_r and a remainder for the three decimals:
    // 1500 ms gives second 1 and ".500".
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char date[64];
    std::snprintf(date, sizeof date, "date %s %s %d %02d:%02d:%02d.%03d %04d\n", kWeekdays[tm.tm_wday % 7],
                  kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000),
                  tm.tm_year + 1900);
    return std::string(date) + "base hex  timestamps absolute\nno internal events logged\n";
}

// Writes one ASC frame line with its "\n" into `out`, without a terminating zero, and returns its
// length. As in FormatCandumpLine the buffer's size is the caller's concern. The channel is
// written as 1, the one value AscFrameLine accepts.
std::size_t FormatAscLine(const frame::CanFrame& f, int64_t micros, char* out)
{
    char time[32];
    const std::size_t timeLen = static_cast<std::size_t>(PutSeconds(time, micros) - time);
    char* p = out;
    // Right-aligns the time in 11 characters: "1.500000" has 8 and gets three spaces. A longer
    // time is written in full and moves the rest of the line to the right, which the readers do
    // not mind as they split at blanks.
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
    // The longest identifier, eight digits and the "x", takes 9 of the 15 columns, so there is
    // space before the direction in all cases.
    while (p - idStart < 15)
        *p++ = ' ';
    std::memcpy(p, f.direction == frame::Direction::Tx ? " Tx   " : " Rx   ", 6);
    p += 6;
    *p++ = f.remote ? 'r' : 'd';
    *p++ = ' ';
    *p++ = static_cast<char>('0' + std::min<int>(f.length, frame::kMaxLength));
    for (int k = 0; k < f.DataSize() && k < frame::kMaxLength; ++k) {
        *p++ = ' ';
        p = PutHexByte(p, f.data[static_cast<std::size_t>(k)]);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

// Checks a candump text strictly. Frames read before a bad line stay in the result, beside the
// line's number and the reason.
LogContents CheckCandump(std::string_view text)
{
    LogContents out;
    out.format = LogFormat::Candump;
    ForEachLine(text, out, [&](std::string_view line, int number) {
        LoggedFrame f;
        std::string iface;
        std::string reason = CandumpLine(line, f, iface);
        if (reason.empty()) {
            // The name is taken from the first line alone; other names further down are neither
            // refused nor recorded.
            if (number == 1)
                out.interfaceName = iface;
            out.frames.push_back(f);
        }
        return reason;
    });
    return out;
}

// Checks an ASC text strictly. The header is recognised by line number, so its three lines must be
// the first three, and every line after them must be a frame.
LogContents CheckAsc(std::string_view text)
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

// The content decides before the name: the first line that is not blank settles the format if it
// looks like one of the two. If it looks like neither, later lines are not tried and the extension
// decides, in upper or lower case. Nothing is returned when that fails too.
std::optional<LogFormat> DetectFormat(std::string_view text, std::string_view fileName)
{
    std::string_view first = WithoutBom(text);
    while (!first.empty()) {
        const std::size_t end = first.find('\n');
        const std::string_view line = first.substr(0, end);
        const auto w = Words(line);
        if (!w.empty()) {
            if (w[0].starts_with("("))
                return LogFormat::Candump;
            if (w[0] == "date" || w[0] == "base" || w[0].starts_with("//") || IEquals(w[0], "begin"))
                return LogFormat::Asc;
            break;
        }
        if (end == std::string_view::npos)
            break;
        // Reached for blank lines only; `end` was found, so there is a "\n" to remove with the
        // line.
        first.remove_prefix(end + 1);
    }
    auto endsWith = [&](std::string_view ext) {
        if (fileName.size() < ext.size())
            return false;
        return IEquals(fileName.substr(fileName.size() - ext.size()), ext);
    };
    if (endsWith(".asc"))
        return LogFormat::Asc;
    if (endsWith(".log"))
        return LogFormat::Candump;
    return std::nullopt;
}

namespace {

// The whole file, or why not.
std::optional<std::string> ReadText(const std::string& path, std::string& error)
{
    std::string text, reason;
    if (!platform::ReadWholeFile(path, kMaxWholeLogBytes, text, reason)) {
        // The reason is worded to follow the path, as in "<path> is neither ...", so the message
        // can be shown as it is.
        error = path + " " + reason;
        return std::nullopt;
    }
    return text;
}

} // namespace

namespace {

// The file's text and which format it is in; nothing (and why) when it
// cannot be read or is neither.
std::optional<std::pair<std::string, LogFormat>> ReadLog(const std::string& path, std::string& error)
{
    std::optional<std::string> all = ReadText(path, error);
    if (!all)
        return std::nullopt;
    const auto format = DetectFormat(*all, path);
    if (!format) {
        error = path + " is neither a candump log nor an ASC file";
        return std::nullopt;
    }
    return std::pair{std::move(*all), *format};
}

} // namespace

// Checks a file strictly. When it cannot be read or its format is unknown, only `error` is filled
// and `contents` stays as constructed.
LogFile CheckLogFile(const std::string& path)
{
    LogFile result;
    if (const auto log = ReadLog(path, result.error))
        result.contents = log->second == LogFormat::Asc ? CheckAsc(log->first) : CheckCandump(log->first);
    return result;
}

// Reads a file leniently, with the same handling of `error` as CheckLogFile. A file with skipped
// lines is not an error here: they are counted in `log`.
LogFileFrames ReadLogFile(const std::string& path)
{
    LogFileFrames result;
    if (const auto log = ReadLog(path, result.error))
        result.log = log->second == LogFormat::Asc ? ReadAsc(log->first) : ReadCandump(log->first);
    return result;
}

// What has to last from line to line besides the summary. `interfaces` holds the names in the
// order they first appeared, and a name's index plus one is its frames' channel, so names are
// added at the end and not reordered. `indexOf` must stay in step with it.
struct LogReader::State {
    AscState asc;
    std::vector<std::string> interfaces;
    std::unordered_map<std::string, std::size_t> indexOf; // of each name in `interfaces`
    std::size_t lastInterface = 0;
};

LogReader::LogReader(LogFormat format) : m_state(std::make_unique<State>())
{
    m_summary.format = format;
}

// Defined here, after State, because destroying the owned state needs its complete type.
LogReader::~LogReader() = default;

// Reads one line without its line end and adds at most one frame to `frames`. `cut` says that the
// text ended before the line did.
void LogReader::Line(std::string_view line, bool cut, std::vector<LoggedFrame>& frames)
{
    // Blank and header lines are counted too, so that `firstSkippedLine` is the number an editor
    // would show.
    ++m_lines;
    // The new element is filled in place to save a copy and taken off again below when the line
    // gives no frame. The reference stays valid until then, as nothing else is added to `frames`
    // in between.
    LoggedFrame& f = frames.emplace_back();
    LineResult r = kNothing;
    if (m_summary.format == LogFormat::Candump) {
        std::string_view iface;
        if (FastCandumpLine(line, f, iface)) {
            r = kFrame;
        } else {
            // The fast reading may have left an `extended` flag or data bytes behind, and the
            // lenient one counts on a fresh frame.
            f = LoggedFrame{};
            r = LenientCandumpLine(line, f, iface);
        }
        if (r.kind == LineKind::Frame) {
            // A log has few interfaces, most often one: the last one used is
            // checked first, then a hash of them all (a hostile log may have
            // a hundred thousand).
            auto& names = m_state->interfaces;
            std::size_t k = m_state->lastInterface;
            // The size test covers the first frame, when there is no name yet. For a new name the
            // current size is the index it will have, so the map entry is made before the name is
            // appended.
            if (k >= names.size() || names[k] != iface) {
                const auto [at, fresh] = m_state->indexOf.try_emplace(std::string(iface), names.size());
                if (fresh)
                    names.emplace_back(iface);
                k = at->second;
                m_state->lastInterface = k;
            }
            f.channel = static_cast<int>(k) + 1;
        }
    } else {
        r = LenientAscLine(line, f, m_state->asc);
        // Keeps the first "date" line, without leading blanks, in the form AscStartMicros takes.
        // Later ones are ignored.
        if (r.kind == LineKind::Nothing && m_ascDate.empty()) {
            const std::size_t start = line.find_first_not_of(" \t");
            if (start != std::string_view::npos && line.substr(start).starts_with("date"))
                m_ascDate = std::string(line.substr(start));
        }
    }
    // Even a line that reads well cannot be kept when it is cut: "123#1122" may be the beginning
    // of "123#112233". Blank lines, comments and headers hold no frame to get wrong, so they pass.
    if (cut && r.kind != LineKind::Nothing)
        r = Skip("the last line has no line end (cut off)");
    if (r.kind != LineKind::Frame)
        frames.pop_back();
    // The counter grows with each skipped line, but it is 0 before the increment only once, so the
    // line number and reason remain those of the first.
    if (r.kind == LineKind::Skipped && m_summary.skipped++ == 0) {
        m_summary.firstSkippedLine = m_lines;
        m_summary.firstSkipReason = r.reason;
    }
}

// Takes the next piece of the text, cut anywhere, and adds the frames of the lines completed in
// it. What follows the last line end waits in `m_partial` for the next call or for Finish.
void LogReader::Feed(std::string_view piece, std::vector<LoggedFrame>& frames)
{
    // The interfaces so far, for callers that write each frame's as it comes
    // (a log has few: the copy is rare).
    struct Sync {
        LogReader& r;
        ~Sync()
        {
            // Runs on every way out of Feed. Names are only ever added, so equal sizes mean equal
            // lists and the copy can be left out.
            if (r.m_summary.interfaces.size() != r.m_state->interfaces.size())
                r.m_summary.interfaces = r.m_state->interfaces;
        }
    } sync{*this};
    std::string first; // the file's first bytes, past a byte order mark that may come in pieces
    if (!m_started) {
        m_partial.append(piece);
        // Up to two bytes may still be the start of a byte order mark, so nothing is decided until
        // a third comes or they stop matching. An empty first piece also ends here.
        if (m_partial.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(m_partial))
            return;
        m_started = true;
        first = WithoutBom(m_partial);
        m_partial.clear();
        // From here on `piece` is a view of `first`, which is declared outside this block so that
        // it lives until the end of the call.
        piece = first;
    }
    // Lines end in LF, CR LF or a CR alone (as some older tools write). The
    // next LF and the next CR are each looked for once, and again only once
    // passed, so a piece is scanned in one pass whichever ends it uses.
    const char* const data = piece.data();
    const std::size_t n = piece.size();
    const auto find = [&](std::size_t from, char c) {
        const void* hit = std::memchr(data + from, c, n - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : n;
    };
    std::size_t at = 0;
    if (m_afterCr && n > 0) {
        // The last piece ended in a CR: an LF here is the rest of its line end.
        if (data[0] == '\n')
            at = 1;
        m_afterCr = false;
    }
    // `n` stands for "none in this piece". It is not below `at` while the loop runs, so a
    // character that does not occur is searched for just once.
    std::size_t lf = at < n ? find(at, '\n') : n, cr = at < n ? find(at, '\r') : n;
    while (at < n) {
        if (lf < at)
            lf = find(at, '\n');
        if (cr < at)
            cr = find(at, '\r');
        const std::size_t end = std::min(lf, cr);
        if (end == n) {
            m_partial.append(data + at, n - at);
            return;
        }
        if (m_partial.empty()) {
            // The usual case: the line lies entirely in this piece and is read where it stands,
            // without being copied.
            Line(piece.substr(at, end - at), false, frames);
        } else {
            m_partial.append(data + at, end - at);
            Line(m_partial, false, frames);
            m_partial.clear();
        }
        at = end + 1;
        // CR LF counts as one line end. When the CR is the piece's last byte the LF may come with
        // the next one: the pieces "a\\r" and "\\nb\\n" give the lines "a" and "b", with no empty
        // line between them to upset the line count.
        if (data[end] == '\r') {
            if (at == n)
                m_afterCr = true;
            else if (data[at] == '\n')
                ++at;
        }
    }
}

// To be called once after the last Feed. Text that is still waiting had no line end and is read as
// a cut line.
void LogReader::Finish(std::vector<LoggedFrame>& frames)
{
    // Still unstarted means that the whole text was at most two bytes which could have begun a
    // byte order mark; they are judged as a line now.
    if (!m_started) {
        m_started = true;
        m_partial = std::string(WithoutBom(m_partial));
    }
    if (!m_partial.empty())
        Line(m_partial, true, frames);
    m_partial.clear();
    // The cut line may have brought a new interface name after Feed's last copy of the list.
    m_summary.interfaces = m_state->interfaces;
}

namespace {

LogFrames ReadAll(LogFormat format, std::string_view text)
{
    LogReader reader(format);
    std::vector<LoggedFrame> frames;
    reader.Feed(text, frames);
    reader.Finish(frames);
    // The summary carries the counts and names; the frames were collected separately and are moved
    // in, not copied.
    LogFrames result = reader.Summary();
    result.frames = std::move(frames);
    return result;
}

} // namespace

LogFrames ReadCandump(std::string_view text)
{
    return ReadAll(LogFormat::Candump, text);
}

LogFrames ReadAsc(std::string_view text)
{
    return ReadAll(LogFormat::Asc, text);
}

namespace {

// A month's name, 1 to 12, as English and German ASC files write it ("Mar",
// "Mär", "Mrz", "Mai", "Okt", "Dez"); 0 when not known.
std::string Lower(const std::string& word)
{
    // Changes ASCII letters only and independently of the locale, so the bytes of "ä" reach
    // MonthOf unaltered.
    std::string w;
    for (const char c : word)
        w += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return w;
}

// Compares the beginning of the word, so "December" is taken like "Dec". `rfind` with position 0
// looks at the start alone instead of searching the whole word. The German names need their own
// tests where they differ from the English within three letters.
int MonthOf(const std::string& word)
{
    const std::string w = Lower(word);
    static const char* const kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int m = 0; m < 12; ++m)
        if (w.rfind(kNames[m], 0) == 0)
            return m + 1;
    if (w.rfind("mai", 0) == 0)
        return 5;
    if (w.rfind("okt", 0) == 0)
        return 10;
    if (w.rfind("dez", 0) == 0)
        return 12;
    if (w.rfind("mrz", 0) == 0)
        return 3;
    // "Mär" in UTF-8 or in CP1252: m, one or two bytes of a, r.
    if (w.size() >= 3 && w.size() <= 4 && w.front() == 'm' && w.back() == 'r' &&
        static_cast<unsigned char>(w[1]) >= 0x80)
        return 3;
    return 0;
}

bool AllDigits(const std::string& word)
{
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

// Turns an ASC file's "date" line into microseconds since 1970, reading it as local time. It looks
// for the word with the time of day and finds the other parts by their place around it, so the
// weekday's language does not matter. In "date Wed Dec 16 08:10:27.123 2026" the time is word 4,
// counted from 0, so "Dec" is word 2, "16" word 3 and "2026" word 5.
int64_t AscStartMicros(const std::string& dateLine)
{
    // "date Mi Dez 16 08:10:27.123 2026", "date Wed Dec 16 08:10:27 am 2026":
    // the word with the colons, the month and day before it, the year after it.
    std::vector<std::string> words;
    for (std::size_t at = 0; at < dateLine.size();) {
        // Without a further space `find` gives npos, and the minimum turns that into the end of
        // the line. Doubled spaces give an empty range, which is not stored.
        const std::size_t end = std::min(dateLine.find(' ', at), dateLine.size());
        if (end > at)
            words.push_back(dateLine.substr(at, end - at));
        at = end + 1;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        int h = 0, m = 0, s = 0, ms = 0;
        int used = 0;
        // `%n` stores how many characters were read and does not count in sscanf's result, so 3
        // means that all three numbers were found. Second 60 is let through for a leap second. A
        // word that does not fit is passed over and the search goes on.
        if (std::sscanf(word.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &used) != 3 || h >= 24 || m >= 60 || s >= 61)
            continue;
        if (word.size() > static_cast<std::size_t>(used) + 1 && word[static_cast<std::size_t>(used)] == '.') {
            // Padding with zeros before cutting to three digits makes "5" 500 ms and "123456" 123
            // ms.
            const std::string frac = (word.substr(static_cast<std::size_t>(used) + 1) + "000").substr(0, 3);
            ms = std::atoi(frac.c_str());
        }
        std::size_t next = i + 1;
        // "pm" or "PM" (the common Python library writes upper case).
        const std::string half = next < words.size() ? Lower(words[next]) : std::string();
        if (half == "pm" || half == "am") {
            // Turns the 12-hour clock into 24 hours: 8 pm becomes 20, 12 am becomes 0 and 12 pm
            // stays 12. An hour of 13 or more is left alone even with "pm".
            if (h < 12 && half == "pm")
                h += 12;
            else if (h == 12 && half == "am")
                h = 0;
            // The year comes after the "am" or "pm", so the index has to step over it before the
            // year is read below.
            ++next;
        }
        std::tm tm{};
        // The date where the line gives one a tool can read; else only the
        // time of day, on 2 January 1970.
        const int month = i >= 2 ? MonthOf(words[i - 2]) : 0;
        const int day = i >= 1 && AllDigits(words[i - 1]) ? std::atoi(words[i - 1].c_str()) : 0;
        const int year = next < words.size() && AllDigits(words[next]) ? std::atoi(words[next].c_str()) : 0;
        // Month, day and year are used together or not at all: a date with one unreadable part
        // would be a wrong date, so the time of day alone is kept.
        if (month > 0 && day >= 1 && day <= 31 && year >= 1970 && year < 10000) {
            tm.tm_year = year - 1900;
            tm.tm_mon = month - 1;
            tm.tm_mday = day;
        } else {
            tm.tm_year = 70;
            tm.tm_mon = 0;
            // The second rather than the first, because local time east of Greenwich is ahead of
            // UTC: 00:30 on 1 January at UTC+1 is 1800 seconds before the epoch, and the negative
            // result would be turned into 0 below.
            tm.tm_mday = 2;
        }
        tm.tm_hour = h;
        tm.tm_min = m;
        tm.tm_sec = s;
        // A negative value lets mktime work out whether daylight saving time applied on that date;
        // 0 would shift summer dates by the saving.
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);
        // mktime reports failure as -1, which becomes 0 here along with times before 1970.
        // Otherwise seconds and milliseconds are both brought to microseconds.
        return t < 0 ? 0 : static_cast<int64_t>(t) * 1000000 + ms * 1000;
    }
    // No word held a time of day, so the result is the same 0 as for a time that cannot be
    // represented.
    return 0;
}

} // namespace record
