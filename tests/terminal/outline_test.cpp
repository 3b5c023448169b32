#include <gtest/gtest.h>

#include <cmath>

#include "terminal/raster/palette_plan.h"
#include "terminal/raster/polyline_draw.h"
#include "terminal/raster/render_scene.h"
#include "terminal/scene_fixtures.h"

namespace morvalden::terminal {
namespace {

using testing::MeshArrays;

RenderView top_view(std::uint8_t edges)
{
    RenderView view;
    view.azimuth = -90.0;
    view.elevation = 90.0;
    view.edges = edges;
    return view;
}

// Object pixels with a neighbour inside the frame that shows background.
std::vector<bool> silhouette(const IndexedFrame& plain)
{
    const std::uint32_t w = plain.width, h = plain.height;
    std::vector<bool> out(plain.pixels.size(), false);
    auto background = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && plain.pixels[static_cast<std::size_t>(y * w + x)] == 0;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (plain.pixels[y * w + x] == 0) continue;
            out[y * w + x] = background(x - 1, y) || background(x + 1, y) || background(x, y - 1) || background(x, y + 1);
        }
    }
    return out;
}

// With outlines on, exactly the silhouette pixels of the plain frame take the
// outline colour; every other pixel keeps its shade.
void expect_outline_is_silhouette(const ViewerScene& scene, RenderView view, std::uint32_t w, std::uint32_t h)
{
    view.edges = 0;
    const IndexedFrame plain = render_scene(scene, view, w, h, 3);
    view.edges = 1;
    const IndexedFrame lined = render_scene(scene, view, w, h, 3);
    const std::vector<bool> border = silhouette(plain);
    std::size_t marked = 0;
    for (std::size_t p = 0; p < plain.pixels.size(); ++p) {
        const std::uint8_t expected = border[p] ? 1 : plain.pixels[p];
        ASSERT_EQ(lined.pixels[p], expected) << "pixel " << p % w << "," << p / w;
        marked += border[p];
    }
    EXPECT_GT(marked, 20u);
}

TEST(Outlines, SingleTriangleGetsExactlyItsBorder)
{
    const float positions[] = {0, 0, 0, 4, 1, 0, 1, 3, 0};
    const std::uint32_t indices[] = {0, 1, 2};
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, {positions, nullptr, 3, indices, 3}));
    expect_outline_is_silhouette(scene, top_view(1), 60, 45);
}

TEST(Outlines, SmoothSurfaceHasOnlyItsSilhouette)
{
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, testing::torus(96, 48).input()));
    expect_outline_is_silhouette(scene, top_view(1), 120, 90);
}

TEST(Outlines, SeamBetweenCoplanarMeshesRunsOnTheFirstSideInRowOrder)
{
    // Two squares side by side in one plane: equal depth across the seam.
    const MeshArrays left = testing::flat_grid(2, 1.0f);
    const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    const float a[] = {1, 0, 0};
    const float b[] = {0, 0, 1};
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, left.input(a)));
    ASSERT_FALSE(add_mesh(scene, left.input(b, shift)));
    RenderView view = top_view(0);
    const IndexedFrame plain = render_scene(scene, view, 80, 40, 2);
    view.edges = 1;
    const IndexedFrame lined = render_scene(scene, view, 80, 40, 2);
    const std::uint32_t mid_row = 20;
    // In the middle row, walk from left to right: red pixels, then blue ones.
    std::uint32_t last_red = 0, first_blue = 80;
    for (std::uint32_t x = 0; x < 80; ++x) {
        const Rgb c = plain.palette[plain.pixels[mid_row * 80 + x]];
        if (plain.pixels[mid_row * 80 + x] < 2) continue;
        if (c.b == 0) last_red = x;
        if (c.b != 0 && first_blue == 80) first_blue = x;
    }
    ASSERT_EQ(first_blue, last_red + 1);
    EXPECT_EQ(lined.pixels[mid_row * 80 + last_red], 1);
    EXPECT_EQ(lined.pixels[mid_row * 80 + first_blue], plain.pixels[mid_row * 80 + first_blue]);
}

TEST(Outlines, CubeFacesAreSeparatedByCreases)
{
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, testing::split_cube().input()));
    RenderView view;  // three-quarter view: three faces, each its own shade
    const IndexedFrame frame = render_scene(scene, view, 120, 90, 4);
    // Along every row, a change from one face's shade to another's passes
    // through outline pixels.
    for (std::uint32_t y = 0; y < 90; ++y) {
        std::uint8_t previous = 0;
        for (std::uint32_t x = 0; x < 120; ++x) {
            const std::uint8_t p = frame.pixels[y * 120 + x];
            if (p >= 2 && previous >= 2) {
                EXPECT_EQ(p, previous) << x << "," << y;
            }
            previous = p;
        }
    }
}

TEST(Outlines, EdgesOffDrawsNeitherOutlinesNorPolylines)
{
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, testing::split_cube().input()));
    const float points[] = {-1, -1, 1, 1, 1, 1};
    const std::uint32_t two[] = {2};
    ASSERT_FALSE(add_polylines(scene, {points, 2, two, 1}));
    const IndexedFrame frame = render_scene(scene, top_view(0), 50, 50, 1);
    EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), 1), 0);
}

