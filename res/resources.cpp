/*
 * Holds the menu and the five dialogs as constant tables and hands them out by number. Dialog maps
 * a resource number to its table, Menu129 returns the menu, and LoadString turns a string number
 * into text. The tables are never changed or copied here: callers get references, and the main
 * window's template points at the same menu object that Menu129 returns. The code that reads a
 * dialog finds its fields by the control numbers in these rows, so a row and its number in
 * resource.h belong together.
 */
#include "res/resources.h"

#include "res/resource.h"

#include <cstdio>
#include <cstdlib>

namespace res {
namespace {

using platform::CtlKind;
using platform::DialogTemplate;
using platform::MenuItemTemplate;
using platform::MenuTemplate;
using namespace platform; // the style bits

// The styles shared by the edit fields in the tables below; a row adds kGroup or kNumber where it
// needs more. A change here reaches the send box, the port number and the filter limits at once.
constexpr unsigned kEdit = kTabStop | kAutoHScroll | kBorder;

// The resources are tables laid out by hand, one control to a line.
// clang-format off
const MenuTemplate kMenu129{
    IDR_MENU,
    {
        {"&File",
         0,
         {{"&Save", ID_FILE_SAVE, {}},
          {"Save &As", ID_FILE_SAVEAS, {}},
          {"&Record to File...", ID_FILE_RECORD, {}, "Ctrl+R"},
          {"Stop Re&cording", ID_FILE_STOP_RECORDING, {}},
          {nullptr, 0, {}},
          {"Open &Log...", ID_FILE_OPEN_LOG, {}, "Ctrl+O"},
          {"Back to Li&ve", ID_FILE_BACK_TO_LIVE, {}},
          {"Pla&y Log to Bus...", ID_FILE_PLAY_LOG, {}},
          {nullptr, 0, {}},
          {"Open &Database...", ID_FILE_OPEN_DATABASE, {}},
          {"Close Data&base", ID_FILE_CLOSE_DATABASE, {}},
          {"Export Si&gnals to CSV...", ID_FILE_EXPORT_SIGNALS, {}}}},
        {"&Option",
         0,
         {
             {"Serial &Port",
              0,
              {{"&Com Port #", ID_COMPORT_NUMBER, {}},
               {"Com Port P&arameters", ID_COMPORT_PARAMETERS, {}},
               {"Com Port &Open", ID_COMPORT_OPEN, {}}}},
             {"Select CAN &Speed", ID_SELECT_CANSPEED, {}},
             {"&Open CAN Port", ID_OPEN_CANPORT, {}, "Ctrl+Shift+O"},
             {"&Close CAN Port", ID_CLOSE_CANPORT, {}, "Ctrl+Shift+C"},
             {nullptr, 0, {}},
             {"Adapter &Time Stamps", ID_ADAPTER_TIMESTAMPS, {}},
             {"&Listen Only", ID_LISTEN_ONLY, {}},
             {"Send &Frame...", ID_SEND_FRAME, {}, "Ctrl+Shift+F"},
             {"Transmit L&ist...", ID_TRANSMIT_LIST, {}, "Ctrl+Shift+L"},
         }},
        {"&View", 0, {{"&Hex", ID_VIEW_HEX, {}}, {"&Filter Values", ID_FILTER_VALUES, {}},
                     {"Bus &Monitor", ID_VIEW_MONITOR, {}, "Ctrl+M"},
                     {"&Trace", ID_VIEW_TRACE, {}, "Ctrl+Shift+T"},
                     {"&Plot", ID_VIEW_PLOT, {}, "Ctrl+Shift+P"}}},
    }};

// The icon row names its picture by text: "128" is the value of IDR_MAINFRAME, the number under
// which AppIcon registers the icon. The macro does not reach into the string, so renumbering the
// icon means changing both. The three rows numbered -1 cannot be told apart by number; a control
// that code has to find needs a number of its own.
const DialogTemplate kDialog100{
    IDD_ABOUTBOX,
    "About Quillmote",
    170,
    62,
    "MS Shell Dlg",
    8,
    nullptr,
    false,
    {
        {-1, CtlKind::Icon, "128", 14, 14, 21, 20, 0},
        {-1, CtlKind::Static, "Quillmote, Version 1.0", 42, 14, 114, 8, kNoPrefix},
        {-1, CtlKind::Static, "CAN bus monitor for serial adapters", 42, 26, 114, 8, 0},
        {IDOK, CtlKind::DefPushButton, "OK", 113, 41, 50, 14, kTabStop | kGroup},
    }};

// The one template with a menu. The byte fields stand 25 units apart (72, 97, 122 and so on to
// 247), and the single label below them carries the digits 0 to 7 spaced out by blanks, so moving
// a field means spacing that string again. Their numbers do not run in step with the bytes: byte 0
// is 1021, byte 1 is 1020 and byte 2 is 1006. Code that walks the bytes therefore needs a list
// such as kDataFields, not a base plus an index. The status line starts hidden.
const DialogTemplate kDialog102{
    IDD_QUILLMOTE_DIALOG,
    "Quillmote",
    377,
    243,
    "MS Shell Dlg",
    8,
    &kMenu129,
    true,
    {
        {IDC_SEND_ID, CtlKind::Edit, "", 11, 183, 40, 14, kEdit | kGroup, "ID"},
        {IDC_SEND_DLC, CtlKind::Edit, "", 55, 183, 14, 14, kEdit, "DLC"},
        {IDC_SEND_B0, CtlKind::Edit, "", 72, 183, 22, 14, kEdit, "byte 0"},
        {IDC_SEND_B1, CtlKind::Edit, "", 97, 183, 22, 14, kEdit, "byte 1"},
        {IDC_SEND_B2, CtlKind::Edit, "", 122, 183, 22, 14, kEdit, "byte 2"},
        {IDC_SEND_B3, CtlKind::Edit, "", 147, 183, 22, 14, kEdit, "byte 3"},
        {IDC_SEND_B4, CtlKind::Edit, "", 172, 183, 22, 14, kEdit, "byte 4"},
        {IDC_SEND_B5, CtlKind::Edit, "", 197, 183, 22, 14, kEdit, "byte 5"},
        {IDC_SEND_B6, CtlKind::Edit, "", 222, 183, 22, 14, kEdit, "byte 6"},
        {IDC_SEND_B7, CtlKind::Edit, "", 247, 183, 22, 14, kEdit, "byte 7"},
        {IDC_SEND, CtlKind::PushButton, "Send", 281, 183, 30, 14, kTabStop},
        {IDC_OPEN_CAN, CtlKind::PushButton, "Open CAN Port", 23, 225, 54, 14, kTabStop | kMultiline},
        {IDC_SORT, CtlKind::CheckBox, "Sort", 90, 227, 29, 10, kTabStop},
        {IDC_CLEAR_ALL, CtlKind::PushButton, "Clear All", 207, 225, 50, 14, kTabStop},
        {IDCANCEL, CtlKind::PushButton, "Close", 272, 225, 61, 14, kTabStop},
        {-1, CtlKind::Static, "Send", 12, 174, 17, 8, 0},
        {-1, CtlKind::Static, "ID", 25, 198, 8, 8, 0},
        {-1, CtlKind::Static, "0          1          2          3          4           5            6          7", 81,
         198, 182, 8, 0},
        {IDC_CAN_STATUS, CtlKind::Static, "CAN STATUS", 39, 212, 262, 8, kCentre | kSunken | kHidden},
        {IDC_LIST, CtlKind::ListView, "Received frames", 0, 0, 374, 170, kTabStop | kBorder | kNoSortHeader},
    }};

// The range 1-99 is label text; the row of the field carries kNumber but no limits.
const DialogTemplate kDialog103{
    IDD_SERPORTNUM,
    "Dialog",
    174,
    57,
    "MS Shell Dlg",
    8,
    nullptr,
    false,
    {
        {-1, CtlKind::Static, "Enter the serial port desired\n1-99", 16, 6, 54, 25, 0},
        {IDC_PORTNUM, CtlKind::Edit, "", 86, 7, 40, 14, kEdit | kNumber, "Ser Port Number"},
        {-1, CtlKind::Static, "Ser Port Number", 80, 23, 54, 8, 0},
        {IDOK, CtlKind::DefPushButton, "OK", 57, 36, 50, 14, kTabStop},
        {IDCANCEL, CtlKind::PushButton, "Cancel", 117, 36, 50, 14, kTabStop},
    }};

// The rows follow the speeds, not the control numbers: 83K is 1025 yet stands between 50K (1018)
// and 100K (1019). Subtracting 1016 gives the speed code for the other nine, as 1022 - 1016 = 6
// for 500K, but would give 9 for 83K, which needs a case of its own. The kGroup on 10K and the
// next one on OK enclose the ten radio buttons, so a further speed belongs between them.
const DialogTemplate kDialog105{
    IDD_CANSPEED,
    "Set CAN Speed",
    119,
    147,
    "MS Shell Dlg",
    8,
    nullptr,
    false,
    {
        {IDC_SPEED_10K, CtlKind::RadioButton, "10K bps", 21, 16, 41, 10, kGroup | kTabStop},
        {IDC_SPEED_20K, CtlKind::RadioButton, "20K bps", 21, 26, 41, 10, 0},
        {IDC_SPEED_50K, CtlKind::RadioButton, "50K bps", 21, 36, 41, 10, 0},
        {IDC_SPEED_83K, CtlKind::RadioButton, "83K bps", 21, 46, 41, 10, 0},
        {IDC_SPEED_100K, CtlKind::RadioButton, "100K bps", 21, 56, 45, 10, 0},
        {IDC_SPEED_125K, CtlKind::RadioButton, "125K bps", 21, 66, 45, 10, 0},
        {IDC_SPEED_250K, CtlKind::RadioButton, "250K bps", 21, 76, 45, 10, 0},
        {IDC_SPEED_500K, CtlKind::RadioButton, "500K bps", 21, 86, 45, 10, 0},
        {IDC_SPEED_800K, CtlKind::RadioButton, "800K bps", 21, 96, 45, 10, 0},
        {IDC_SPEED_1M, CtlKind::RadioButton, "1M bps", 21, 106, 39, 10, 0},
        {IDOK, CtlKind::DefPushButton, "OK", 7, 126, 50, 14, kGroup | kTabStop},
        {IDCANCEL, CtlKind::PushButton, "Cancel", 62, 126, 50, 14, kTabStop},
        {-1, CtlKind::GroupBox, "Set Speed", 10, 7, 77, 115, 0},
    }};

// Control numbers are unique within one dialog only: the lower limit is 1025, the same number as
// the 83K button of dialog 105. The limits are hexadecimal and may hold letters, so these fields
// go without the kNumber of the port field.
const DialogTemplate kDialog106{
    IDD_FILTERLIMITS,
    "Filter Limits",
    266,
    106,
    "MS Shell Dlg",
    8,
    nullptr,
    false,
    {
        {IDOK, CtlKind::DefPushButton, "OK", 153, 85, 50, 14, kTabStop},
        {IDCANCEL, CtlKind::PushButton, "Cancel", 209, 85, 50, 14, kTabStop},
        {-1, CtlKind::Static, "Enter the lower and upper limits.  Values are in hex.", 7, 7, 252, 15, kCentre},
        {IDC_LOW_LIMIT, CtlKind::Edit, "", 29, 39, 64, 14, kEdit, "Lower Limit"},
        {IDC_HIGH_LIMIT, CtlKind::Edit, "", 147, 38, 64, 14, kEdit, "Upper Limit"},
        {-1, CtlKind::Static, "Lower Limit", 42, 57, 36, 8, 0},
        {-1, CtlKind::Static, "Upper Limit", 162, 57, 36, 8, 0},
    }};
// clang-format on

} // namespace

// The reference is to a constant table that lasts until the program ends, so the caller may keep
// it. A new dialog needs a table above and a case here; without the case its number ends in the
// abort.
const platform::DialogTemplate& Dialog(int id)
{
    switch (id) {
    case IDD_ABOUTBOX: return kDialog100;
    case IDD_SERPORTNUM: return kDialog103;
    case IDD_CANSPEED: return kDialog105;
    case IDD_FILTERLIMITS: return kDialog106;
    case IDD_QUILLMOTE_DIALOG: return kDialog102;
    default:
        // A dialog built from another's template would look right and act
        // wrong: a programming error, stopped where it happens.
        std::fprintf(stderr, "res::Dialog: no dialog template %d\n", id);
        // abort does not return, so this path needs no value. It may also drop buffered output,
        // which is why the message goes to stderr.
        std::abort();
    }
}

const platform::MenuTemplate& Menu129()
{
    return kMenu129;
}

// Unlike Dialog, an unknown number does not stop the program: the caller gets an empty string and
// has to check for it.
std::string LoadString(int id)
{
    if (id == IDS_ABOUTBOX)
        return "&About Quillmote...";
    return {};
}

} // namespace res
