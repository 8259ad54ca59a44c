// The small vocabulary the system's code is written in: plain integer types,
// results and flags of the window layer, and rectangles.
#pragma once

#include <cstdint>
#include <string>

using BOOL = int;
using UINT = unsigned int;
using DWORD = uint32_t;
using LPARAM = long;
using COLORREF = uint32_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Dialog results and the two standard commands.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Message box flags.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;

// System commands of the window menu.
inline constexpr UINT SC_CLOSE = 0xF060;

// The Help command (the F1 key).
inline constexpr int ID_HELP = 57670;

// OnSize types.
inline constexpr UINT SIZE_RESTORED = 0;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;

// ShowWindow.
inline constexpr int SW_SHOWNORMAL = 1;

// AppendMenu.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const CRect&) const = default;
};

// Strings are 8-bit value strings, as the adapter's lines are.
using CString = std::string;

// printf into a value string.
CString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
