// Sending by value in the real program, typed as a user types: several signals
// one after another, value names and numbers mixed, in the transmit list and in
// the Send Frame dialog; Esc in an edit and in the window; the transmit list's
// place under a window manager.
// The fixture's helpers this suite has no use for are no fault of it.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "tests/blackbox.h"
#include "tests/testsupport.h"

namespace {

// Lamps: two signals with value names in a row (bits 0-1 and 2-3), then a
// number in byte 1 (0.5 % a bit).
const char* const kLampsDbc = "VERSION \"\"\n\nBU_: Node\n\n"
                              "BO_ 673 Lamps: 2 Node\n"
                              " SG_ Left : 0|2@1+ (1,0) [0|0] \"\" Node\n"
                              " SG_ Right : 2|2@1+ (1,0) [0|0] \"\" Node\n"
                              " SG_ Level : 8|8@1+ (0.5,0) [0|100] \"%\" Node\n"
                              "VAL_ 673 Left 0 \"Off\" 1 \"On\" 2 \"Blink\" ;\n"
                              "VAL_ 673 Right 0 \"Off\" 1 \"On\" 2 \"Blink\" ;\n";

class SignalEditBlackBox : public MonitorBlackBox {
protected:
    // The program on the adapter with the channel open and the Lamps database loaded.
    void LaunchWithLamps()
    {
        ASSERT_NO_FATAL_FAILURE(Launch({}));
        ASSERT_NO_FATAL_FAILURE(OpenDatabaseFile("lamps.dbc", kLampsDbc));
        ChooseOptionMenuItem(2); // Open CAN Port
        ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
    }

    bool Shown(const std::string& name)
    {
        std::stringstream found(Xdotool(
            {"search", "--onlyvisible", "--pid", std::to_string(m_program->Pid()), "--name", "^" + name + "$"}));
        for (std::string id; std::getline(found, id);)
            if (!id.empty() && FirstLine(Xdotool({"getwindowname", id})) == name)
                return true;
        return false;
    }

    // The transmit list's one row's data as its Ctrl+C copies it, once it reads `want`.
    bool DataBecomes(const std::string& list, const std::string& want, std::string& seen)
    {
        return Until([&] {
            const auto rows = CopyListRows(list);
            seen = rows.size() == 1 ? rows[0].at("Data") : "(" + std::to_string(rows.size()) + " rows)";
            return seen == want;
        });
    }
};

// In the transmit list by keyboard alone: Alt+M and the message's name add its
// row, Tab goes to the first value, values typed without F2 and taken with Tab
// go from signal to signal, Enter takes the last; F2 and a name and Enter in a
// value-name cell; what the row holds goes out. Esc in an edit drops it and
// the window stays; Esc from the window closes it.
TEST_F(SignalEditBlackBox, TransmitListValuesTypedOneAfterAnotherGoOutAndEscDropsOnlyTheEdit)
{
    ASSERT_NO_FATAL_FAILURE(LaunchWithLamps());
    std::string list;
    ASSERT_NO_FATAL_FAILURE(OpenTransmitList(list));
    ASSERT_EQ(AddRowByMessageName(list, "Lamps").size(), 1u);

    std::string data;
    Focus(list);
    Keys({"alt+m", "Tab"});
    Type("On");
    Keys({"Tab"});
    Type("Blink");
    Keys({"Tab"});
    Type("42.5");
    Keys({"Return"});
    EXPECT_TRUE(DataBecomes(list, "09 55", data)) << "Data: " << data; // 1 | 2 << 2, 85

    // Back to the first value: F2, a name, Enter; then a number into a value-name cell.
    Focus(list);
    Keys({"alt+m", "Tab", "Up", "Up", "F2", "ctrl+a"});
    Type("Off");
    Keys({"Return", "Down"});
    Type("1");
    Keys({"Return"});
    EXPECT_TRUE(DataBecomes(list, "04 55", data)) << "Data: " << data;

    m_adapter->ClearWire();
    Focus(list);
    Keys({"alt+o"}); // Send Once, the row selected
    EXPECT_TRUE(Until([&] { return m_adapter->Wire().find("t2A120455\r") != std::string::npos; })) << m_adapter->Wire();

    // Esc in a value's edit: the edit goes, the window stays.
    Focus(list);
    Keys({"alt+m", "Tab", "Down", "F2", "ctrl+a"});
    Type("77");
    Keys({"Escape"});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Shown("Transmit List")) << "Esc in a value's edit closed the window";
    EXPECT_TRUE(DataBecomes(list, "04 55", data)) << "Data: " << data;
    // Nothing edited: Esc is the window's.
    Focus(list);
    Keys({"alt+m", "Tab", "Escape"});
    EXPECT_TRUE(Until([&] { return !Shown("Transmit List"); })) << "Esc from the window left it open";
    EXPECT_TRUE(Boxes().empty());
}

