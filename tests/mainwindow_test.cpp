// The main window as the user meets it: start-up, layout, settings, title line,
// lamp, About box, message table and the reply handler.
#include "tests/testsupport.h"
#include "tests/windowfixture.h"

#include "monitor/busmonitor.h"
#include "platform/filedialog.h"
#include "platform/screenfit.h"
#include "res/resources.h"
#include "send/sendframedlg.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <set>

using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

std::vector<std::string> MenuPaths(const QList<QAction*>& actions, const std::string& prefix = {})
{
    std::vector<std::string> out;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        const std::string path = prefix + testsupport::MenuText(a).toStdString();
        if (a->menu()) {
            for (const std::string& p : MenuPaths(a->menu()->actions(), path + "/"))
                out.push_back(p);
        } else {
            out.push_back(path);
        }
    }
    return out;
}

} // namespace

// ------------------------------------------------------------ start-up

TEST_F(WindowTest, FirstRunShowsDefaults)
{
    CQuillmoteDlg& w = Open();
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 0 (CLOSED), CAN Port (CLOSED)");
    EXPECT_EQ(w.m_portNum, 0);
    EXPECT_EQ(w.m_canSpeed, 4);
    EXPECT_EQ(w.m_filterLow, 0);
    EXPECT_EQ(w.m_filterHigh, 0xFFFF);
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(g_pMainDlg, &w);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(PaintedLamp(), QColor(255, 0, 0));
    // The identifier field of the send box has the focus.
    EXPECT_EQ(QApplication::focusWidget(), w.GetDlgItem(IDC_SEND_ID)->GetSafeHwnd());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, HasMenu129)
{
    CQuillmoteDlg& w = Open();
    auto* bar = w.GetSafeHwnd()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    const std::vector<std::string> expected = {
        "File/Save",
        "File/Save As",
        "File/Record to File...",
        "File/Stop Recording",
        "File/Open Log...",
        "File/Back to Live",
        "File/Play Log to Bus...",
        "File/Open Database...",
        "File/Close Database",
        "File/Export Signals to CSV...",
        "Option/Serial Port/Com Port #",
        "Option/Serial Port/Com Port Parameters",
        "Option/Serial Port/Com Port Open",
        "Option/Select CAN Speed",
        "Option/Open CAN Port",
        "Option/Close CAN Port",
        "Option/Adapter Time Stamps",
        "Option/Listen Only",
        "Option/Send Frame...",
        "Option/Transmit List...",
        "View/Hex",
        "View/Filter Values",
        "View/Bus Monitor",
        "View/Trace",
        "View/Plot",
    };
    EXPECT_EQ(MenuPaths(bar->actions()), expected);
    // Nothing is being recorded and no database is loaded, so there is nothing to stop or close; no log is
    // shown, so there is no going back to live.
    for (QAction* a : bar->findChildren<QAction*>()) {
        EXPECT_EQ(a->isEnabled(), testsupport::MenuText(a) != "Stop Recording" &&
                                      testsupport::MenuText(a) != "Close Database" &&
                                      testsupport::MenuText(a) != "Back to Live")
            << testsupport::MenuText(a).toStdString();
    }
}

// The common commands run from their keys, pressed in the main window; no key
// is given twice.
TEST_F(WindowTest, CommonCommandsRunFromTheirKeys)
{
    CQuillmoteDlg& w = Open();
    QWidget* win = w.GetSafeHwnd();
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    std::vector<int> dialogs;
    CDialog::SetModalHandler([&](CDialog& d) {
        dialogs.push_back(d.Template().id);
        d.RaiseCommand(IDCANCEL);
    });
    std::vector<std::string> asked;
    platform::SetSaveFileHandler([&](const std::string& title, const std::vector<std::string>&, int,
                                     const std::string&) -> std::optional<platform::SaveFileChoice> {
        asked.push_back(title);
        return std::nullopt;
    });
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        win->activateWindow();
        if (!QTest::qWaitForWindowActive(win))
            ADD_FAILURE() << "the main window is not active";
        QTest::keyClick(win, key, mods);
    };
    // No port chosen yet: Open CAN Port asks for one.
    press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialogs, std::vector<int>{IDD_SERPORTNUM});
    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(asked, std::vector<std::string>{"Record to File"});
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(w.SendFrameDialog(), nullptr);
    EXPECT_TRUE(w.SendFrameDialog()->isVisible());
    w.SendFrameDialog()->hide();
    press(Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(w.Monitor().IsOpen());
    w.Monitor().Close();
    platform::SetSaveFileHandler(nullptr);

    std::set<QString> seen;
    for (QAction* a : win->findChild<QMenuBar*>()->findChildren<QAction*>()) {
        if (!a->shortcut().isEmpty()) {
            EXPECT_TRUE(seen.insert(a->shortcut().toString()).second) << a->shortcut().toString().toStdString();
        }
    }
    EXPECT_TRUE(seen.count(QStringLiteral("Ctrl+Shift+C"))); // Close CAN Port
}

// What the user sees in the menu: the check mark and the greyed item are the
// menu bar's own actions, found by their text.
TEST_F(WindowTest, MenuItemsShowTheirCheckAndEnabledState)
{
    CQuillmoteDlg& w = Open();
    auto* bar = w.GetSafeHwnd()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QAction* hex = nullptr;
    for (QAction* a : bar->findChildren<QAction*>())
        if (testsupport::MenuText(a) == "Hex")
            hex = a;
    ASSERT_NE(hex, nullptr);

    EXPECT_FALSE(hex->isChecked());
    w.CheckMenuItem(ID_VIEW_HEX, true);
    EXPECT_TRUE(hex->isCheckable());
    EXPECT_TRUE(hex->isChecked());
    EXPECT_TRUE(w.IsMenuItemChecked(ID_VIEW_HEX));
    w.CheckMenuItem(ID_VIEW_HEX, false);
    EXPECT_FALSE(hex->isChecked());

    w.EnableMenuItem(ID_VIEW_HEX, false);
    EXPECT_FALSE(hex->isEnabled());
    EXPECT_FALSE(w.IsMenuItemEnabled(ID_VIEW_HEX));
    w.EnableMenuItem(ID_VIEW_HEX, true);
    EXPECT_TRUE(hex->isEnabled());

    // An id that is not in the menu changes nothing and reads as absent.
    w.CheckMenuItem(12345, true);
    EXPECT_FALSE(w.IsMenuItemChecked(12345));
    EXPECT_FALSE(w.IsMenuItemEnabled(12345));
}

