// One unplaced mesh for the nodes that place a shape: made once, failures
// reaching every node that asks, and let go once every node has its copy.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "occ_brep_reader/occ_shape_mesh_share.h"
#include "support/held_loop.h"
#include "support/spin_deadline.h"

namespace morvalden {
namespace {

OccBrepShapeMesh one_triangle()
{
    OccBrepShapeMesh m;
    m.tessellation.mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.tessellation.mesh.indices = {0, 1, 2};
    return m;
}

TEST(OccShapeMeshShare, MadeOnceKeptUntilEveryUserHasItThenLetGo)
{
    OccShapeMeshShare share(3);
    int made = 0;
    const auto mesh = [&] {
        ++made;
        return one_triangle();
    };
    const std::shared_ptr<const OccBrepShapeMesh> first = share.take(1, mesh);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tessellation.mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // A user asking twice before the others still gets it, and counts once.
    EXPECT_EQ(share.take(1, mesh), first);
    EXPECT_EQ(share.take(0, mesh), first);
    EXPECT_EQ(share.take(2, mesh), first);
    EXPECT_EQ(made, 1);
    // All three have it: a user asking again meshes on its own.
    EXPECT_EQ(share.take(0, mesh), nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_THROW(share.take(3, mesh), std::exception);

    share.forget();
    const std::shared_ptr<const OccBrepShapeMesh> again = share.take(0, mesh);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(share.take(2, mesh), again);
}

TEST(OccShapeMeshShare, AFailureReachesEveryUserThatAsks)
{
    // In turn: each user meets the failure, then a mesh that succeeds is shared.
    OccShapeMeshShare share(2);
    int tries = 0;
    const auto failing = [&]() -> OccBrepShapeMesh {
        ++tries;
        throw std::runtime_error("face 3: no room");
    };
    for (std::size_t user : {0u, 1u, 0u}) {
        try {
            share.take(user, failing);
            ADD_FAILURE() << "user " << user << " got a mesh";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "face 3: no room");
        }
    }
    EXPECT_EQ(tries, 3);
    const std::shared_ptr<const OccBrepShapeMesh> made = share.take(1, one_triangle);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(share.take(0, failing), made);

    // At once: every thread gets the failure, none waits for ever.
    constexpr int threads = 8;
    OccShapeMeshShare shared(threads);
    std::atomic<int> caught{0};
    std::atomic<int> meshed{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            try {
                shared.take(static_cast<std::size_t>(t), [&]() -> OccBrepShapeMesh {
                    ++meshed;
                    throw std::runtime_error("no room");
                });
            } catch (const std::runtime_error&) {
                ++caught;
            }
        });
    }
    for (std::thread& t : running) t.join();
    EXPECT_EQ(caught.load(), threads);
    EXPECT_EQ(meshed.load(), threads);
}

// A node waiting on a pool for the mesh another node makes runs the queued
// items of the maker's loops: on a pool of two threads, the maker's loop
// holds its first item until another of its items has run on the other
// thread, which only the waiting node can be.
TEST(OccShapeMeshShare, AWaiterOnAPoolHelpsMakeTheMesh)
{
    WorkPool pool(2);
    pool.start_workers();
    OccShapeMeshShare share(2);
    const SpinDeadline deadline;
    std::atomic<bool> making{false}, helped{false};
    std::atomic<int> items{0};
    std::shared_ptr<const OccBrepShapeMesh> got[2];
    pool.for_each_index(2, [&](std::size_t k) {
        // The caller claims item 0 first and waits in it; the worker makes the mesh.
        const std::size_t user = 1 - k;
        if (user == 1) {
            // Asks only once the other node makes the mesh.
            deadline.wait([&] { return making.load(); });
        }
        got[user] = share.take(user, [&] {
            making = true;
            helped = run_loop_held_until_helped(pool, 8, deadline, items);
            return one_triangle();
        }, &pool);
    });
    EXPECT_TRUE(helped.load());
    EXPECT_EQ(items.load(), 8);
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0], got[1]);
}

}  // namespace
}  // namespace morvalden
