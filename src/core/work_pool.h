#pragma once
// One set of worker threads kept for a whole run (every node of a document,
// every phase of a node's meshing), in place of threads started per call:
// starting a thread costs about as much as meshing a small face.
//
// Work is handed out as index loops. The thread that runs a loop works on it
// too, and a loop may run inside an item of another loop (the faces of a node
// inside the loop over nodes): idle workers take items from the newest loop
// that has some left. A thread waits only for items that other threads are
// running, never for queued ones, so nesting cannot deadlock. While it
// waits, it runs queued items of the loops nested in those items (the faces
// of the last nodes, when the loop over nodes has none left): work its loop
// waits for anyway, and that waits for nothing further up.
//
// Workers start only when the run turns out to need them: whenever more
// items are queued than idle threads would take, one worker starts, up to the
// pool's size. Starting a thread costs its starter a good part of a
// millisecond on a busy machine, so a thread that runs loops starts one
// worker at most and goes back to its items: the new worker starts the next
// one, if still needed, before it takes items itself. A run known to be large
// may start every worker at once (start_workers): the caller starts one, and
// each new worker starts two more before it takes items, so that the starts
// (and the waits of new threads for a processor) run side by side, a few
// starts deep, in place of one after another. A pool
// may also be given a warm-up, during which the threads running loops work
// alone: a run of unknown size (a whole document) that ends within it never
// pays for starting, waking and joining threads it could not keep busy. An
// item that alone takes half the warm-up ends it early, since the items
// queued behind it may be as long. Starting is checked whenever a thread
// claims an item, so an item that runs long without nested loops delays it.
//
// Idle workers sleep. A thread that claims an item wakes one sleeper when the
// items still queued outnumber the idle workers already awake, after it has
// let go of the pool's lock: the thread listing a loop goes to its first item
// at once, and the woken worker wakes the next, so a loop of two items wakes
// one worker and none is woken to find nothing left.
//
// Workers run on stacks of kWorkerStackSize, small enough that the threads
// library keeps every worker's stack of a pool of up to 20 threads cached
// for the next pool: on stacks of the default size (8 MiB as a rule), a
// pool of eight threads outgrew that cache (40 MiB), so every run mapped new
// stacks, and its joins unmapped as many on the caller's clock; an unmapping
// has every processor the process ran on drop its address translations,
// which took up to a millisecond a call on a busy machine.
//
// What callers may rely on: every index of a loop is run exactly once (unless
// the loop's stop test ends it early); which thread runs it is not promised,
// so results must not depend on it, nor may an item wait for another item
// that is queued (it may run on the same thread, later). A loop returns when
// all its started items have finished, and then rethrows the failure of the
// smallest index that failed: the failure a plain loop would have stopped at.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <type_traits>
#include <vector>

namespace morvalden {

class WorkPool {
public:
    using Clock = std::chrono::steady_clock;
    // A warm-up for runs of unknown size: long enough for the models that
    // mesh in about a millisecond on one thread to finish before any worker
    // starts, short beside the models that gain from several threads.
    static constexpr Clock::duration kWarmUp = std::chrono::milliseconds(1);
    // A worker's stack (the system's default when smaller). The deepest
    // worker stack over every corpus file and test was 32 KiB.
    static constexpr std::size_t kWorkerStackSize = std::size_t{2} << 20;

    // `threads` counts the calling thread: up to threads - 1 workers (fewer
    // when the system refuses some); 0 counts as 1. Workers start no earlier
    // than `warm_up` after the pool's first loop of more than one index.
    explicit WorkPool(unsigned threads, Clock::duration warm_up = Clock::duration::zero())
        : wanted_workers_(threads > 1 ? threads - 1 : 0), warm_up_(warm_up)
    {
    }
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The threads that may run loops: the workers and the calling thread.
    unsigned threads() const noexcept { return wanted_workers_ + 1; }
    // The workers started so far.
    unsigned started_workers() const;
    // Tells the workers to end as soon as they are idle, without waiting
    // for them: for a pool that runs no further loops, whose owner would
    // otherwise wait in the destructor for every worker to wake and end.
    // The destructor still joins them.
    void let_go();
    // Starts every worker now, whatever the warm-up and the queued items:
    // for a run known to be large. The calling thread starts the first and
    // returns; the others are started by the workers, two by each.
    void start_workers();

    // Calls f(i) for every i in [0, n). With one thread it is the plain loop,
    // stopping at the first failure; otherwise every item runs even when
    // another fails, and the smallest failing index's failure is rethrown.
    template <class F>
    void for_each_index(std::size_t n, F&& f)
    {
        for_each_index_until(n, std::forward<F>(f), [] { return false; });
    }

