#include "txlist/generator.h"

#include "dbc/codec.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace txlist {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Bitwise, MSB first: eight shifts a byte cost less than the send's own record.
uint8_t Crc8(const uint8_t* data, std::size_t size, uint8_t crc, uint8_t poly)
{
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ poly : crc << 1);
    }
    return crc;
}

bool SameField(const dbc::Signal& a, const dbc::Signal& b)
{
    return a.name == b.name && a.startBit == b.startBit && a.length == b.length && a.order == b.order &&
           a.isSigned == b.isSigned && a.type == b.type && a.factor == b.factor && a.offset == b.offset;
}

uint64_t NextRandom(uint64_t& s)
{
    // splitmix64: no state beyond the seed, the same sequence on every machine.
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool Integral(const dbc::Signal& f)
{
    return f.type == dbc::ValueType::Integer && f.factor == 1 && f.offset == 0;
}

void WriteValue(const dbc::Signal& f, double v, uint8_t* data, int length)
{
    if (f.type != dbc::ValueType::Integer) {
        dbc::EncodeSignal(f, v, data, length);
        return;
    }
    if (f.factor == 0 || !std::isfinite(v))
        return;
    const double scaled = std::round((v - f.offset) / f.factor);
    // Beyond the field's bits the value wraps as the field would, two's complement when signed.
    const int64_t r = scaled >= 9.2e18 ? INT64_MAX : scaled <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(scaled);
    const uint64_t mask = f.length >= 64 ? ~0ull : (1ull << f.length) - 1;
    dbc::InsertBits(f, static_cast<uint64_t>(r) & mask, data, length);
}

std::string Number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    if (std::strtod(text, nullptr) != v)
        std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

bool ParseNumber(std::string_view s, double& v)
{
    if (s.empty() || s.size() > 39)
        return false;
    const std::string t(s);
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && std::isfinite(v);
}

template <typename T> bool ParseInt(std::string_view s, T& v, int base = 10)
{
    if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    if (s.empty())
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

std::string FormatBits(const dbc::Signal& f)
{
    return std::to_string(f.startBit) + "|" + std::to_string(f.length) +
           (f.order == dbc::ByteOrder::Intel ? "@1" : "@0") + (f.isSigned ? "-" : "+");
}

// "START|LENGTH@ORDER[+|-]", as a DBC file writes a signal's layout.
bool ParseBits(std::string_view s, dbc::Signal& f)
{
    const std::size_t bar = s.find('|'), at = s.find('@');
    if (bar == std::string_view::npos || at == std::string_view::npos || at < bar || at + 2 > s.size())
        return false;
    if (!ParseInt(s.substr(0, bar), f.startBit) || !ParseInt(s.substr(bar + 1, at - bar - 1), f.length))
        return false;
    const char order = s[at + 1];
    if (order != '0' && order != '1')
        return false;
    f.order = order == '1' ? dbc::ByteOrder::Intel : dbc::ByteOrder::Motorola;
    std::string_view rest = s.substr(at + 2);
    f.isSigned = rest == "-";
    if (!rest.empty() && rest != "+" && rest != "-")
        return false;
    return f.startBit >= 0 && f.startBit < 64 && f.length >= 1 && f.length <= 64;
}

struct KindName {
    const char* name;
    int kind;
};
constexpr KindName kGenNames[] = {{"counter", 0}, {"ramp", 1}, {"sine", 2}, {"square", 3}, {"random", 4}, {"list", 5}};
constexpr KindName kSumNames[] = {{"xor", 0}, {"sum", 1}, {"crc8", 2}, {"crc8h2f", 3}};

// The names of a, b, c for each kind, in the order they are written.
struct ParamNames {
    const char* a;
    const char* b;
    const char* c;
};
ParamNames ParamsOf(GenKind k)
{
    switch (k) {
    case GenKind::Counter: return {"start", "step", "wrap"};
    case GenKind::Ramp: return {"min", "max", "step"};
    case GenKind::Sine: return {"min", "max", "sends"};
    case GenKind::Square: return {"low", "high", "sends"};
    case GenKind::Random: return {"min", "max", nullptr};
    case GenKind::List: break;
    }
    return {nullptr, nullptr, nullptr};
}

// The text keeps start, step, wrap in that order for a counter, but the struct
// keeps start in a, step in c, wrap in b (the order of the other kinds' min, max, step).
double* Slot(Generator& g, const char* key)
{
    const ParamNames p = ParamsOf(g.kind);
    if (g.kind == GenKind::Counter) {
        if (std::string_view(key) == "start")
            return &g.a;
        if (std::string_view(key) == "step")
            return &g.c;
        if (std::string_view(key) == "wrap")
            return &g.b;
        return nullptr;
    }
    if (p.a && std::string_view(key) == p.a)
        return &g.a;
    if (p.b && std::string_view(key) == p.b)
        return &g.b;
    if (p.c && std::string_view(key) == p.c)
        return &g.c;
    return nullptr;
}

std::vector<std::string_view> Split(std::string_view s, char sep)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = s.find(sep, at);
        out.push_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            return out;
        at = end + 1;
    }
}