// Where the controls are, in pixels, written down: with this machine's dialog
// font the base units are 7 x 13, so a control at (x, y) dialog units sits at
// x * 7 / 4, y * 13 / 8 pixels, rounded.
TEST_F(WindowTest, ControlsSitAtTheirDialogUnitPlaces)
{
    CQuillmoteDlg& w = Open();
    ASSERT_EQ(w.BaseUnitX(), 7) << "another dialog font: the pixels below are for base units 7 x 13";
    ASSERT_EQ(w.BaseUnitY(), 13) << "another dialog font: the pixels below are for base units 7 x 13";
    CRect client;
    w.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 660);  // 377 units
    EXPECT_EQ(client.Height(), 395); // 243 units
    const struct {
        int id;
        int left, top, width, height;
    } cases[] = {
        {IDC_SEND_ID, 19, 297, 70, 23},     {IDC_SEND_DLC, 96, 297, 25, 23},   {IDC_SEND_B0, 126, 297, 39, 23},
        {IDC_SEND_B7, 432, 297, 39, 23},    {IDC_SEND, 492, 297, 52, 23},      {IDC_OPEN_CAN, 40, 366, 95, 22},
        {IDC_SORT, 158, 369, 50, 16},       {IDC_CLEAR_ALL, 362, 366, 88, 22}, {IDCANCEL, 476, 366, 107, 22},
        {IDC_CAN_STATUS, 68, 345, 459, 13}, {IDC_LIST, 0, 0, 660, 276}, // as wide as the client area, not its 374 units
    };
    for (const auto& c : cases) {
        CWnd* item = w.GetDlgItem(c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->GetSafeHwnd()->geometry(), QRect(c.left, c.top, c.width, c.height)) << c.id;
    }
    EXPECT_EQ(w.GetDlgItem(IDC_SEND)->GetWindowText(), "Send");
    EXPECT_EQ(w.GetDlgItem(IDC_OPEN_CAN)->GetWindowText(), "Open CAN Port");
    EXPECT_EQ(w.GetDlgItem(IDC_SORT)->GetWindowText(), "Sort");
    EXPECT_EQ(w.GetDlgItem(IDC_CLEAR_ALL)->GetWindowText(), "Clear All");
    EXPECT_EQ(w.GetDlgItem(IDCANCEL)->GetWindowText(), "Close");
    EXPECT_FALSE(w.m_statusText.IsWindowVisible());
}

// The client area scrolls only where the window is smaller than it: at its own
// size no scroll bar shows and nothing is cut; made smaller (as on a screen too
// small for it, or with a large font), every control can still be reached, the
// Close button by Tab as any other.
TEST_F(WindowTest, AWindowSmallerThanItsControlsScrollsToEachOfThem)
{
    CQuillmoteDlg& w = Open();
    QWidget* window = w.GetSafeHwnd();
    PumpFor(std::chrono::milliseconds(50));
    const auto bars = [&] {
        int shown = 0;
        for (const QScrollBar* bar : window->findChildren<QScrollBar*>())
            if (bar->isVisible() && !qobject_cast<QAbstractItemView*>(bar->parentWidget()->parentWidget()))
                ++shown;
        return shown;
    };
    QWidget* close = w.GetDlgItem(IDCANCEL)->GetSafeHwnd();
    EXPECT_EQ(bars(), 0);
    EXPECT_EQ(close->visibleRegion().boundingRect(), close->rect());

    window->resize(window->width() / 2, window->height() / 2);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_GT(bars(), 0);
    EXPECT_NE(close->visibleRegion().boundingRect(), close->rect()) << "the window was not made small enough";
    // Tab from the send box's last button to Close, as a user goes there.
    QWidget* at = w.GetDlgItem(IDC_CLEAR_ALL)->GetSafeHwnd();
    at->setFocus();
    QTest::keyClick(at, Qt::Key_Tab);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(window->focusWidget(), close);
    EXPECT_EQ(close->visibleRegion().boundingRect(), close->rect()) << "Close is not wholly in view";

    window->resize(window->width() * 3, window->height() * 3);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(bars(), 0);
}

// A window of fixed size larger than the screen, whose content scrolls, is
// made to fit the screen, not left reaching off it.
TEST(ScreenFit, AFixedWindowWhoseContentScrollsIsMadeToFitTheScreen)
{
    QWidget window;
    window.setFixedSize(3000, 2500);
    platform::KeepOnScreen(&window, true);
    window.show();
    PumpFor(std::chrono::milliseconds(50));
    const QRect area = window.screen()->availableGeometry();
    EXPECT_LE(window.width(), area.width());
    EXPECT_LE(window.height(), area.height());
    EXPECT_GT(window.width(), area.width() / 2);
}