// The Send Frame dialog by keyboard: the message typed, values taken with Tab
// and Enter, then Alt+I and Enter send; Esc in a value's edit keeps the dialog,
// Esc with no edit under way closes it.
TEST_F(SignalEditBlackBox, SendFrameValuesTypedByKeyboardAreSentAndEscInAnEditKeepsTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(LaunchWithLamps());
    Xdotool({"windowraise", m_window});
    Focus(m_window);
    Keys({"ctrl+shift+f"});
    std::string dialog;
    ASSERT_TRUE(Until([&] {
        std::stringstream found(
            Xdotool({"search", "--onlyvisible", "--pid", std::to_string(m_program->Pid()), "--name", "^Send Frame$"}));
        for (std::string id; std::getline(found, id);)
            if (!id.empty() && FirstLine(Xdotool({"getwindowname", id})) == "Send Frame")
                dialog = id;
        return !dialog.empty();
    })) << "Ctrl+Shift+F showed no Send Frame dialog";
    // Keys sent before it is painted (black until then) would be lost.
    ASSERT_TRUE(Until([&] {
        const QImage img = Shot(dialog);
        return !img.isNull() && DarkPixels(img) < img.width() * img.height() / 2;
    })) << "the Send Frame dialog was never painted";

    m_adapter->ClearWire();
    Focus(dialog);
    Keys({"alt+m"});
    Type("Lamps");
    Keys({"Return", "Tab"});
    Type("Blink");
    Keys({"Tab"});
    Type("On");
    Keys({"Tab"});
    Type("100");
    Keys({"Return", "alt+i", "Return"});
    EXPECT_TRUE(m_adapter->WaitForWire("t2A1206C8\r", kDeadline)) << "wire: " << m_adapter->Wire();

    Keys({"alt+m", "Tab", "F2", "ctrl+a"});
    Type("Off");
    Keys({"Escape"});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Shown("Send Frame")) << "Esc in a value's edit closed the dialog";
    Keys({"alt+i", "Return"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(testsupport::Occurrences(m_adapter->Wire(), "t2A1206C8\r"), 2)
        << "the value edit dropped; wire: " << m_adapter->Wire();
    Keys({"Escape"});
    EXPECT_TRUE(Until([&] { return !Shown("Send Frame"); })) << "Esc with no edit left the dialog open";
    EXPECT_TRUE(Boxes().empty());
}

// Under a window manager the transmit list comes back where the user moved it,
// closed and opened again.
TEST_F(UnderAWindowManager, TheTransmitListComesBackWhereTheUserMovedIt)
{
    ASSERT_NO_FATAL_FAILURE(Launch({}));
    const auto open = [&] {
        ChooseOptionMenuItem(7);
        std::string list;
        EXPECT_TRUE(Until([&] {
            list = FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(m_program->Pid()),
                                      "--name", "^Transmit List$"}));
            return !list.empty();
        })) << "Option > Transmit List... opened no window";
        return list;
    };
    std::string list = open();
    ASSERT_FALSE(list.empty());
    QRect first;
    ASSERT_TRUE(Until([&] { return (first = Frame(list)).isValid(); }));
    // Somewhere else on the screen, as the user drags it.
    Xdotool({"windowmove", list, first.left() < 150 ? "200" : "60", "140"});
    QRect moved;
    ASSERT_TRUE(Until([&] { return (moved = Frame(list)).isValid() && moved.topLeft() != first.topLeft(); }))
        << "the window did not move";
    Focus(list);
    Keys({"Escape"});
    ASSERT_TRUE(Until([&] {
        return FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(m_program->Pid()),
                                  "--name", "^Transmit List$"}))
            .empty();
    })) << "Esc did not close the transmit list";
    list = open();
    ASSERT_FALSE(list.empty());
    QRect again;
    EXPECT_TRUE(Until([&] { return (again = Frame(list)) == moved; }))
        << "moved to " << moved.x() << "," << moved.y() << " " << moved.width() << "x" << moved.height()
        << "; came back at " << again.x() << "," << again.y() << " " << again.width() << "x" << again.height();
}

} // namespace
