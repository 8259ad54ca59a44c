// Windows, dialogs and drawing: the part of a window class library the system
// relies on, built on Qt widgets. Nothing above platform/ sees a Qt widget.
//
// A CDialog is built from a DialogTemplate (dialog units converted with the
// dialog font's base units), finds its controls by id, and routes commands
// through a table of its own: button clicks, menu items, Enter (command 1, or
// the default button's id), Esc and the close box (command 2), F1 (ID_HELP).
// Messages (paint, size, timer, destroy, system commands) go to virtual handlers.
#pragma once

#include "platform/afx.h"
#include "platform/dlgtemplate.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;

class QWidget;
class QObject;
class QRect;
class QPainter;
class QRegion;
class QIcon;

namespace platform {
class DialogWidget;
class ClientWidget;
class Dispatcher;
} // namespace platform

class CWnd;

// A solid brush.
class CBrush {
public:
    explicit CBrush(COLORREF colour) : m_colour(colour) {}
    COLORREF Colour() const { return m_colour; }

private:
    COLORREF m_colour;
};

// An icon handle (resource 128 and the like).
using HICON = const QIcon*;

// A drawing context on a window's client area. Inside a paint cycle it draws at
// once; outside one (CClientDC) it invalidates what it would draw, and the next
// paint cycle, which always runs the window's OnPaint, draws it. Repaints are
// thereby coalesced to the display rate however often the system draws.
class CDC {
public:
    CBrush* SelectObject(CBrush* brush);
    // Outline in a one-pixel black pen, inside filled with the selected brush.
    void Rectangle(int left, int top, int right, int bottom);
    // Whether this context paints now, and the whole of `rect` lies in what the
    // paint cycle repaints (a cycle may be clipped to a part of the window).
    bool PaintsWhole(const CRect& rect) const;
    // Whether this context paints now, and any of `rect` lies in what it repaints.
    bool PaintsAny(const CRect& rect) const;

protected:
    explicit CDC(CWnd* wnd);
    CWnd* m_wnd;
    QPainter* m_painter = nullptr;
    CBrush* m_brush = nullptr;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd); // only inside OnPaint
};

// A menu: the window's stand-in for a system menu (shown as its context menu).
class CMenu {
public:
    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);
    struct Item {
        bool separator;
        UINT id;
        std::string text;
    };
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window behind this object, or null before creation / after destruction.
    QWidget* GetSafeHwnd() const { return m_widget; }
    bool HasWindow() const { return m_widget != nullptr; }

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void GetWindowRect(CRect* rect) const; // outer rectangle, screen pixels
    void GetClientRect(CRect* rect) const;
    void ScreenToClient(CRect* rect) const;
    // x, y, cx, cy: the outer rectangle of a window, as GetWindowRect gives it.
    // A window's frame may become known only once it is shown (a window manager
    // frames it then): an outer size asked for before is kept and applied then.
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
    // The smallest outer size the window takes.
    void GetMinTrackSize(int* cx, int* cy) const;
    BOOL ShowWindow(int how);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void SetIcon(HICON icon, BOOL big);
    virtual CWnd* GetDlgItem(int id) const;

    // Timers: SetTimer starts timer `id`, or starts its period afresh when it
    // runs; ticks arrive at OnTimer(id). Returns id (nonzero), 0 without a window.
    UINT SetTimer(UINT id, UINT ms);
    BOOL KillTimer(UINT id);

    // Runs command `id` on the UI thread after the current handler (any thread).
    void PostCommand(int id);

    // The system-menu stand-in; FALSE = the window's own menu.
    CMenu* GetSystemMenu(BOOL revert);

    // Command routing; returns whether the command had a handler.
    virtual BOOL OnCmdMsg(int id);

    // Message handlers.
    virtual void OnTimer(UINT id);
    virtual void OnPaint();
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnDestroy();
    virtual void OnSysCommand(UINT id, LPARAM param);

    // The long-lived object that receives cross-thread events for this window.
    platform::Dispatcher* GetDispatcher() const { return m_dispatcher.get(); }

protected:
    // Command table: CWnd-derived classes fill it in their constructors.
    template <class T> void OnCommand(int id, void (T::*handler)())
    {
        m_commands[id] =
            std::make_shared<const std::function<void()>>([this, handler] { (static_cast<T*>(this)->*handler)(); });
    }
    template <class T> void OnCommandRange(int first, int last, void (T::*handler)(UINT))
    {
        for (int id = first; id <= last; ++id)
            m_commands[id] = std::make_shared<const std::function<void()>>(
                [this, handler, id] { (static_cast<T*>(this)->*handler)(static_cast<UINT>(id)); });
    }

    virtual void Attach(QWidget* widget); // binds a control's widget (not owned)
    virtual void Detach();

    friend class CDC;
    friend class CDialog;
    friend class platform::DialogWidget;
    friend class platform::ClientWidget;
    friend class platform::Dispatcher;

    QWidget* m_widget = nullptr;            // the top-level window, or the control
    QWidget* m_client = nullptr;            // where client coordinates and painting are (= m_widget for controls)
    QPainter* m_painter = nullptr;          // set during a paint cycle
    const QRegion* m_paintRegion = nullptr; // what that cycle repaints
    // Shared, so that a handler running keeps itself alive whatever it does to
    // the table, without a copy of the function for every command.
    std::map<int, std::shared_ptr<const std::function<void()>>> m_commands;
    std::map<UINT, int> m_timers; // our id -> Qt's timer id
    std::unique_ptr<CMenu> m_sysMenu;
    std::unique_ptr<platform::Dispatcher> m_dispatcher;
};

