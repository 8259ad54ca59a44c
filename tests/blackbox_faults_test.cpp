// The real program under Xvfb, in faults: one message for one event, and
// nothing lost or broken after it.
#include "tests/blackbox.h"

namespace {

// A row every millisecond, so that a write meets the device gone before the
// receive thread has told of it: the write's failure and the device's loss
// then come together, inside whatever box the first of them shows. Then the
// port opened again on the replugged device, and the list started again,
// which uses the queue of unanswered records the loss emptied.
TEST_F(MonitorBlackBox, UnplugWhileTheTransmitListWritesGivesOneBoxAndTheChannelOpensAgain)
{
    // A line fast enough for the row (the list refuses what the line cannot carry).
    platform::WriteProfileInt("ComPort", "BaudRate", 921600);
    platform::WriteProfileInt("ComPort", "Bitesize", 8);
    platform::WriteProfileInt("TransmitList", "Rows", 1);
    platform::WriteProfileString("TransmitList", "Row0", "100 8 0102030405060708 1 0 on");
    ASSERT_NO_FATAL_FAILURE(Launch({}));
    // Unplugged twice; the third time, the list sends and stops as usual.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("plugged in " + std::to_string(round + 1) + " times");
        if (round > 0) {
            ASSERT_TRUE(m_adapter->Start()); // the same port number again
        }
        ChooseOptionMenuItem(2); // Open CAN Port
        ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
        std::string list;
        ASSERT_NO_FATAL_FAILURE(OpenTransmitList(list));
        m_adapter->ClearWire();
        Focus(list);
        Keys({"F5"});
        ASSERT_TRUE(m_adapter->WaitForWire("t10080102030405060708\rt10080102030405060708\r", kDeadline))
            << "the list sends nothing; wire: " << m_adapter->Wire().substr(0, 200);
        const std::size_t boxesBefore = m_boxesSeen.size();
        if (round == 2) {
            Focus(list);
            Keys({"F5"});
            ASSERT_NO_FATAL_FAILURE(ExpectIdleFor(1s));
            EXPECT_EQ(m_boxesSeen.size(), boxesBefore);
            EXPECT_EQ(Title(), OpenTitle());
            break;
        }
        m_adapter->HangUp();
        ASSERT_NO_FATAL_FAILURE(ExpectOneLostDeviceBox(boxesBefore, 2s));
        Focus(list);
        Keys({"Escape"});
    }
}

// A silent adapter: the opening's bit-rate line and its open command both go
// unanswered, and one press of Open CAN Port says so once.
TEST_F(BlackBox, ASilentAdapterGivesOneMessageForOneOpenCanPort)
{
    sim::Options options;
    options.mode = sim::Mode::Silent;
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    Click(kOpenCanUnits);
    ASSERT_TRUE(Until([&] { return !Boxes().empty(); })) << "no message box";
    CloseBoxes();
    // The open command's time-out comes a second after the box is closed.
    ASSERT_TRUE(m_adapter->WaitForWire("S4\rO\r", kDeadline)) << "wire: " << m_adapter->Wire();
    ASSERT_NO_FATAL_FAILURE(ExpectIdleFor(2500ms));
    EXPECT_EQ(m_boxesSeen.size(), 1u) << "message boxes for one press";
    EXPECT_EQ(m_adapter->Wire(), "S4\rO\r");
    std::string seen;
    EXPECT_TRUE(LampSettles(LampColour::Red, &seen)) << seen;
}

} // namespace
