#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "terminal/raster/render_scene.h"
#include "terminal/scene/draft_mesh.h"
#include "terminal/scene_fixtures.h"

namespace morvalden::terminal {
namespace {

using testing::MeshArrays;

TEST(DraftMesh, FineGridCollapsesToTheClusteringGrid)
{
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, testing::flat_grid(512, 100.0f).input()));
    ASSERT_EQ(scene.triangles.size(), 524288u);
    const auto proxy = build_draft_mesh(scene, 100.0f / 256.0f);
    ASSERT_NE(proxy, nullptr);
    EXPECT_LE(proxy->positions.size(), 257u * 257u);
    EXPECT_LE(proxy->triangles.size(), 2u * 256u * 256u);
    EXPECT_GT(proxy->triangles.size(), 100000u);
    EXPECT_EQ(proxy->origin, scene.origin);
    EXPECT_EQ(proxy->bounds_min, scene.bounds_min);
    EXPECT_EQ(proxy->bounds_max, scene.bounds_max);
    EXPECT_EQ(proxy->palette, scene.palette);
    EXPECT_EQ(proxy->mesh_colour, scene.mesh_colour);
}

// A cube of six fine grids: clusters never mix faces, so every proxy normal is
// still exactly a face normal and the edges stay sharp.
TEST(DraftMesh, NormalBucketsKeepEdgesSharp)
{
    const MeshArrays face = testing::flat_grid(24, 2.0f);
    // Rotations taking the +Z grid at z = 0 onto each face of the cube [0, 2]^3.
    const double faces[6][16] = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1},   {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 2, 0, 1},
        {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 1},   {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1},
        {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1},   {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1},
    };
    ViewerScene scene;
    for (const auto& m : faces) ASSERT_FALSE(add_mesh(scene, face.input(nullptr, m)));
    const auto proxy = build_draft_mesh(scene, 0.5f);
    ASSERT_NE(proxy, nullptr);
    for (const Vec3f& n : proxy->normals) {
        const float largest = std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
        ASSERT_EQ(largest, 1.0f) << n[0] << " " << n[1] << " " << n[2];
    }
}

TEST(DraftMesh, MeshesNeverShareClusters)
{
    const MeshArrays grid = testing::flat_grid(64, 10.0f);
    ViewerScene one;
    ASSERT_FALSE(add_mesh(one, grid.input()));
    ViewerScene two;
    ASSERT_FALSE(add_mesh(two, grid.input()));
    ASSERT_FALSE(add_mesh(two, grid.input()));  // the same positions, other vertices
    const auto single = build_draft_mesh(one, 0.5f);
    const auto both = build_draft_mesh(two, 0.5f);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->positions.size(), 2 * single->positions.size());
    EXPECT_EQ(both->triangles.size(), 2 * single->triangles.size());
}

TEST(DraftMesh, CollapsedTrianglesAndUnusedPositionsDisappear)
{
    // Cell size 1: triangle A spans three cells; B has two corners in the
    // cell of A's first corner (and faces the same way, so they merge); C has
    // all three in one cell; the last position is unused.
    const float positions[] = {0.1f, 0.1f, 0, 5.1f, 0.1f, 0, 0.1f, 5.1f, 0,    // A
                               0.2f, 0.2f, 0, 0.8f, 0.3f, 0, 3.5f, 3.5f, 0,    // B
                               4.2f, 0.2f, 0, 4.3f, 0.4f, 0, 4.4f, 0.1f, 0,    // C
                               9.5f, 9.5f, 0};
    const std::uint32_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, {positions, nullptr, 10, indices, 9}));
    // Three source triangles and one left: worth it.
    const auto proxy = build_draft_mesh(scene, 1.0f);
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(proxy->triangles.size(), 1u);
    EXPECT_EQ(proxy->positions.size(), 5u);  // A's three, B's merged pair and far corner: no C, no unused
    const Triangle t = proxy->triangles[0];
    EXPECT_EQ(proxy->positions[t[1]], (Vec3f{5.0f, 0.0f, 0.0f}));  // relative to the first vertex
}

TEST(DraftMesh, NoProxyWhenClusteringDoesNotHalveTheTriangles)
{
    // Separate triangles, each larger than a cell, no two corners sharing one.
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < 2000; ++i) {
        const float x = static_cast<float>(i % 50) * 4.0f, y = static_cast<float>(i / 50) * 4.0f;
        for (float p : {x, y, 0.0f, x + 2.0f, y, 0.0f, x, y + 2.0f, 0.0f}) positions.push_back(p);
        for (std::uint32_t k = 0; k < 3; ++k) indices.push_back(3 * i + k);
    }
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, {positions.data(), nullptr, 6000, indices.data(), 6000}));
    EXPECT_EQ(build_draft_mesh(scene, 1.0f), nullptr);
}

TEST(DraftMesh, DraftFramesUseTheProxyOnlyWhenAllowedAndFarEnough)
{
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, testing::flat_grid(460, 100.0f).input()));
    ASSERT_GE(scene.triangles.size(), 400000u);
    RenderView view;
    view.draft = 1;
    const ViewerScene* draft = &scene_for_view(scene, view, 200, 100);
    EXPECT_NE(draft, &scene);
    EXPECT_EQ(&scene_for_view(scene, view, 200, 100), draft);  // built once
    RenderView near = view;
    near.zoom = 40.0;  // one clustering cell would cover many pixels
    EXPECT_EQ(&scene_for_view(scene, near, 200, 100), &scene);
    RenderView cropped = view;
    cropped.fit_crop = 1;
    EXPECT_EQ(&scene_for_view(scene, cropped, 200, 100), &scene);
    RenderView full = view;
    full.draft = 0;
    EXPECT_EQ(&scene_for_view(scene, full, 200, 100), &scene);

    // A draft frame looks like the full one: same palette, same coverage.
    view.pixel_scale = 2;
    const IndexedFrame coarse = render_scene(scene, view, 200, 100, 4);
    view.draft = 0;
    const IndexedFrame fine = render_scene(scene, view, 200, 100, 4);
    EXPECT_EQ(coarse.palette, fine.palette);
    const auto covered = [](const IndexedFrame& f) { return f.pixels.size() - std::count(f.pixels.begin(), f.pixels.end(), 0); };
    EXPECT_NEAR(static_cast<double>(covered(coarse)), static_cast<double>(covered(fine)), 0.05 * covered(fine));
}

// Two frames of one scene at once: the draft is built once, the borrowed
// vertex buffers do not collide, and both pictures are the one a lone frame
// gives.
TEST(DraftMesh, ConcurrentFramesOfOneScene)
{
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, testing::flat_grid(448, 100.0f).input()));
    ASSERT_GE(scene.triangles.size(), 400000u);
    RenderView view;
    view.draft = 1;
    view.pixel_scale = 2;
    IndexedFrame frames[2];
    {
        std::jthread a([&] { frames[0] = render_scene(scene, view, 160, 90, 2); });
        std::jthread b([&] { frames[1] = render_scene(scene, view, 160, 90, 2); });
    }
    const IndexedFrame alone = render_scene(scene, view, 160, 90, 1);
    for (const IndexedFrame& f : frames) {
        EXPECT_EQ(f.pixels, alone.pixels);
        EXPECT_EQ(f.palette, alone.palette);
    }
    EXPECT_LT(scene_draft(scene, 1.0f)->triangles.size(), scene.triangles.size() / 2);
}

}  // namespace
}  // namespace morvalden::terminal