TEST_F(WindowTest, ListHasTwelveCentredColumns)
{
    CQuillmoteDlg& w = Open();
    const std::vector<std::pair<std::string, int>> columns = {
        {"pid", 60},    {"DLC", 35},    {"byte 0", 45}, {"byte 1", 45}, {"byte 2", 45}, {"byte 3", 45},
        {"byte 4", 45}, {"byte 5", 45}, {"byte 6", 45}, {"byte 7", 45}, {"time", 55},   {"x used", 65},
    };
    ASSERT_EQ(w.m_list.GetColumnCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(w.m_list.GetColumnHeading(i), columns[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(w.m_list.GetColumnWidth(i), columns[static_cast<std::size_t>(i)].second);
    }
    EXPECT_EQ(w.m_list.GetItemCount(), 0);
    for (const CanRow& row : w.m_rows) {
        EXPECT_EQ(row.id, -1);
        EXPECT_EQ(row.count, 0);
    }
}

TEST_F(WindowTest, RestoresStoredPlacementAndSettings)
{
    platform::WriteProfileInt("WindowPos", "X", 30);
    platform::WriteProfileInt("WindowPos", "Y", 40);
    platform::WriteProfileInt("WindowPos", "cx", 500);
    platform::WriteProfileInt("ComPort", "PortNum", 7);
    platform::WriteProfileInt("CANPort", "Speed", 83);
    CQuillmoteDlg& w = Open();
    CRect rc;
    w.GetWindowRect(&rc);
    EXPECT_EQ(rc.left, 30);
    EXPECT_EQ(rc.top, 40);
    EXPECT_EQ(rc.Width(), 500);
    EXPECT_EQ(w.m_portNum, 7);
    EXPECT_EQ(w.m_canSpeed, 83);
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 7 (CLOSED), CAN Port (CLOSED)");
}

// The window comes back where it was closed, start after start. The frame (two
// pixels a side on this platform) is part of the stored place and width.
TEST_F(WindowTest, PlacementComesBackAsItWasStored)
{
    CQuillmoteDlg& first = Open();
    first.SetWindowPos(nullptr, 25, 35, 700, 0, SWP_NOZORDER | SWP_NOSIZE);
    first.SetWindowPos(nullptr, 0, 0, 700, 420, SWP_NOZORDER | SWP_NOMOVE);
    PumpFor(std::chrono::milliseconds(20));
    for (int start = 1; start <= 4; ++start) {
        SCOPED_TRACE(start);
        dlg.reset(); // closed: the placement is stored
        EXPECT_EQ(platform::GetProfileInt("WindowPos", "X", -1), 25);
        EXPECT_EQ(platform::GetProfileInt("WindowPos", "Y", -1), 35);
        EXPECT_EQ(platform::GetProfileInt("WindowPos", "cx", -1), 700);
        CQuillmoteDlg& w = Open();
        PumpFor(std::chrono::milliseconds(20));
        CRect rc;
        w.GetWindowRect(&rc);
        EXPECT_EQ(rc.left, 25);
        EXPECT_EQ(rc.top, 35);
        EXPECT_EQ(rc.Width(), 700);
        EXPECT_EQ(w.GetSafeHwnd()->geometry(), QRect(27, 37, 696, w.GetSafeHwnd()->height()));
    }
}

// A stored width below the window's smallest (120 pixels) is no width a user
// gave it: the window keeps its own, 660 pixels inside and the frame's 4.
TEST_F(WindowTest, StoredWidthBelowTheSmallestFallsBackToTheWindowsOwn)
{
    for (const int cx : {1, 0, 119}) {
        SCOPED_TRACE(cx);
        platform::WriteProfileInt("WindowPos", "X", 30);
        platform::WriteProfileInt("WindowPos", "Y", 40);
        platform::WriteProfileInt("WindowPos", "cx", cx);
        CQuillmoteDlg& w = Open();
        PumpFor(std::chrono::milliseconds(20));
        CRect rc;
        w.GetWindowRect(&rc);
        EXPECT_EQ(rc.left, 30);
        EXPECT_EQ(rc.top, 40);
        EXPECT_EQ(rc.Width(), 664);
        dlg.reset();
    }
}

TEST_F(WindowTest, DamagedPlacementCannotPutTheWindowOffTheScreenForGood)
{
    // Near 2^31 the sums of the placement rule used to wrap round and pass.
    platform::WriteProfileInt("WindowPos", "X", 2147483600);
    platform::WriteProfileInt("WindowPos", "Y", 2147483600);
    platform::WriteProfileInt("WindowPos", "cx", 2147483647);
    CQuillmoteDlg& w = Open();
    CRect rc, work = GetWorkArea();
    w.GetWindowRect(&rc);
    EXPECT_LT(rc.left, work.right);
    EXPECT_LT(rc.top, work.bottom);
    EXPECT_LE(rc.Width(), work.Width());
    // What is written back at exit is the sane placement, so the next start is sane too.
    w.DestroyWindow();
    EXPECT_EQ(platform::GetProfileInt("WindowPos", "X", -1), rc.left);
    EXPECT_EQ(platform::GetProfileInt("WindowPos", "cx", -1), rc.Width());
}

TEST_F(WindowTest, NonsenseSettingsReadAsDefaults)
{
    // A hand-edited store: values that are not 32-bit whole numbers.
    platform::WriteProfileString("WindowPos", "X", "left");
    platform::WriteProfileString("ComPort", "PortNum", "99999999999");
    platform::WriteProfileString("CANPort", "Speed", "");
    CQuillmoteDlg& w = Open();
    EXPECT_EQ(w.m_portNum, 0);
    EXPECT_EQ(w.m_canSpeed, 4);
}

TEST_F(WindowTest, ShutDownWritesPlacementAndSpeedButNotThePortWhileClosed)
{
    platform::WriteProfileInt("ComPort", "PortNum", 3);
    platform::WriteProfileInt("ComPort", "BaudRate", 9600);
    CQuillmoteDlg& w = Open();
    w.m_portNum = 5;
    w.m_canSpeed = 6;
    w.SetWindowPos(nullptr, 25, 35, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CRect rc;
    w.GetWindowRect(&rc);
    w.DestroyWindow();
    EXPECT_EQ(platform::GetProfileInt("WindowPos", "X", -1), rc.left);
    EXPECT_EQ(platform::GetProfileInt("WindowPos", "Y", -1), rc.top);
    EXPECT_EQ(platform::GetProfileInt("WindowPos", "cx", -1), rc.Width());
    EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", -1), 6);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "PortNum", -1), 3);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "BaudRate", -1), 9600);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "Bitesize", -1), -1);
}

TEST_F(WindowTest, EnterStaysEscapeCloses)
{
    CQuillmoteDlg& w = Open();
    QWidget* idField = w.GetDlgItem(IDC_SEND_ID)->GetSafeHwnd();
    QTest::keyClick(idField, Qt::Key_Return);
    EXPECT_TRUE(w.IsWindowVisible());
    QTest::keyClick(w.GetSafeHwnd(), Qt::Key_Enter);
    EXPECT_TRUE(w.IsWindowVisible());
    // "Save", "Save As" and "Hex" do nothing.
    for (int id : {ID_FILE_SAVE, ID_FILE_SAVEAS, ID_VIEW_HEX})
        w.OnCmdMsg(id);
    EXPECT_TRUE(w.IsWindowVisible());
    QTest::keyClick(idField, Qt::Key_Escape);
    EXPECT_FALSE(w.IsWindowVisible());
}

TEST_F(WindowTest, CloseButtonAndCloseBoxEndTheWindow)
{
    CQuillmoteDlg& w = Open();
    static_cast<CButton*>(w.GetDlgItem(IDCANCEL))->Click();
    EXPECT_FALSE(w.IsWindowVisible());
    dlg.reset();
    CQuillmoteDlg& w2 = Open();
    w2.GetSafeHwnd()->close();
    EXPECT_FALSE(w2.IsWindowVisible());
}

TEST_F(WindowTest, WideningWidensTheListOnly)
{
    CQuillmoteDlg& w = Open();
    const QRect before = w.m_list.GetSafeHwnd()->geometry();
    const QRect sendBefore = w.GetDlgItem(IDC_SEND)->GetSafeHwnd()->geometry();
    CRect rc;
    w.GetWindowRect(&rc);
    w.SetWindowPos(nullptr, 0, 0, rc.Width() + 120, rc.Height() + 50, SWP_NOMOVE | SWP_NOZORDER);
    PumpFor(std::chrono::milliseconds(20));
    CRect client;
    w.GetClientRect(&client);
    const QRect after = w.m_list.GetSafeHwnd()->geometry();
    EXPECT_EQ(after.width(), client.Width());
    EXPECT_GT(after.width(), before.width());
    EXPECT_EQ(after.height(), before.height());
    EXPECT_EQ(after.topLeft(), before.topLeft());
    EXPECT_EQ(w.GetDlgItem(IDC_SEND)->GetSafeHwnd()->geometry(), sendBefore);
}

// ------------------------------------------------------------ title and lamp

TEST_F(WindowTest, TitleShowsPortAndBothStates)
{
    CQuillmoteDlg& w = Open();
    struct {
        int port;
        int canOpen;
        const char* title;
    } const cases[] = {
        {0, 0, "Quillmote:: Serial Port 0 (CLOSED), CAN Port (CLOSED)"},
        {7, 1, "Quillmote:: Serial Port 7 (CLOSED), CAN Port (OPEN)"},
        {-3, 0, "Quillmote:: Serial Port -3 (CLOSED), CAN Port (CLOSED)"},
        {100, 5, "Quillmote:: Serial Port 100 (CLOSED), CAN Port (OPEN)"},
    };
    for (const auto& c : cases) {
        w.m_portNum = c.port;
        w.m_canOpen = c.canOpen;
        w.UpdateTitle();
        EXPECT_EQ(w.GetWindowText(), c.title);
    }
}

TEST_F(WindowTest, LampIsGreenOnlyWhileAcknowledged)
{
    CQuillmoteDlg& w = Open();
    for (int state : {kReplyAcknowledged, kReplyPending, kReplyFailed, kReplyAcknowledged}) {
        w.m_replyState = state;
        w.DrawStatusLamp();
        const QColor want = state == kReplyAcknowledged ? QColor(0, 255, 0) : QColor(255, 0, 0);
        EXPECT_EQ(PaintedLamp(), want) << state;
    }
}

// A paint cycle can be clipped to another part of the window (a button that
// repaints, a region uncovered): it must not make the lamp's later redraws be
// skipped while the screen still shows the old colour.
TEST_F(WindowTest, LampOnScreenFollowsTheStateAfterPaintsElsewhere)
{
    struct Case {
        const char* what;
        const char* first;  // the answer that sets the colour shown
        int between;        // a state set without a redraw of its own, then a paint elsewhere
        const char* answer; // the next answer
        QColor want;
    } const cases[] = {
        {"refused after a pending paint elsewhere", "\r", kReplyPending, "\a", QColor(255, 0, 0)},
        {"accepted after a quiet acknowledgement", "\a", kReplyAcknowledged, "z\r", QColor(0, 255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.reset();
        CQuillmoteDlg& w = Open();
        Feed(c.first);
        ASSERT_EQ(PaintedLamp(), c.first[0] == '\r' ? QColor(0, 255, 0) : QColor(255, 0, 0));
        w.m_replyState = c.between;
        QWidget* client = w.m_statusText.GetSafeHwnd()->parentWidget();
        client->update(QRect(0, 0, 20, 20)); // far from the lamp
        PaintedLamp();                       // lets that paint happen
        Feed(c.answer);
        EXPECT_EQ(PaintedLamp(), c.want);
    }
}

// Records the area of every paint of a widget.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget* w) { w->installEventFilter(this); }
    QRegion painted;
    std::vector<QRegion> paints;
    int CountTouching(const QRect& r) const
    {
        return static_cast<int>(
            std::count_if(paints.begin(), paints.end(), [&](const QRegion& p) { return p.intersects(r); }));
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
            paints.push_back(static_cast<QPaintEvent*>(e)->region());
        }
        return false;
    }
};

TEST_F(WindowTest, LampOnScreenShowsAPendingCommandAtOnce)
{
    CQuillmoteDlg& w = Open();
    Feed("\r");
    ASSERT_EQ(PaintedLamp(), QColor(0, 255, 0));
    w.SetReplyState(kReplyPending);
    EXPECT_EQ(PaintedLamp(), QColor(255, 0, 0));
}

// Paints of the list elsewhere in the window leave the lamp's pixels alone: the
// lines that follow must not draw the lamp again each time (a repaint of the
// lamp per list refresh under a steady stream).
TEST_F(WindowTest, ListRefreshesLeaveTheLampAlone)
{
    CQuillmoteDlg& w = Open();
    Feed("\rt1002AA00\r");
    ASSERT_EQ(PaintedLamp(), QColor(0, 255, 0));
    PumpFor(std::chrono::milliseconds(200));

    QWidget* lamp = w.m_statusText.GetSafeHwnd();
    PaintRegions paints(lamp->parentWidget());
    auto* view = qobject_cast<QAbstractItemView*>(w.m_list.GetSafeHwnd());
    ASSERT_NE(view, nullptr);
    PaintRegions listPaints(view->viewport());
    for (int k = 1; k <= 5; ++k) {
        Feed("t1002AA0" + std::to_string(k) + "\rt2000\r");
        PumpFor(std::chrono::milliseconds(150)); // a refresh of the list each time
    }
    EXPECT_GE(listPaints.paints.size(), 3u) << "the list was not refreshed; the check below shows nothing";
    EXPECT_EQ(paints.CountTouching(lamp->geometry()), 0) << "the lamp was drawn again with no change of colour";
    EXPECT_EQ(PaintedLamp(), QColor(0, 255, 0));
}

TEST_F(WindowTest, EveryChangedRowIsRepainted)
{
    CQuillmoteDlg& w = Open();
    Feed("t1001AA\rt2001AA\rt3001AA\rt4001AA\rt5001AA\r");
    auto* view = qobject_cast<QAbstractItemView*>(w.m_list.GetSafeHwnd());
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    ASSERT_TRUE(PumpUntil([&] { return model->rowCount() == 5; }));
    PumpFor(std::chrono::milliseconds(100)); // the first rows are on screen

    // The pixels of row 4's count cell before and after a change.
    QWidget* top = view->window();
    auto cellPixels = [&](int row, int column) {
        PaintedLamp(); // runs the event loop, as the screen would
        const QRect cell = view->visualRect(model->index(row, column));
        const QRect onTop(view->viewport()->mapTo(top, cell.topLeft()), cell.size());
        const auto* shown = static_cast<const QImage*>(top->backingStore()->paintDevice());
        return shown->copy(onTop);
    };
    const QImage before = cellPixels(4, 11);

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    Feed("t1001BB\rt5001BB\r"); // rows 0 and 4 change, rows 1 to 3 do not
    ASSERT_TRUE(PumpUntil([&] { return changed.count() > 0; }));
    PumpFor(std::chrono::milliseconds(100));
    std::set<int> reported;
    for (const QList<QVariant>& args : changed) {
        const QModelIndex from = args[0].value<QModelIndex>();
        const QModelIndex to = args[1].value<QModelIndex>();
        for (int r = from.row(); r <= to.row(); ++r)
            reported.insert(r);
    }
    EXPECT_TRUE(reported.count(0)) << "row 0 changed but was not reported";
    EXPECT_TRUE(reported.count(4)) << "row 4 changed but was not reported";
    EXPECT_EQ(model->data(model->index(4, 11)).toString(), "2");
    EXPECT_NE(cellPixels(4, 11), before) << "row 4's count cell was not repainted";
}

// A steady stream changes a few cells of a few rows: only those are drawn
// again, not the whole list (the cost of the display at everyday rates).
TEST_F(WindowTest, OnlyTheCellsThatChangedAreRepainted)
{
    CQuillmoteDlg& w = Open();
    Feed("t1002AA01\rt2002AA01\rt3002AA01\r");
    auto* view = qobject_cast<QAbstractItemView*>(w.m_list.GetSafeHwnd());
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    ASSERT_TRUE(PumpUntil([&] { return model->rowCount() == 3; }));
    PumpFor(std::chrono::milliseconds(200)); // the first rows are on screen

    PaintRegions paints(view->viewport());
    Feed("t2002AA02\r"); // row 1: byte 1 and the count change
    ASSERT_TRUE(PumpUntil([&] { return model->data(model->index(1, 11)).toString() == "2"; }));
    PumpFor(std::chrono::milliseconds(200));

    auto cell = [&](int row, int column) { return view->visualRect(model->index(row, column)); };
    EXPECT_TRUE(paints.painted.contains(cell(1, 11).center())) << "the count was not repainted";
    EXPECT_TRUE(paints.painted.contains(cell(1, 3).center())) << "the changed byte was not repainted";
    for (const auto& [row, column] : {std::pair{1, 0}, {1, 2}, {0, 11}, {2, 3}})
        EXPECT_FALSE(paints.painted.contains(cell(row, column).center()))
            << "cell " << row << "," << column << " did not change but was repainted";
}

TEST_F(WindowTest, AboutBoxFromTheSystemMenuAndF1)
{
    CQuillmoteDlg& w = Open();
    const auto& items = w.GetSystemMenu(FALSE)->Items();
    ASSERT_GE(items.size(), 2u);
    EXPECT_TRUE(items[items.size() - 2].separator);
    EXPECT_EQ(items.back().text, "&About Quillmote...");
    EXPECT_EQ(items.back().id, 16u);

    std::vector<std::string> seen;
    CDialog::SetModalHandler([&](CDialog& d) {
        seen.push_back(d.GetWindowText());
        d.RaiseCommand(IDOK);
    });
    w.OnSysCommand(16, 0);
    w.OnSysCommand(31, 0); // the low four bits are the window system's
    w.OnSysCommand(32, 0); // not the About item
    QTest::keyClick(w.GetSafeHwnd(), Qt::Key_F1);
    EXPECT_EQ(seen, (std::vector<std::string>{"About Quillmote", "About Quillmote", "About Quillmote"}));
    EXPECT_TRUE(w.IsWindowVisible());
}

// ------------------------------------------------------------ message table

TEST_F(WindowTest, UnsortedRowsGoInOrderOfArrival)
{
    CQuillmoteDlg& w = Open();
    for (int id : {0x300, 0x100, 0x200}) {
        const int row = w.AddRow(id);
        EXPECT_EQ(row, w.FindRow(id));
    }
    EXPECT_EQ(w.FindRow(0x300), 0);
    EXPECT_EQ(w.FindRow(0x100), 1);
    EXPECT_EQ(w.FindRow(0x200), 2);
    EXPECT_EQ(w.FindRow(0x400), -1);
    EXPECT_EQ(Cell(0, 0), "new");
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_EQ(w.AddRow(0x400), 3);
    EXPECT_EQ(w.AddRow(0x500), 4);
    EXPECT_EQ(w.AddRow(0x600), -1); // no room
    EXPECT_EQ(w.m_list.GetItemCount(), 5);
    w.OnClearAll();
    EXPECT_EQ(w.m_list.GetItemCount(), 0);
    EXPECT_EQ(w.FindRow(0x300), -1);
    EXPECT_EQ(w.m_rows[0].id, -1);
    EXPECT_EQ(w.AddRow(0x600), 0);
}

TEST_F(WindowTest, SortedRowsStayInOrderAndTheListMirrorsTheTable)
{
    CQuillmoteDlg& w = Open();
    w.m_sortCheck.SetCheck(1);
    // Frames, so each row has a count that must move with it.
    Feed("t3001A\rt1001B\rt2001C\rt2001C\r");
    auto ids = [&] {
        std::vector<int> v;
        for (const CanRow& r : w.m_rows)
            v.push_back(r.id);
        return v;
    };
    EXPECT_EQ(ids(), (std::vector<int>{0x100, 0x200, 0x300, -1, -1}));
    EXPECT_EQ(w.m_rows[1].count, 2);
    EXPECT_EQ(Cell(1, 11), "2");
    EXPECT_EQ(Cell(2, 0), "300");

    Feed("t4001D\rt5001E\r");
    Feed("t2501F\r"); // full: 250 goes in, 500 leaves
    EXPECT_EQ(ids(), (std::vector<int>{0x100, 0x200, 0x250, 0x300, 0x400}));
    EXPECT_EQ(w.m_rows[3].count, 1);
    ASSERT_EQ(w.m_list.GetItemCount(), 5); // never a sixth, stale item
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w.HexToInt(Cell(i, 0)), w.m_rows[i].id) << i;
    EXPECT_EQ(Cell(1, 11), "2");

    Feed("t60011\r"); // larger than all five: no row
    EXPECT_EQ(ids(), (std::vector<int>{0x100, 0x200, 0x250, 0x300, 0x400}));
    EXPECT_EQ(w.m_list.GetItemCount(), 5);
}

TEST_F(WindowTest, TickingSortLaterLeavesExistingRows)
{
    CQuillmoteDlg& w = Open();
    Feed("t3001A\rt1001A\r");
    w.m_sortCheck.SetCheck(1);
    Feed("t2001A\r");
    EXPECT_EQ(w.m_rows[0].id, 0x200); // before the first row >= it
    EXPECT_EQ(w.m_rows[1].id, 0x300);
    EXPECT_EQ(w.m_rows[2].id, 0x100);
    EXPECT_EQ(static_cast<CButton*>(w.GetDlgItem(IDC_SORT))->GetCheck(), 1);
}

// ------------------------------------------------------------ reply handler

TEST_F(WindowTest, LinesSetTheReplyStateAndTheErrorCount)
{
    CQuillmoteDlg& w = Open();
    struct {
        const char* bytes;
        int state;
        int errors;
    } const steps[] = {
        {"\r", kReplyAcknowledged, 0},
        {"\a", kReplyFailed, 1},
        {"\a", kReplyFailed, 2},
        {"z\r", kReplyAcknowledged, 0},
        {"\a", kReplyFailed, 1},
        {"Z\r", kReplyAcknowledged, 0},
        {"F00\a", kReplyFailed, 1}, // the terminator decides, not the first character
        {"V1013\r", kReplyAcknowledged, 0},
        {"\n\r", kReplyAcknowledged, 0}, // a line feed is an ordinary character
        {"\a", kReplyFailed, 1},
        // Received frames of every kind come unasked: the command stays pending,
        // its timer runs on and the run of refusals is kept.
        {"t1001AA\r", kReplyPending, 1},
        {"T123456781AA\r", kReplyPending, 1},
        {"r1000\r", kReplyPending, 1},
        {"R123456782\r", kReplyPending, 1},
        {"t1001AA\a", kReplyPending, 1},
    };
    for (const auto& s : steps) {
        w.m_replyState = kReplyPending;
        w.m_replyTimer = w.SetTimer(kReplyTimerId, kReplyTimerMs);
        Feed(s.bytes);
        EXPECT_EQ(w.m_replyState, s.state) << s.bytes;
        EXPECT_EQ(w.m_errorCount, s.errors) << s.bytes;
        EXPECT_EQ(g_rxLast, -1) << s.bytes;
        EXPECT_EQ(w.m_replyTimer != 0, s.state == kReplyPending) << s.bytes;
        if (s.state != kReplyPending) {
            EXPECT_EQ(w.m_canOpen, 0) << "only a frame marks the channel open";
        }
    }
    w.KillTimer(kReplyTimerId);
    EXPECT_EQ(w.m_canOpen, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, SeveralLinesInOneNotificationAreHandledInOrder)
{
    CQuillmoteDlg& w = Open();
    Feed("\rt12324142\r\a");
    EXPECT_EQ(w.m_replyState, kReplyFailed);
    EXPECT_EQ(w.m_errorCount, 1);
    EXPECT_EQ(w.m_rows[0].count, 1);
    EXPECT_EQ(w.m_canOpen, 1);
    EXPECT_EQ(g_rxLast, -1);
}

TEST_F(WindowTest, APartialLineWaitsForTheRest)
{
    CQuillmoteDlg& w = Open();
    w.m_replyState = kReplyPending;
    Feed("t1232");
    EXPECT_EQ(w.m_replyState, kReplyPending);
    EXPECT_EQ(g_rxLast, 4);
    EXPECT_EQ(w.m_list.GetItemCount(), 0);
    Feed("4142\rt12");
    EXPECT_EQ(w.m_replyState, kReplyPending); // a frame answers nothing
    EXPECT_EQ(Cell(0, 2), "41(A)");
    EXPECT_EQ(g_rxLast, 2); // "t12" stays for the next chunk
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_rxBuffer), 3), "t12");
}

