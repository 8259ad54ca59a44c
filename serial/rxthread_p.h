// Internal to serial/: the state of one receive thread.
#pragma once

#include "platform/syncnotify.h"
#include "serial/serialcom.h"

#include <atomic>
#include <thread>

struct CSerialCom::RxThread {
    platform::SerialDevice* device = nullptr; // the port this thread serves, and no other
    platform::SyncNotifier notifier;          // its notifications; Stop() is the thread's stop
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false}; // ended because the device went away
    std::atomic<int> held{0};      // bytes read ahead and not yet stored; written by the thread alone
    std::thread thread;
};
