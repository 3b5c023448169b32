// The (u, v) and 3-D points of a face's trim loops come from files: whatever
// they hold (NaN, huge values, loops running any way round a seam), the seam
// helpers and the face boundary builder must give an answer or none, never
// read out of bounds, hang or crash, and a seam plan's indices must fit the
// loops it was made for when applied in its order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "uv_meshing/period/face_boundary_builder.h"
#include "uv_meshing/period/free_seam_position.h"
#include "uv_meshing/period/general_band.h"
#include "uv_meshing/period/period_shifts.h"
#include "uv_meshing/period/polyline_not_below.h"
#include "uv_meshing/period/seam_plan.h"
#include "parameter_space/uv_surface.h"
#include "fuzz_input.h"
#include "support/fake_trim_loop_source.h"
#include "support/surface_fixtures.h"

using namespace morvalden;

namespace {

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

std::vector<Vec2> read_uv(FuzzInput& in, std::size_t most)
{
    std::vector<Vec2> out(in.below(static_cast<std::uint32_t>(most) + 1));
    for (Vec2& p : out) p = {in.number(), in.number()};
    return out;
}

// Applies the plan's insertions in their order, checking every index against
// the loops as the earlier steps left them (the rotation is taken modulo the
// loop's length by its users).
void apply_checked(std::vector<std::vector<Vec2>> loops, const SeamPlan& plan)
{
    for (const SeamClosingPoint& c : plan.closing_points) {
        require(c.loop < loops.size());
        loops[c.loop].push_back(c.point);
    }
    for (const SeamCutPoint& s : plan.seam_points) {
        require(s.loop < loops.size());
        std::vector<Vec2>& l = loops[s.loop];
        require(s.segment + 1 < l.size());
        l.insert(l.begin() + static_cast<std::ptrdiff_t>(s.segment + 1), l[s.segment] + s.t * (l[s.segment + 1] - l[s.segment]));
    }
    require(plan.pair.first_loop < loops.size() && plan.pair.second_loop < loops.size());
    require(plan.pair.first_loop != plan.pair.second_loop && plan.pair.direction < 2);
    require(plan.pair.start == 0 || plan.pair.start + 1 < loops[plan.pair.second_loop].size());
}

void seam_helpers(FuzzInput& in)
{
    std::vector<std::vector<Vec2>> loops(in.below(5));
    for (std::vector<Vec2>& l : loops) l = read_uv(in, 12);
    const double pu = in.number(), pv = in.number();
    std::vector<PeriodInterval> intervals(in.below(25));
    for (PeriodInterval& r : intervals) r = {in.number(), in.number()};
    if (const std::optional<double> s = find_free_seam_position(intervals, pu)) {
        require(*s >= 0.0 && *s <= pu);
    }
    if (const std::optional<SeamPlan> plan = unwrap_loops_on_periodic_face(loops, pu, pv)) apply_checked(loops, *plan);
    if (loops.size() >= 2) {
        (void)polyline_not_below(loops[0], loops[1], pu);
        align_points_by_whole_periods(loops[0], loops[1], in.byte() & 1, pv);
    }
    for (std::vector<Vec2>& l : loops) {
        UvLoop loop{l, std::vector<Vec3>(l.size())};
        put_loop_in_canonical_form(loop, in.byte() & 1, pu);
        require(loop.uv.size() == loop.points.size());
    }
}

Surface read_surface(FuzzInput& in)
{
    switch (in.below(6)) {
    case 0: return test::standard_plane();
    case 1: return test::standard_cylinder(1.0);
    case 2: return test::standard_sphere(1.0);
    case 3: return Surface{Surface::Torus{Frame{}, 3.0, 1.0}};
    case 4: return test::standard_cone(1.0, -0.7);
    default: return test::nurbs_tube(1.0, 1.0);
    }
}

void face_boundary(FuzzInput& in)
{
    const Surface surface = read_surface(in);
    const BareSurfaceUv uv(surface);
    std::vector<test::FakeTrimLoopSource> sources(in.below(8));
    for (test::FakeTrimLoopSource& s : sources) {
        for (std::size_t k = in.below(3); k > 0; --k) {
            std::vector<TrimSample> samples;
            for (const Vec2& p : read_uv(in, 10))
                samples.push_back({p, in.byte() < 230 ? uv.point(p.x, p.y) : in.point()});
            s.responses.push_back(std::move(samples));
        }
        if (in.byte() & 1) s.key = in.below(4);
        s.flag = in.byte() & 1;
        s.straight = in.byte() & 1;
        s.strays = in.byte() & 1;
        s.tolerance_of_edge = in.number();
    }
    PreparedFace face;
    face.surface = &uv;
    face.reversed = in.byte() & 1;
    for (std::size_t i = 0; i < sources.size();) {
        PreparedLoop loop;
        loop.is_hole = in.byte() & 1;
        for (std::size_t k = 1 + in.below(2); k > 0 && i < sources.size(); --k) loop.sources.push_back(&sources[i++]);
        face.loops.push_back(std::move(loop));
    }
    constexpr double kTolerances[] = {0.05, 1e-2, 1e-3};
    const double tolerance = kTolerances[in.below(3)];
    EdgePolylineMap edges;
    SegmentSet segments;
    for (int round = 0; round < 2; ++round) {
        const std::optional<FaceBoundary> b = build_face_boundary(face, uv, edges, segments, tolerance);
        if (!b) continue;
        require(b->outer_uv.size() >= 3 && b->holes_uv.size() == b->holes_points.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() & 1) {
        seam_helpers(in);
    } else {
        guarded([&] { face_boundary(in); });
    }
    return 0;
}
