// Internal to serial/: the state of one receive thread.
#pragma once

#include "platform/rxqueue.h"
#include "serial/serialcom.h"

#include <atomic>
#include <thread>

struct CSerialCom::RxThread {
    explicit RxThread(std::function<void()> ready) : queue(std::move(ready)) {}
    platform::SerialDevice* device = nullptr; // the port this thread serves, and no other
    platform::RxQueue queue;                  // chunks read, for the UI thread; dies with the port
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false}; // ended because the device went away
    bool lostReported = false;     // UI thread
    std::thread thread;
};