bool ValidName(std::string_view n)
{
    return !n.empty() && std::all_of(n.begin(), n.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
    });
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& ch : out)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

} // namespace

bool Generator::operator==(const Generator& o) const
{
    return kind == o.kind && SameField(field, o.field) && a == o.a && b == o.b && c == o.c && values == o.values;
}

bool Checksum::operator==(const Checksum& o) const
{
    return kind == o.kind && first == o.first && last == o.last && at == o.at && dataId == o.dataId &&
           idLength == o.idLength && idAfter == o.idAfter;
}

uint8_t Crc8SaeJ1850(const uint8_t* data, std::size_t size, uint8_t crc)
{
    return Crc8(data, size, crc, 0x1D);
}

uint8_t Crc8H2F(const uint8_t* data, std::size_t size, uint8_t crc)
{
    return Crc8(data, size, crc, 0x2F);
}

uint8_t ComputeChecksum(const Checksum& c, const uint8_t* data, int length)
{
    uint8_t bytes[2 + 8 + 2];
    std::size_t n = 0;
    const uint8_t id[2] = {static_cast<uint8_t>(c.dataId & 0xFF), static_cast<uint8_t>(c.dataId >> 8)};
    const int idLength = std::clamp(c.idLength, 0, 2);
    if (!c.idAfter)
        for (int i = 0; i < idLength; ++i)
            bytes[n++] = id[i];
    for (int i = std::max(c.first, 0); i <= std::min(c.last, length - 1); ++i)
        if (i != c.at)
            bytes[n++] = data[i];
    if (c.idAfter)
        for (int i = 0; i < idLength; ++i)
            bytes[n++] = id[i];
    switch (c.kind) {
    case SumKind::Xor: {
        uint8_t x = 0;
        for (std::size_t i = 0; i < n; ++i)
            x ^= bytes[i];
        return x;
    }
    case SumKind::Sum: {
        uint8_t s = 0;
        for (std::size_t i = 0; i < n; ++i)
            s = static_cast<uint8_t>(s + bytes[i]);
        return s;
    }
    case SumKind::Crc8: return Crc8SaeJ1850(bytes, n) ^ 0xFF;
    case SumKind::Crc8H2F: return Crc8H2F(bytes, n) ^ 0xFF;
    }
    return 0;
}

double GeneratorValue(const Generator& g, uint64_t n, uint64_t& seed)
{
    switch (g.kind) {
    case GenKind::Counter: {
        // Whole numbers: a counter never drifts by rounding, however long it runs.
        const int64_t modulus = static_cast<int64_t>(std::llround(g.b)) + 1;
        if (modulus <= 0)
            return g.a;
        const int64_t step = std::llround(g.c) % modulus;
        const int64_t start = ((std::llround(g.a) % modulus) + modulus) % modulus;
        const int64_t k = static_cast<int64_t>(n % static_cast<uint64_t>(modulus));
        // 128 bits: a 32-bit counter's step times its send number does not overflow.
        const auto advanced = static_cast<int64_t>(static_cast<__int128>(k) * step % modulus);
        return static_cast<double>(((start + advanced) % modulus + modulus) % modulus);
    }
    case GenKind::Ramp: {
        if (g.c <= 0 || g.b < g.a)
            return g.a;
        const uint64_t steps = static_cast<uint64_t>(std::floor((g.b - g.a) / g.c + 1e-9)) + 1;
        return g.a + g.c * static_cast<double>(n % steps);
    }
    case GenKind::Sine: {
        const double sends = g.c >= 1 ? g.c : 1;
        const double phase = std::fmod(static_cast<double>(n), sends) / sends;
        return (g.a + g.b) / 2 + (g.b - g.a) / 2 * std::sin(2 * kPi * phase);
    }
    case GenKind::Square: {
        const uint64_t sends = g.c >= 2 ? static_cast<uint64_t>(g.c) : 2;
        return n % sends < sends / 2 ? g.a : g.b;
    }
    case GenKind::Random: {
        const double u = static_cast<double>(NextRandom(seed) >> 11) / 9007199254740992.0; // [0, 1)
        if (Integral(g.field)) {
            const double lo = std::ceil(std::min(g.a, g.b)), hi = std::floor(std::max(g.a, g.b));
            return hi < lo ? lo : lo + std::floor(u * (hi - lo + 1));
        }
        return g.a + (g.b - g.a) * u;
    }
    case GenKind::List:
        return g.values.empty() ? 0 : g.values[n % g.values.size()];
    }
    return 0;
}