struct FrameCase {
    const char* record;
    std::vector<std::string> cells; // columns 0..11 after the frame
    int count;
};

TEST_F(WindowTest, FrameRecordsFillTheirRow)
{
    const FrameCase cases[] = {
        // No time stamp: ten characters are fewer than 2n + 9 = 13.
        {"t12324142\r", {"123", "2", "41(A)", "42(B)", "", "", "", "", "", "", "", "1"}, 1},
        {"t123241421F3A\r", {"123", "2", "41(A)", "42(B)", "", "", "", "", "", "", "1F3A", "1"}, 1},
        // Length 0: no bytes, but counted like any frame, with its time stamp when it has one.
        {"t1230\r", {"123", "0", "", "", "", "", "", "", "", "", "", "1"}, 1},
        {"t1230BEEF\r", {"123", "0", "", "", "", "", "", "", "", "", "BEEF", "1"}, 1},
        // Unprintable and edge bytes; lower-case digits kept as they came.
        {"t7df40d207e7f\r", {"7df", "4", "0d(?)", "20( )", "7e(~)", "7f(?)", "", "", "", "", "", "1"}, 1},
        // Exactly 2n + 9 characters: the time stamp's last character is the CR.
        {"t1231AA123\r", {"123", "1", "AA(?)", "", "", "", "", "", "", "", "123\r", "1"}, 1},
        // Length 9: byte 8 lands in "time", byte 9 (missing) would be "x used", then the count.
        {"t12394142434445464748494A\r",
         {"123", "9", "41(A)", "42(B)", "43(C)", "44(D)", "45(E)", "46(F)", "47(G)", "48(H)", "49(I)", "1"},
         1},
        // No length digit: the identifier and, as the length, what is there (the
        // terminator); not counted. (A line too short for three identifier digits
        // is no frame and gets no row.)
        {"t123\r", {"123", "\r", "", "", "", "", "", "", "", "", "", ""}, 0},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.record);
        dlg.reset();
        Open();
        Feed(c.record);
        ASSERT_EQ(dlg->m_list.GetItemCount(), 1);
        for (int col = 0; col < 12; ++col)
            EXPECT_EQ(Cell(0, col), c.cells[static_cast<std::size_t>(col)]) << "column " << col;
        EXPECT_EQ(dlg->m_rows[0].count, c.count);
        EXPECT_EQ(dlg->m_replyState, kReplyFailed); // as at start: a frame answers nothing
    }
}

