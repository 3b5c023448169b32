/*
 * Runs numbered pieces of work on short-lived threads and turns their failures into one exception
 * on the calling thread. Each worker has its own slot for a caught failure, so no lock is needed,
 * and the slots are read only after the join. The queue form is built on the plain form: its
 * threads run one loop each and share an atomic job counter.
 */
#include "terminal/raster/scoped_workers.h"

#include <sched.h>

#include <atomic>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <algorithm>
#include <thread>
#include <vector>

#include "core/error.h"

namespace morvalden::terminal {
namespace {

// Rethrows the stored failure to reach its message; one that is not a std::exception leaves the
// prefix alone.
std::string failure_text(std::string_view prefix, const std::exception_ptr& failure)
{
    std::string text(prefix);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text += ": ";
        text += e.what();
    } catch (...) {
    }
    return text;
}

}  // namespace

unsigned available_workers() noexcept
{
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
    // The affinity query can fail and this call may return 0, hence the chain of fallbacks.
    if (count == 0) count = std::thread::hardware_concurrency();
    if (count == 0) count = 4;
    return count > 32 ? 32 : count;
}

void run_scoped(std::size_t count, const std::function<void(std::size_t)>& body, std::string_view failure_prefix)
{
    if (count == 0) return;
    std::vector<std::exception_ptr> failures(count);
    auto guarded = [&](std::size_t i) {
        try {
            body(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    bool spawn_failed = false;
    {
        std::vector<std::jthread> threads;
        threads.reserve(count - 1);
        for (std::size_t i = 1; i < count; ++i) {
            try {
                threads.emplace_back(guarded, i);
            } catch (const std::system_error&) {
                spawn_failed = true;
                break;
            }
        }
        // After a failed start body(0) is skipped, but workers already running still finish before
        // the error is raised.
        if (!spawn_failed) guarded(0);
    }  // joins every started worker
    if (spawn_failed) fail("failed to spawn thread");
    // The lowest failed index decides the outcome, not the earliest failure in time.
    for (const std::exception_ptr& failure : failures) {
        if (!failure) continue;
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
        fail(failure_text(failure_prefix, failure));
    }
}

}  // namespace morvalden::terminal

namespace morvalden::terminal {

void run_scoped_queue(std::size_t jobs, std::size_t workers, const std::function<void(std::size_t)>& body,
                      std::string_view failure_prefix)
{
    std::atomic<std::size_t> next{0};
    // 3 jobs and 8 workers give 3 threads; 0 workers still give 1.
    const std::size_t threads = std::max<std::size_t>(1, std::min(jobs, workers));
    // A thread that fails stops taking jobs; the others finish theirs, and the
    // pass then fails as a whole.
    run_scoped(
        jobs == 0 ? 0 : threads,
        [&](std::size_t) {
            // fetch_add hands out each job number once; a number at or past `jobs` ends the loop.
            for (std::size_t job = next.fetch_add(1); job < jobs; job = next.fetch_add(1)) body(job);
        },
        failure_prefix);
}

}  // namespace morvalden::terminal
