#include "capi/document/retired_pools.h"

#include <utility>

namespace morvalden {

void RetiredPools::keep(std::unique_ptr<WorkPool> pool) const noexcept
{
    if (!pool) return;
    // Joined on leaving, outside the lock: the pools kept before, and this
    // one when it started no worker or cannot be kept.
    std::vector<std::unique_ptr<WorkPool>> earlier;
    try {
        if (pool->started_workers() == 0) return;
        pool->let_go();
        const std::lock_guard guard(lock_);
        earlier.swap(pools_);
        pools_.push_back(std::move(pool));  // leaves the pool in place when it fails
    } catch (...) {
    }
}

}  // namespace morvalden
