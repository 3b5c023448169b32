#pragma once
// One set of worker threads kept for a whole run (every node of a document,
// every phase of a node's meshing), in place of threads started per call:
// starting a thread costs about as much as meshing a small face.
//
// Work is handed out as index loops. The thread that runs a loop works on it
// too, and a loop may run inside an item of another loop (the faces of a node
// inside the loop over nodes): idle workers take items from the newest loop
// that has some left. A thread waits only for items that other threads are
// running, never for queued ones, so nesting cannot deadlock.
//
// What callers may rely on: every index of a loop is run exactly once (unless
// the loop's stop test ends it early); which thread runs it is not promised,
// so results must not depend on it. A loop returns when all its started items
// have finished, and then rethrows the failure of the smallest index that
// failed: the failure a plain loop would have stopped at.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace morvalden {

class WorkPool {
public:
    // `threads` counts the calling thread: threads - 1 workers, started when
    // the first loop of more than one index runs (fewer when the system
    // refuses some); 0 counts as 1.
    explicit WorkPool(unsigned threads) : wanted_workers_(threads > 1 ? threads - 1 : 0) {}
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The threads that run loops: the workers and the calling thread.
    unsigned threads() const noexcept { return wanted_workers_ + 1; }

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

private:
    struct Loop {
        std::size_t n = 0;
        std::size_t next = 0;      // the next index to claim; guarded by the pool's lock
        std::size_t finished = 0;  // claimed items that have returned; guarded by the lock
        bool listed = false;
        void* body = nullptr;
        void* stop_state = nullptr;
        void (*call)(void*, std::size_t) = nullptr;
        bool (*stop)(void*) = nullptr;
        std::size_t failed_index = 0;
        std::exception_ptr failure;  // of the smallest failed index
    };

    void run(Loop& loop);
    // Starts the workers once; true when there is at least one.
    bool start_workers();
    // Claims an index of `loop` under the held lock; false when none is left.
    static bool claim(Loop& loop, std::size_t& index);
    // Runs item i outside the lock and records its end (and failure) under it.
    void execute(Loop& loop, std::size_t i);
    void work() noexcept;

    std::mutex lock_;
    std::condition_variable work_ready_;  // a loop was listed, or the pool is closing
    std::condition_variable item_done_;   // some item finished
    std::vector<Loop*> loops_;            // listed loops, oldest first
    bool closing_ = false;
    bool started_ = false;
    unsigned wanted_workers_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace morvalden
