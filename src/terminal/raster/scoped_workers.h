#pragma once
// Scoped worker threads for the raster passes: every pass starts its workers,
// waits for all of them, and only then does the next pass begin, so no pass
// writes what another reads. Workers catch their own failures; the pass then
// fails as a whole on the calling thread.

#include <cstddef>
#include <functional>
#include <string_view>

namespace morvalden::terminal {

// The number of processors this process may run on; 4 when it cannot be
// told; at most 32.
unsigned available_workers() noexcept;

// Runs body(0) .. body(count - 1), each on its own thread (the calling thread
// takes one of them), and joins all. A failure of any becomes an InternalError
// whose message starts with `failure_prefix` (out of memory stays
// std::bad_alloc); a thread that cannot start gives "failed to spawn thread".
void run_scoped(std::size_t count, const std::function<void(std::size_t)>& body, std::string_view failure_prefix);

// Runs body(0) .. body(jobs - 1) on at most `workers` threads (the calling
// thread among them), each thread taking the next job from a shared counter
// until none is left; failures as for run_scoped. For jobs of uneven size.
void run_scoped_queue(std::size_t jobs, std::size_t workers, const std::function<void(std::size_t)>& body,
                      std::string_view failure_prefix);

}  // namespace morvalden::terminal
