#include "csg/csg_boolean.h"

#include <algorithm>
#include <utility>

#include "core/bounds.h"
#include "core/error.h"
#include "csg/bsp_tree.h"
#include "csg/t_junctions.h"

namespace morvalden {
namespace {

Box3 polygons_box(const std::vector<CsgPolygon>& polygons) noexcept
{
    Box3 box;
    for (const CsgPolygon& p : polygons) {
        for (const Vec3& v : p.vertices) box.add(v);
    }
    return box;
}

bool boxes_apart(const Box3& a, const Box3& b) noexcept
{
    constexpr double slack = kCsgPlaneEpsilon;
    const auto overlap = [](double min_a, double max_a, double min_b, double max_b) {
        return min_a <= max_b + slack && min_b <= max_a + slack;  // NaN compares false: apart
    };
    return !(overlap(a.min.x, a.max.x, b.min.x, b.max.x) && overlap(a.min.y, a.max.y, b.min.y, b.max.y) &&
             overlap(a.min.z, a.max.z, b.min.z, b.max.z));
}

}  // namespace

std::vector<CsgPolygon> csg_boolean(std::vector<CsgPolygon> a, std::vector<CsgPolygon> b, CsgOperation op,
                                    CsgBooleanStats& stats)
{
    stats = {};
    if (op != CsgOperation::union_op && op != CsgOperation::intersection && op != CsgOperation::difference) {
        fail("csg boolean: unknown operation code");
    }
    const Box3 box_a = polygons_box(a), box_b = polygons_box(b);
    if (a.empty() || b.empty() || boxes_apart(box_a, box_b)) {
        switch (op) {
        case CsgOperation::union_op:
            a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
            return a;
        case CsgOperation::intersection:
            return {};
        case CsgOperation::difference:
            return a;
        }
    }

    // Each tree keeps what lies beyond its operand's box, or discards it
    // once turned inside out: polygons there need not be routed.
    const SolidOutside beyond_a{box_a, true}, beyond_b{box_b, true};
    const SolidOutside within_a{box_a, false}, within_b{box_b, false};
    BspTree A, B;
    build_bsp_node(A, 0, std::move(a));
    build_bsp_node(B, 0, std::move(b));
    // A second clip of the same lists by the same tree only changes what
    // met a plane of it on the way the first time.
    BspPlaneMarks marks;
    switch (op) {
    case CsgOperation::union_op:
        clip_bsp_to(A, B, beyond_b);
        clip_bsp_to(B, A, beyond_a, &marks);
        invert_bsp_tree(B);
        clip_bsp_to(B, A, beyond_a, &marks, true);
        invert_bsp_tree(B);
        break;
    case CsgOperation::intersection:
        invert_bsp_tree(A);
        clip_bsp_to(B, A, within_a, &marks);
        invert_bsp_tree(B);
        clip_bsp_to(A, B, within_b);
        clip_bsp_to(B, A, within_a, &marks, true);
        break;
    case CsgOperation::difference:
        invert_bsp_tree(A);
        clip_bsp_to(A, B, beyond_b);
        clip_bsp_to(B, A, within_a, &marks);
        invert_bsp_tree(B);
        clip_bsp_to(B, A, within_a, &marks, true);
        invert_bsp_tree(B);
        break;
    }
    // The two trees' polygons side by side: filing the second's into the
    // first's tree would only cut them further.
    if (op != CsgOperation::union_op) {
        invert_bsp_tree(A);
        invert_bsp_tree(B);
    }
    stats.tree_depth = std::max(bsp_tree_depth(A), bsp_tree_depth(B));
    std::vector<CsgPolygon> result = take_all_polygons(A);
    {
        std::vector<CsgPolygon> rest = take_all_polygons(B);
        result.insert(result.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    }
    A = BspTree{};
    B = BspTree{};
    if (!result.empty()) repair_t_junctions(result);
    return result;
}

std::vector<CsgPolygon> csg_boolean(std::vector<CsgPolygon> a, std::vector<CsgPolygon> b, CsgOperation op)
{
    CsgBooleanStats stats;
    return csg_boolean(std::move(a), std::move(b), op, stats);
}

}  // namespace morvalden
