#include "txlist/txrow.h"

#include "dbc/codec.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace txlist {

bool TxRow::operator==(const TxRow& o) const
{
    return frame.id == o.frame.id && frame.extended == o.frame.extended && frame.remote == o.frame.remote &&
           frame.length == o.frame.length && frame.data == o.frame.data && periodMs == o.periodMs &&
           countLimit == o.countLimit && enabled == o.enabled && generators == o.generators && checksums == o.checksums;
}

std::string RecordLine(const frame::CanFrame& f)
{
    // Works on a copy, because a remote frame's leftover data bytes are cleared before the record
    // is made and the caller's row has to keep them.
    frame::CanFrame plain = f;
    if (plain.remote)
        plain.data = {};
    return frame::TransmitRecord(plain) + '\r';
}

LineLoad ComputeLoad(const std::vector<TxRow>& rows, uint32_t bitRate)
{
    LineLoad load;
    for (const TxRow& row : rows) {
        // Rows with period 0 must be passed over here, as the period is the divisor below.
        if (!row.enabled || row.periodMs <= 0)
            continue;
        // The real record is built just to count its characters, CR included. A record of 22
        // characters every 100 ms gives 22 * 10 * 1000 / 100 = 2200 bits per second.
        const double chars = static_cast<double>(RecordLine(row.frame).size());
        load.bitsPerSecond += chars * 10.0 * 1000.0 / row.periodMs;
    }
    // With an unknown rate percent stays 0, which looks like an idle line; LoadRefusal therefore
    // tests the rate before it looks at percent.
    if (bitRate > 0)
        load.percent = 100.0 * load.bitsPerSecond / bitRate;
    return load;
}

std::string LoadRefusal(const std::vector<TxRow>& rows, uint32_t bitRate)
{
    const LineLoad load = ComputeLoad(rows, bitRate);
    // Tested before the rate, so a list with nothing periodic to send may start even when the rate
    // is unknown.
    if (load.bitsPerSecond == 0)
        return {};
    if (bitRate == 0)
        return "The serial line's rate is not known: the transmit list cannot tell whether the line carries it.";
    // Exactly 90 % still passes; only more is refused.
    if (load.percent <= kMaxLinePercent)
        return {};
    char text[256];
    std::snprintf(text, sizeof text,
                  "The transmit list needs %.0f %% of the serial line (%u baud), more than %.0f %%: lengthen the "
                  "periods or disable rows.",
                  load.percent, bitRate, kMaxLinePercent);
    return text;
}

