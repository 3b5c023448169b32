#include "core/work_pool.h"

#include <algorithm>

namespace morvalden {
namespace {

// The stack size threads get when none is asked for: the limit of the main
// thread's stack, as a rule.
std::size_t default_stack_size() noexcept
{
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return 0;
    std::size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
    pthread_attr_destroy(&attr);
    return size;
}

// Starts body(arg) on a stack of kWorkerStackSize, or of the default size
// when that is smaller or cannot be asked for; false when no thread started.
bool start_thread(pthread_t& thread, void* (*body)(void*), void* arg) noexcept
{
    const std::size_t fallback = default_stack_size();
    pthread_attr_t attr;
    if ((fallback == 0 || fallback > WorkPool::kWorkerStackSize) && pthread_attr_init(&attr) == 0) {
        const bool started = pthread_attr_setstacksize(&attr, WorkPool::kWorkerStackSize) == 0 &&
                             pthread_create(&thread, &attr, body, arg) == 0;
        pthread_attr_destroy(&attr);
        if (started) return true;
    }
    return pthread_create(&thread, nullptr, body, arg) == 0;
}

}  // namespace

WorkPool::~WorkPool()
{
    std::unique_lock guard(lock_);
    closing_ = true;
    // A worker being created is joined with the others; one handed over
    // starts no other once it sees the pool closing.
    started_.wait(guard, [&] { return creating_ == 0; });
    guard.unlock();
    work_ready_.notify_all();
    for (const pthread_t w : workers_) pthread_join(w, nullptr);
}

void WorkPool::let_go()
{
    {
        const std::lock_guard guard(lock_);
        closing_ = true;
    }
    work_ready_.notify_all();
}

unsigned WorkPool::started_workers() const
{
    const std::lock_guard guard(lock_);
    return static_cast<unsigned>(workers_.size());
}

void WorkPool::start_workers()
{
    std::unique_lock guard(lock_);
    start_all_ = true;
    bool wake = false;
    maybe_start_worker(guard, wake);
}

std::size_t WorkPool::queued() const
{
    std::size_t count = 0;
    for (const Loop* loop : loops_) count += loop->n - loop->next;
    return count;
}

bool WorkPool::worker_needed()
{
    if (start_failed_ || closing_ || workers_.size() + creating_ >= wanted_workers_) return false;
    if (start_all_) return true;
    if (creating_ > 0 || handing_over_ > 0) return false;
    if (!warm_) {
        if (Clock::now() - first_loop_ < warm_up_) return false;
        warm_ = true;
    }
    return queued() > idle_workers_;
}

void WorkPool::maybe_start_worker(std::unique_lock<std::mutex>& guard, bool& wake)
{
    if (!worker_needed()) return;
    try {
        // Reserved up front: adding the started thread must not fail.
        workers_.reserve(wanted_workers_);
    } catch (...) {
        start_failed_ = true;
        return;
    }
    // Created outside the lock, which the other threads keep using meanwhile.
    ++creating_;
    ++handing_over_;
    ++idle_workers_;  // the new worker, until it claims its first item
    guard.unlock();
    if (wake) work_ready_.notify_one();
    wake = false;
    pthread_t worker{};
    // When it fails, fewer workers than asked for: the ones started and the callers share the work.
    const bool started = start_thread(worker, &WorkPool::run_worker, this);
    guard.lock();
    --creating_;
    if (started) {
        workers_.push_back(worker);
    } else {
        --idle_workers_;
        --handing_over_;
        start_failed_ = true;
    }
    if (creating_ == 0) started_.notify_all();
}

bool WorkPool::take_wake_up()
{
    if (sleepers_ == 0) return false;
    // Idle workers awake (just started, woken, or between items) look for
    // items before they sleep: they need no wake-up.
    const std::size_t awake = idle_workers_ - sleepers_;
    if (queued() <= awake) return false;
    --sleepers_;
    ++wake_ups_;
    return true;
}

bool WorkPool::claim(Loop& loop, std::size_t& index)
{
    if (loop.next >= loop.n || loop.stop(loop.stop_state)) return false;
    index = loop.next++;
    return true;
}

WorkPool::Loop* WorkPool::claim_nested(const Loop& outer, std::size_t& index)
{
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
        const Loop* up = (*it)->parent;
        while (up && up != &outer) up = up->parent;
        if (up && claim(**it, index)) return *it;
    }
    return nullptr;
}