class CDialog : public CWnd {
public:
    explicit CDialog(const platform::DialogTemplate& tmpl, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally: creates it, initialises it, runs a nested event
    // loop until EndDialog, destroys it. IDOK or IDCANCEL.
    virtual int DoModal();
    // Modeless creation (tests, the benchmark): created, initialised and shown.
    BOOL Create();
    // Destroys a window made by Create(): OnDestroy runs while it still exists.
    BOOL DestroyWindow();

    void EndDialog(int result);
    virtual BOOL OnInitDialog();
    // Gives `control` the focus, its text selected when it is an edit field
    // (OnInitDialog then returns FALSE, so the first tab stop does not take it).
    void GotoDlgCtrl(CWnd* control);
    virtual void DoDataExchange() {}
    virtual void OnOK();     // command 1 without an entry
    virtual void OnCancel(); // command 2 without an entry
    BOOL OnCmdMsg(int id) override;
    void OnSysCommand(UINT id, LPARAM param) override;

    // Binds control `id` to `control` (data exchange).
    void DDX_Control(int id, CWnd& control);

    // Tests: raises command `id` as a click or key would.
    void RaiseCommand(int id) { OnCmdMsg(id); }
    bool IsModalRunning() const { return m_modalRunning; }
    const platform::DialogTemplate& Template() const { return m_template; }

    // Dialog base units of the template's font (pixels per 4 horizontal / 8 vertical units).
    int BaseUnitX() const { return m_baseX; }
    int BaseUnitY() const { return m_baseY; }
    CRect MapDialogRect(int x, int y, int cx, int cy) const;

    // Hook after every dialog's initialisation (tests answer modal dialogs with it).
    using ModalHandler = std::function<void(CDialog&)>;
    static void SetModalHandler(ModalHandler handler);

    CWnd* GetDlgItem(int id) const override;

    // A control beyond the template's, created in a dialog that exists already
    // (for instance at initialisation). Its id may be -1.
    CWnd* AddControl(const platform::ControlTemplate& control);

    // Items of the window's menu bar, by command id. Checking an item makes it
    // show a check mark; a disabled item cannot be chosen. An id the menu does
    // not have is ignored (and reads as unchecked and disabled).
    void CheckMenuItem(int id, bool checked);
    void EnableMenuItem(int id, bool enabled);
    bool IsMenuItemChecked(int id) const;
    bool IsMenuItemEnabled(int id) const;
    // Offers the menu's commands on their keys, and F1 (help), to the windows
    // beside this one (platform::ShareCommands).
    void ShareKeysWithViews();

protected:
    // Edit change notifications: `handler` runs whenever the edit's text changes.
    template <class T> void OnEditChange(int id, void (T::*handler)())
    {
        m_editChanges[id] = [this, handler] { (static_cast<T*>(this)->*handler)(); };
    }

private:
    void OnEditChanged(int id)
    {
        auto it = m_editChanges.find(id);
        if (it != m_editChanges.end())
            it->second();
    }
    void CreateWindowFromTemplate();
    void DestroyWidget();
    void FocusFirstTabStop();

    const platform::DialogTemplate& m_template;
    CWnd* m_parent;
    int m_baseX = 6;
    int m_baseY = 13;
    bool m_modalRunning = false;
    bool m_ended = false;
    int m_result = IDCANCEL;
    std::map<int, std::unique_ptr<CWnd>> m_items; // controls by id
    std::vector<CWnd*> m_bound;                   // members bound by DDX_Control
    std::vector<std::unique_ptr<CWnd>> m_extras;  // controls without an id
    std::map<int, std::function<void()>> m_editChanges;
    QAction* MenuItem(int id) const;     // null when the menu has no such item
    std::map<int, QAction*> m_menuItems; // owned by the menu bar
};

namespace platform {
// Icons by resource id (the resources register theirs at start-up).
void RegisterIcon(int id, HICON icon);
HICON LoadIcon(int id);
} // namespace platform

// The desktop rectangle not covered by task bars, screen pixels.
CRect GetWorkArea();

// Runs one step of the event pump: handles what is waiting, or waits for the
// next event and handles it.
void PumpMessage();
