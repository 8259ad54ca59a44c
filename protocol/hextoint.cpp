#include "protocol/hextoint.h"

#include "app/quillmotedlg.h"
#include "frame/canframe.h"

namespace {

// Space, tab, LF, VT, FF, CR: what the conversion passes over in front.
bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int32_t HexTextToInt(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    uint32_t value = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        const int d = frame::HexDigit(text[i]);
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
