#pragma once

#include <functional>

namespace umbra {

// Posts work to the application's main thread. The application gives its event loop; tests give their own queue.
class MainQueue {
public:
    MainQueue() = default;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;
    virtual ~MainQueue() = default;

    // Runs fn later on the main thread, in posting order. Callable from any thread.
    virtual void post(std::function<void()> fn) = 0;
};

} // namespace umbra
