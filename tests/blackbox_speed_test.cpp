// The CAN speed changed while the channel is open, in the real program: the
// reopening it offers, what goes on the wire, and the rate the monitor's load
// is computed against.
#include "tests/blackbox.h"

namespace {

// Where the speed dialog's controls sit, in its dialog units (its template).
constexpr DialogRect kSpeed500kUnits{21, 86, 45, 10};
constexpr DialogRect kSpeedOkUnits{7, 126, 50, 14};

class SpeedBlackBox : public MonitorBlackBox {
protected:
    // Option > Select CAN Speed..., and its window once painted.
    std::string OpenSpeedDialog()
    {
        Xdotool({"windowraise", m_window});
        ChooseOptionMenuItem(1);
        std::string dialog;
        EXPECT_TRUE(Until([&] {
            dialog = FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(m_program->Pid()),
                                        "--name", "^Set CAN Speed$"}));
            return !dialog.empty();
        })) << "Option > Select CAN Speed... opened no dialog";
        if (!dialog.empty())
            PaintedBox(dialog);
        return dialog;
    }

    // A point of a dialog given in its dialog units: the dialogs share the main
    // window's font, so the lamp's scale holds for them too.
    QPoint DialogPoint(const DialogRect& r) const
    {
        const QRect outline = m_lampBar.adjusted(-1, -1, 1, 1);
        const double sx = outline.width() / kLampUnits.cx, sy = outline.height() / kLampUnits.cy;
        return QPoint(static_cast<int>(std::lround((r.x + r.cx / 2) * sx)),
                      static_cast<int>(std::lround((r.y + r.cy / 2) * sy)));
    }

    void ClickIn(const std::string& window, const DialogRect& r)
    {
        const QPoint p = DialogPoint(r);
        Xdotool({"mousemove", "--window", window, std::to_string(p.x()), std::to_string(p.y()), "click", "1"});
    }

    // The one message box that comes, painted; empty when none came.
    std::string TheBox()
    {
        std::vector<std::string> open;
        Until([&] { return !(open = Boxes()).empty(); });
        if (open.size() != 1)
            return {};
        PaintedBox(open.front());
        return open.front();
    }

    // The load as the monitor's status line gives it, once it is of `kbits`:
    // copied from the line as a user copies it.
    std::string LoadOf(const std::string& kbits)
    {
        static const std::regex load(R"(([0-9.]+) % of ([0-9.]+) kbit/s)");
        std::string status;
        std::smatch m;
        auto pressedAt = Clock::now() - 1h;
        Until([&] {
            if (Clock::now() - pressedAt > 2s) { // the load is shown once a second has been seen
                Xdotool({"windowraise", m_monitor});
                Focus(m_monitor);
                Keys({"ctrl+t", "Tab", "ctrl+a", "ctrl+c"});
                pressedAt = Clock::now();
            }
            status = Clipboard();
            return std::regex_search(status, m, load) && m[2] == kbits;
        });
        return std::regex_search(status, m, load) ? m.str(0) : "no load in: " + status.substr(0, 400);
    }
};

// 500 frames a second of 8 bytes: about 65 kbit/s on the bus, half of the
// 125 kbit/s the channel opens with. Chosen at 500K bps while open, the box
// offers the reopening: No keeps the channel and the load of 125 kbit/s; then
// the speed dialog by keyboard alone (the arrow selects within the group) and
// Yes reopen it at 800K bps, and the load is of that rate.
TEST_F(SpeedBlackBox, ARateChosenWhileOpenOffersTheReopeningAndTheLoadStaysOfTheRateInForce)
{
    sim::Options options;
    options.strict = true; // takes a bit rate only while the channel is closed
    options.frames = sim::ManyIds(5, 8, 10);
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_NO_FATAL_FAILURE(OpenMonitorAndChannel());
    ASSERT_EQ(m_adapter->BitRate(), 4);
    EXPECT_NE(LoadOf("125").find("of 125 kbit/s"), std::string::npos);

    // By mouse: 500K bps and OK; the box answered No with Esc.
    std::string dialog = OpenSpeedDialog();
    ASSERT_FALSE(dialog.empty());
    ClickIn(dialog, kSpeed500kUnits);
    ClickIn(dialog, kSpeedOkUnits);
    std::string box = TheBox();
    ASSERT_FALSE(box.empty()) << "no single box after the speed dialog's OK";
    m_adapter->ClearWire();
    Focus(box);
    Keys({"Escape"});
    ASSERT_TRUE(Until([&] { return Boxes().empty(); })) << "the box stayed";
    // The load is still of the rate the channel runs at, and nothing went out.
    EXPECT_NE(LoadOf("125").find("of 125 kbit/s"), std::string::npos);
    EXPECT_EQ(m_adapter->BitRate(), 4);
    EXPECT_TRUE(m_adapter->ChannelOpen());
    EXPECT_EQ(m_adapter->Wire(), "");
    EXPECT_EQ(Title(), OpenTitle());

    // By keyboard: the dialog opens on 500K bps, Down selects 800K bps, Enter
    // is OK; Enter in the box is Yes.
    dialog = OpenSpeedDialog();
    ASSERT_FALSE(dialog.empty());
    Focus(dialog);
    Keys({"Down", "Return"});
    box = TheBox();
    ASSERT_FALSE(box.empty()) << "no single box after the speed dialog's OK";
    Focus(box);
    Keys({"Return"});
    EXPECT_TRUE(m_adapter->WaitForWire("C\rS7\rO\r", kDeadline)) << "wire: " << m_adapter->Wire();
    ASSERT_TRUE(Until([&] { return m_adapter->BitRate() == 7 && m_adapter->ChannelOpen(); }));
    EXPECT_NE(LoadOf("800").find("of 800 kbit/s"), std::string::npos);
    EXPECT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
