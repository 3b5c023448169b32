#pragma once
// The worker pools of a document's finished meshing runs, kept until their
// workers have ended. A run lets its workers go and returns at once: waiting
// for every one of them to wake and end costs a run of a small model as much
// as several of its faces, all of it on the caller's clock. Their ends are
// joined later, when the next run finishes or the document closes, by which
// time they have mostly happened.

#include <memory>
#include <mutex>
#include <vector>

#include "core/work_pool.h"

namespace morvalden {

class RetiredPools {
public:
    RetiredPools() = default;
    RetiredPools(const RetiredPools&) = delete;
    RetiredPools& operator=(const RetiredPools&) = delete;
    // Joins every worker still kept.
    ~RetiredPools() = default;

    // Lets the pool's workers go and keeps it; joins the pools kept before,
    // so that a document meshed over and over holds one pool at most. A pool
    // that started no worker is simply dropped. Any thread.
    void keep(std::unique_ptr<WorkPool> pool) const noexcept;

private:
    mutable std::mutex lock_;
    mutable std::vector<std::unique_ptr<WorkPool>> pools_;
};

}  // namespace morvalden
