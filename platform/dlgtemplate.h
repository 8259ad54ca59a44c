// Dialog, menu and control templates: resources as data, positions in dialog units.
#pragma once

#include <vector>

class QLabel;
class CWnd;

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
    kNotify = 1u << 12,   // list view: a double-click on a row, or Enter on the selected row, raises its id
};

struct ControlTemplate {
    int id; // -1: no id
    CtlKind kind;
    const char* text; // icon: unused; list view: its accessible name
    int x, y, cx, cy; // dialog units
    unsigned style;
    // What a screen reader calls it, where its text does not say (an edit or a
    // combo box named by the label beside it); otherwise its text is its name.
    const char* name = nullptr;
};

struct MenuItemTemplate {
    const char* text = nullptr; // nullptr: separator
    int command = 0;            // 0 with children: a popup
    std::vector<MenuItemTemplate> children;
    const char* shortcut = nullptr; // a key sequence in Qt's portable text form, e.g. "Ctrl+M"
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
    const MenuTemplate* menu;              // nullptr: none
    bool resizable;                        // sizing border with minimise and maximise boxes
    std::vector<ControlTemplate> controls; // in tab order
};

// Our font is wider than the one the templates were drawn for, so a static
// text may not fit the rectangle its template gives it. This sizes the control
// of a static text made from a template so that no word is hidden: from the
// template's rectangle at the template's position, wider where there is room up
// to the next control or the dialog's margin, else taller (wrapped at word
// boundaries), or on one line where taller would run into a control below;
// and the dialog grows when the control then reaches into its margin. A text
// with runs of blanks (aligned columns) stays on one line and only grows wider. Runs at creation and whenever the text
// is set; a static created hidden (the main window's lamp) keeps its rectangle, and so does any label not made from a
// template.
void FitStaticText(QLabel* label);

// The selected row of a list view control (GetDlgItem's), -1 for none; and
// selecting a row (-1 clears the selection), which also makes it current.
int GetListSelection(const CWnd* list);
void SetListSelection(CWnd* list, int row);

} // namespace platform