void ApplyGenerators(const std::vector<Generator>& gens, const std::vector<Checksum>& sums, uint64_t n,
                     uint64_t& seed, std::array<uint8_t, 8>& data, int length)
{
    for (const Generator& g : gens)
        WriteValue(g.field, GeneratorValue(g, n, seed), data.data(), length);
    for (const Checksum& c : sums)
        if (c.at >= 0 && c.at < length)
            data[static_cast<std::size_t>(c.at)] = ComputeChecksum(c, data.data(), length);
}

int SuggestFor(std::string_view signalName)
{
    const std::string n = Lower(signalName);
    auto ends = [&](std::string_view s) { return n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0; };
    auto has = [&](std::string_view s) { return n.find(s) != std::string::npos; };
    if (has("crc") || has("checksum") || has("chksum") || ends("_cs") || ends("_chk") || ends("_cks"))
        return 2;
    if (has("counter") || has("cntr") || has("alive") || ends("_cnt") || ends("_ctr") || ends("_rc") ||
        has("_cnt_") || has("rollingcount"))
        return 1;
    return 0;
}

const char* GenKindName(GenKind k)
{
    return kGenNames[static_cast<int>(k)].name;
}

const char* SumKindName(SumKind k)
{
    return kSumNames[static_cast<int>(k)].name;
}

std::string FormatGenerator(const Generator& g)
{
    std::string out = GenKindName(g.kind);
    out += ':';
    if (!g.field.name.empty())
        out += "sig=" + g.field.name + ',';
    out += "bits=" + FormatBits(g.field);
    if (!g.field.name.empty() || g.field.factor != 1 || g.field.offset != 0)
        out += ",factor=" + Number(g.field.factor) + ",offset=" + Number(g.field.offset);
    if (g.field.type != dbc::ValueType::Integer)
        out += g.field.type == dbc::ValueType::Float ? ",type=float" : ",type=double";
    if (g.kind == GenKind::List) {
        out += ",values=";
        for (std::size_t i = 0; i < g.values.size(); ++i)
            out += (i ? ";" : "") + Number(g.values[i]);
        return out;
    }
    const ParamNames p = ParamsOf(g.kind);
    Generator copy = g;
    for (const char* key : {p.a, p.b, p.c})
        if (key)
            out += std::string(",") + key + "=" + Number(*Slot(copy, key));
    return out;
}

std::string FormatChecksum(const Checksum& c)
{
    std::string out = std::string(SumKindName(c.kind)) + ":bytes=" + std::to_string(c.first) + "-" +
                      std::to_string(c.last) + ",at=" + std::to_string(c.at);
    if (c.idLength > 0) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%04X", c.dataId);
        out += std::string(",id=") + id + ",idlen=" + std::to_string(c.idLength) + ",idat=" +
               (c.idAfter ? "after" : "before");
    }
    return out;
}

