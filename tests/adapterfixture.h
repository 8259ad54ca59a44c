// The real main window (offscreen) on the simulated adapter's pseudo-terminal,
// registered under a port number of the suite's own.
#pragma once

#include "tests/windowfixture.h"
#include "tools/sim/simadapter.h"

#include <memory>

class AdapterWindowTest : public WindowTest {
protected:
    explicit AdapterWindowTest(int port) : m_port(port) {}

    void TearDown() override
    {
        dlg.reset(); // closes the channel and the port while the adapter still answers
        adapter.reset();
        WindowTest::TearDown();
    }

    void StartAdapter(sim::Options options = {}, sim::SimAdapter::AnswerHook hook = {})
    {
        adapter = std::make_unique<sim::SimAdapter>(std::move(options));
        if (hook)
            adapter->SetAnswerHook(std::move(hook));
        ASSERT_TRUE(adapter->Start());
        adapter->RegisterPort(m_port);
    }

    // The window, set to the adapter's port (nothing opened yet).
    CQuillmoteDlg& OpenOnAdapter()
    {
        CQuillmoteDlg& w = Open();
        w.m_portNum = m_port;
        return w;
    }

    std::unique_ptr<sim::SimAdapter> adapter;

private:
    int m_port;
};
