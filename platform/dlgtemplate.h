// Dialog, menu and control templates: resources as data, positions in dialog units.
#pragma once

#include <vector>

namespace platform {

enum class CtlKind {
    Edit,
    PushButton,
    DefPushButton,
    CheckBox,    // automatic check box
    RadioButton, // automatic radio button
    GroupBox,
    Static,
    Icon,
    ListView, // report mode
    ComboBox, // drop-down list; its text is the items, one per line
};

// Control styles used by the templates.
enum CtlStyle : unsigned {
    kTabStop = 1u << 0,
    kGroup = 1u << 1,       // first of a tab group
    kAutoHScroll = 1u << 2, // edit scrolls sideways
    kNumber = 1u << 3,      // edit takes digits only
    kCentre = 1u << 4,      // centred text
    kSunken = 1u << 5,      // sunken edge
    kHidden = 1u << 6,      // not visible
    kMultiline = 1u << 7,   // text may wrap
    kNoPrefix = 1u << 8,    // ampersands shown as they are
    kBorder = 1u << 9,
    kNoSortHeader = 1u << 10,
    kEditable = 1u << 11, // combo box that also takes typed text
};

struct ControlTemplate {
    int id;           // -1: no id
    CtlKind kind;
    const char* text; // icon: unused
    int x, y, cx, cy; // dialog units
    unsigned style;
};

struct MenuItemTemplate {
    const char* text = nullptr; // nullptr: separator
    int command = 0;            // 0 with children: a popup
    std::vector<MenuItemTemplate> children;
};

struct MenuTemplate {
    int id;
    std::vector<MenuItemTemplate> popups;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy; // dialog units
    const char* font;
    int pointSize;
    const MenuTemplate* menu; // nullptr: none
    bool resizable;           // sizing border with minimise and maximise boxes
    std::vector<ControlTemplate> controls; // in tab order
};

} // namespace platform
