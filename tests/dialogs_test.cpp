// The settings dialogs as the user meets them from the main window's menu: CAN
// speed, filter limits, port number and port configuration, and the line
// settings that outlive a run. Ports are pseudo-terminals under a port number.
#include "tests/fakettytree.h"
#include "tests/testsupport.h"
#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"

#include "monitor/busmonitor.h"
#include "monitor/monitorwindow.h"
#include "platform/portconfigdlg.h"
#include "platform/portmap.h"
#include "platform/serialdevice.h"
#include "send/sendframedlg.h"
#include "serial/serportnumdlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <fcntl.h>
#include <functional>
#include <map>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::PumpFor;

namespace {

constexpr int kRadios[] = {IDC_SPEED_10K,  IDC_SPEED_20K,  IDC_SPEED_50K,  IDC_SPEED_83K,  IDC_SPEED_100K,
                           IDC_SPEED_125K, IDC_SPEED_250K, IDC_SPEED_500K, IDC_SPEED_800K, IDC_SPEED_1M};

CButton* Button(CDialog& d, int id)
{
    return static_cast<CButton*>(d.GetDlgItem(id));
}

std::vector<int> CheckedRadios(CDialog& d)
{
    std::vector<int> on;
    for (int id : kRadios)
        if (Button(d, id)->GetCheck() == 1)
            on.push_back(id);
    return on;
}

std::string Text(CDialog& d, int id)
{
    return d.GetDlgItem(id)->GetWindowText();
}

std::string Describe(const QRect& r)
{
    return Format("%dx%d at %d,%d", r.width(), r.height(), r.left(), r.top());
}

// Where words of the static texts in `d` would be hidden from the user, one line
// each. A text needs the space that the font measures for it, wrapped at its
// control's width as the control paints it; that space must lie in the control,
// no other control may cover it, the control must lie in the client area and the
// client area in the window. The template's statics keep their positions, and a
// hidden one (the main window's lamp) keeps its whole rectangle.
// Controls a screen reader could not name: every control the keyboard reaches
// has an accessible name (what its label says).
std::vector<std::string> UnnamedControls(CDialog& d)
{
    std::vector<std::string> faults;
    for (QWidget* w : d.GetSafeHwnd()->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(d.GetSafeHwnd()) || !w->property("ctlId").isValid())
            continue;
        const QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        const QString name = a ? a->text(QAccessible::Name) : QString();
        if (name.trimmed().isEmpty())
            faults.push_back("dialog " + std::to_string(d.Template().id) + ": control " +
                             std::to_string(w->property("ctlId").toInt()) + " (" + w->metaObject()->className() +
                             ") has no accessible name");
    }
    return faults;
}

std::vector<std::string> HiddenWords(CDialog& d)
{
    std::vector<std::string> faults;
    QWidget* window = d.GetSafeHwnd();
    QCoreApplication::processEvents(); // a dialog that grew takes its size from its layout
    auto fault = [&](const QString& text, const std::string& what) {
        faults.push_back(Format("dialog %d, \"%s\": ", d.Template().id, text.toStdString().c_str()) + what);
    };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (text.isEmpty() || !label->isVisibleTo(window))
            continue;
        QWidget* client = label->parentWidget();
        const QRect box = label->contentsRect().translated(label->pos());
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect need =
            QFontMetrics(label->font()).boundingRect(QRect(box.left(), box.top(), box.width(), 1 << 20), flags, text);
        if (!box.contains(need))
            fault(text, "needs " + Describe(need) + ", has " + Describe(box));
        if (!client->rect().contains(label->geometry()))
            fault(text, "control " + Describe(label->geometry()) + " reaches out of the client area " +
                            Describe(client->rect()));
        for (QWidget* other : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != label && other->isVisibleTo(window) && !qobject_cast<QGroupBox*>(other) &&
                other->geometry().intersects(need))
                fault(text, "covered by the control " + Describe(other->geometry()));
        }
        if (!window->rect().contains(QRect(client->mapTo(window, QPoint()), client->size())))
            fault(text,
                  "client area " + Describe(client->geometry()) + " out of the window " + Describe(window->rect()));
    }
    for (const platform::ControlTemplate& c : d.Template().controls) {
        if (c.kind != platform::CtlKind::Static)
            continue;
        const QString text = QString::fromLatin1(c.text);
        QLabel* label = nullptr;
        for (QLabel* candidate : window->findChildren<QLabel*>())
            if (c.id > 0 ? candidate->property("ctlId").toInt() == c.id : candidate->text() == text)
                label = candidate;
        if (!label) {
            fault(text, "no such control");
            continue;
        }
        const CRect r = d.MapDialogRect(c.x, c.y, c.cx, c.cy);
        const QRect want(r.left, r.top, r.Width(), r.Height());
        if (c.style & platform::kHidden ? label->geometry() != want : label->pos() != want.topLeft())
            fault(text, "control " + Describe(label->geometry()) + " moved from the template's " + Describe(want));
    }
    return faults;
}

} // namespace

// Modal dialogs are answered by template id; any other dialog that comes up is
// recorded and cancelled, so an unexpected one shows in `dialogs` and never hangs.
class DialogTest : public WindowTest {
protected:
    using Answer = std::function<void(CDialog&)>;

    void Answers(std::map<int, Answer> answers)
    {
        dialogs.clear();
        CDialog::SetModalHandler([this, answers](CDialog& d) {
            const int id = d.Template().id;
            dialogs.push_back(id);
            auto it = answers.find(id);
            if (it != answers.end())
                it->second(d);
            else
                d.RaiseCommand(IDCANCEL);
            if (d.IsWindowVisible()) { // an answer that stopped half-way (a failed ASSERT)
                ADD_FAILURE() << "dialog " << id << " left open";
                d.EndDialog(IDCANCEL);
            }
        });
    }

    std::vector<int> dialogs; // template ids of the modal dialogs, in order
};

// ------------------------------------------------------------ CAN speed