TEST_F(WindowTest, LaterFramesUpdateTheRowAndClearBytesPastTheirLength)
{
    Open();
    Feed("t1008112233445566778"
         "8ABCD\r");
    Feed("t1002AABB\r");
    Feed("t10F0\r"); // another identifier
    const std::vector<std::string> row0 = {"100", "2", "AA(?)", "BB(?)", "", "", "", "", "", "", "ABCD", "2"};
    for (int col = 0; col < 12; ++col)
        EXPECT_EQ(Cell(0, col), row0[static_cast<std::size_t>(col)]) << "column " << col;
    EXPECT_EQ(Cell(1, 0), "10F");
    EXPECT_EQ(Cell(1, 11), "1");
    Feed("t1000\r"); // length 0 clears every byte
    EXPECT_EQ(Cell(0, 2), "");
    EXPECT_EQ(Cell(0, 11), "3");
}

// Records with known, varying identifiers, lengths, data and time stamps, with
// answers between them, cut at every point into two arrivals: each row must
// show exactly the last record of its identifier, and the count of them.
TEST_F(WindowTest, RowsShowTheLastRecordOfTheirIdentifierWhereverTheStreamIsCut)
{
    struct Record {
        std::string id; // as sent
        int length;
        std::vector<int> data;
        std::string stamp; // empty: none
    };
    const Record records[] = {
        {"123", 8, {0x41, 0x42, 0x00, 0xFF, 0x20, 0x7E, 0x7F, 0x30}, "1F3A"},
        {"7df", 2, {0x0d, 0x61}, ""},
        {"123", 3, {0x10, 0x20, 0x30}, ""}, // shorter: bytes 3 to 7 cleared, stamp kept
        {"000", 0, {}, "0001"},
        {"5A5", 1, {0x5A}, "FFFF"},
        {"7df", 0, {}, ""},
        {"0FF", 4, {0x31, 0x32, 0x33, 0x34}, "ABCD"},
        {"123", 1, {0x7B}, "0002"},
        {"5A5", 8, {1, 2, 3, 4, 5, 6, 7, 8}, ""},
    };
    const char* const answers[] = {"\r", "z\r", "\a", "", "\r", "", "Z\r", "", "\r"};

    std::string stream;
    struct Row {
        std::vector<std::string> cells = std::vector<std::string>(12);
        int count = 0;
    };
    std::vector<std::pair<std::string, Row>> want; // in order of first arrival
    for (std::size_t r = 0; r < std::size(records); ++r) {
        const Record& rec = records[r];
        std::string line = "t" + rec.id + static_cast<char>('0' + rec.length);
        char hex[3];
        for (int b : rec.data) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            line += hex;
        }
        stream += line + rec.stamp + "\r" + answers[r];

        auto it = std::find_if(want.begin(), want.end(), [&](const auto& e) { return e.first == rec.id; });
        if (it == want.end())
            it = want.insert(want.end(), {rec.id, Row{}});
        Row& row = it->second;
        row.cells[0] = rec.id;
        row.cells[1] = std::to_string(rec.length);
        for (int j = 0; j < 8; ++j) {
            std::string cell;
            if (j < rec.length) {
                const int v = rec.data[static_cast<std::size_t>(j)];
                std::snprintf(hex, sizeof hex, "%02X", v);
                cell =
                    std::string(hex) + "(" + (v >= 32 && v <= 126 ? std::string(1, static_cast<char>(v)) : "?") + ")";
            }
            row.cells[static_cast<std::size_t>(j) + 2] = cell;
        }
        if (!rec.stamp.empty())
            row.cells[10] = rec.stamp;
        row.cells[11] = std::to_string(++row.count);
    }
    ASSERT_EQ(want.size(), 5u);

    CQuillmoteDlg& w = Open();
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        w.OnClearAll();
        Feed(stream.substr(0, cut));
        Feed(stream.substr(cut));
        ASSERT_EQ(g_rxLast, -1);
        ASSERT_EQ(w.m_list.GetItemCount(), 5);
        for (std::size_t r = 0; r < want.size(); ++r) {
            const int row = static_cast<int>(r);
            EXPECT_EQ(w.m_rows[r].count, want[r].second.count) << want[r].first;
            for (int col = 0; col < 12; ++col)
                EXPECT_EQ(Cell(row, col), want[r].second.cells[static_cast<std::size_t>(col)])
                    << want[r].first << " column " << col;
        }
        if (HasFailure())
            break;
    }
}

