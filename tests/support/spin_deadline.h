#pragma once
// Holding a thread until another has reached some point, for tests of
// threads that must meet: the wait gives up at a deadline, so a test whose
// threads never meet fails on its assertions instead of hanging.

#include <chrono>
#include <thread>

namespace morvalden {

class SpinDeadline {
public:
    explicit SpinDeadline(std::chrono::seconds within = std::chrono::seconds(20))
        : at_(std::chrono::steady_clock::now() + within)
    {
    }

    // Yields until ready() holds or the deadline has passed.
    template <class Ready>
    void wait(Ready&& ready) const
    {
        while (!ready() && std::chrono::steady_clock::now() < at_) std::this_thread::yield();
    }

private:
    std::chrono::steady_clock::time_point at_;
};

}  // namespace morvalden