TEST_F(DialogTest, SpeedDialogOpensOnTheCurrentRate)
{
    CQuillmoteDlg& w = Open();
    struct {
        int code;
        int button;
        const char* label;
    } const cases[] = {
        {4, IDC_SPEED_125K, "125K bps"}, {83, IDC_SPEED_83K, "83K bps"}, {0, IDC_SPEED_10K, "10K bps"},
        {3, IDC_SPEED_100K, "100K bps"}, {8, IDC_SPEED_1M, "1M bps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        w.m_canSpeed = c.code;
        std::vector<int> checked;
        std::string label;
        Answers({{IDD_CANSPEED, [&](CDialog& d) {
                      checked = CheckedRadios(d);
                      label = Text(d, c.button);
                      d.RaiseCommand(IDOK);
                  }}});
        w.OnCmdMsg(ID_SELECT_CANSPEED);
        EXPECT_EQ(dialogs, std::vector<int>{IDD_CANSPEED});
        EXPECT_EQ(checked, std::vector<int>{c.button});
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(w.m_canSpeed, c.code); // OK without a choice keeps it
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogTest, StoredSpeedWithoutAButtonIsReportedAndKeptUntilARateIsChosen)
{
    for (int code : {9, 50, -1}) {
        SCOPED_TRACE(code);
        dlg.reset(); // its shut-down writes "Speed": the stored code goes in after it
        platform::WriteProfileInt("CANPort", "Speed", code);
        boxes.clear();
        CQuillmoteDlg& w = Open();
        std::vector<std::string> boxesWhenUp;
        std::vector<int> checked{-1};
        Answers({{IDD_CANSPEED, [&](CDialog& d) {
                      boxesWhenUp = boxes;
                      checked = CheckedRadios(d);
                      d.RaiseCommand(IDOK);
                  }}});
        w.OnCmdMsg(ID_SELECT_CANSPEED);
        // The message came while the dialog was being set up, before it was answered.
        EXPECT_EQ(boxesWhenUp, std::vector<std::string>{"Cannot set that speed"});
        EXPECT_TRUE(checked.empty());
        EXPECT_EQ(w.m_canSpeed, code);

        Answers({{IDD_CANSPEED, [&](CDialog& d) {
                      Button(d, IDC_SPEED_100K)->Click();
                      d.RaiseCommand(IDOK);
                  }}});
        w.OnCmdMsg(ID_SELECT_CANSPEED);
        EXPECT_EQ(w.m_canSpeed, 3);
        EXPECT_EQ(boxes.size(), 2u);
    }
}

TEST_F(DialogTest, ChosenRateBecomesTheCode)
{
    CQuillmoteDlg& w = Open();
    const std::pair<int, int> cases[] = {
        {IDC_SPEED_83K, 83}, {IDC_SPEED_1M, 8}, {IDC_SPEED_10K, 0}, {IDC_SPEED_500K, 6}, {IDC_SPEED_125K, 4},
    };
    for (const auto& [button, code] : cases) {
        SCOPED_TRACE(button);
        w.m_canSpeed = code == 4 ? 8 : 4;
        Answers({{IDD_CANSPEED, [&](CDialog& d) {
                      Button(d, button)->Click();
                      d.RaiseCommand(IDOK);
                  }}});
        w.OnCmdMsg(ID_SELECT_CANSPEED);
        EXPECT_EQ(w.m_canSpeed, code);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogTest, OnlyTheLastClickedRateStaysSelected)
{
    CQuillmoteDlg& w = Open();
    w.m_canSpeed = 0;
    std::vector<std::vector<int>> after;
    Answers({{IDD_CANSPEED, [&](CDialog& d) {
                  for (int id : {IDC_SPEED_83K, IDC_SPEED_1M, IDC_SPEED_20K, IDC_SPEED_100K}) {
                      Button(d, id)->Click();
                      after.push_back(CheckedRadios(d));
                  }
                  d.RaiseCommand(IDOK);
              }}});
    w.OnCmdMsg(ID_SELECT_CANSPEED);
    const std::vector<std::vector<int>> want = {{IDC_SPEED_83K}, {IDC_SPEED_1M}, {IDC_SPEED_20K}, {IDC_SPEED_100K}};
    EXPECT_EQ(after, want);
    EXPECT_EQ(w.m_canSpeed, 3);
}

// The rates are one group of automatic radio buttons, worked by keyboard as
// such a group is: the dialog opens with the focus on the rate selected; an
// arrow key moves the focus to the next or previous rate, round the ends, and
// selects it; Tab leaves the group for OK and Cancel and enters it again at the
// rate selected, Shift+Tab leaves it backwards; a click takes the focus with
// the rate; Enter is OK.
TEST_F(DialogTest, ArrowKeysSelectTheRateTheyMoveToAndTabEntersAtTheSelectedOne)
{
    CQuillmoteDlg& w = Open();
    w.m_canSpeed = 6; // 500K bps
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int focus;   // the control with the focus afterwards
        int checked; // the one rate selected afterwards
    };
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, IDC_SPEED_800K, IDC_SPEED_800K},
        {Qt::Key_Right, Qt::NoModifier, IDC_SPEED_1M, IDC_SPEED_1M},
        {Qt::Key_Down, Qt::NoModifier, IDC_SPEED_10K, IDC_SPEED_10K}, // round the end
        {Qt::Key_Up, Qt::NoModifier, IDC_SPEED_1M, IDC_SPEED_1M},
        {Qt::Key_Up, Qt::NoModifier, IDC_SPEED_800K, IDC_SPEED_800K},
        {Qt::Key_Left, Qt::NoModifier, IDC_SPEED_500K, IDC_SPEED_500K},
        {Qt::Key_Tab, Qt::NoModifier, IDOK, IDC_SPEED_500K},
        {Qt::Key_Tab, Qt::NoModifier, IDCANCEL, IDC_SPEED_500K},
        {Qt::Key_Tab, Qt::NoModifier, IDC_SPEED_500K, IDC_SPEED_500K}, // in at the selected rate
        {Qt::Key_Backtab, Qt::ShiftModifier, IDCANCEL, IDC_SPEED_500K},
        {Qt::Key_Backtab, Qt::ShiftModifier, IDOK, IDC_SPEED_500K},
        {Qt::Key_Backtab, Qt::ShiftModifier, IDC_SPEED_500K, IDC_SPEED_500K},
        {Qt::Key_Up, Qt::NoModifier, IDC_SPEED_250K, IDC_SPEED_250K},
    };
    int focusAtStart = 0;
    std::vector<std::pair<int, std::vector<int>>> seen, want;
    Answers({{IDD_CANSPEED, [&](CDialog& d) {
                  QWidget* window = d.GetSafeHwnd();
                  window->activateWindow();
                  if (!QTest::qWaitForWindowActive(window)) {
                      ADD_FAILURE() << "the dialog never became active";
                      d.RaiseCommand(IDCANCEL);
                      return;
                  }
                  const auto focused = [&] {
                      QWidget* f = window->focusWidget();
                      return f ? f->property("ctlId").toInt() : 0;
                  };
                  focusAtStart = focused();
                  for (const Step& step : steps) {
                      QTest::keyClick(window->focusWidget(), step.key, step.modifiers);
                      seen.emplace_back(focused(), CheckedRadios(d));
                      want.emplace_back(step.focus, std::vector<int>{step.checked});
                  }
                  // A click selects a rate and the arrows go on from there.
                  QTest::mouseClick(d.GetDlgItem(IDC_SPEED_83K)->GetSafeHwnd(), Qt::LeftButton);
                  QTest::keyClick(window->focusWidget(), Qt::Key_Down);
                  seen.emplace_back(focused(), CheckedRadios(d));
                  want.emplace_back(IDC_SPEED_100K, std::vector<int>{IDC_SPEED_100K});
                  QTest::keyClick(window->focusWidget(), Qt::Key_Return);
              }}});
    w.OnCmdMsg(ID_SELECT_CANSPEED);
    EXPECT_EQ(focusAtStart, IDC_SPEED_500K);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(w.m_canSpeed, 3); // 100K bps
}

TEST_F(DialogTest, CancellingTheSpeedDialogKeepsTheCode)
{
    CQuillmoteDlg& w = Open();
    const std::pair<const char*, std::function<void(CDialog&)>> ways[] = {
        {"Cancel button", [](CDialog& d) { Button(d, IDCANCEL)->Click(); }},
        {"Esc", [](CDialog& d) { QTest::keyClick(d.GetSafeHwnd(), Qt::Key_Escape); }},
        {"close box", [](CDialog& d) { d.GetSafeHwnd()->close(); }},
    };
    for (const auto& [name, cancel] : ways) {
        SCOPED_TRACE(name);
        Answers({{IDD_CANSPEED, [&](CDialog& d) {
                      Button(d, IDC_SPEED_1M)->Click();
                      cancel(d);
                  }}});
        w.OnCmdMsg(ID_SELECT_CANSPEED);
        EXPECT_EQ(dialogs, std::vector<int>{IDD_CANSPEED});
        EXPECT_EQ(w.m_canSpeed, 4);
    }
}

TEST_F(DialogTest, NewRateWaitsForTheNextChannelOpening)
{
    sim::SimAdapter adapter;
    ASSERT_TRUE(adapter.Start());
    adapter.RegisterPort(44);
    CQuillmoteDlg& w = Open();
    w.m_portNum = 44;
    w.OpenCanPort();
    ASSERT_TRUE(adapter.WaitForWire("S4\rO\r"));
    ASSERT_EQ(w.m_canOpen, 1);
    PumpFor(100ms);
    adapter.ClearWire();
    const std::string title = w.GetWindowText();

    Answers({{IDD_CANSPEED, [&](CDialog& d) {
                  Button(d, IDC_SPEED_1M)->Click();
                  d.RaiseCommand(IDOK);
              }}});
    w.OnCmdMsg(ID_SELECT_CANSPEED);
    PumpFor(200ms);
    EXPECT_EQ(w.m_canSpeed, 8);
    EXPECT_EQ(adapter.Wire(), "");
    EXPECT_EQ(platform::GetProfileInt("CANPort", "Speed", -7), 8); // stored at once
    EXPECT_EQ(w.GetWindowText(), title);
    EXPECT_EQ(w.m_canOpen, 1);

    w.CloseCanPort();
    w.OpenCanPort();
    EXPECT_TRUE(adapter.WaitForWire("S8\rO\r"));
    // OK offered to reopen the channel at once; the test's boxes answer no.
    EXPECT_EQ(boxes, std::vector<std::string>{"CAN speed 1M bps takes effect when the CAN channel is opened "
                                              "again.\n\nReopen the CAN channel now?"});
    dlg.reset(); // closes the channel while the adapter still answers
}

// ------------------------------------------------------------ filter limits

// The lower limit has the focus, its text selected: typing replaces it (OK is
// still the default button, so Enter accepts).
TEST_F(DialogTest, FilterDialogShowsTheLimitsInHexWithTheLowerLimitFocused)
{
    CQuillmoteDlg& w = Open();
    struct {
        int32_t low, high;
        const char* lowText;
        const char* highText;
    } const cases[] = {
        {0, 0xFFFF, "0", "ffff"}, // as after start-up
        {0x7FF, -1, "7ff", "ffffffff"},
    };
    for (const auto& c : cases) {
        w.m_filterLow = c.low;
        w.m_filterHigh = c.high;
        std::string low, high;
        bool lowFocused = false;
        std::string typedOver;
        Answers({{IDD_FILTERLIMITS, [&](CDialog& d) {
                      low = Text(d, IDC_LOW_LIMIT);
                      high = Text(d, IDC_HIGH_LIMIT);
                      QWidget* edit = d.GetDlgItem(IDC_LOW_LIMIT)->GetSafeHwnd();
                      lowFocused = d.GetSafeHwnd()->focusWidget() == edit;
                      QTest::keyClicks(d.GetSafeHwnd()->focusWidget(), "1a");
                      typedOver = Text(d, IDC_LOW_LIMIT);
                      d.RaiseCommand(IDCANCEL);
                  }}});
        w.OnCmdMsg(ID_FILTER_VALUES);
        EXPECT_EQ(dialogs, std::vector<int>{IDD_FILTERLIMITS});
        EXPECT_EQ(low, c.lowText);
        EXPECT_EQ(high, c.highText);
        EXPECT_TRUE(lowFocused);
        EXPECT_EQ(typedOver, "1a");
    }
}

