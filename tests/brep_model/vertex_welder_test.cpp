#include <gtest/gtest.h>

#include <limits>

#include "brep_model/weld/vertex_welder.h"

namespace morvalden {
namespace {

TEST(VertexWelder, WeldsStrictlyWithinTheTolerance)
{
    // Tolerance 0.25: cells are 0.5 wide.
    struct Case {
        const char* name;
        Vec3 a;
        Vec3 b;
        bool welds;
    };
    const Case cases[] = {
        {"exactly the tolerance apart", {0, 0, 0}, {0.25, 0, 0}, false},
        {"0.99 of the tolerance", {0, 0, 0}, {0.2475, 0, 0}, true},
        {"across a cell face", {0.49, 0, 0}, {0.51, 0, 0}, true},
        {"across zero", {-0.01, 0, 0}, {0.01, 0, 0}, true},
        {"across a cell corner", {0.49, 0.49, -0.01}, {0.51, 0.51, 0.01}, true},
        {"neighbouring cells, too far", {0.3, 0, 0}, {0.7, 0, 0}, false},
        {"same point", {3, -4, 5}, {3, -4, 5}, true},
        {"huge coordinates", {1e300, -1e300, 0}, {1e300, -1e300, 0}, true},
    };
    for (const Case& c : cases) {
        VertexWelder w = new_vertex_welder(0.25);
        EXPECT_EQ(weld_vertex(w, c.a), 0u) << c.name;
        EXPECT_EQ(weld_vertex(w, c.b), c.welds ? 0u : 1u) << c.name;
        EXPECT_EQ(w.welded_points.size(), c.welds ? 1u : 2u) << c.name;
        EXPECT_EQ(w.welded_points[0], c.a) << c.name;  // the first point stays
    }
}

TEST(VertexWelder, FirstFoundWinsOverNearest)
{
    VertexWelder w = new_vertex_welder(0.25);
    EXPECT_EQ(weld_vertex(w, {0.015, 0, 0}), 0u);  // cell 0
    EXPECT_EQ(weld_vertex(w, {0.5, 0, 0}), 1u);    // cell 1, 0.485 from the first
    // 0.245 from vertex 0 in its own cell, 0.24 from vertex 1 in the next cell.
    EXPECT_EQ(weld_vertex(w, {0.26, 0, 0}), 0u);

    // Within one cell the earlier vertex wins.
    VertexWelder v = new_vertex_welder(0.25);
    EXPECT_EQ(weld_vertex(v, {0.1, 0, 0}), 0u);
    EXPECT_EQ(weld_vertex(v, {0.4, 0, 0}), 1u);
    EXPECT_EQ(weld_vertex(v, {0.3, 0, 0}), 0u);
}

TEST(VertexWelder, ZeroNegativeOrNanToleranceNeverWelds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double tol : {0.0, -1.0, nan}) {
        VertexWelder w = new_vertex_welder(tol);
        EXPECT_EQ(weld_vertex(w, {1, 2, 3}), 0u) << tol;
        EXPECT_EQ(weld_vertex(w, {1, 2, 3}), 1u) << tol;
        EXPECT_EQ(weld_vertex(w, {-1, 0, 0}), 2u) << tol;
    }
    // A NaN point never matches, not even itself, and never breaks the grid.
    VertexWelder w = new_vertex_welder(0.5);
    EXPECT_EQ(weld_vertex(w, {nan, 0, 0}), 0u);
    EXPECT_EQ(weld_vertex(w, {nan, 0, 0}), 1u);
    EXPECT_EQ(weld_vertex(w, {0, 0, 0}), 2u);
    EXPECT_EQ(weld_vertex(w, {0.1, 0, 0}), 2u);
}

}  // namespace
}  // namespace morvalden