TEST_F(WindowTest, LengthNineWithTimeStampAndLengthF)
{
    CQuillmoteDlg& w = Open();
    Feed("t1239414243444546474849"
         "1F3A\r");
    EXPECT_EQ(Cell(0, 10), "1F3A"); // byte 8's text replaced by the time stamp
    EXPECT_EQ(Cell(0, 11), "1");
    Feed("t123F" + std::string(30, '3') + "\r");
    EXPECT_EQ(Cell(0, 9), "33(3)");
    EXPECT_EQ(Cell(0, 11), "2");
    EXPECT_EQ(w.m_list.GetColumnCount(), 12);
}

TEST_F(WindowTest, FilterComparesUnsigned)
{
    CQuillmoteDlg& w = Open();
    w.m_filterLow = 0x100;
    w.m_filterHigh = 0x1FF;
    Feed("t0FF111\rt200111\r");
    EXPECT_EQ(w.m_list.GetItemCount(), 0);
    Feed("t100111\rt1FF111\r");
    EXPECT_EQ(w.m_list.GetItemCount(), 2);

    // An upper limit of ffffffff (-1) passes everything from the lower limit up.
    w.OnClearAll();
    w.m_filterLow = 0x700;
    w.m_filterHigh = -1;
    Feed("t6FF111\rt7FF111\rtFFF111\r");
    EXPECT_EQ(w.m_list.GetItemCount(), 2);
    // Lower above upper: nothing passes.
    w.OnClearAll();
    w.m_filterLow = 0x200;
    w.m_filterHigh = 0x100;
    Feed("t150111\r");
    EXPECT_EQ(w.m_list.GetItemCount(), 0);
}