TEST_F(DialogTest, TypedLimitsReadAsHex)
{
    CQuillmoteDlg& w = Open();
    struct {
        const char* low;
        const char* high;
        int32_t wantLow, wantHigh;
    } const cases[] = {
        {"7FF", "7ff", 0x7FF, 0x7FF},
        {"  7FF\t", "\t7ff  ", 0x7FF, 0x7FF},
        {"0x100", "100", 0, 0x100}, // reading stops at the x
        {"", "", 0, 0},
        {"10", "ffffffff", 0x10, -1},
        {"1 2", "zz", 1, 0}, // an inner blank ends the number; no digit at all gives 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.low) + "|" + c.high);
        w.m_filterLow = 0x55;
        w.m_filterHigh = 0x66;
        Answers({{IDD_FILTERLIMITS, [&](CDialog& d) {
                      d.GetDlgItem(IDC_LOW_LIMIT)->SetWindowText(c.low);
                      d.GetDlgItem(IDC_HIGH_LIMIT)->SetWindowText(c.high);
                      d.RaiseCommand(IDOK);
                  }}});
        w.OnCmdMsg(ID_FILTER_VALUES);
        EXPECT_EQ(w.m_filterLow, c.wantLow);
        EXPECT_EQ(w.m_filterHigh, c.wantHigh);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogTest, EnterInALimitFieldActsAsOk)
{
    CQuillmoteDlg& w = Open();
    Answers({{IDD_FILTERLIMITS, [&](CDialog& d) {
                  d.GetDlgItem(IDC_LOW_LIMIT)->SetWindowText("20");
                  QWidget* high = d.GetDlgItem(IDC_HIGH_LIMIT)->GetSafeHwnd();
                  high->setFocus();
                  d.GetDlgItem(IDC_HIGH_LIMIT)->SetWindowText("3f");
                  QTest::keyClick(high, Qt::Key_Return);
              }}});
    w.OnCmdMsg(ID_FILTER_VALUES);
    EXPECT_EQ(w.m_filterLow, 0x20);
    EXPECT_EQ(w.m_filterHigh, 0x3F);
}

TEST_F(DialogTest, UpperLimitAllOnesPassesEveryIdentifierFromTheLowerUp)
{
    CQuillmoteDlg& w = Open();
    Answers({{IDD_FILTERLIMITS, [&](CDialog& d) {
                  d.GetDlgItem(IDC_LOW_LIMIT)->SetWindowText("100");
                  d.GetDlgItem(IDC_HIGH_LIMIT)->SetWindowText("ffffffff");
                  d.RaiseCommand(IDOK);
              }}});
    w.OnCmdMsg(ID_FILTER_VALUES);
    ASSERT_EQ(w.m_filterHigh, -1);
    Feed("t0FF111\rt100122\rt7FF133\rt000144\r");
    EXPECT_EQ(w.FindRow(0x0FF), -1);
    EXPECT_EQ(w.FindRow(0x000), -1);
    EXPECT_GE(w.FindRow(0x100), 0);
    EXPECT_GE(w.FindRow(0x7FF), 0);
    EXPECT_EQ(w.m_list.GetItemCount(), 2);
}

TEST_F(DialogTest, ReversedLimitsAreAcceptedAndShowNoFrame)
{
    CQuillmoteDlg& w = Open();
    Feed("t150111\r"); // a row from before the change
    Answers({{IDD_FILTERLIMITS, [&](CDialog& d) {
                  d.GetDlgItem(IDC_LOW_LIMIT)->SetWindowText("200");
                  d.GetDlgItem(IDC_HIGH_LIMIT)->SetWindowText("100");
                  d.RaiseCommand(IDOK);
              }}});
    w.OnCmdMsg(ID_FILTER_VALUES);
    EXPECT_EQ(w.m_filterLow, 0x200);
    EXPECT_EQ(w.m_filterHigh, 0x100);
    Feed("t100122\rt150133\rt200144\rt180155\r");
    EXPECT_EQ(w.m_list.GetItemCount(), 1); // the old row stays, nothing new shows
    EXPECT_EQ(w.m_rows[0].id, 0x150);
    EXPECT_EQ(w.m_rows[0].count, 1);
    EXPECT_EQ(Cell(0, 2), "11(?)");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogTest, CancellingTheFilterDialogKeepsBothLimits)
{
    CQuillmoteDlg& w = Open();
    w.m_filterLow = 0x10;
    w.m_filterHigh = 0x20;
    Answers({{IDD_FILTERLIMITS, [&](CDialog& d) {
                  d.GetDlgItem(IDC_LOW_LIMIT)->SetWindowText("1");
                  d.GetDlgItem(IDC_HIGH_LIMIT)->SetWindowText("2");
                  QTest::keyClick(d.GetSafeHwnd(), Qt::Key_Escape);
              }}});
    w.OnCmdMsg(ID_FILTER_VALUES);
    EXPECT_EQ(dialogs, std::vector<int>{IDD_FILTERLIMITS});
    EXPECT_EQ(w.m_filterLow, 0x10);
    EXPECT_EQ(w.m_filterHigh, 0x20);
}

// ------------------------------------------------------------ ports

// Port 41 is a pseudo-terminal; the test reads the tty's line settings through
// a descriptor of its own, opened before the program takes the device.
class PortTest : public DialogTest {
protected:
    static constexpr int kPort = 41;

    void SetUp() override
    {
        DialogTest::SetUp();
        m_tty = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_tty, 0);
        SetTty(B9600, false);
        platform::MapPort(kPort, pty.SlavePath());
    }

    void TearDown() override
    {
        DialogTest::TearDown(); // the window goes first: it closes the port
        if (m_tty >= 0)
            ::close(m_tty);
    }

    termios Tty() const
    {
        termios t{};
        EXPECT_EQ(::tcgetattr(m_tty, &t), 0);
        return t;
    }
    speed_t Rate() const
    {
        const termios t = Tty();
        return ::cfgetospeed(&t);
    }
    bool TwoStopBits() const { return (Tty().c_cflag & CSTOPB) != 0; }
    void SetTty(speed_t rate, bool twoStop)
    {
        termios t = Tty();
        ::cfsetispeed(&t, rate);
        ::cfsetospeed(&t, rate);
        if (twoStop)
            t.c_cflag |= CSTOPB;
        else
            t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        ASSERT_EQ(::tcsetattr(m_tty, TCSANOW, &t), 0);
    }

    // The configuration dialog's answer: these settings, then OK.
    static Answer Configure(const char* baud, const char* stopBits)
    {
        return [baud, stopBits](CDialog& d) {
            d.GetDlgItem(platform::kCfgBaud)->SetWindowText(baud);
            d.GetDlgItem(platform::kCfgStopBits)->SetWindowText(stopBits);
            d.RaiseCommand(IDOK);
        };
    }
    static Answer TypePort(std::string text)
    {
        return [text](CDialog& d) {
            d.GetDlgItem(IDC_PORTNUM)->SetWindowText(text);
            d.RaiseCommand(IDOK);
        };
    }

    CQuillmoteDlg& OpenWithPort()
    {
        CQuillmoteDlg& w = Open();
        w.m_portNum = kPort;
        w.OnCmdMsg(ID_COMPORT_OPEN);
        EXPECT_TRUE(w.m_serial.IsOpen());
        return w;
    }

    // The thread of the reopened port counts itself once it runs; the old one is gone by then.
    static bool OneReceiveThread()
    {
        return testsupport::PumpUntil([] { return CSerialCom::RunningThreads() == 1; }) &&
               CSerialCom::RunningThreads() == 1;
    }

    testsupport::PtyPair pty;
    int m_tty = -1;
};

