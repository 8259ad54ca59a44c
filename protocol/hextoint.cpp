#include "protocol/hextoint.h"

#include "app/quillmotedlg.h"

#include <array>

namespace {

// Digit values by character, -1 for a non-digit, and -2 for a blank (space, tab,
// LF, VT, FF, CR): one lookup per character, as every field of every received
// frame comes through here.
constexpr std::array<signed char, 256> kHexValue = [] {
    std::array<signed char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            t[c] = static_cast<signed char>(c - '0');
        else if (c >= 'A' && c <= 'F')
            t[c] = static_cast<signed char>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            t[c] = static_cast<signed char>(c - 'a' + 10);
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            t[c] = -2;
        else
            t[c] = -1;
    }
    return t;
}();

int Value(char c)
{
    return kHexValue[static_cast<unsigned char>(c)];
}

} // namespace

int32_t HexTextToInt(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size() && Value(text[begin]) == -2)
        ++begin;
    uint32_t value = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        const int d = Value(text[i]);
        if (d < 0)
            break;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
}

int CQuillmoteDlg::HexToInt(std::string_view text)
{
    return HexTextToInt(text);
}