    // The same, where no further index is claimed once stop() holds; stop is
    // asked before each claim, possibly on any thread.
    template <class F, class Stop>
    void for_each_index_until(std::size_t n, F&& f, Stop&& stop)
    {
        if (wanted_workers_ == 0 || n <= 1) {
            for (std::size_t i = 0; i < n && !stop(); ++i) f(i);
            return;
        }
        using FT = std::remove_reference_t<F>;
        using ST = std::remove_reference_t<Stop>;
        Loop loop;
        loop.n = n;
        loop.body = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
        loop.stop_state = const_cast<void*>(static_cast<const void*>(std::addressof(stop)));
        loop.call = [](void* body, std::size_t i) { (*static_cast<FT*>(body))(i); };
        loop.stop = [](void* state) { return static_cast<bool>((*static_cast<ST*>(state))()); };
        run(loop);
    }

    // Runs queued items of the loops nested in the items of the loop whose
    // item this thread is running, until done() holds: for an item that
    // waits for a result another item makes, so that it helps with that
    // item's inner loops in place of idling. done is asked under the pool's
    // lock: it must be quick and take no lock. Whoever makes it hold calls
    // wake_helpers afterwards. Called off the pool's items, it only waits.
    template <class Done>
    void help_until(Done&& done)
    {
        using DT = std::remove_reference_t<Done>;
        help_until(const_cast<void*>(static_cast<const void*>(std::addressof(done))),
                   [](void* state) { return static_cast<bool>((*static_cast<DT*>(state))()); });
    }
    // Wakes the threads in help_until to ask their done() again.
    void wake_helpers();

private:
    struct Loop {
        std::size_t n = 0;
        std::size_t next = 0;      // the next index to claim; guarded by the pool's lock
        std::size_t finished = 0;  // claimed items that have returned; guarded by the lock
        void* body = nullptr;
        void* stop_state = nullptr;
        void (*call)(void*, std::size_t) = nullptr;
        bool (*stop)(void*) = nullptr;
        std::size_t failed_index = 0;
        std::exception_ptr failure;  // of the smallest failed index
        // The loop whose item listed this one, when that ran on this pool.
        Loop* parent = nullptr;
        bool owner_waiting = false;  // guarded by the lock
        // Its owner waits here for the items other threads still run, and is
        // told of loops listed inside them: told apart from the other loops'
        // owners, none of whom it concerns.
        std::condition_variable done;
    };

    // An item being run, listed from the stack of the thread running it.
    struct Running {
        std::thread::id thread;
        Loop* loop = nullptr;
        Running* next = nullptr;  // an item listed earlier
    };

    void run(Loop& loop);
    // Under the held lock: the items of the listed loops not yet claimed.
    std::size_t queued() const;
    // Under the held lock: whether no start is under way, the warm-up is over
    // and more items are queued than the idle workers would take (or all
    // workers were asked for).
    bool worker_needed();
    // Under the held lock: starts one worker when one is needed, which then
    // checks for the next. Drops and retakes the lock, and gives a wake-up
    // taken (`wake`) before creating the worker.
    void maybe_start_worker(std::unique_lock<std::mutex>& guard, bool& wake);
    // Under the held lock: whether a sleeping worker should be woken, for the
    // queued items that the idle workers awake would leave; takes the
    // sleeper's wake-up when so.
    bool take_wake_up();
    // Claims an index of `loop` under the held lock; false when none is left.
    static bool claim(Loop& loop, std::size_t& index);
    // Under the held lock: claims an item of a listed loop nested in an item
    // of `outer`, the newest first; null when none.
    Loop* claim_nested(const Loop& outer, std::size_t& index);
    // Starts a worker if needed and takes a wake-up if needed, then runs
    // item i outside the held lock (waking a sleeper first) and records its
    // end (and failure) under it; returns with the lock held.
    void execute(std::unique_lock<std::mutex>& guard, Loop& loop, std::size_t i);
    void work() noexcept;
    static void* run_worker(void* pool) noexcept;
    void help_until(void* state, bool (*done)(void*));

    mutable std::mutex lock_;
    std::condition_variable work_ready_;  // a wake-up was given, or the pool is closing
    std::condition_variable started_;     // a worker start ended
    std::condition_variable helpers_;     // a nested loop was listed, or a helper's wait may be over
    std::vector<Loop*> loops_;            // listed loops, oldest first
    Running* running_ = nullptr;          // items being run, the latest first
    bool closing_ = false;
    unsigned creating_ = 0;       // threads creating a worker outside the lock
    unsigned handing_over_ = 0;   // new workers that have yet to check for the next start
    bool start_failed_ = false;   // the system refused a worker: start no more
    bool start_all_ = false;      // every worker was asked for
    bool warm_ = false;           // the warm-up is over
    bool first_loop_seen_ = false;
    Clock::time_point first_loop_;
    unsigned helpers_waiting_ = 0;  // threads asleep in help_until
    unsigned idle_workers_ = 0;   // workers not running an item, asleep or not
    unsigned sleepers_ = 0;       // idle workers asleep that no wake-up is meant for
    unsigned wake_ups_ = 0;       // wake-ups given and not yet taken by a sleeper
    const unsigned wanted_workers_ = 0;
    const Clock::duration warm_up_;
    std::vector<pthread_t> workers_;
};

}  // namespace morvalden
