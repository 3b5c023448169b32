#include "core/work_pool.h"

#include <algorithm>

namespace morvalden {

WorkPool::~WorkPool()
{
    std::unique_lock guard(lock_);
    closing_ = true;
    // A worker being started is joined with the others.
    item_done_.wait(guard, [&] { return !starting_; });
    guard.unlock();
    work_ready_.notify_all();
    for (std::thread& w : workers_) w.join();
}

unsigned WorkPool::started_workers() const
{
    const std::lock_guard guard(lock_);
    return static_cast<unsigned>(workers_.size());
}

bool WorkPool::worker_needed()
{
    if (starting_ || start_failed_ || closing_ || workers_.size() >= wanted_workers_) return false;
    if (!warm_) {
        if (Clock::now() - first_loop_ < warm_up_) return false;
        warm_ = true;
    }
    std::size_t queued = 0;
    for (const Loop* loop : loops_) queued += loop->n - loop->next;
    return queued > idle_workers_;
}

void WorkPool::maybe_start_workers(std::unique_lock<std::mutex>& guard)
{
    // Asked again after each start: a thread that asked while this one was
    // starting a worker did not start one itself.
    while (worker_needed()) {
        try {
            // Reserved up front: adding the started thread must not fail.
            workers_.reserve(wanted_workers_);
        } catch (...) {
            start_failed_ = true;
            return;
        }
        // Started outside the lock, which the other threads keep using meanwhile.
        starting_ = true;
        ++idle_workers_;  // the new worker, until it claims its first item
        guard.unlock();
        std::thread worker;
        try {
            worker = std::thread([this] { work(); });
        } catch (...) {
            // Fewer workers than asked for: the ones started and the callers share the work.
        }
        guard.lock();
        starting_ = false;
        if (worker.joinable()) {
            workers_.push_back(std::move(worker));
        } else {
            --idle_workers_;
            start_failed_ = true;
        }
        item_done_.notify_all();
    }
}

bool WorkPool::claim(Loop& loop, std::size_t& index)
{
    if (loop.next >= loop.n || loop.stop(loop.stop_state)) return false;
    index = loop.next++;
    return true;
}

void WorkPool::execute(std::unique_lock<std::mutex>& guard, Loop& loop, std::size_t i)
{
    guard.unlock();
    std::exception_ptr failure;
    try {
        loop.call(loop.body, i);
    } catch (...) {
        failure = std::current_exception();
    }
    guard.lock();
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
    std::unique_lock guard(lock_);
    if (!first_loop_seen_) {
        first_loop_seen_ = true;
        first_loop_ = Clock::now();
    }
    loops_.push_back(&loop);
    // The caller takes one item; idle workers are woken for the others.
    const std::size_t wake = std::min<std::size_t>(idle_workers_, loop.n - 1);
    for (std::size_t k = 0; k < wake; ++k) work_ready_.notify_one();
    for (;;) {
        std::size_t i = 0;
        if (!claim(loop, i)) break;
        maybe_start_workers(guard);
        const bool timed = !warm_;
        const Clock::time_point began = timed ? Clock::now() : Clock::time_point{};
        execute(guard, loop, i);
        // An item that took half the warm-up ends it: the items still queued
        // may well be as long, and would otherwise run one after another.
        if (timed && Clock::now() - began >= warm_up_ / 2) warm_ = true;
    }
    loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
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
            if (claim(**it, i)) found = *it;
        }
        if (found) {
            --idle_workers_;
            maybe_start_workers(guard);
            execute(guard, *found, i);
            ++idle_workers_;
            continue;
        }
        if (closing_) return;
        work_ready_.wait(guard);
    }
}

}  // namespace morvalden