void WorkPool::execute(std::unique_lock<std::mutex>& guard, Loop& loop, std::size_t i)
{
    bool wake = take_wake_up();
    // Asked for every worker, the workers start the others themselves.
    if (!start_all_) maybe_start_worker(guard, wake);
    Running running{std::this_thread::get_id(), &loop, running_};
    running_ = &running;
    guard.unlock();
    // Woken outside the lock, so that the sleeper does not wake only to wait for it.
    if (wake) work_ready_.notify_one();
    std::exception_ptr failure;
    try {
        loop.call(loop.body, i);
    } catch (...) {
        failure = std::current_exception();
    }
    guard.lock();
    // Items on other threads may have been listed since, and ended since.
    Running** link = &running_;
    while (*link != &running) link = &(*link)->next;
    *link = running.next;
    if (failure && (!loop.failure || i < loop.failed_index)) {
        loop.failure = std::move(failure);
        loop.failed_index = i;
    }
    ++loop.finished;
    // Notified under the lock: the loop's owner cannot see the count and
    // leave (ending the loop's life) before this thread is done with it.
    if (loop.finished == loop.next) loop.done.notify_one();
}

void WorkPool::run(Loop& loop)
{
    std::unique_lock guard(lock_);
    if (!first_loop_seen_) {
        first_loop_seen_ = true;
        first_loop_ = Clock::now();
    }
    // The innermost item this thread runs is the first listed for it.
    const std::thread::id self = std::this_thread::get_id();
    for (const Running* r = running_; r; r = r->next) {
        if (r->thread == self) {
            loop.parent = r->loop;
            break;
        }
    }
    loops_.push_back(&loop);
    // Owners waiting for the items this one is nested in may help with it,
    // and so may the threads helping while they wait.
    if (loop.n > 1) {
        for (Loop* up = loop.parent; up; up = up->parent)
            if (up->owner_waiting) up->done.notify_one();
        if (helpers_waiting_ > 0 && loop.parent) helpers_.notify_all();
    }
    for (;;) {
        std::size_t i = 0;
        if (!claim(loop, i)) break;
        const bool timed = !warm_;
        const Clock::time_point began = timed ? Clock::now() : Clock::time_point{};
        execute(guard, loop, i);
        // An item that took half the warm-up ends it: the items still queued
        // may well be as long, and would otherwise run one after another.
        if (timed && Clock::now() - began >= warm_up_ / 2) warm_ = true;
    }
    loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
    while (loop.finished != loop.next) {
        std::size_t i = 0;
        if (Loop* nested = claim_nested(loop, i)) {
            execute(guard, *nested, i);
            continue;
        }
        loop.owner_waiting = true;
        loop.done.wait(guard);
        loop.owner_waiting = false;
    }
    if (loop.failure) {
        std::exception_ptr failure = std::move(loop.failure);
        guard.unlock();
        std::rethrow_exception(failure);
    }
}

void WorkPool::wake_helpers()
{
    const std::lock_guard guard(lock_);
    if (helpers_waiting_ > 0) helpers_.notify_all();
}

void WorkPool::help_until(void* state, bool (*done)(void*))
{
    std::unique_lock guard(lock_);
    const std::thread::id self = std::this_thread::get_id();
    const Loop* outer = nullptr;
    for (const Running* r = running_; r && !outer; r = r->next) {
        if (r->thread == self) outer = r->loop;
    }
    while (!done(state)) {
        std::size_t i = 0;
        if (Loop* nested = outer ? claim_nested(*outer, i) : nullptr) {
            execute(guard, *nested, i);
            continue;
        }
        ++helpers_waiting_;
        helpers_.wait(guard);
        --helpers_waiting_;
    }
}

void* WorkPool::run_worker(void* pool) noexcept
{
    static_cast<WorkPool*>(pool)->work();
    return nullptr;
}

void WorkPool::work() noexcept
{
    std::unique_lock guard(lock_);
    // Started on demand, a worker waits until its starter has listed it:
    // until then its own start is under way, and would stop it from starting
    // the next. Asked for every worker, the count of workers includes this
    // one from before its creation, and each new worker starts two at once,
    // so that the starts run side by side as a tree, a few thread creations
    // deep, in place of one after another.
    if (!start_all_) started_.wait(guard, [&] { return creating_ == 0; });
    --handing_over_;
    bool wake = false;
    for (int k = start_all_ ? 2 : 1; k > 0; --k) maybe_start_worker(guard, wake);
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
            execute(guard, *found, i);
            ++idle_workers_;
            continue;
        }
        if (closing_) return;
        ++sleepers_;
        work_ready_.wait(guard, [&] { return wake_ups_ > 0 || closing_; });
        if (wake_ups_ > 0) {
            --wake_ups_;
        } else {
            --sleepers_;  // closing
        }
    }
}

}  // namespace morvalden