TEST(Polylines, LinesOnAFaceShowAndLinesBehindItDoNot)
{
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, testing::split_cube().input()));
    // Seen from the top: one line lies on the top face (z = 1), one runs
    // under it (z = 0.5), crossing the frame in different rows.
    const float points[] = {-0.8f, 0.5f, 1.0f, 0.8f, 0.5f, 1.0f, -0.8f, -0.5f, 0.5f, 0.8f, -0.5f, 0.5f};
    const std::uint32_t counts[] = {2, 2};
    const float red[] = {1, 0, 0};
    ASSERT_FALSE(add_polylines(scene, {points, 4, counts, 2, nullptr, red}));
    const IndexedFrame frame = render_scene(scene, top_view(1), 60, 60, 2);
    ASSERT_EQ(frame.palette[255], (Rgb{255, 0, 0}));
    std::vector<std::uint32_t> red_rows;
    for (std::uint32_t y = 0; y < 60; ++y) {
        for (std::uint32_t x = 0; x < 60; ++x) {
            if (frame.pixels[y * 60 + x] == 255) {
                red_rows.push_back(y);
                break;
            }
        }
    }
    ASSERT_EQ(red_rows.size(), 1u);
    EXPECT_LT(red_rows[0], 30u);  // y = +0.5 is above the centre
}

// Drawing straight into frame buffers, with points already in pixels.
struct LineCanvas {
    ViewerScene scene;
    std::vector<Vec3f> points;
    FrameBuffers buffers{12, 6};
    PalettePlan plan;

    void add(std::vector<Vec3f> line, std::optional<Rgb> colour = std::nullopt)
    {
        scene.polylines.push_back({static_cast<std::uint32_t>(points.size()), static_cast<std::uint32_t>(line.size()),
                                   colour.has_value(), colour.value_or(Rgb{})});
        points.insert(points.end(), line.begin(), line.end());
    }
    void draw() { draw_polylines(scene, points, buffers, 1.0f, plan, kOutlineColour); }
    std::string row(std::uint32_t y) const
    {
        std::string out;
        for (std::uint32_t x = 0; x < buffers.width; ++x) {
            const std::uint8_t p = buffers.index[y * buffers.width + x];
            out.push_back(p == 0 ? '.' : static_cast<char>('0' + p % 10));
        }
        return out;
    }
};

TEST(Polylines, SamplesIncludeBothEndsAndOnlyPixelsInsideTheFrame)
{
    LineCanvas canvas;
    canvas.add({{0.2f, 0.2f, 0}, {3.7f, 0.2f, 0}});
    canvas.add({{8.5f, 2.5f, 0}, {8.5f, 2.5f, 0}});        // zero length: one pixel
    canvas.add({{5.5f, 4.5f, 0}});                         // one point: nothing
    canvas.add({{-20.5f, 5.5f, 0}, {30.5f, 5.5f, 0}});     // leaves the frame both ways
    canvas.draw();
    EXPECT_EQ(canvas.row(0), "1111........");
    EXPECT_EQ(canvas.row(2), "........1...");
    EXPECT_EQ(canvas.row(4), "............");
    EXPECT_EQ(canvas.row(5), "111111111111");
}

TEST(Polylines, DepthAllowanceOfOnePixel)
{
    LineCanvas canvas;
    std::fill(canvas.buffers.depth.get(), canvas.buffers.depth.get() + canvas.buffers.pixels(), 5.0f);
    canvas.add({{0.5f, 0.5f, 5.9f}, {3.5f, 0.5f, 5.9f}});  // behind by less than one pixel's depth
    canvas.add({{0.5f, 1.5f, 6.1f}, {3.5f, 1.5f, 6.1f}});  // behind by more
    canvas.draw();
    EXPECT_EQ(canvas.row(0), "1111........");
    EXPECT_EQ(canvas.buffers.depth[0], 5.0f);  // the nearer depth stays
    EXPECT_EQ(canvas.row(1), "............");
}

TEST(Polylines, ColoursBeyondTheSixteenthUseTheDefault)
{
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, testing::split_cube().input()));
    const float points[] = {0, 0, 0, 1, 1, 1};
    const std::uint32_t two[] = {2};
    for (int i = 0; i < 17; ++i) {
        const float rgb[] = {static_cast<float>(i + 1) / 20.0f, 0.0f, 0.5f};
        ASSERT_FALSE(add_polylines(scene, {points, 2, two, 1, nullptr, rgb}));
    }
    const PalettePlan plan = plan_palette(scene, {30, 30, 30});
    ASSERT_EQ(plan.line_colours.size(), 16u);
    EXPECT_EQ(line_colour_index(plan, scene.polylines[0].rgb, kOutlineColour), 240);
    EXPECT_EQ(line_colour_index(plan, scene.polylines[15].rgb, kOutlineColour), 255);
    EXPECT_EQ(line_colour_index(plan, scene.polylines[16].rgb, kOutlineColour), 1);
}

// A segment zoomed to billions of pixels is sampled only where it crosses the
// frame, and those samples are the ones the full walk would draw.
TEST(Polylines, HugeSegmentsDrawTheSamePixelsWithoutWalkingEverySample)
{
    const Vec3f a{-3.0e6f, 1.25f, 0}, b{2.0e6f, 4.75f, 0};
    LineCanvas canvas;
    canvas.add({a, b});
    canvas.draw();
    // The full walk, as the plain definition has it.
    FrameBuffers reference(12, 6);
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const auto n = static_cast<std::uint64_t>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
    std::size_t drawn = 0;
    for (std::uint64_t i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float x = std::floor(a[0] + dx * t), y = std::floor(a[1] + dy * t);
        if (x < 0 || y < 0 || x >= 12 || y >= 6) continue;
        reference.index[static_cast<std::size_t>(y) * 12 + static_cast<std::size_t>(x)] = 1;
        ++drawn;
    }
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(canvas.buffers.index, reference.index);

    LineCanvas far;
    far.add({{-1.0e12f, 5.5f, 0}, {1.0e12f, 5.5f, 0}});  // its middle sample lands on x = 0
    far.draw();
    EXPECT_EQ(far.buffers.index[5 * 12], 1);
}

}  // namespace
}  // namespace morvalden::terminal