namespace {

// `digits` is a minimum, padded with zeros: 5 with 3 digits gives "005", while a larger value
// takes the digits it needs. A uint32_t has at most 8, so the buffer is large enough.
std::string Hex(uint32_t v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

bool ParseHex(std::string_view s, uint32_t& v)
{
    // Eight hex digits are the most a uint32_t holds.
    if (s.empty() || s.size() > 8)
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // is checked too: "12G" would otherwise be read as 12.
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// The type of `v` decides what passes: "-1" is read into an int, so callers check the range
// themselves, but fails for the unsigned count. A number too large for the type fails as well.
template <typename T> bool ParseDec(std::string_view s, T& v)
{
    if (s.empty())
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// The pieces are views into `line` and are valid only as long as its text is. Runs of spaces and
// tabs count as one gap, so no piece is empty.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        // Blanks at the end of the line leave nothing after them, and no field is added for that.
        if (at > start)
            out.push_back(line.substr(start, at - start));
    }
    return out;
}

} // namespace

std::string FormatRow(const TxRow& row)
{
    const frame::CanFrame& f = row.frame;
    std::string out = f.extended ? Hex(f.id, 8) + "x" : Hex(f.id, 3);
    out += ' ';
    out += std::to_string(f.length);
    out += ' ';
    if (f.remote) {
        out += 'R';
    } else if (f.length == 0) {
        out += '-';
    } else {
        for (int i = 0; i < f.length; ++i)
            out += Hex(f.data[static_cast<std::size_t>(i)], 2);
    }
    out += ' ' + std::to_string(row.periodMs) + ' ' + std::to_string(row.countLimit);
    out += row.enabled ? " on" : " off";
    for (const Generator& g : row.generators)
        out += ' ' + FormatGenerator(g);
    for (const Checksum& c : row.checksums)
        out += ' ' + FormatChecksum(c);
    return out;
}

std::string GeneratorProblem(const TxRow& row)
{
    const int length = row.frame.length;
    const auto beyond = [&](const std::string& word) {
        return "\"" + word + "\" reaches beyond the frame's " + std::to_string(length) + " bytes";
    };
    for (const Generator& g : row.generators)
        if (!dbc::ExtractBits(g.field, row.frame.data.data(), length).has_value())
            return beyond(FormatGenerator(g));
    for (const Checksum& c : row.checksums)
        if (c.at >= length || c.last >= length)
            return beyond(FormatChecksum(c));
    return {};
}

std::string FormatList(const std::vector<TxRow>& rows)
{
    // Each header line starts with "#", so ParseList passes over it when the file is read again.
    std::string out = "# Quillmote transmit list\n"
                      "# ID[x] LENGTH DATA PERIOD_MS COUNT on|off\n"
                      "#   x: 29-bit identifier; DATA: hex bytes, - for none, R for a remote frame;\n"
                      "#   PERIOD_MS 0: sent by hand only; COUNT 0: no limit\n";
    for (const TxRow& row : rows)
        out += FormatRow(row) + '\n';
    return out;
}

bool ParseRow(std::string_view line, TxRow& out, std::string& error)
{
    const std::vector<std::string_view> f = Fields(line);
    if (f.size() < 6) {
        error = "expected 6 fields (ID LENGTH DATA PERIOD_MS COUNT on|off), found " + std::to_string(f.size());
        return false;
    }
    TxRow row;
    std::string_view id = f[0];
    if (!id.empty() && (id.back() == 'x' || id.back() == 'X')) {
        row.frame.extended = true;
        id.remove_suffix(1);
    }
    uint32_t value = 0;
    if (!ParseHex(id, value)) {
        error = "the identifier \"" + std::string(f[0]) + "\" is not a hex number";
        return false;
    }
    const uint32_t max = row.frame.extended ? frame::kMaxExtendedId : frame::kMaxStandardId;
    if (value > max) {
        error = "the identifier " + std::string(f[0]) + " is above " + (row.frame.extended ? "1FFFFFFF" : "7FF") +
                (row.frame.extended ? "" : " (write \"x\" after a 29-bit one)");
        return false;
    }
    row.frame.id = value;
    int length = 0;
    if (!ParseDec(f[1], length) || length < 0 || length > frame::kMaxLength) {
        error = "the length \"" + std::string(f[1]) + "\" is not 0 to 8";
        return false;
    }
    row.frame.length = static_cast<uint8_t>(length);
    const std::string_view data = f[2];
    if (data == "R" || data == "r") {
        row.frame.remote = true;
    } else if (data == "-") {
        if (length != 0) {
            error = "\"-\" (no data) with a length of " + std::to_string(length);
            return false;
        }
    } else {
        if (data.size() != 2 * static_cast<std::size_t>(length)) {
            error = "the data \"" + std::string(data) + "\" is not " + std::to_string(length) + " bytes in hex (" +
                    std::to_string(2 * length) + " digits)";
            return false;
        }
        for (int i = 0; i < length; ++i) {
            uint32_t byte = 0;
            if (!ParseHex(data.substr(2 * static_cast<std::size_t>(i), 2), byte)) {
                error = "the data \"" + std::string(data) + "\" is not hex";
                return false;
            }
            row.frame.data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(byte);
        }
    }
    if (!ParseDec(f[3], row.periodMs) || row.periodMs < 0 || row.periodMs > 3600000) {
        error = "the period \"" + std::string(f[3]) + "\" is not 0 to 3600000 ms";
        return false;
    }
    if (!ParseDec(f[4], row.countLimit)) {
        error = "the count \"" + std::string(f[4]) + "\" is not a number of 0 or more";
        return false;
    }
    if (f[5] == "on") {
        row.enabled = true;
    } else if (f[5] == "off") {
        row.enabled = false;
    } else {
        error = std::string(f.size() == 6 ? "the last" : "the sixth") + " field \"" + std::string(f[5]) + "\" is not on or off";
        return false;
    }
    for (std::size_t i = 6; i < f.size(); ++i) {
        Generator g;
        Checksum c;
        bool isChecksum = false;
        if (!ParseGenOrSum(f[i], g, c, isChecksum, error))
            return false;
        if (row.frame.remote) {
            error = "a remote frame has no data for \"" + std::string(f[i]) + "\"";
            return false;
        }
        if (!isChecksum && !row.checksums.empty()) {
            error = "the generator \"" + std::string(f[i]) + "\" comes after a checksum (generators come first)";
            return false;
        }
        if (isChecksum)
            row.checksums.push_back(c);
        else
            row.generators.push_back(g);
    }
    out = row;
    return true;
}

bool ParseList(std::string_view text, std::vector<TxRow>& rows, std::string& error)
{
    rows.clear();
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++number;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        TxRow row;
        std::string why;
        if (!ParseRow(line, row, why)) {
            error = "Line " + std::to_string(number) + ": " + why + ".";
            return false;
        }
        if (rows.size() == static_cast<std::size_t>(kMaxRows)) {
            error = "Line " + std::to_string(number) + ": a list holds at most " + std::to_string(kMaxRows) +
                    " rows; the file has more.";
            return false;
        }
        rows.push_back(row);
    }
    if (rows.empty()) {
        error = "The file holds no rows; the list stays as it was.";
        return false;
    }
    return true;
}

} // namespace txlist