bool ParseGenOrSum(std::string_view word, Generator& gOut, Checksum& cOut, bool& isChecksum, std::string& error)
{
    const std::size_t colon = word.find(':');
    const std::string_view kind = word.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : word.substr(colon + 1);
    int genKind = -1, sumKind = -1;
    for (const KindName& k : kGenNames)
        if (kind == k.name)
            genKind = k.kind;
    for (const KindName& k : kSumNames)
        if (kind == k.name)
            sumKind = k.kind;
    if (genKind < 0 && sumKind < 0) {
        error = "\"" + std::string(kind) +
                "\" is not a generator (counter, ramp, sine, square, random, list) or a checksum (xor, sum, crc8, "
                "crc8h2f)";
        return false;
    }
    isChecksum = sumKind >= 0;
    Generator g;
    g.kind = static_cast<GenKind>(std::max(genKind, 0));
    g.field.name.clear();
    Checksum c;
    c.kind = static_cast<SumKind>(std::max(sumKind, 0));
    bool haveBits = false, haveRange = false, haveAt = false;
    for (const std::string_view item : Split(rest, ',')) {
        const std::size_t eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        auto bad = [&](const char* what) {
            error = "\"" + std::string(item) + "\" in \"" + std::string(kind) + "\": " + what;
            return false;
        };
        if (eq == std::string_view::npos)
            return bad("expected KEY=VALUE");
        if (isChecksum) {
            if (key == "bytes") {
                const std::size_t dash = value.find('-');
                if (dash == std::string_view::npos || !ParseInt(value.substr(0, dash), c.first) ||
                    !ParseInt(value.substr(dash + 1), c.last) || c.first < 0 || c.last > 7 || c.first > c.last)
                    return bad("the bytes are FIRST-LAST, 0 to 7");
                haveRange = true;
            } else if (key == "at") {
                if (!ParseInt(value, c.at) || c.at < 0 || c.at > 7)
                    return bad("the byte is 0 to 7");
                haveAt = true;
            } else if (key == "id") {
                if (!ParseInt(value, c.dataId, 16))
                    return bad("the data identifier is 0 to FFFF in hex");
            } else if (key == "idlen") {
                if (!ParseInt(value, c.idLength) || c.idLength < 0 || c.idLength > 2)
                    return bad("the data identifier's length is 0, 1 or 2 bytes");
            } else if (key == "idat") {
                if (value != "before" && value != "after")
                    return bad("expected before or after");
                c.idAfter = value == "after";
            } else {
                return bad("unknown key (bytes, at, id, idlen, idat)");
            }
            continue;
        }
        if (key == "sig") {
            if (!ValidName(value))
                return bad("not a signal name");
            g.field.name = std::string(value);
        } else if (key == "bits") {
            if (!ParseBits(value, g.field))
                return bad("the bits are START|LENGTH@1 (Intel) or @0 (Motorola), + or - for the sign");
            haveBits = true;
        } else if (key == "factor" || key == "offset") {
            double v = 0;
            if (!ParseNumber(value, v) || (key == "factor" && v == 0))
                return bad("not a number (a factor is not 0)");
            (key == "factor" ? g.field.factor : g.field.offset) = v;
        } else if (key == "type") {
            if (value != "float" && value != "double")
                return bad("expected float or double");
            g.field.type = value == "float" ? dbc::ValueType::Float : dbc::ValueType::Double;
        } else if (key == "values" && g.kind == GenKind::List) {
            for (const std::string_view v : Split(value, ';')) {
                double d = 0;
                if (!ParseNumber(v, d))
                    return bad("the values are numbers apart by ;");
                g.values.push_back(d);
            }
        } else if (double* slot = g.kind == GenKind::List ? nullptr : Slot(g, std::string(key).c_str())) {
            if (!ParseNumber(value, *slot))
                return bad("not a number");
        } else {
            return bad("unknown key");
        }
    }
    if (isChecksum) {
        if (!haveRange || !haveAt) {
            error = "\"" + std::string(kind) + "\" needs bytes=FIRST-LAST and at=BYTE";
            return false;
        }
        if (c.idLength == 0 && c.dataId != 0) {
            error = "\"" + std::string(kind) + "\" has a data identifier without idlen=1 or 2";
            return false;
        }
        cOut = c;
        return true;
    }
    if (!haveBits) {
        error = "\"" + std::string(kind) + "\" needs bits=START|LENGTH@ORDER";
        return false;
    }
    if (g.kind == GenKind::List && g.values.empty()) {
        error = "\"list\" needs values=V1;V2;...";
        return false;
    }
    if (g.kind == GenKind::Counter && (g.b < 0 || g.b > 9007199254740991.0 || g.b != std::floor(g.b) ||
                                       g.c != std::floor(g.c) || std::abs(g.c) > g.b + 1 ||
                                       g.a != std::floor(g.a))) {
        error = "\"counter\" counts from a whole start in whole steps (at most the wrap) up to a whole wrap of 0 "
                "to 2^53";
        return false;
    }
    gOut = g;
    return true;
}

} // namespace txlist