TEST_F(PortTest, PortNumberDialogShowsTheCurrentNumberAndCancelChangesNothing)
{
    CQuillmoteDlg& w = Open();
    w.m_portNum = 7;
    std::string text, typed, hint;
    Answers({{IDD_SERPORTNUM, [&](CDialog& d) {
                  text = Text(d, IDC_PORTNUM);
                  // Typed as the user would: the field takes digits only.
                  QWidget* edit = d.GetDlgItem(IDC_PORTNUM)->GetSafeHwnd();
                  edit->setFocus();
                  QTest::keyClick(edit, Qt::Key_Backspace);
                  QTest::keyClicks(edit, "4x-1");
                  typed = Text(d, IDC_PORTNUM);
                  hint = Text(d, CSerPortNumDlg::kDeviceHintId);
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    EXPECT_EQ(text, "7");
    EXPECT_EQ(typed, "41");
    EXPECT_NE(hint.find(pty.SlavePath()), std::string::npos) << hint;
    EXPECT_EQ(dialogs, std::vector<int>{IDD_SERPORTNUM});
    EXPECT_EQ(w.m_portNum, 7);
    EXPECT_FALSE(w.m_serial.IsOpen());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortTest, ZeroOrEmptyPortNumberLeavesTheOpenPortAlone)
{
    CQuillmoteDlg& w = OpenWithPort();
    // A setting that a close and reopen would lose (the tty gets its own back at close).
    platform::LineSettings s;
    ASSERT_TRUE(g_hComm->GetSettings(s));
    s.baudRate = 57600;
    ASSERT_TRUE(g_hComm->SetSettings(s));
    const std::string title = w.GetWindowText();
    for (const char* typed : {"0", "", "000"}) {
        SCOPED_TRACE(typed);
        Answers({{IDD_SERPORTNUM, TypePort(typed)}});
        w.OnCmdMsg(ID_COMPORT_NUMBER);
        EXPECT_EQ(dialogs, std::vector<int>{IDD_SERPORTNUM}); // no configuration dialog
        EXPECT_EQ(w.m_portNum, kPort);
        EXPECT_TRUE(w.m_serial.IsOpen());
        EXPECT_EQ(Rate(), B57600);
        EXPECT_EQ(w.GetWindowText(), title);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortTest, SameNumberReopensThePortAndTheConfigurationFollows)
{
    CQuillmoteDlg& w = OpenWithPort();
    platform::LineSettings s;
    ASSERT_TRUE(g_hComm->GetSettings(s));
    s.baudRate = 57600;
    ASSERT_TRUE(g_hComm->SetSettings(s));
    speed_t rateInConfig = B0;
    Answers({{IDD_SERPORTNUM, TypePort("41")}, {platform::kPortConfigTemplateId, [&](CDialog& d) {
                                                    rateInConfig = Rate();
                                                    d.RaiseCommand(IDCANCEL);
                                                }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    EXPECT_EQ(dialogs, (std::vector<int>{IDD_SERPORTNUM, platform::kPortConfigTemplateId}));
    EXPECT_EQ(rateInConfig, B9600); // closed (the tty's own settings back) and opened again
    EXPECT_TRUE(w.m_serial.IsOpen());
    EXPECT_EQ(w.m_portNum, kPort);
    EXPECT_TRUE(OneReceiveThread());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortTest, NumberWithoutADeviceRestoresTheOldNumberAndLeavesNoPortOpen)
{
    struct {
        bool openBefore;
        int before;
    } const cases[] = {{true, kPort}, {false, kPort}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + (c.openBefore ? " open" : " closed"));
        dlg.reset();
        boxes.clear();
        CQuillmoteDlg& w = c.openBefore ? OpenWithPort() : Open();
        w.m_portNum = c.before;
        Answers({{IDD_SERPORTNUM, TypePort("77")}});
        w.OnCmdMsg(ID_COMPORT_NUMBER);
        EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot open com port", "Could not open serial port 77"}));
        EXPECT_EQ(dialogs, std::vector<int>{IDD_SERPORTNUM}); // no configuration dialog
        EXPECT_EQ(w.m_portNum, c.before);
        EXPECT_FALSE(w.m_serial.IsOpen());
        EXPECT_EQ(CSerialCom::RunningThreads(), 0);
    }
}

TEST_F(PortTest, NewNumberOpensItsPortRewritesTheTitleAndTheConfigurationFollows)
{
    testsupport::PtyPair other;
    platform::MapPort(42, other.SlavePath());
    platform::MapPort(100, other.SlavePath()); // numbers above 99 are not refused
    for (const int port : {42, 100}) {
        SCOPED_TRACE(port);
        dlg.reset();
        CQuillmoteDlg& w = OpenWithPort();
        std::string caption, device;
        Answers({{IDD_SERPORTNUM, TypePort(std::to_string(port))}, {platform::kPortConfigTemplateId, [&](CDialog& d) {
                                                                        caption = d.GetWindowText();
                                                                        device = Text(d, platform::kCfgDevice);
                                                                        d.RaiseCommand(IDCANCEL);
                                                                    }}});
        w.OnCmdMsg(ID_COMPORT_NUMBER);
        EXPECT_EQ(dialogs, (std::vector<int>{IDD_SERPORTNUM, platform::kPortConfigTemplateId}));
        EXPECT_EQ(w.m_portNum, port);
        ASSERT_TRUE(w.m_serial.IsOpen());
        EXPECT_EQ(g_hComm->Path(), other.SlavePath());
        EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port " + std::to_string(port) + " (OPEN), CAN Port (CLOSED)");
        EXPECT_NE(caption.find("COM" + std::to_string(port)), std::string::npos) << caption;
        EXPECT_NE(device.find(other.SlavePath()), std::string::npos) << device;
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(PortTest, DeviceLineNamesTheDeviceOfTheTypedNumber)
{
    platform::MapPort(43, "/nonexistent/ttyQuillmote");
    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    struct Seen {
        std::string text;
        bool inside; // within the dialog's client area, so the user can read it
    };
    std::vector<Seen> seen;
    Answers({{IDD_SERPORTNUM, [&](CDialog& d) {
                  CWnd* hint = d.GetDlgItem(CSerPortNumDlg::kDeviceHintId);
                  ASSERT_NE(hint, nullptr);
                  auto look = [&] {
                      CRect rc, client, window;
                      hint->GetWindowRect(&rc);
                      d.GetWindowRect(&window);
                      const bool inWindow = rc.left >= window.left && rc.top >= window.top &&
                                            rc.right <= window.right && rc.bottom <= window.bottom;
                      d.ScreenToClient(&rc);
                      d.GetClientRect(&client);
                      const bool inClient = rc.left >= client.left && rc.top >= client.top &&
                                            rc.right <= client.right && rc.bottom <= client.bottom;
                      seen.push_back({hint->GetWindowText(), hint->IsWindowVisible() && inWindow && inClient});
                  };
                  look();
                  for (const char* typed : {"43", "77", "0", "41"}) {
                      d.GetDlgItem(IDC_PORTNUM)->SetWindowText(typed);
                      look();
                  }
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    ASSERT_EQ(seen.size(), 5u);
    for (const Seen& s : seen)
        EXPECT_TRUE(s.inside) << s.text;
    const std::string& path = pty.SlavePath();
    // 41 as it opens, then as typed again: its device, present.
    for (std::size_t i : {0u, 4u}) {
        EXPECT_NE(seen[i].text.find(path), std::string::npos) << seen[i].text;
        EXPECT_EQ(seen[i].text.find("not present"), std::string::npos) << seen[i].text;
    }
    EXPECT_NE(seen[1].text.find("/nonexistent/ttyQuillmote"), std::string::npos) << seen[1].text;
    EXPECT_NE(seen[1].text.find("not present"), std::string::npos) << seen[1].text;
    EXPECT_NE(seen[2].text.find("COM77 has no device"), std::string::npos) << seen[2].text;
    EXPECT_EQ(seen[3].text.find("/dev/"), std::string::npos) << seen[3].text;
    EXPECT_NE(seen[3].text, seen[2].text);
}

TEST_F(PortTest, DeviceLineSaysWhyAPresentDeviceWouldNotOpen)
{
    // Another program holds the device: the open fails as for any device, and
    // the device line then says why and what to do.
    platform::SerialDevice other;
    ASSERT_TRUE(other.Open(pty.SlavePath()));
    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    w.OnCmdMsg(ID_COMPORT_OPEN);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot open com port", "Could not open serial port 41"}));
    std::vector<std::string> hints;
    Answers({{IDD_SERPORTNUM, [&](CDialog& d) {
                  hints.push_back(d.GetDlgItem(CSerPortNumDlg::kDeviceHintId)->GetWindowText());
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_NE(hints[0].find("held by another program"), std::string::npos) << hints[0];

    // Free again and opened by us: the line says so.
    other.Close();
    w.OnCmdMsg(ID_COMPORT_OPEN);
    ASSERT_TRUE(w.m_serial.IsOpen());
    Answers({{IDD_SERPORTNUM, [&](CDialog& d) {
                  hints.push_back(d.GetDlgItem(CSerPortNumDlg::kDeviceHintId)->GetWindowText());
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_NE(hints[1].find("open in Quillmote now"), std::string::npos) << hints[1];
}

// ------------------------------------------------------------ the device list

// A USB adapter in a fake sysfs and /dev whose node leads to a real pty, so the
// program can open it by its stable name; pty 41 of the fixture is listed too,
// as the simulated adapter's would be.
struct FakeUsbAdapter {
    FakeUsbAdapter()
    {
        const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-1";
        tree.File("sys/devices/" + usb + "/idVendor", "0403");
        tree.File("sys/devices/" + usb + "/idProduct", "6001");
        // USB strings come as UTF-8; the list shows what Latin-1 can.
        tree.File("sys/devices/" + usb + "/manufacturer", "Ex\u00e4mple");
        tree.File("sys/devices/" + usb + "/product", "CAN\u2192USB adapter");
        tree.File("sys/devices/" + usb + "/serial", "0123");
        tree.Tty("ttyUSB0", usb + "/1-1:1.0/ttyUSB0", "ftdi_sio", false);
        tree.Link("dev/ttyUSB0", pty.SlavePath());
        tree.Link("dev/serial/by-id/usb-Example_CAN_adapter_0123-if00-port0", "dev/ttyUSB0");
        byId = tree.Dev() + "/serial/by-id/usb-Example_CAN_adapter_0123-if00-port0";
    }
    FakeTtyTree tree;
    testsupport::PtyPair pty;
    std::string byId;
};

CListCtrl* DeviceList(CDialog& d)
{
    return static_cast<CListCtrl*>(d.GetDlgItem(CSerPortNumDlg::kDeviceListId));
}

QAbstractItemView* DeviceView(CDialog& d)
{
    return qobject_cast<QAbstractItemView*>(DeviceList(d)->GetSafeHwnd());
}

// A row of the device list as the view shows it.
std::vector<std::string> Row(CDialog& d, int row)
{
    QAbstractItemModel* model = DeviceView(d)->model();
    std::vector<std::string> cells;
    for (int c = 0; c < model->columnCount(); ++c)
        cells.push_back(model->data(model->index(row, c), Qt::DisplayRole).toString().toStdString());
    return cells;
}

TEST_F(PortTest, ChoosingADeviceMapsTheTypedNumberToItsStableNameAndOkOpensIt)
{
    FakeUsbAdapter adapter;
    const std::pair<const char*, std::function<void(CDialog&)>> ways[] = {
        {"arrow keys and the button",
         [](CDialog& d) {
             QAbstractItemView* view = DeviceView(d);
             view->setFocus();
             QTest::keyClick(view, Qt::Key_End);
             QTest::keyClick(view, Qt::Key_Up);
             Button(d, CSerPortNumDlg::kUseDeviceId)->Click();
         }},
        {"double-click",
         [](CDialog& d) {
             QAbstractItemView* view = DeviceView(d);
             const QPoint at = view->visualRect(view->model()->index(0, 2)).center();
             // As the window system delivers one: press, release, double-click, release.
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
         }},
        {"Enter in the list",
         [](CDialog& d) {
             // Home makes row 0 current but selects nothing (it is current
             // already); Enter takes the row with the focus frame.
             QAbstractItemView* view = DeviceView(d);
             view->setFocus();
             QTest::keyClick(view, Qt::Key_Home);
             QTest::keyClick(view, Qt::Key_Return);
         }},
    };
    for (const auto& [way, choose] : ways) {
        SCOPED_TRACE(way);
        dlg.reset();
        platform::UnmapPort(12);
        CQuillmoteDlg& w = Open();
        w.m_portNum = kPort;
        std::vector<std::string> usbRow, ptyRow, hints;
        std::string mapped;
        bool openAfterChoosing = false;
        Answers({{IDD_SERPORTNUM,
                  [&](CDialog& d) {
                      ASSERT_EQ(DeviceList(d)->GetItemCount(), 2);
                      PumpFor(100ms); // cells reach the view at display rate
                      usbRow = Row(d, 0);
                      ptyRow = Row(d, 1);
                      QWidget* edit = d.GetDlgItem(IDC_PORTNUM)->GetSafeHwnd();
                      edit->setFocus();
                      QTest::keyClick(edit, Qt::Key_Backspace);
                      QTest::keyClick(edit, Qt::Key_Backspace);
                      QTest::keyClicks(edit, "12");
                      hints.push_back(Text(d, CSerPortNumDlg::kDeviceHintId));
                      choose(d);
                      hints.push_back(Text(d, CSerPortNumDlg::kDeviceHintId));
                      mapped = platform::DescribePort(12).path;
                      openAfterChoosing = d.IsWindowVisible();
                      Button(d, IDOK)->Click();
                  }},
                 {platform::kPortConfigTemplateId, [](CDialog& d) { d.RaiseCommand(IDCANCEL); }}});
        w.OnCmdMsg(ID_COMPORT_NUMBER);

        const std::vector<std::string> wantUsb = {
            adapter.tree.Dev() + "/ttyUSB0",          "Ex\u00e4mple", "CAN?USB adapter", "0123", "0403:6001",
            "usb-Example_CAN_adapter_0123-if00-port0"};
        EXPECT_EQ(usbRow, wantUsb);
        const std::vector<std::string> wantPty = {"COM41: " + pty.SlavePath(), "", "simulated adapter", "", "", ""};
        EXPECT_EQ(ptyRow, wantPty);
        ASSERT_EQ(hints.size(), 2u);
        // The fixed scheme before the choice, and whether that is there.
        EXPECT_EQ(hints[0].rfind("COM12 = /dev/ttyUSB2", 0), 0u) << hints[0];
        EXPECT_EQ(hints[0].find("mapped"), std::string::npos) << hints[0];
        EXPECT_EQ(hints[1], "COM12 = " + adapter.byId + " (mapped)");
        EXPECT_EQ(mapped, adapter.byId);
        EXPECT_TRUE(openAfterChoosing) << "choosing a device does not end the dialog";
        // OK: the typed number, which now opens the adapter by its stable name.
        EXPECT_EQ(dialogs, (std::vector<int>{IDD_SERPORTNUM, platform::kPortConfigTemplateId}));
        EXPECT_EQ(w.m_portNum, 12);
        ASSERT_TRUE(w.m_serial.IsOpen());
        EXPECT_EQ(g_hComm->Path(), adapter.byId);
        EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 12 (OPEN), CAN Port (CLOSED)");
        EXPECT_TRUE(boxes.empty());
    }
    platform::UnmapPort(12);
}

// The simulated adapter's entry, as a user without hardware picks it: the typed
// number then opens the adapter's pty, which stays one row under both numbers.
TEST_F(DialogTest, ChoosingTheSimulatedAdapterMapsTheTypedNumberToItsPty)
{
    FakeTtyTree noHardware;
    sim::SimAdapter adapter;
    ASSERT_TRUE(adapter.Start());
    adapter.RegisterPort(99);
    CQuillmoteDlg& w = Open();
    std::vector<std::vector<std::string>> before, after;
    std::string hint;
    Answers({{IDD_SERPORTNUM,
              [&](CDialog& d) {
                  CListCtrl* list = DeviceList(d);
                  PumpFor(100ms);
                  for (int row = 0; row < list->GetItemCount(); ++row)
                      before.push_back(Row(d, row));
                  d.GetDlgItem(IDC_PORTNUM)->SetWindowText("12");
                  platform::SetListSelection(list, 0);
                  Button(d, CSerPortNumDlg::kUseDeviceId)->Click();
                  hint = Text(d, CSerPortNumDlg::kDeviceHintId);
                  // The next refresh names the pty by both its numbers.
                  testsupport::PumpUntil([&] { return list->GetItemText(0, 0).rfind("COM12, COM99: ", 0) == 0; });
                  PumpFor(100ms);
                  for (int row = 0; row < list->GetItemCount(); ++row)
                      after.push_back(Row(d, row));
                  EXPECT_EQ(platform::GetListSelection(list), 0);
                  d.RaiseCommand(IDOK);
              }},
             {platform::kPortConfigTemplateId, [](CDialog& d) { d.RaiseCommand(IDCANCEL); }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    const std::string& pts = adapter.DevicePath();
    EXPECT_EQ(before, (std::vector<std::vector<std::string>>{{"COM99: " + pts, "", "simulated adapter", "", "", ""}}));
    EXPECT_EQ(hint, "COM12 = " + pts + " (mapped)");
    EXPECT_EQ(after,
              (std::vector<std::vector<std::string>>{{"COM12, COM99: " + pts, "", "simulated adapter", "", "", ""}}));
    // OK: 12 is the number in use, and it talks to the adapter.
    EXPECT_EQ(w.m_portNum, 12);
    ASSERT_TRUE(w.m_serial.IsOpen());
    EXPECT_EQ(g_hComm->Path(), pts);
    w.OnCmdMsg(ID_OPEN_CANPORT);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return adapter.ChannelOpen(); }));
    EXPECT_TRUE(boxes.empty());
    platform::UnmapPort(12);
}

TEST_F(PortTest, ChoosingWithoutANumberOrADeviceAsksForItAndMapsNothing)
{
    FakeUsbAdapter adapter;
    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    std::vector<std::string> hints;
    bool open = false;
    Answers({{IDD_SERPORTNUM, [&](CDialog& d) {
                  CWnd* edit = d.GetDlgItem(IDC_PORTNUM);
                  auto choose = [&] {
                      Button(d, CSerPortNumDlg::kUseDeviceId)->Click();
                      hints.push_back(Text(d, CSerPortNumDlg::kDeviceHintId));
                  };
                  edit->SetWindowText("12");
                  choose(); // no row selected
                  platform::SetListSelection(DeviceList(d), 0);
                  for (const char* typed : {"", "0", "000"}) {
                      edit->SetWindowText(typed);
                      choose();
                  }
                  // Enter in the list asks the same, and leaves the dialog open.
                  QTest::keyClick(DeviceView(d), Qt::Key_Return);
                  hints.push_back(Text(d, CSerPortNumDlg::kDeviceHintId));
                  open = d.IsWindowVisible();
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    const std::string askNumber = "Enter a port number above first, then choose its device.";
    EXPECT_EQ(hints, (std::vector<std::string>{"Choose a device in the list for COM12 first.", askNumber, askNumber,
                                               askNumber, askNumber}));
    EXPECT_TRUE(open);
    const std::vector<std::pair<int, std::string>> map = {{kPort, pty.SlavePath()}};
    EXPECT_EQ(platform::MappedPorts(), map);
    EXPECT_EQ(w.m_portNum, kPort);
}

TEST_F(PortTest, DeviceListFollowsDevicesAsTheyComeAndGoAndKeepsTheSelectionOnItsDevice)
{
    FakeUsbAdapter adapter;
    CQuillmoteDlg& w = Open();
    std::vector<std::vector<std::string>> firsts; // column 0 of every row, at each look
    std::vector<int> selected;
    std::string newcomerPath;
    Answers({{IDD_SERPORTNUM, [&](CDialog& d) {
                  CListCtrl* list = DeviceList(d);
                  auto look = [&] {
                      std::vector<std::string> column;
                      for (int row = 0; row < list->GetItemCount(); ++row)
                          column.push_back(list->GetItemText(row, 0));
                      firsts.push_back(column);
                      selected.push_back(platform::GetListSelection(list));
                  };
                  platform::SetListSelection(list, 1); // COM41
                  look();
                  // Another adapter starts and registers its pty under 7: its
                  // row comes before 41's, and the selection moves with 41.
                  testsupport::PtyPair newcomer;
                  newcomerPath = newcomer.SlavePath();
                  platform::MapPort(7, newcomerPath);
                  EXPECT_TRUE(testsupport::PumpUntil([&] { return list->GetItemCount() == 3; }));
                  look();
                  newcomer.HangUp();
                  // Another program opens a pty at once: on a busy machine it
                  // may come any moment, and must not take the path that went.
                  testsupport::PtyPair otherProgram;
                  EXPECT_NE(otherProgram.SlavePath(), newcomerPath);
                  EXPECT_TRUE(testsupport::PumpUntil([&] { return list->GetItemCount() == 2; }));
                  look();
                  // Its number goes with it: a pty another program opens next may
                  // get the same /dev/pts number and would show up under 7 again.
                  platform::UnmapPort(7);
                  // The USB adapter is unplugged; then the selected device goes.
                  std::filesystem::remove(adapter.tree.Sys() + "/class/tty/ttyUSB0");
                  EXPECT_TRUE(testsupport::PumpUntil([&] { return list->GetItemCount() == 1; }));
                  look();
                  platform::UnmapPort(kPort);
                  EXPECT_TRUE(testsupport::PumpUntil([&] { return list->GetItemCount() == 0; }));
                  look();
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    const std::string usb = adapter.tree.Dev() + "/ttyUSB0";
    const std::string com41 = "COM41: " + pty.SlavePath();
    const std::vector<std::vector<std::string>> want = {
        {usb, com41}, {usb, "COM7: " + newcomerPath, com41}, {usb, com41}, {com41}, {}};
    EXPECT_EQ(firsts, want);
    EXPECT_EQ(selected, (std::vector<int>{1, 2, 1, 0, -1}));
}

TEST_F(PortTest, DeviceListAndItsButtonAreNamedAndReachedWithTheKeyboard)
{
    FakeUsbAdapter adapter;
    CQuillmoteDlg& w = Open();
    std::string listName, buttonName;
    std::vector<QWidget*> chain, want;
    QWidget* afterListTab = nullptr;
    QWidget* button = nullptr;
    Answers({{IDD_SERPORTNUM, [&](CDialog& d) {
                  QAbstractItemView* view = DeviceView(d);
                  button = Button(d, CSerPortNumDlg::kUseDeviceId)->GetSafeHwnd();
                  listName = QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name).toStdString();
                  buttonName = QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).toStdString();
                  // The order Tab visits the controls in.
                  QWidget* edit = d.GetDlgItem(IDC_PORTNUM)->GetSafeHwnd();
                  for (QWidget* at = edit; chain.empty() || at != edit; at = at->nextInFocusChain())
                      if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(d.GetSafeHwnd()) && at->isEnabled())
                          chain.push_back(at);
                  want = {edit, Button(d, IDOK)->GetSafeHwnd(), Button(d, IDCANCEL)->GetSafeHwnd(), view, button};
                  // Tab leaves the list rather than walking its cells.
                  QWidget* window = d.GetSafeHwnd();
                  window->activateWindow();
                  if (QTest::qWaitForWindowActive(window)) {
                      view->setFocus();
                      QTest::keyClick(view, Qt::Key_Down);
                      QTest::keyClick(view, Qt::Key_Tab);
                      afterListTab = QApplication::focusWidget();
                  } else {
                      ADD_FAILURE() << "the dialog never became active";
                  }
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    EXPECT_EQ(listName, "Serial devices present");
    EXPECT_EQ(buttonName, "Use this device");
    EXPECT_EQ(chain, want);
    EXPECT_EQ(afterListTab, button);
}

// With no port ever chosen, Open CAN Port asks for one instead of failing on
// port 0 twice; once chosen, the opening goes on.
TEST_F(PortTest, OpenCanPortOnAFirstRunAsksForThePort)
{
    {
        CQuillmoteDlg& w = Open();
        Answers({{IDD_SERPORTNUM, [](CDialog& d) { d.RaiseCommand(IDCANCEL); }}});
        w.OnCmdMsg(ID_OPEN_CANPORT);
        EXPECT_EQ(dialogs, std::vector<int>{IDD_SERPORTNUM});
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(w.m_serial.IsOpen());
        EXPECT_EQ(w.m_portNum, 0);
    }
    CQuillmoteDlg& w = Open();
    Answers({{IDD_SERPORTNUM, TypePort(std::to_string(kPort))},
             {platform::kPortConfigTemplateId, [](CDialog& d) { d.RaiseCommand(IDOK); }}});
    // The pty's other end answers each line as an adapter does.
    QTimer answerer;
    std::string written;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        const std::string got = pty.Drain(std::chrono::milliseconds(0));
        written += got;
        for (const char c : got)
            if (c == '\r')
                pty.Send("\r");
    });
    answerer.start(5);
    w.OnCmdMsg(ID_OPEN_CANPORT);
    answerer.stop();
    EXPECT_EQ(dialogs, (std::vector<int>{IDD_SERPORTNUM, platform::kPortConfigTemplateId}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(w.m_portNum, kPort);
    EXPECT_TRUE(w.m_serial.IsOpen());
    EXPECT_EQ(written, "S4\rO\r\r\r\r"); // the opening and its three empty lines
    EXPECT_EQ(w.m_canOpen, 1);
}

TEST_F(PortTest, ParametersOnAFirstRunTryPortZero)
{
    CQuillmoteDlg& w = Open();
    Answers({});
    w.OnCmdMsg(ID_COMPORT_PARAMETERS);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot open com port", "Could not open serial port 0"}));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(w.m_serial.IsOpen());
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 0 (CLOSED), CAN Port (CLOSED)");
    // The configuration on its own, with no port open.
    boxes.clear();
    EXPECT_EQ(w.m_serial.ConfigDialog(), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"Comm port not opened"});
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(PortTest, ParametersOpenAClosedPortFirst)
{
    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    bool openInDialog = false;
    Answers({{platform::kPortConfigTemplateId, [&](CDialog& d) {
                  openInDialog = w.m_serial.IsOpen() != 0;
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_PARAMETERS);
    EXPECT_TRUE(openInDialog);
    EXPECT_EQ(dialogs, std::vector<int>{platform::kPortConfigTemplateId});
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 41 (OPEN), CAN Port (CLOSED)");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortTest, CancelledConfigurationLeavesTheTtyAlone)
{
    CQuillmoteDlg& w = OpenWithPort();
    SetTty(B19200, false);
    Answers({{platform::kPortConfigTemplateId, [&](CDialog& d) {
                  d.GetDlgItem(platform::kCfgBaud)->SetWindowText("115200");
                  d.GetDlgItem(platform::kCfgStopBits)->SetWindowText("2");
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_COMPORT_PARAMETERS);
    EXPECT_EQ(dialogs, std::vector<int>{platform::kPortConfigTemplateId});
    EXPECT_EQ(Rate(), B19200);
    EXPECT_FALSE(TwoStopBits());
    EXPECT_TRUE(w.m_serial.IsOpen());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortTest, ConfirmedConfigurationIsAppliedToTheTty)
{
    CQuillmoteDlg& w = OpenWithPort();
    struct {
        const char* baud;
        const char* stop;
        speed_t rate;
        bool two;
    } const cases[] = {
        {"57600", "2", B57600, true},
        {"115200", "1", B115200, false},
        {"2400", "2", B2400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        std::string caption, device, shownRate;
        Answers({{platform::kPortConfigTemplateId, [&](CDialog& d) {
                      caption = d.GetWindowText();
                      device = Text(d, platform::kCfgDevice);
                      shownRate = Text(d, platform::kCfgBaud);
                      Configure(c.baud, c.stop)(d);
                  }}});
        const speed_t before = Rate();
        w.OnCmdMsg(ID_COMPORT_PARAMETERS);
        EXPECT_NE(caption.find("COM41"), std::string::npos) << caption;
        EXPECT_NE(device.find(pty.SlavePath()), std::string::npos) << device;
        // The dialog starts from the port's present rate.
        EXPECT_EQ(shownRate, before == B9600 ? "9600" : before == B57600 ? "57600" : "115200");
        EXPECT_EQ(Rate(), c.rate);
        EXPECT_EQ(TwoStopBits(), c.two);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortTest, SettingsTheTtyRefusesChangeNothing)
{
    CQuillmoteDlg& w = OpenWithPort();
    SetTty(B19200, false);
    // One and a half stop bits do not exist here.
    Answers({{platform::kPortConfigTemplateId, Configure("57600", "1.5")}});
    EXPECT_EQ(w.m_serial.ConfigDialog(), 0);
    EXPECT_EQ(dialogs, std::vector<int>{platform::kPortConfigTemplateId});
    EXPECT_EQ(Rate(), B19200);
    EXPECT_FALSE(TwoStopBits());

    Answers({{platform::kPortConfigTemplateId, Configure("38400", "2")}});
    EXPECT_NE(w.m_serial.ConfigDialog(), 0);
    EXPECT_EQ(Rate(), B38400);
    // A rate without a B constant is one the tty takes too.
    uint32_t rate = 0;
    bool other = false;
    Answers({{platform::kPortConfigTemplateId, Configure("250000", "2")}});
    EXPECT_NE(w.m_serial.ConfigDialog(), 0);
    ASSERT_TRUE(testsupport::KernelRate(m_tty, rate, other));
    EXPECT_EQ(rate, 250000u);
    EXPECT_TRUE(other);
    EXPECT_TRUE(TwoStopBits());
    EXPECT_TRUE(boxes.empty());
}

// ------------------------------------------------------------ settings that outlive a run

TEST_F(PortTest, ExitWithThePortOpenStoresItsSettingsAndTheNextOpenAppliesThem)
{
    {
        CQuillmoteDlg& w = OpenWithPort();
        Answers({{platform::kPortConfigTemplateId, Configure("57600", "2")}});
        w.OnCmdMsg(ID_COMPORT_PARAMETERS);
        ASSERT_EQ(Rate(), B57600);
        dlg.reset();
    }
    EXPECT_EQ(platform::GetProfileInt("ComPort", "PortNum", -1), kPort);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "BaudRate", -1), 57600);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "Bitesize", -1), 8);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "StopBits", -1), 2);
    EXPECT_EQ(platform::GetProfileInt("ComPort", "Parity", -1), 0);
    // The port closed with the program: the tty has its own settings back.
    ASSERT_EQ(Rate(), B9600);
    ASSERT_FALSE(TwoStopBits());

    CQuillmoteDlg& w = Open();
    EXPECT_EQ(w.m_portNum, kPort);
    w.OnCmdMsg(ID_COMPORT_OPEN);
    ASSERT_TRUE(w.m_serial.IsOpen());
    EXPECT_EQ(Rate(), B57600);
    EXPECT_TRUE(TwoStopBits());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortTest, ExitWithThePortClosedKeepsTheStoredValues)
{
    const std::pair<const char*, int> stored[] = {
        {"PortNum", 5}, {"BaudRate", 4800}, {"Bitesize", 7}, {"StopBits", 2}, {"Parity", 1},
    };
    for (const auto& [key, value] : stored)
        platform::WriteProfileInt("ComPort", key, value);
    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    w.OnCmdMsg(ID_COMPORT_OPEN); // open once, with other settings, then closed again
    ASSERT_TRUE(w.m_serial.IsOpen());
    w.m_serial.ClosePort();
    dlg.reset();
    for (const auto& [key, value] : stored)
        EXPECT_EQ(platform::GetProfileInt("ComPort", key, -1), value) << key;
}

// What the file on disk holds, section by section, read as text: what a crash
// at this moment would leave for the next start.
static std::map<std::string, std::map<std::string, std::string>> FileOnDisk()
{
    std::map<std::string, std::map<std::string, std::string>> file;
    QFile f(QString::fromStdString(platform::ProfileFilePath()));
    if (!f.open(QIODevice::ReadOnly))
        return file;
    std::string section;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const std::string line = raw.trimmed().toStdString();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else if (const std::size_t eq = line.find('='); eq != std::string::npos)
            file[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return file;
}

// Each setting reaches the file when the user changes it, with the window still
// up; what other programs keep in the file stays.
TEST_F(PortTest, SettingsReachTheFileWhenTheyChange)
{
    platform::WriteProfileInt("BusMonitor", "Width", 700);
    CQuillmoteDlg& w = Open();
    Answers({{IDD_SERPORTNUM, TypePort(std::to_string(kPort))},
             {platform::kPortConfigTemplateId, Configure("57600", "2")}});
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    ASSERT_TRUE(w.m_serial.IsOpen());
    auto file = FileOnDisk();
    EXPECT_EQ(file["ComPort"]["PortNum"], "41");
    EXPECT_EQ(file["ComPort"]["BaudRate"], "57600");
    EXPECT_EQ(file["ComPort"]["Bitesize"], "8");
    EXPECT_EQ(file["ComPort"]["StopBits"], "2");
    EXPECT_EQ(file["ComPort"]["Parity"], "0");

    // Line settings confirmed again later, on the open port.
    Answers({{platform::kPortConfigTemplateId, Configure("19200", "1")}});
    w.OnCmdMsg(ID_COMPORT_PARAMETERS);
    EXPECT_EQ(FileOnDisk()["ComPort"]["BaudRate"], "19200");
    EXPECT_EQ(FileOnDisk()["ComPort"]["StopBits"], "0");

    // A bit rate chosen; one dialog cancelled changes nothing.
    Answers({{IDD_CANSPEED, [](CDialog& d) {
                  Button(d, IDC_SPEED_500K)->Click();
                  d.RaiseCommand(IDOK);
              }}});
    w.OnCmdMsg(ID_SELECT_CANSPEED);
    EXPECT_EQ(FileOnDisk()["CANPort"]["Speed"], "6");
    Answers({{IDD_CANSPEED, [](CDialog& d) {
                  Button(d, IDC_SPEED_10K)->Click();
                  d.RaiseCommand(IDCANCEL);
              }}});
    w.OnCmdMsg(ID_SELECT_CANSPEED);
    EXPECT_EQ(FileOnDisk()["CANPort"]["Speed"], "6");

    // The options, on and off again.
    w.OnCmdMsg(ID_ADAPTER_TIMESTAMPS);
    w.OnCmdMsg(ID_LISTEN_ONLY);
    file = FileOnDisk();
    EXPECT_EQ(file["CANPort"]["AdapterTimeStamps"], "1");
    EXPECT_EQ(file["CANPort"]["ListenOnly"], "1");
    w.OnCmdMsg(ID_LISTEN_ONLY);
    EXPECT_EQ(FileOnDisk()["CANPort"]["ListenOnly"], "0");

    // Not the program's own: the port map and the bus monitor's section.
    file = FileOnDisk();
    EXPECT_EQ(file["Ports"]["COM41"], pty.SlavePath());
    EXPECT_EQ(file["BusMonitor"]["Width"], "700");
    // Nothing of the window's placement yet: that is written at exit.
    EXPECT_EQ(file.count("WindowPos"), 0u);
    EXPECT_TRUE(boxes.empty());
}

// The line settings confirmed last are the stored ones, so a reopen keeps them.
TEST_F(PortTest, ComPortOpenReopensWithTheStoredSettings)
{
    platform::WriteProfileInt("ComPort", "BaudRate", 4800);
    platform::WriteProfileInt("ComPort", "Bitesize", 8);
    platform::WriteProfileInt("ComPort", "StopBits", 0);
    platform::WriteProfileInt("ComPort", "Parity", 0);
    CQuillmoteDlg& w = OpenWithPort();
    EXPECT_EQ(w.GetWindowText(), "Quillmote:: Serial Port 41 (OPEN), CAN Port (CLOSED)");
    EXPECT_EQ(Rate(), B4800);

    Answers({{platform::kPortConfigTemplateId, Configure("115200", "2")}});
    w.OnCmdMsg(ID_COMPORT_PARAMETERS);
    ASSERT_EQ(Rate(), B115200);
    ASSERT_TRUE(TwoStopBits());

    w.OnCmdMsg(ID_COMPORT_OPEN);
    EXPECT_TRUE(w.m_serial.IsOpen());
    EXPECT_TRUE(OneReceiveThread());
    EXPECT_EQ(Rate(), B115200);
    EXPECT_TRUE(TwoStopBits());
    EXPECT_TRUE(boxes.empty());
}

// ------------------------------------------------------------ static texts

// Every static text of every dialog shows all its words, also the texts set
// after the dialog is up: the port number dialog's device line as the user
// types, with a long device path and with the longest explanations, and the
// port configuration dialog's device name.
TEST_F(PortTest, EveryStaticTextShowsAllItsWordsAndEveryControlHasAName)
{
    const std::string longPath = "/dev/serial/by-id/usb-Quillmote_Serial_CAN_Adapter_QM2024ABCDEF0123456789-if00-port0";
    platform::MapPort(43, longPath);
    // Another program holds port 41: the device line says so and what to do.
    platform::SerialDevice other;
    ASSERT_TRUE(other.Open(pty.SlavePath()));
    CQuillmoteDlg& w = Open();
    w.m_portNum = kPort;
    w.OnCmdMsg(ID_COMPORT_OPEN);
    ASSERT_FALSE(w.m_serial.IsOpen());

    std::vector<int> looked;
    auto look = [&](CDialog& d) {
        looked.push_back(d.Template().id);
        for (const std::string& f : HiddenWords(d))
            ADD_FAILURE() << f;
        for (const std::string& f : UnnamedControls(d))
            ADD_FAILURE() << f;
    };
    look(w);
    // The base units and the screen in use, for the run at twice the font size.
    std::printf("dialog base units: %d x %d\n", w.BaseUnitX(), w.BaseUnitY());
    std::printf("screen: %dx%d\n", QGuiApplication::primaryScreen()->geometry().width(),
                QGuiApplication::primaryScreen()->geometry().height());

    std::vector<std::string> hints;
    Answers({
        {IDD_ABOUTBOX,
         [&](CDialog& d) {
             look(d);
             d.RaiseCommand(IDOK);
         }},
        {IDD_CANSPEED,
         [&](CDialog& d) {
             look(d);
             d.RaiseCommand(IDCANCEL);
         }},
        {IDD_FILTERLIMITS,
         [&](CDialog& d) {
             look(d);
             d.RaiseCommand(IDCANCEL);
         }},
        {IDD_SERPORTNUM,
         [&](CDialog& d) {
             for (const char* typed : {"41", "43", "77", "0", "4"}) {
                 SCOPED_TRACE(typed);
                 d.GetDlgItem(IDC_PORTNUM)->SetWindowText(typed);
                 hints.push_back(Text(d, CSerPortNumDlg::kDeviceHintId));
                 look(d);
             }
             d.RaiseCommand(IDCANCEL);
         }},
        {platform::kPortConfigTemplateId,
         [&](CDialog& d) {
             look(d);
             d.RaiseCommand(IDCANCEL);
         }},
    });
    w.OnCmdMsg(ID_HELP);
    w.OnCmdMsg(ID_SELECT_CANSPEED);
    w.OnCmdMsg(ID_FILTER_VALUES);
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    platform::LineSettings settings;
    EXPECT_FALSE(platform::CommConfigDialog("COM43", longPath, settings, &w));

    const std::vector<int> all = {
        IDD_QUILLMOTE_DIALOG, IDD_ABOUTBOX,   IDD_CANSPEED,   IDD_FILTERLIMITS, IDD_SERPORTNUM,
        IDD_SERPORTNUM,       IDD_SERPORTNUM, IDD_SERPORTNUM, IDD_SERPORTNUM,   platform::kPortConfigTemplateId};
    EXPECT_EQ(looked, all);
    // The device line said what this test means it to say.
    ASSERT_EQ(hints.size(), 5u);
    EXPECT_NE(hints[0].find("held by another program"), std::string::npos) << hints[0];
    EXPECT_EQ(hints[1], "COM43 = " + longPath + " (not present)");
    EXPECT_NE(hints[2].find("has no device"), std::string::npos) << hints[2];
}

// Runs one test of this suite in a process of its own, on an offscreen screen
// of `width` x `height` pixels (window frames of two pixels a side), with the
// font at twice its size if `twiceTheFont`. Qt's scale factors (QT_SCALE_FACTOR,
// or QT_FONT_DPI with high-DPI scaling) scale fonts and dialog units alike and
// leave the layout as it is; only the font's dots per inch on their own make its
// pixels larger. Returns what the run printed; its failures are this test's.
static std::string RunOnScreen(const char* test, int width, int height, bool twiceTheFont)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return "cannot write " + config.toStdString();
    file.write(Format(R"({"windowFrameMargins": true, "screens": [{"name": "screen", "x": 0, "y": 0,)"
                      R"( "width": %d, "height": %d, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})",
                      width, height)
                   .c_str());
    file.close();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    if (twiceTheFont) {
        env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
        env.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("192"));
    }
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    EXPECT_TRUE(run.waitForFinished(-1));
    const std::string out = run.readAll().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(run.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    // It ran on the screen asked for.
    EXPECT_NE(out.find(Format("screen: %dx%d", width, height)), std::string::npos) << out;
    return out;
}

// The same at twice the font size, in a run of its own: a font of another pixel
// size rounds into dialog units otherwise, and its texts need more or fewer of
// them. On a screen that holds the main window at that size.
TEST_F(DialogTest, EveryStaticTextShowsAllItsWordsAtTwiceTheFontSize)
{
    const int baseY = Open().BaseUnitY();
    const std::string out =
        RunOnScreen("PortTest.EveryStaticTextShowsAllItsWordsAndEveryControlHasAName", 2560, 1600, true);
    // The font there really was about twice as high.
    int unitX = 0, unitY = 0;
    const std::size_t at = out.find("dialog base units: ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "dialog base units: %d x %d", &unitX, &unitY), 2) << out;
    EXPECT_GE(unitY * 10, baseY * 18) << out;
}

// ------------------------------------------------------------ windows on the screen

// Where `window`'s frame is not wholly in the work area of its screen, what is out.
static std::string OffTheWorkArea(const QWidget* window)
{
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (area.contains(frame))
        return {};
    return window->windowTitle().toStdString() + ": " + Describe(frame) + " reaches out of the work area " +
           Describe(area);
}

// Every window and dialog, when shown, lies wholly in the work area: also the
// bus monitor with a size and place stored on a larger screen, and the port
// number dialog, whose device list scrolls rather than widen it, with its
// "Use this device" button in view. Runs on the default screen, and from the
// tests below on small screens with the font at its size and at twice it.
TEST_F(PortTest, EveryWindowAndDialogFitsTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    std::printf("screen: %dx%d\n", QGuiApplication::primaryScreen()->geometry().width(),
                QGuiApplication::primaryScreen()->geometry().height());
    // The bus monitor maximised on a screen of 1600 x 1000 last time: stored as it was.
    platform::WriteProfileInt("BusMonitor", "X", 0);
    platform::WriteProfileInt("BusMonitor", "Y", 0);
    platform::WriteProfileInt("BusMonitor", "Width", 1600);
    platform::WriteProfileInt("BusMonitor", "Height", 981);
    platform::WriteProfileInt("BusMonitor", "Open", 1);
    CQuillmoteDlg& w = Open();
    PumpFor(50ms);
    EXPECT_EQ(OffTheWorkArea(w.GetSafeHwnd()), "");
    QWidget* monitor = w.Monitor().Window();
    ASSERT_TRUE(monitor && monitor->isVisible());
    EXPECT_EQ(OffTheWorkArea(monitor), "");
    // Shrunk to the work area, no further.
    EXPECT_TRUE(monitor->frameGeometry().width() == area.width() || monitor->frameGeometry().height() == area.height())
        << Describe(monitor->frameGeometry());

    std::vector<int> looked;
    std::string useDevice;
    auto fits = [&](CDialog& d) {
        looked.push_back(d.Template().id);
        EXPECT_EQ(OffTheWorkArea(d.GetSafeHwnd()), "") << d.Template().id;
        d.RaiseCommand(IDCANCEL);
    };
    Answers({
        {IDD_ABOUTBOX, fits},
        {IDD_CANSPEED, fits},
        {IDD_FILTERLIMITS, fits},
        {IDD_SERPORTNUM,
         [&](CDialog& d) {
             QWidget* window = d.GetSafeHwnd();
             QWidget* button = d.GetDlgItem(CSerPortNumDlg::kUseDeviceId)->GetSafeHwnd();
             QWidget* list = d.GetDlgItem(CSerPortNumDlg::kDeviceListId)->GetSafeHwnd();
             useDevice = qobject_cast<QAbstractButton*>(button)->text().toStdString();
             // In the window, and so on the screen.
             const QRect onScreen(button->mapToGlobal(QPoint()), button->size());
             EXPECT_TRUE(button->isVisible() && window->geometry().contains(onScreen) && area.contains(onScreen))
                 << "button " << Describe(onScreen) << ", window " << Describe(window->geometry());
             EXPECT_TRUE(window->rect().contains(QRect(list->mapTo(window, QPoint()), list->size())));
             fits(d);
         }},
        {platform::kPortConfigTemplateId, fits},
    });
    w.OnCmdMsg(ID_HELP);
    w.OnCmdMsg(ID_SELECT_CANSPEED);
    w.OnCmdMsg(ID_FILTER_VALUES);
    w.OnCmdMsg(ID_COMPORT_NUMBER);
    platform::LineSettings settings;
    platform::CommConfigDialog("COM41", pty.SlavePath(), settings, &w);
    EXPECT_EQ(looked, (std::vector<int>{IDD_ABOUTBOX, IDD_CANSPEED, IDD_FILTERLIMITS, IDD_SERPORTNUM,
                                        platform::kPortConfigTemplateId}));
    EXPECT_EQ(useDevice, "&Use this device");

    w.OnCmdMsg(ID_SEND_FRAME);
    PumpFor(50ms);
    ASSERT_NE(w.SendFrameDialog(), nullptr);
    EXPECT_EQ(OffTheWorkArea(w.SendFrameDialog()), "");

    // Maximised when it was closed: maximised again, on this screen.
    dlg.reset();
    platform::WriteProfileInt("BusMonitor", "Maximized", 1);
    CQuillmoteDlg& again = Open();
    PumpFor(50ms);
    QWidget* maximised = again.Monitor().Window();
    ASSERT_TRUE(maximised && maximised->isVisible());
    EXPECT_TRUE(maximised->isMaximized());
    EXPECT_EQ(OffTheWorkArea(maximised), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogTest, EveryWindowAndDialogFitsASmallScreen)
{
    RunOnScreen("PortTest.EveryWindowAndDialogFitsTheScreen", 1024, 768, false);
}

TEST_F(DialogTest, EveryWindowAndDialogFitsASmallScreenAtTwiceTheFontSize)
{
    RunOnScreen("PortTest.EveryWindowAndDialogFitsTheScreen", 1024, 768, true);
}