TEST_F(WindowTest, FramesWithoutARowAreDropped)
{
    CQuillmoteDlg& w = Open();
    Feed("t1001A\rt2001A\rt3001A\rt4001A\rt5001A\r");
    Feed("t6001A\r");
    EXPECT_EQ(w.FindRow(0x600), -1);
    EXPECT_EQ(w.m_list.GetItemCount(), 5);
}

TEST_F(WindowTest, ReplyRepaintsTheLamp)
{
    Open();
    Feed("\r");
    EXPECT_EQ(PaintedLamp(), QColor(0, 255, 0));
    Feed("\a");
    EXPECT_EQ(PaintedLamp(), QColor(255, 0, 0));
}

// Runs of refusals are counted, but only a channel the adapter accepted as
// open is closed and reopened: with none, they start nothing.
TEST_F(WindowTest, FourthBellInARowReopensNothingWithoutAnOpenChannel)
{
    CQuillmoteDlg& w = Open();
    Feed("\a\a\r\a\a\a"); // the CR resets the run
    EXPECT_EQ(w.m_errorCount, 3);
    Feed("\a\a");
    EXPECT_EQ(w.m_errorCount, 5);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(w.m_errorCount, 5);
    EXPECT_EQ(w.m_canOpen, 0);
    EXPECT_EQ(w.Counts().recoveries, 0u);
    EXPECT_TRUE(boxes.empty());
}
