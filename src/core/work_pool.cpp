#include "core/work_pool.h"

#include <algorithm>

namespace morvalden {

bool WorkPool::start_workers()
{
    const std::lock_guard guard(lock_);
    if (!started_) {
        started_ = true;
        try {
            workers_.reserve(wanted_workers_);
            for (unsigned t = 0; t < wanted_workers_; ++t) workers_.emplace_back([this] { work(); });
        } catch (...) {
            // Fewer workers than asked for: the ones started and the callers share the work.
        }
    }
    return !workers_.empty();
}

WorkPool::~WorkPool()
{
    {
        const std::lock_guard guard(lock_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& w : workers_) w.join();
}

bool WorkPool::claim(Loop& loop, std::size_t& index)
{
    if (loop.next >= loop.n || loop.stop(loop.stop_state)) return false;
    index = loop.next++;
    return true;
}

void WorkPool::execute(Loop& loop, std::size_t i)
{
    std::exception_ptr failure;
    try {
        loop.call(loop.body, i);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard guard(lock_);
    if (failure && (!loop.failure || i < loop.failed_index)) {
        loop.failure = std::move(failure);
        loop.failed_index = i;
    }
    ++loop.finished;
    // Notified under the lock: the loop's owner cannot see the count and
    // leave (ending the loop's life) before this thread is done with it.
    if (loop.finished == loop.next) item_done_.notify_all();
}

void WorkPool::run(Loop& loop)
{
    if (!start_workers()) {
        for (std::size_t i = 0; i < loop.n && !loop.stop(loop.stop_state); ++i) loop.call(loop.body, i);
        return;
    }
    {
        const std::lock_guard guard(lock_);
        loop.listed = true;
        loops_.push_back(&loop);
    }
    work_ready_.notify_all();
    for (;;) {
        std::size_t i = 0;
        {
            const std::lock_guard guard(lock_);
            if (!claim(loop, i)) break;
        }
        execute(loop, i);
    }
    std::unique_lock guard(lock_);
    if (loop.listed) {
        loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
        loop.listed = false;
    }
    item_done_.wait(guard, [&] { return loop.finished == loop.next; });
    if (loop.failure) {
        std::exception_ptr failure = std::move(loop.failure);
        guard.unlock();
        std::rethrow_exception(failure);
    }
}

void WorkPool::work() noexcept
{
    std::unique_lock guard(lock_);
    for (;;) {
        Loop* found = nullptr;
        std::size_t i = 0;
        // The newest loop first: the inner loops of items already running,
        // whose owners wait for them.
        for (auto it = loops_.rbegin(); it != loops_.rend() && !found; ++it) {
            if (claim(**it, i)) {
                found = *it;
            }
        }
        if (found) {
            guard.unlock();
            execute(*found, i);
            guard.lock();
            continue;
        }
        if (closing_) return;
        work_ready_.wait(guard);
    }
}

}  // namespace morvalden
