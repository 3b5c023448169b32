/*
 * Exercises the bulk run that builds the meshes of a document's nodes, both through the C
 * interface and by calling realize_meshes directly. Builders that count, sleep, throw or record
 * their thread are placed in a made-up scene, and the tests then compare what ran with the run's
 * return value and the document's counters. Together they cover building once under contention,
 * skipping, cancelling, failures inside workers, the order of the work and the number of threads.
 * The processed counter and the number of meshed nodes differ: skipped and failed nodes count in
 * the first only.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capi/document/realize.h"
#include "document/converted/converted_scene.h"
#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

using test::BuildCounts;
using test::OpenDocument;

TEST(Realize, EveryNodeOnceAcrossThirtyTwoThreads)
{
    // 32 host threads ask for every node's mesh, edges and bounds while a bulk run
    // meshes on its own workers: each builder still runs exactly once, and every
    // thread sees the same arrays.
    constexpr std::size_t kNodes = 300;
    // One counter per builder, read only after the threads have been joined.
    BuildCounts counts(kNodes);
    LoadedScene loaded = test::flat_scene(test::tetrahedron_builders(kNodes, counts, 200));
    auto converted = apply_convention(std::move(loaded), *preset_convention(2, false));
    const OpenDocument doc = test::document_from(std::move(std::get<LoadedScene>(converted)));
    MorvaldenDocument* d = doc.get();

    // Holds all threads back until the last one exists, so that their requests really overlap
    // instead of following the order of creation.
    std::atomic<bool> go{false};
    // One row per thread, each sized beforehand, so the threads write to separate elements and
    // need no lock. Row 0 stays null because that thread does the bulk run.
    std::vector<std::vector<const float*>> seen(32, std::vector<const float*>(kNodes));
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // The bulk run returns the full count even though the other threads may have built
            // some nodes before it reached them: a node that is already meshed still counts.
            if (t == 0) {
                EXPECT_EQ(morvalden_realize_meshes(d, 0), kNodes);
                return;
            }
            for (std::size_t k = 0; k < kNodes; ++k) {
                // 7 and 300 share no factor, so each thread visits every node exactly once, and 13
                // * t shifts its start. Thread 1 begins with 13, 20, 27 and thread 2 with 26, 33,
                // 40, so the threads meet the bulk run at different nodes.
                const std::uint32_t node = static_cast<std::uint32_t>((k * 7 + static_cast<std::size_t>(t) * 13) % kNodes);
                seen[t][node] = morvalden_node_mesh(d, node).positions;
                morvalden_node_edges(d, node);
                morvalden_node_bounds(d, node);
                morvalden_node_name(d, node);
            }
        });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < kNodes; ++i) {
        EXPECT_EQ(counts[i], 1) << i;
        // Rows are compared with row 1, the first thread that stored pointers. Equal addresses
        // show that the threads share one cached array and not equal copies.
        for (int t = 2; t < 32; ++t) EXPECT_EQ(seen[t][i], seen[1][i]) << i;
    }
    EXPECT_EQ(morvalden_realized(d), kNodes);
    EXPECT_EQ(morvalden_realize_total(d), kNodes);
    // A second run finds everything cached.
    EXPECT_EQ(morvalden_realize_all(d), kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) EXPECT_EQ(counts[i], 1);
}

TEST(Realize, CountsSkipsAndEmptyDocuments)
{
    // A document without nodes and a null document both give zero, and cancelling null must simply
    // return.
    const OpenDocument empty = test::document_from(test::flat_scene({}));
    EXPECT_EQ(morvalden_realize_meshes(empty.get(), 0), 0u);
    EXPECT_EQ(morvalden_realize_total(empty.get()), 0u);
    EXPECT_EQ(morvalden_realize_meshes(nullptr, 0), 0u);
    EXPECT_EQ(morvalden_realized(nullptr), 0u);
    morvalden_cancel(nullptr);

    // Nodes 0 and 1 have faces; 2 has none; 3 has no mesh at all.
    BuildCounts counts(4);
    std::vector<NodeBuilder> builders = test::tetrahedron_builders(4, counts);
    // An empty function marks a node that has no mesh to build.
    builders[3] = {};
    SceneModel model = scene_new_default(std::move(builders), "brep");
    // Only the first two nodes get an entry; the list may be shorter than the number of nodes.
    model.surfaces = {GpuFaceList(2), GpuFaceList(1)};
    // The builders here are placeholders that only give the scene four nodes. The model prepared
    // above then takes the place of the scene made from them.
    LoadedScene loaded = test::flat_scene(std::vector<NodeBuilder>(4));
    loaded.scene = make_scene(std::move(model));
    const OpenDocument doc = test::document_from(std::move(loaded));
    // With 1 as the second argument, nodes that have faces are skipped. That leaves node 2 as the
    // only one meshed, yet all 4 count as processed, and the untouched counter of node 0 proves
    // the skip.
    EXPECT_EQ(morvalden_realize_meshes(doc.get(), 1), 1u);
    EXPECT_EQ(morvalden_realized(doc.get()), 4u);
    EXPECT_EQ(counts[0], 0);
    // With 0 nothing is skipped for its faces, so nodes 0, 1 and 2 are meshed and only node 3 has
    // nothing to build.
    EXPECT_EQ(morvalden_realize_meshes(doc.get(), 0), 3u);
    morvalden_forget_meshes(doc.get());
    // Forgetting the meshes sets the processed count back to 0 but keeps the total of the last
    // run.
    EXPECT_EQ(morvalden_realized(doc.get()), 0u);
    EXPECT_EQ(morvalden_realize_total(doc.get()), 4u);
}

TEST(Realize, CancelStopsTheRunAndEveryLaterOne)
{
    // At a millisecond or more per node there are at least two seconds of work in all, far more
    // than is done when the cancel arrives.
    constexpr std::size_t kNodes = 2000;
    std::atomic<int> started{0};
    std::vector<NodeBuilder> builders;
    for (std::size_t i = 0; i < kNodes; ++i)
        builders.push_back([&started] {
            started.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return NodeBuild{test::tetrahedron({}), {}, {}};
        });
    const OpenDocument doc = test::document_from(test::flat_scene(std::move(builders)));
    MorvaldenDocument* d = doc.get();

    std::uint64_t meshed = 0;
    // The result is written on the other thread and read only after the join, so it needs no
    // atomic.
    std::thread run([&] { meshed = morvalden_realize_meshes(d, 0); });
    while (started.load() < 20) std::this_thread::yield();
    // Twenty builders have begun by now, so the cancel lands in a run that is under way and not
    // before it.
    morvalden_cancel(d);
    run.join();
    EXPECT_LT(meshed, kNodes);
    // Cancelling stops nodes from being taken but lets those already begun finish. Hence builders
    // started, nodes processed and nodes meshed are all the same number.
    EXPECT_EQ(morvalden_realized(d), static_cast<std::uint64_t>(started.load()));
    EXPECT_EQ(meshed, static_cast<std::uint64_t>(started.load()));

    // The flag stays: a later run processes nothing but still resets the counters.
    EXPECT_EQ(morvalden_realize_meshes(d, 0), 0u);
    EXPECT_EQ(morvalden_realized(d), 0u);
    EXPECT_EQ(morvalden_realize_total(d), kNodes);
}

TEST(Realize, WorkerFailuresStayInsideTheRun)
{
    std::vector<NodeBuilder> builders = test::tetrahedron_builders(64, BuildCounts(64));
    // Two kinds of exception on worker threads. Either would end the whole program if it left the
    // thread's function.
    builders[17] = []() -> NodeBuild { throw std::runtime_error("face 3 could not be meshed"); };
    builders[40] = []() -> NodeBuild { throw std::bad_alloc(); };
    const OpenDocument doc = test::document_from(test::flat_scene(std::move(builders)));
    // 64 nodes less the two that throw. The failed ones still count as processed in the next
    // check, so progress reaches its total.
    EXPECT_EQ(morvalden_realize_meshes(doc.get(), 0), 62u);
    EXPECT_EQ(morvalden_realized(doc.get()), 64u);
    ASSERT_NE(morvalden_last_error(), nullptr);
    const std::string error = morvalden_last_error();
    // An ordinary exception keeps its own text, while running out of memory gets a fixed sentence.
    // Both carry the name of the operation in front.
    EXPECT_TRUE(error == "realize_meshes: face 3 could not be meshed" ||
                error == "realize_meshes: out of memory while meshing a node")
        << error;
    // A failed node counts as processed but must not pass for meshed.
    EXPECT_FALSE(morvalden_node_is_meshed(doc.get(), 17));
}

TEST(Realize, CostlyNodesStartFirstAndTheLowestFailureIsReported)
{
    // On one thread the order of the builders' calls is the order of the run.
    constexpr std::size_t kNodes = 6;
    // Filled without a lock, which is fine only because the run below is limited to one thread.
    std::vector<std::size_t> started;
    std::vector<NodeBuilder> builders;
    for (std::size_t i = 0; i < kNodes; ++i) {
        builders.push_back([i, &started]() -> NodeBuild {
            started.push_back(i);
            // The throw comes after the index was recorded, so failing nodes appear in the order
            // as well.
            if (i == 1 || i == 4) throw std::runtime_error("node " + std::to_string(i) + " failed");
            return NodeBuild{test::tetrahedron({}), {}, {}};
        });
    }
    SceneModel model = scene_new_default(std::move(builders), "brep");
    // Node 5 has no guess; a NaN guess counts as none.
    model.meshing_costs = {1.0, 2.0, 9.0, std::nan(""), 9.0};
    LoadedScene loaded = test::flat_scene(std::vector<NodeBuilder>(kNodes));
    loaded.scene = make_scene(std::move(model));
    const OpenDocument doc = test::document_from(std::move(loaded));

    const RealizeResult r = realize_meshes(doc.doc(), nullptr, false, 1);
    // Nodes 2 and 4 tie at 9 and keep their index order, then come node 1 at 2 and node 0 at 1.
    // Nodes 3 and 5 have no usable guess and go last, again by index.
    EXPECT_EQ(started, (std::vector<std::size_t>{2, 4, 1, 0, 3, 5}));
    EXPECT_EQ(r.meshed, 4u);
    // Node 4 failed first, but node 1 is the lower.
    EXPECT_EQ(r.failure, "node 1 failed");
}

// A model whose nodes' cost guesses add up to less than two threads' shares
// meshes on the calling thread, even with workers allowed and no warm-up
// (nodes without a guess count as 0); a larger sum, a NaN guess, or no
// positive guess at all lets workers take nodes.
TEST(Realize, SmallCostGuessesKeepTheRunOnTheCallingThread)
{
    constexpr std::size_t kNodes = 6;
    struct Case {
        std::vector<double> costs;
        bool one_thread;
    };
    // The first two cases sit on either side of the limit: the guesses add up to 39, which stays
    // on one thread, and to 40, which does not. In the third the usable guesses add up to only 25,
    // so it is the NaN alone that lets workers in.
    for (const Case& c : {Case{{1.0, 2.0, 9.0, 4.0, 3.0, 20.0}, true}, Case{{1.0, 2.0, 9.0, 4.0, 3.0, 21.0}, false},
                          Case{{1.0, 2.0, 9.0, 10.0, 3.0, std::nan("")}, false}, Case{{1.0, 0.0}, true},
                          Case{{0.0, 0.0}, false}, Case{{}, false}}) {
        // The last guess tells the cases apart; back() on an empty list would be undefined, hence
        // the -1.
        SCOPED_TRACE(testing::Message() << c.costs.size() << " guesses, the last "
                                        << (c.costs.empty() ? -1.0 : c.costs.back()));
        const std::thread::id caller = std::this_thread::get_id();
        std::mutex lock;
        std::condition_variable changed;
        bool other_thread = false;
        bool caller_waited = false;
        std::vector<NodeBuilder> builders;
        for (std::size_t i = 0; i < kNodes; ++i) {
            builders.push_back([&]() -> NodeBuild {
                // Guards both flags. Waiting releases it, so a worker can enter its own builder
                // while the calling thread is held.
                std::unique_lock guard(lock);
                if (std::this_thread::get_id() != caller) {
                    other_thread = true;
                    changed.notify_all();
                } else if (!caller_waited) {
                    // The calling thread's first node holds it until a
                    // worker has built another one: long enough for any
                    // worker to show up where none may start.
                    caller_waited = true;
                    // Where workers are expected, the wait ends as soon as one reports, and 20
                    // seconds is only the upper bound. Where none may start, the full 200 ms pass.
                    changed.wait_for(guard, c.one_thread ? std::chrono::milliseconds(200) : std::chrono::seconds(20),
                                     [&] { return other_thread; });
                }
                return NodeBuild{test::tetrahedron({}), {}, {}};
            });
        }
        SceneModel model = scene_new_default(std::move(builders), "brep");
        model.meshing_costs = c.costs;
        LoadedScene loaded = test::flat_scene(std::vector<NodeBuilder>(kNodes));
        loaded.scene = make_scene(std::move(model));
        const OpenDocument doc = test::document_from(std::move(loaded));

        // Up to 8 threads and no warm-up, so the cost guesses are the only thing left that can
        // keep workers out.
        const RealizeResult r = realize_meshes(doc.doc(), nullptr, false, 8, WorkPool::Clock::duration::zero());
        EXPECT_EQ(r.meshed, kNodes);
        EXPECT_EQ(other_thread, !c.one_thread);
    }
}

TEST(Realize, ThreadsFollowTheCostGuessesUpToTheLimit)
{
    struct Case {
        double cost;
        unsigned max_threads;
        unsigned threads;
    };
    const double share = kCostPerThread;
    const double many = kCostForManyThreads;
    const auto shares = static_cast<unsigned>(many / share);
    // Below two shares there is one thread; 3.5 shares still give 2, and the last value below the
    // higher limit gives kFewThreads. From that limit on there is one thread per whole share, so
    // 1.5 extra shares add one. The maximum then caps the result, even for 1e300 and infinity.
    // NaN, negative costs and a maximum of 0 all end at 1.
    for (const Case& c : {Case{0.0, 8, 1}, Case{share * 1.99, 8, 1}, Case{share * 2, 8, 2}, Case{share * 3.5, 8, 2},
                          Case{std::nextafter(many, 0.0), 64, kFewThreads}, Case{share * 3, 1, 1}, Case{many, 64, shares},
                          Case{many + share * 1.5, 64, shares + 1}, Case{many, 8, 8}, Case{many, 3, 3}, Case{1e300, 8, 8},
                          Case{std::numeric_limits<double>::infinity(), 8, 8}, Case{std::nan(""), 8, 1},
                          Case{-many, 8, 1}, Case{many, 0, 1}, Case{share * 3, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.cost << " on up to " << c.max_threads);
        EXPECT_EQ(threads_for_meshing_cost(c.cost, c.max_threads), c.threads);
    }
}

TEST(Realize, ThreadCountFollowsTheLimit)
{
    BuildCounts counts(50);
    const OpenDocument doc = test::document_from(test::flat_scene(test::tetrahedron_builders(50, counts)));
    // 64 is more than the 50 nodes, so a thread may find nothing to do.
    for (unsigned threads : {1u, 3u, 64u}) {
        // Without this the second and third rounds would find every mesh cached and build nothing.
        morvalden_forget_meshes(doc.get());
        // Without a warm-up, so that the workers start on this small run.
        const RealizeResult r = realize_meshes(doc.doc(), nullptr, false, threads, WorkPool::Clock::duration::zero());
        EXPECT_EQ(r.meshed, 50u);
        EXPECT_FALSE(r.failure.has_value());
    }
    // One build per round, which proves that each round did real work.
    EXPECT_EQ(counts[49], 3);
    EXPECT_GE(available_processors(), 1u);
}

}  // namespace
}  // namespace morvalden
