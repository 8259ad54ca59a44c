// The main window on the simulated adapter for the suites that send through
// the transmit list: the list's messages collected, the channel opened at a
// line rate that carries a busy list.
#pragma once

#include "platform/profile.h"
#include "tests/adapterfixture.h"
#include "tests/testsupport.h"
#include "txlist/transmit.h"
#include "txlist/transmitlist.h"

class TransmitWindowTest : public AdapterWindowTest {
protected:
    using AdapterWindowTest::AdapterWindowTest;

    void SetUp() override
    {
        AdapterWindowTest::SetUp();
        txlist::SetMessageHandler([this](const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override
    {
        AdapterWindowTest::TearDown();
        txlist::SetMessageHandler(nullptr);
    }

    // The window on the adapter with its CAN channel open, the line at `baud`,
    // and nothing on the wire yet.
    CQuillmoteDlg& OpenChannel(int baud, sim::Options options = {}, sim::SimAdapter::AnswerHook hook = {})
    {
        platform::WriteProfileInt("ComPort", "BaudRate", baud);
        platform::WriteProfileInt("ComPort", "Bitesize", 8);
        platform::WriteProfileInt("CANPort", "ListenOnly", 0);
        StartAdapter(std::move(options), std::move(hook));
        CQuillmoteDlg& w = OpenOnAdapter();
        w.OnCmdMsg(IDC_OPEN_CAN);
        EXPECT_EQ(w.m_canOpen, 1);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return w.TransmitsOutstanding() == 0 && w.TransmitTurn(); }));
        adapter->ClearWire();
        return w;
    }

    std::vector<std::string> messages; // what the list and the player said
};
