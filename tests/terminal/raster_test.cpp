/*
 * Checks the drawing of scenes into palette-indexed frames, from the view rotation through
 * triangle binning and filling to palette layout and camera fit. Most tests build a scene from a
 * fixture mesh, render it at a small size and examine the palette indices: 0 is background, 1 the
 * outline, and shades start at 2. The worker count is varied because it must not change the
 * picture. The helpers give a view from straight above without outlines, a scene around one mesh,
 * and a frame written as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "terminal/raster/palette_plan.h"
#include "terminal/raster/render_frame.h"
#include "terminal/raster/render_scene.h"
#include "terminal/raster/screen_mapping.h"
#include "terminal/raster/view_rotation.h"
#include "terminal/scene_fixtures.h"

namespace morvalden::terminal {
namespace {

using testing::MeshArrays;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Palette indices as text, one character per pixel and one line per row:
// '.' background, '#' outline, 'a'.. the shades of the first colour slot.
std::string picture(const IndexedFrame& frame)
{
    std::string out;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            const std::uint8_t p = frame.pixels[std::size_t{y} * frame.width + x];
            // Index 2 becomes 'a', so 'd', 'p' and 'r' stand for indices 5, 17 and 19. The
            // remainder keeps larger indices within the alphabet: 28 is 'a' again.
            out.push_back(p == 0 ? '.' : (p == 1 ? '#' : static_cast<char>('a' + (p - 2) % 26)));
        }
        out.push_back('\n');
    }
    return out;
}

// Looks straight down with model X to the right and Y up. With outlines off, a pixel of a mesh is
// always a shade and never index 1.
RenderView top_view()
{
    RenderView view;
    view.azimuth = -90.0;
    view.elevation = 90.0;
    view.edges = 0;
    return view;
}

std::unique_ptr<ViewerScene> scene_of(const MeshArrays& mesh, const float* rgb = nullptr)
{
    auto scene = std::make_unique<ViewerScene>();
    // add_mesh returns something that tests true on failure. EXPECT is used because the ASSERT
    // macros need a function returning void.
    EXPECT_FALSE(add_mesh(*scene, mesh.input(rgb)));
    return scene;
}

TEST(ViewRotation, DirectionsOfTheFrontView)
{
    // In the rotated vector, component 0 grows to the right, 1 grows upwards, and 2 is the depth,
    // smaller being nearer.
    const ViewRotation r = view_rotation(-90.0, 0.0, false);
    auto view = [&](Vec3f p) { return rotate(r, p); };
    EXPECT_GT(view({1, 0, 0})[0], view({-1, 0, 0})[0]);  // +X to the right
    EXPECT_GT(view({0, 0, 1})[1], view({0, 0, -1})[1]);  // +Z up
    EXPECT_LT(view({0, -1, 0})[2], view({0, 1, 0})[2]);  // -Y nearer

    // +Y up is the +Z up turn applied to (x, -z, y).
    for (double az : {-50.0, 10.0, 170.0}) {
        for (double el : {-30.0, 28.0, 90.0}) {
            const ViewRotation y_up = view_rotation(az, el, true);
            const ViewRotation z_up = view_rotation(az, el, false);
            const Vec3f p{0.3f, -1.5f, 2.0f};
            const Vec3f a = rotate(y_up, p);
            // The point (0.3, -1.5, 2) becomes (0.3, -2, -1.5). Model +Y thus takes the place of
            // +Z, and the handedness is kept.
            const Vec3f b = rotate(z_up, {p[0], -p[2], p[1]});
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-6f) << az << " " << el;
        }
    }
}

// The same cube, drawn by one, two and eight workers, gives the same picture,
// and that picture is this one.
TEST(TileRasteriser, CubeIsIdenticalWithAnyWorkerCount)
{
    const float colour[] = {0.3f, 0.5f, 0.9f};
    const auto holder = scene_of(testing::split_cube(), colour);
    const ViewerScene& scene = *holder;
    RenderView view;  // three-quarter view, outlines on
    // Three faces are visible and each has a single shade: r for the top, p and d for the sides.
    // The outline pixels separate them from one another and from the background.
    const std::string golden =
        "................................................\n"
        "................................................\n"
        "................................................\n"
        "......................###.......................\n"
        "....................##rrr##.....................\n"
        "..................##rrrrrrr###..................\n"
        "................##rrrrrrrrrrrr##................\n"
        "...............#rrrrrrrrrrrrrrrr###.............\n"
        ".............##rrrrrrrrrrrrrrrrrrr##............\n"
        "............##rrrrrrrrrrrrrrrrrr####............\n"
        "............#p###rrrrrrrrrrrrrr##dd#............\n"
        "............#ppp###rrrrrrrrrr##dddd#............\n"
        "............#pppppp###rrrrr##dddddd#............\n"
        "............#ppppppppp##r###ddddddd#............\n"
        "............#ppppppppppp##ddddddddd#............\n"
        "............#ppppppppppp#dddddddddd#............\n"
        "............#ppppppppppp#dddddddddd#............\n"
        "............#ppppppppppp#dddddddddd#............\n"
        "............#ppppppppppp#dddddddddd#............\n"
        "............#ppppppppppp#dddddddddd#............\n"
        "............#ppppppppppp#dddddddddd#............\n"
        "............#ppppppppppp#dddddddddd#............\n"
        "............#ppppppppppp#dddddddddd#............\n"
        "............#ppppppppppp#dddddddd##.............\n"
        ".............###pppppppp#ddddddd#...............\n"
        "................##pppppp#ddddd##................\n"
        "..................###ppp#ddd##..................\n"
        ".....................##p#d##....................\n"
        ".......................###......................\n"
        "................................................\n"
        "................................................\n"
        "................................................\n";
    IndexedFrame reference;
    for (unsigned workers : {1u, 2u, 8u}) {
        IndexedFrame frame = render_scene(scene, view, 48, 32, workers);
        // The frame carries its own rendering time, which differs from run to run and would defeat
        // the comparison.
        frame.render_ms = 0;
        // The single-worker frame comes first and serves as the reference. Comparing whole frames
        // covers the palette and the size as well as the pixels.
        if (workers == 1) {
            reference = frame;
            EXPECT_EQ(picture(frame), golden) << picture(frame);
        }
        EXPECT_EQ(frame, reference) << workers << " workers";
    }
}

TEST(TileRasteriser, FlatSquareFacingTheEyeTakesShadeTwenty)
{
    const auto scene = scene_of(testing::flat_grid(4, 2.0f));
    const IndexedFrame frame = render_scene(*scene, top_view(), 40, 40, 1);
    // Background, outline and one colour slot of 24 shades.
    ASSERT_EQ(frame.palette.size(), 2u + 24u);
    std::size_t inside = 0;
    for (std::uint8_t p : frame.pixels) {
        if (p == 0) continue;
        ++inside;
        // The product is 19.98, so shade 20 is used, which is palette index 22.
        EXPECT_EQ(p, 2 + 20);  // 0.8687445 x 23 rounded
    }
    // Keeps the loop above from passing on an empty frame.
    EXPECT_GT(inside, 600u);
}

TEST(TileRasteriser, TrianglesReachingPastEveryEdgeFillTheFrame)
{
    const auto scene = scene_of(testing::flat_grid(3, 2.0f));
    RenderView view = top_view();
    view.zoom = 25.0;  // the grid's corners lie far outside the frame on all sides
    view.pan_x = 0.01;
    const IndexedFrame frame = render_scene(*scene, view, 37, 23, 8);
    // No background may remain: triangles reaching beyond the frame have to be cut to it and not
    // dropped. The odd size also splits unevenly among eight workers.
    for (std::uint8_t p : frame.pixels) ASSERT_EQ(p, 2 + 20);
}

TEST(TileRasteriser, EqualDepthsKeepTheLowerNumberedTriangleAndLeaveNoGaps)
{
    // The same grid twice, red first: coplanar, so every tie goes to red.
    const MeshArrays grid = testing::flat_grid(20, 2.0f);
    const float red[] = {1, 0, 0};
    const float green[] = {0, 1, 0};
    ViewerScene scene;
    // Triangles are numbered in the order the meshes are added, so the red grid holds the lower
    // numbers.
    ASSERT_FALSE(add_mesh(scene, grid.input(red)));
    ASSERT_FALSE(add_mesh(scene, grid.input(green)));
    const IndexedFrame frame = render_scene(scene, top_view(), 64, 64, 8);
    // Starting from reversed limits lets the first covered pixel set both ends of each range.
    std::uint32_t min_x = 64, max_x = 0, min_y = 64, max_y = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::uint8_t p = frame.pixels[y * 64 + x];
            if (p == 0) continue;
            // A pixel won by the second grid would have a green component above zero.
            EXPECT_EQ(frame.palette[p].g, 0) << x << "," << y;  // a shade of red
            min_x = std::min(min_x, x), max_x = std::max(max_x, x);
            min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    }
    // Four hundred triangle pairs, and not one pixel of background between them.
    for (std::uint32_t y = min_y; y <= max_y; ++y) {
        for (std::uint32_t x = min_x; x <= max_x; ++x) EXPECT_NE(frame.pixels[y * 64 + x], 0) << x << "," << y;
    }
    EXPECT_GT(max_x - min_x, 30u);
}

TEST(TileRasteriser, WindingDoesNotMatterAndBackFacesAreLit)
{
    MeshArrays forward = testing::flat_grid(1, 2.0f);
    MeshArrays backward = forward;
    // Swapping two corners of each triangle reverses its winding and leaves its area unchanged.
    for (std::size_t i = 0; i < backward.indices.size(); i += 3) std::swap(backward.indices[i], backward.indices[i + 1]);
    // Normals pointing away from the eye are lit as if they faced it.
    MeshArrays away = forward;
    away.normals.assign(away.positions.size(), 0.0f);
    // Sets the z component of each normal. The eye looks down from +Z, so -1 points away from it.
    for (std::size_t i = 2; i < away.normals.size(); i += 3) away.normals[i] = -1.0f;
    const IndexedFrame a = render_scene(*scene_of(forward), top_view(), 30, 30, 1);
    EXPECT_EQ(render_scene(*scene_of(backward), top_view(), 30, 30, 1).pixels, a.pixels);
    EXPECT_EQ(render_scene(*scene_of(away), top_view(), 30, 30, 1).pixels, a.pixels);
}

TEST(TileRasteriser, DegenerateInfiniteAndTinyTrianglesDrawNothing)
{
    // Two points fix the view's bounds; the triangles under test lie inside.
    ViewerScene scene;
    const float corners[] = {-10, -10, 0, 10, 10, 0};
    const std::uint32_t two[] = {2};
    ASSERT_FALSE(add_polylines(scene, {corners, 2, two, 1}));
    RenderView view = top_view();
    const std::uint32_t size = 40;
    // The same view and size as in the render below, so positions computed from this mapping fall
    // on the intended pixels.
    const ScreenMapping m = sphere_mapping(scene, view_rotation(view.azimuth, view.elevation, false), view, size, size);
    // Model coordinates of a pixel position.
    auto model = [&](float px, float py) { return std::array<float, 2>{m.cx + (px - m.ox) / m.s, m.cy - (py - m.oy) / m.s}; };
    // Pixel centres lie at halves. The triangle stays between 9.85 and 10.15, so it covers none of
    // the centres at 9.5 and 10.5.
    const auto a = model(9.85f, 9.85f), b = model(10.15f, 9.85f), c = model(10.0f, 10.15f);  // between four centres
    const float positions[] = {a[0], a[1], 0, b[0], b[1], 0, c[0], c[1], 0,                   // tiny
                               0, 0, 0, 5, 5, 0, 10, 10, 0,                                   // on one line
                               0, 0, 0, 5, 0, 0, kInf, 5, 0};                                 // at infinity
    const std::uint32_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_FALSE(add_mesh(scene, {positions, nullptr, 9, indices, 9}));
    scene.bounds_min = {-10, -10, 0};  // the point at infinity must not move the view
    scene.bounds_max = {10, 10, 0};
    const IndexedFrame frame = render_scene(scene, view, size, size, 1);
    for (std::uint8_t p : frame.pixels) ASSERT_EQ(p, 0);
}

TEST(TileRasteriser, BinsListATriangleInEveryBandItTouches)
{
    // The second triangle runs from y = 0.2 to 99.8 and so crosses all eight bands of 13 rows.
    const std::vector<Vec3f> pixels{{1, 0.2f, 0}, {9, 0.2f, 0}, {5, 99.8f, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
    const std::vector<Triangle> triangles{{3, 4, 5}, {0, 1, 2}};  // the first is degenerate
    // Numbering starts at 7, so the degenerate triangle would be 7 and the tall one is 8. Each bin
    // must hold exactly the 8.
    const auto bins = bin_triangles(triangles, 7, pixels, 8, 13, 10, 100);
    for (std::uint32_t band = 0; band < 8; ++band) EXPECT_EQ(bins[band], (std::vector<std::uint32_t>{8})) << band;
}

TEST(TileRasteriser, OneRowFrameWithManyWorkers)
{
    const auto scene = scene_of(testing::split_cube());
    RenderView view;
    view.zoom = 20.0;  // a model one pixel tall would fall between pixel centres
    // Eight workers share a single row, so most of them have nothing to draw.
    for (unsigned workers : {1u, 8u}) {
        IndexedFrame frame = render_scene(*scene, view, 50, 1, workers);
        EXPECT_EQ(frame.height, 1u);
        // A count of 50 zeros would mean that the whole row is background.
        EXPECT_NE(std::count(frame.pixels.begin(), frame.pixels.end(), 0), 50);
    }
}

TEST(RenderScene, SizesAreClampedAndPixelScaleEnlarges)
{
    const auto holder = scene_of(testing::torus(32, 16));
    const ViewerScene& scene = *holder;
    RenderView view;
    const IndexedFrame tiny = render_scene(scene, view, 0, 0, 1);
    EXPECT_EQ(tiny.width, 1u);
    EXPECT_EQ(tiny.height, 1u);
    // 8192 is the upper limit for the width, just as 1 is the lower limit for both sides.
    EXPECT_EQ(render_scene(scene, view, 10000, 1, 1).width, 8192u);

    // 100 x 50 at scale 3 needs 34 x 17 source pixels, both rounded up.
    const IndexedFrame direct = render_scene(scene, view, 34, 17, 1);
    view.pixel_scale = 3;
    const IndexedFrame scaled = render_scene(scene, view, 100, 50, 1);
    ASSERT_EQ(scaled.width, 100u);
    ASSERT_EQ(scaled.height, 50u);
    for (std::uint32_t y = 0; y < 50; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            // Each source pixel becomes a 3 x 3 block. The last column is cut to one pixel (x = 99
            // reads column 33) and the last row to two (y = 48 and 49 read row 16).
            ASSERT_EQ(scaled.pixels[y * 100 + x], direct.pixels[(y / 3) * 34 + std::min(x / 3, 33u)]) << x << "," << y;
        }
    }
}

TEST(RenderScene, FitCropShortensTheFrameToTheModel)
{
    // Three times wider than tall, seen from the front.
    MeshArrays slab = testing::flat_grid(3, 3.0f);
    // Only y is shrunk, so the slab fills the 300 pixels of width and needs 300 / 3 = 100 rows.
    for (std::size_t i = 1; i < slab.positions.size(); i += 3) slab.positions[i] /= 3.0f;
    const auto scene = scene_of(slab);
    RenderView view = top_view();
    view.fit_crop = 1;
    const IndexedFrame frame = render_scene(*scene, view, 300, 300, 2);
    EXPECT_EQ(frame.width, 300u);
    EXPECT_EQ(frame.height, 100u);
}

TEST(RenderScene, PaletteLayouts)
{
    const MeshArrays cube = testing::split_cube();
    const float red[] = {1, 0, 0};
    const float points[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};
    const std::uint32_t two[] = {2};
    RenderView view;
    view.background = {0, 0, 0};

    // On a light background an empty scene needs no line colour of its own.
    ViewerScene empty;
    RenderView light_view = view;
    light_view.background = {250, 250, 250};
    const IndexedFrame nothing = render_scene(empty, light_view, 8, 8, 1);
    // Just the background and a dark outline, with no shades because there is no mesh.
    EXPECT_EQ(nothing.palette, (std::vector<Rgb>{{250, 250, 250}, {24, 24, 28}}));
    EXPECT_EQ(std::count(nothing.pixels.begin(), nothing.pixels.end(), 0), 64);

    const auto grey = scene_of(cube);
    EXPECT_EQ(render_scene(*grey, view, 8, 8, 1).palette.size(), 26u);

    // Fifty colours do not fit six shades each: they share at most 27 slots of
    // nine shades.
    ViewerScene colourful;
    // Red rises from 0 to 1 while green falls, which makes fifty distinct colours. Six shades each
    // would need 300 entries, more than a palette of 256 can hold.
    for (int i = 0; i < 50; ++i) {
        const float rgb[] = {static_cast<float>(i) / 49.0f, 1.0f - static_cast<float>(i) / 49.0f, 0.5f};
        ASSERT_FALSE(add_mesh(colourful, cube.input(rgb)));
    }
    const PalettePlan plan = plan_palette(colourful, view.background);
    EXPECT_EQ(plan.shade_levels, 9u);
    EXPECT_LE(plan.slot_colours.size(), 27u);
    // At the limit this is 2 + 243 = 245 entries, which still fits an 8-bit index.
    EXPECT_LE(render_scene(colourful, view, 8, 8, 1).palette.size(), 2u + 27u * 9u);

    // Red lines get the top entry; an uncoloured line keeps the outline colour.
    const auto lines_holder = scene_of(cube);
    ViewerScene& lines = *lines_holder;
    // Each polyline takes two points, that is six floats, from the shared array.
    ASSERT_FALSE(add_polylines(lines, {points, 2, two, 1, nullptr, red}));
    ASSERT_FALSE(add_polylines(lines, {points + 6, 2, two, 1, nullptr, red}));
    ASSERT_FALSE(add_polylines(lines, {points + 12, 2, two, 1}));
    const IndexedFrame with_lines = render_scene(lines, view, 8, 8, 1);
    ASSERT_EQ(with_lines.palette.size(), 256u);
    // Line colours sit at the end of the palette, which is therefore filled up to 256 entries.
    // Both red lines share entry 255; a second red would show up at 254.
    EXPECT_EQ(with_lines.palette[255], (Rgb{255, 0, 0}));
    EXPECT_EQ(with_lines.palette[254], (Rgb{0, 0, 0}));

    // Lines alone on a dark background are light.
    ViewerScene only_lines;
    ASSERT_FALSE(add_polylines(only_lines, {points, 2, two, 1}));
    const IndexedFrame light = render_scene(only_lines, view, 8, 8, 1);
    EXPECT_EQ(light.palette[255], (Rgb{235, 235, 240}));
}

// After a fit, the model fills 92 % of the limiting side, centred, whatever
// the direction.
TEST(CameraFit, CentresTheModelWithAFourPercentBorder)
{
    const auto scene_holder = scene_of(testing::torus(48, 24, 1.0f, 0.35f));
    const ViewerScene& scene = *scene_holder;
    const std::uint32_t w = 400, h = 250;
    const struct {
        double azimuth, elevation;
    } views[] = {{-50, 28}, {0, 0}, {-90, 90}, {135, -60}};
    for (const auto& v : views) {
        RenderView view;
        view.azimuth = v.azimuth;
        view.elevation = v.elevation;
        // Outlines are left out so that the measured extent is that of the surface alone.
        view.edges = 0;
        const CameraFit fit = fit_camera_to_scene(scene, view, w, h);
        // The fit only returns values; they take effect once copied into the view that is
        // rendered.
        view.zoom = fit.zoom;
        view.pan_x = fit.pan_x;
        view.pan_y = fit.pan_y;
        const IndexedFrame frame = render_scene(scene, view, w, h, 4);
        std::uint32_t left = w, right = 0, top = h, bottom = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                if (frame.pixels[y * w + x] == 0) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        // The mean of the two opposite gaps, so a slight shift off centre does not affect it. With
        // w = 400, left = 16 and right = 383, both gaps are 16 and so is the border.
        const double border_x = 0.5 * (left + (w - 1 - right));
        const double border_y = 0.5 * (top + (h - 1 - bottom));
        // The limiting side is the one with the smaller border in proportion to its length. There
        // the border should be 0.04 x 400 = 16 or 0.04 x 250 = 10 pixels, give or take 2.
        const bool width_limits = border_x / w < border_y / h;
        EXPECT_NEAR(width_limits ? border_x : border_y, 0.04 * (width_limits ? w : h), 2.0) << v.azimuth;
        // Converted to int before subtracting, because an unsigned difference would wrap when the
        // first gap is the smaller one.
        EXPECT_LE(std::abs(int(left) - int(w - 1 - right)), 2) << v.azimuth;
        EXPECT_LE(std::abs(int(top) - int(h - 1 - bottom)), 2) << v.azimuth;
    }
    ViewerScene empty;
    // With nothing to measure, the fit falls back to a zoom of 1 and no pan.
    EXPECT_EQ(fit_camera_to_scene(empty, RenderView{}, w, h), (CameraFit{1.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace morvalden::terminal
