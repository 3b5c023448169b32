#include "csg/csg_boolean.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <numbers>

#include "core/error.h"
#include "csg/bsp_tree.h"
#include "csg/mesh_primitives.h"
#include "csg/polygon_mesh.h"
#include "csg/t_junctions.h"
#include "support/solid_checks.h"
#include "support/thread_sanitizer.h"

namespace morvalden {
namespace {

using test::kUnderThreadSanitizer;

std::vector<CsgPolygon> box_polygons(Vec3 corner, Vec3 size)
{
    return mesh_to_csg_polygons(mesh_box({corner}, size.x, size.y, size.z));
}

test::SolidCheck boolean_check(const std::vector<CsgPolygon>& a, const std::vector<CsgPolygon>& b, CsgOperation op)
{
    return test::check_solid(csg_polygons_to_mesh(csg_boolean(a, b, op)));
}

struct BoxCase {
    const char* name;
    Vec3 b_corner, b_size;
    CsgOperation op;
    double volume;
};

// The first operand is always the box [0, 2]^3.
const BoxCase kBoxCases[] = {
    {"corner overlap union", {1, 1, 1}, {2, 2, 2}, CsgOperation::union_op, 15.0},
    {"corner overlap intersection", {1, 1, 1}, {2, 2, 2}, CsgOperation::intersection, 1.0},
    {"corner overlap difference", {1, 1, 1}, {2, 2, 2}, CsgOperation::difference, 7.0},
    {"bar through union", {1, 0.5, -1}, {2, 1, 4}, CsgOperation::union_op, 14.0},
    {"bar through intersection", {1, 0.5, -1}, {2, 1, 4}, CsgOperation::intersection, 2.0},
    {"bar through difference", {1, 0.5, -1}, {2, 1, 4}, CsgOperation::difference, 6.0},
    {"tunnel difference", {-1, 0.5, 0.5}, {4, 1, 1}, CsgOperation::difference, 6.0},
    {"inner cavity difference", {0.5, 0.5, 0.5}, {1, 1, 1}, CsgOperation::difference, 7.0},
    {"touching faces union", {2, 0, 0}, {2, 2, 2}, CsgOperation::union_op, 16.0},
    {"shared face flush union", {0, 0, 2}, {2, 2, 1}, CsgOperation::union_op, 12.0},
    // Four faces of each lie in the planes of four of the other's, turned the same way.
    {"flush sides union", {1, 0, 0}, {2, 2, 2}, CsgOperation::union_op, 12.0},
    {"flush sides intersection", {1, 0, 0}, {2, 2, 2}, CsgOperation::intersection, 4.0},
    {"flush sides difference", {1, 0, 0}, {2, 2, 2}, CsgOperation::difference, 4.0},
    {"contained union", {0.5, 0.5, 0.5}, {1, 1, 1}, CsgOperation::union_op, 8.0},
    {"contained intersection", {0.5, 0.5, 0.5}, {1, 1, 1}, CsgOperation::intersection, 1.0},
};

TEST(CsgBoolean, BoxesGiveClosedSolidsOfTheAnalyticVolume)
{
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(c.name);
        const test::SolidCheck check =
            boolean_check(box_polygons({0, 0, 0}, {2, 2, 2}), box_polygons(c.b_corner, c.b_size), c.op);
        EXPECT_TRUE(check.closed()) << check.boundary_edges << " open, " << check.nonmanifold_edges
                                    << " non-manifold, " << check.unbalanced_edges << " unbalanced";
        EXPECT_NEAR(check.volume, c.volume, 1e-9 * c.volume);
    }
}

TEST(CsgBoolean, RotatedBoxesKeepTheirVolume)
{
    // A unit cube turned 45 degrees about z, centred on a face of [0, 2]^3 at x = 2:
    // half of it lies inside.
    TriangleMesh turned = mesh_box({{-0.5, -0.5, -0.5}}, 1, 1, 1);
    const double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
    transform_mesh_in_place(turned, Transform{{c, s, 0}, {-s, c, 0}, {0, 0, 1}, {2, 1, 1}});
    const auto a = box_polygons({0, 0, 0}, {2, 2, 2});
    const auto b = mesh_to_csg_polygons(turned);
    const struct {
        CsgOperation op;
        double volume;
    } cases[] = {{CsgOperation::union_op, 8.5}, {CsgOperation::intersection, 0.5}, {CsgOperation::difference, 7.5}};
    for (const auto& k : cases) {
        const test::SolidCheck check = boolean_check(a, b, k.op);
        EXPECT_TRUE(check.closed());
        EXPECT_NEAR(check.volume, k.volume, 1e-9 * k.volume);
    }
}

TEST(CsgBoolean, BlockMinusSphereIsClosed)
{
    const TriangleMesh sphere = mesh_sphere({1, 1, 1}, 48, 0.7);
    const double sphere_volume = mesh_volume(sphere);
    // Inside: a cavity, whose volume is exactly the polyhedron's.
    test::SolidCheck inside =
        boolean_check(box_polygons({0, 0, 0}, {2, 2, 2}), mesh_to_csg_polygons(sphere), CsgOperation::difference);
    EXPECT_TRUE(inside.closed());
    EXPECT_NEAR(inside.volume, 8.0 - sphere_volume, 1e-9 * 8.0);
    // Through a face and an edge: a bite out of the block.
    const TriangleMesh bite = mesh_sphere({2, 2, 1}, 48, 0.9);
    test::SolidCheck cut =
        boolean_check(box_polygons({0, 0, 0}, {2, 2, 2}), mesh_to_csg_polygons(bite), CsgOperation::difference);
    EXPECT_TRUE(cut.closed()) << cut.boundary_edges << " open, " << cut.nonmanifold_edges << " non-manifold";
    EXPECT_NEAR(cut.volume, 8.0 - mesh_volume(bite) / 4.0, 1e-9 * 8.0);
}

// Where the faces of two spheres cross, the trees keep corners within the
// plane tolerance of a splitting plane where they are, so one side's edges run
// a few micrometres off the other side's corners: too far for the repair's
// fine grid, which left eight edges open here for every operation.
TEST(CsgBoolean, OverlappingSpheresGiveClosedSolids)
{
    const TriangleMesh sphere_a = mesh_sphere({0, 0, 0}, 24, 1.0);
    const TriangleMesh sphere_b = mesh_sphere({0.7, 0.2, 0.1}, 24, 1.0);
    const auto a = mesh_to_csg_polygons(sphere_a);
    const auto b = mesh_to_csg_polygons(sphere_b);
    double volume[3] = {};
    for (const CsgOperation op : {CsgOperation::union_op, CsgOperation::intersection, CsgOperation::difference}) {
        SCOPED_TRACE(static_cast<int>(op));
        const test::SolidCheck check = boolean_check(a, b, op);
        EXPECT_TRUE(check.closed()) << check.boundary_edges << " open, " << check.nonmanifold_edges
                                    << " non-manifold, " << check.unbalanced_edges << " unbalanced";
        volume[static_cast<int>(op)] = check.volume;
    }
    const double va = mesh_volume(sphere_a), vb = mesh_volume(sphere_b);
    EXPECT_NEAR(volume[0] + volume[1], va + vb, 1e-6);
    EXPECT_NEAR(volume[2], va - volume[1], 1e-6);
    // The lens of two unit balls whose centres are d apart, less the facets' share.
    const double d = std::sqrt(0.54);
    const double lens = std::numbers::pi / 12.0 * (4.0 + d) * (2.0 - d) * (2.0 - d);
    EXPECT_GT(volume[1], 0.95 * lens);
    EXPECT_LT(volume[1], lens);
}

TEST(CsgBoolean, OperandsApartTakeTheShortcut)
{
    const auto a = box_polygons({0, 0, 0}, {1, 1, 1});
    const auto b = box_polygons({11, 0, 0}, {1, 1, 1});
    std::vector<CsgPolygon> both = a;
    both.insert(both.end(), b.begin(), b.end());
    CsgBooleanStats stats;
    EXPECT_EQ(csg_boolean(a, b, CsgOperation::union_op, stats), both);
    EXPECT_EQ(stats.tree_depth, 0u);
    EXPECT_EQ(csg_boolean(a, b, CsgOperation::intersection), std::vector<CsgPolygon>{});
    EXPECT_EQ(csg_boolean(a, b, CsgOperation::difference), a);
    EXPECT_EQ(csg_boolean(a, {}, CsgOperation::union_op), a);
    EXPECT_EQ(csg_boolean({}, b, CsgOperation::difference), std::vector<CsgPolygon>{});

    // Within the tolerance of each other: through the trees, which drop the shared face.
    const auto near = box_polygons({1.000005, 0, 0}, {1, 1, 1});
    EXPECT_NE(csg_boolean(a, near, CsgOperation::union_op, stats).size(), 24u);
    EXPECT_GT(stats.tree_depth, 0u);
}

TEST(CsgBoolean, SmallCubeOnALargeOneHasNoTJunctions)
{
    // The top face of the large cube is split around the small one; edges of
    // the pieces pass through corners of their neighbours, which only the
    // repair turns into shared edges.
    const std::vector<CsgPolygon> result = csg_boolean(box_polygons({0, 0, 0}, {2, 2, 2}),
                                                       box_polygons({0.5, 0.5, 2}, {1, 1, 1}), CsgOperation::union_op);
    bool extra_corner = false;
    for (const CsgPolygon& p : result) extra_corner = extra_corner || p.vertices.size() > 4;
    EXPECT_TRUE(extra_corner);
    const test::SolidCheck check = test::check_solid(csg_polygons_to_mesh(result), 0.0);
    EXPECT_TRUE(check.closed()) << check.boundary_edges << " open";
    EXPECT_NEAR(check.volume, 9.0, 1e-9 * 9.0);
}

TEST(CsgBoolean, RepairLeavesAPointResultAlone)
{
    CsgPolygon p;
    p.vertices = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    p.normal = {0, 0, 1};
    p.w = 1;
    std::vector<CsgPolygon> list{p, p};
    repair_t_junctions(list);
    EXPECT_EQ(list, (std::vector<CsgPolygon>{p, p}));
}

TEST(CsgBoolean, UnknownOperationCodeThrows)
{
    EXPECT_THROW(csg_boolean(box_polygons({0, 0, 0}, {1, 1, 1}), box_polygons({0.5, 0, 0}, {1, 1, 1}),
                             static_cast<CsgOperation>(7)),
                 InternalError);
}

// A convex operand builds a chain of nodes as deep as its polygon count; the
// booleans must not need a stack that deep (worker threads have 2 MiB).
TEST(CsgBoolean, DeepTreesRunOnASmallStack)
{
    struct Job {
        std::vector<CsgPolygon> a, b, result;
        std::uint32_t depth = 0;
    } job;
    // The build is quadratic in a chain's length; ThreadSanitizer makes every
    // step of it many times slower, so there the chain is shorter.
    const std::uint32_t segments = kUnderThreadSanitizer ? 24 : 48;
    job.a = mesh_to_csg_polygons(mesh_sphere({0, 0, 0}, segments, 1.0));
    job.b = mesh_to_csg_polygons(mesh_sphere({0.5, 0, 0}, segments, 1.0));
    ASSERT_GT(job.a.size(), kUnderThreadSanitizer ? 500u : 2000u);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    const auto run = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        CsgBooleanStats stats;
        j->result = csg_boolean(j->a, j->b, CsgOperation::union_op, stats);
        j->depth = stats.tree_depth;
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_GT(job.depth, kUnderThreadSanitizer ? 250u : 1000u);
    const test::SolidCheck check = test::check_solid(csg_polygons_to_mesh(job.result));
    EXPECT_TRUE(check.closed()) << check.boundary_edges << " open, " << check.nonmanifold_edges << " non-manifold, "
                                << check.unbalanced_edges << " unbalanced";
}

TEST(CsgPolygonPlane, RejectsWhatHasNoUsablePlane)
{
    EXPECT_FALSE(csg_polygon_plane({{0, 0, 0}, {1, 0, 0}}));
    EXPECT_FALSE(csg_polygon_plane({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    // Twice the area 1e-6 against the longest edge 1 times 1e-5: a sliver.
    EXPECT_FALSE(csg_polygon_plane({{0, 0, 0}, {1, 0, 0}, {0.5, 1e-6, 0}}));
    EXPECT_FALSE(csg_polygon_plane({{0, 0, 0}, {1, 0, 0}, {0, std::nan(""), 0}}));
    const std::optional<CsgPolygon> p = csg_polygon_plane({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(p->w, 2.0);
}

TEST(SplitCsgPolygon, ClassifiesByTheToleranceAndTheNormals)
{
    const CsgPolygon up = *csg_polygon_plane({{0, 0, 0}, {1, 0, 0}, {0, 1, 0.000009}});
    CsgPolygon side_on = *csg_polygon_plane({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}});  // normal (0, -1, 0)
    const CsgPlane xy{{0, 0, 1}, 0};
    EXPECT_TRUE(std::holds_alternative<CoplanarFront>(split_csg_polygon(xy, up)));
    EXPECT_TRUE(std::holds_alternative<CoplanarBack>(split_csg_polygon({{0, 0, -1}, 0}, up)));
    // Within the tolerance of the plane x = 0 but facing along z: a zero dot product counts as back.
    const CsgPolygon thin{{{0, 0, 0}, {1e-5, 0, 0}, {0, 1, 0}}, {0, 0, 1}, 0};
    EXPECT_TRUE(std::holds_alternative<CoplanarBack>(split_csg_polygon({{1, 0, 0}, 0}, thin)));
    EXPECT_TRUE(std::holds_alternative<FrontPolygon>(split_csg_polygon({{0, 0, 1}, -1}, up)));
    EXPECT_TRUE(std::holds_alternative<BackPolygon>(split_csg_polygon({{0, 0, 1}, 1}, up)));

    // Split at z = 0.5: both pieces keep the polygon's facing.
    const PolygonSplit split = split_csg_polygon({{0, 0, 1}, 0.5}, side_on);
    const auto* pieces = std::get_if<SpanningPolygon>(&split);
    ASSERT_TRUE(pieces);
    ASSERT_TRUE(pieces->front && pieces->back);
    EXPECT_GT(dot(pieces->front->normal, side_on.normal), 0.999);
    EXPECT_GT(dot(pieces->back->normal, side_on.normal), 0.999);
    EXPECT_EQ(pieces->front->vertices.size(), 3u);
    EXPECT_EQ(pieces->back->vertices.size(), 4u);
    // A cut near the corner (10, 0, 0) leaves a front piece with legs 5e-5 and
    // 5e-6, too thin for a plane of its own: it keeps the polygon's plane
    // rather than leave a crack.
    const CsgPolygon long_one = *csg_polygon_plane({{0, 0, 0}, {10, 0, 0}, {0, 0, 1}});
    const PolygonSplit sliver_split = split_csg_polygon({{1, 0, 0}, 9.99995}, long_one);
    const auto* sliver = std::get_if<SpanningPolygon>(&sliver_split);
    ASSERT_TRUE(sliver);
    ASSERT_TRUE(sliver->front && sliver->back);
    EXPECT_FALSE(csg_polygon_plane(sliver->front->vertices));
    EXPECT_EQ(sliver->front->normal, long_one.normal);
    EXPECT_EQ(sliver->front->w, long_one.w);
}

TEST(BspTree, AllPolygonsListsANodeThenItsBackThenItsFront)
{
    BspTree tree;
    const auto tagged = [](double z) { return *csg_polygon_plane({{0, 0, z}, {1, 0, z}, {0, 1, z}}); };
    tree.nodes[0].polygons = {tagged(0)};
    tree.nodes[0].front = 1;
    tree.nodes[0].back = 2;
    tree.nodes.resize(4);
    tree.nodes[1].polygons = {tagged(1)};
    tree.nodes[2].polygons = {tagged(2)};
    tree.nodes[2].front = 3;
    tree.nodes[3].polygons = {tagged(3)};
    const std::vector<CsgPolygon> all = all_polygons(tree);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].w, 0.0);
    EXPECT_EQ(all[1].w, 2.0);
    EXPECT_EQ(all[2].w, 3.0);
    EXPECT_EQ(all[3].w, 1.0);
}

}  // namespace
}  // namespace morvalden
