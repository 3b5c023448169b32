#include "brep_tessellation/face/conform_loop.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brep_tessellation/face/axis_sorted_points.h"
#include "brep_tessellation/face/cell_tree.h"
#include "brep_tessellation/face/segment_cells.h"
#include "brep_tessellation/face/segment_pairs.h"
#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/numeric.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

// IEEE total order: negative NaNs first, then -inf ... -0 < +0 ... +inf, then
// positive NaNs.
std::uint64_t ieee_total_order_key(double value) noexcept
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return (bits & sign) ? ~bits : (bits | sign);
}

std::int64_t quanta(double distance, double quantum) noexcept
{
    return saturating_floor<std::int64_t>(distance / quantum);
}

// A candidate's place in the order of compare_points_along_segment, worked out
// once so that a sort compares integers; `index` (its place in the caller's
// list) comes last, and only tells apart candidates at one point.
struct PlaceAlong {
    std::int64_t along = 0;
    std::int64_t off_line = 0;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;
    std::size_t index = 0;

    friend bool operator<(const PlaceAlong& p, const PlaceAlong& q) noexcept
    {
        return std::tie(p.along, p.off_line, p.x, p.y, p.z, p.index) <
               std::tie(q.along, q.off_line, q.x, q.y, q.z, q.index);
    }
};

PlaceAlong place_along_segment(Vec3 start, Vec3 direction, double length_along, double quantum,
                               const SegmentCandidate& c, std::size_t index) noexcept
{
    return {quanta(c.t * length_along, quantum),
            quanta(length(c.point - (start + direction * c.t)), quantum),
            ieee_total_order_key(c.point.x),
            ieee_total_order_key(c.point.y),
            ieee_total_order_key(c.point.z),
            index};
}

double cross2(Vec2 a, Vec2 b) noexcept { return a.x * b.y - a.y * b.x; }

// |a - b| for cell indices that may sit at the ends of the range.
std::uint64_t index_gap(std::int64_t a, std::int64_t b) noexcept
{
    return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

bool cells_touch(const CellKey& a, const CellKey& b) noexcept
{
    return index_gap(a.x, b.x) <= 1 && index_gap(a.y, b.y) <= 1 && index_gap(a.z, b.z) <= 1;
}

struct Segment {
    Vec3 a;
    Vec3 d;
    double length_squared = 0.0;
    std::uint64_t samples = 1;  // m: the segment is walked at A + d r / m, r = 0 .. m

    Vec3 sample(std::uint64_t r) const noexcept
    {
        return a + d * (static_cast<double>(r) / static_cast<double>(samples));
    }
};

// The search budget of a loop: a fixed part and a part per point. The loops
// of the corpus models (.brep, STEP, IGES) take at most about 20000 units (12
// per point on the largest loops, 60 on small ones); a loop that runs back
// and forth along a line, each segment holding most of the loop's points,
// takes the square of its points, and its candidates with it, and a loop of
// segments far longer than the grid has cells scans every cell for each.
constexpr std::uint64_t kLoopSearchWork = std::uint64_t{1} << 20;
constexpr std::uint64_t kPointSearchWork = 32;

std::uint64_t saturating_add_u64(std::uint64_t a, std::uint64_t b) noexcept
{
    return a > ~b ? ~std::uint64_t{0} : a + b;
}

std::uint64_t saturating_mul_u64(std::uint64_t a, std::uint64_t b) noexcept
{
    return b != 0 && a > ~std::uint64_t{0} / b ? ~std::uint64_t{0} : a * b;
}

// Segments of more cells than this (or than the grid has) are searched in a
// tree of wide cells (brep_tessellation/face/cell_tree.h) in place of the
// slab walk.
constexpr std::uint64_t kMostWalkedSlabs = 4096;

// A loop whose search has taken more work than this reads the grid's points
// from the packed copy (brep_tessellation/face/packed_cell_points.h), built
// once for the run: far above what the corpus loops take, so they never pay
// for it.
constexpr std::uint64_t kPackedAfterWork = std::uint64_t{1} << 16;

// Grids of more cells than this are searched by the walk alone: the sorted
// points (brep_tessellation/face/axis_sorted_points.h) pay off on the small
// grids of a face or a few, where a slab across a segment holds few points.
constexpr std::size_t kMostSortedCells = std::size_t{1} << 14;
// The columns across a segment's box are searched one by one when they hold
// more points than this, and are sorted for it if they are not yet: on the
// corpus models a box's few searches cost less than such columns read whole,
// and a grid's columns are sorted once for the run.
constexpr std::size_t kMostSlabPointsReadWhole = 32;

// The walk's limit on coordinates, in cells (brep_tessellation/face/segment_cells.cpp).
constexpr double kLargestWalkedCoordinate = 0x1p36;

// What the slab walk (brep_tessellation/face/segment_cells.h) adds to a
// segment's tolerance for rounding, in cells: far above the walk's rounding.
constexpr double kSearchMargin = 1.0 / 64.0;

// Every grid point within the tolerance of the segment, possibly several times,
// for the segments the slab walk refuses (far from the origin in cells, or
// with a tolerance that is negative or NaN). Walks samples along the segment, or tests
// every cell of a sparse grid when that is cheaper.
void gather_candidates(const Segment& seg, const BoundaryPointGrid& grid, std::vector<Vec3>& out)
{
    const std::uint64_t m = seg.samples;
    if (m <= grid.cell_count()) {
        CellKey previous{};
        for (std::uint64_t r = 0; r <= m; ++r) {
            const CellKey cell = grid.cell_of(seg.sample(r));
            if (r > 0 && cell == previous) continue;
            previous = cell;
            // Most samples of a long segment lie far from every point.
            if (!grid.neighbourhood_may_hold(cell)) continue;
            grid.for_each_point_around(cell, [&](Vec3 p) { out.push_back(p); });
        }
        return;
    }

    const double c = grid.cell_size();
    struct Retained {
        std::uint64_t r;
        std::int64_t ci, cj, ck;
        std::size_t index;
    };
    std::vector<Retained> retained;
    for (std::size_t index = 0; index < grid.cell_count(); ++index) {
        const CellKey cell = grid.cell_at(index);
        const std::int64_t ids[3] = {cell.x, cell.y, cell.z};
        const double starts[3] = {seg.a.x, seg.a.y, seg.a.z};
        const double dirs[3] = {seg.d.x, seg.d.y, seg.d.z};
        double tmin = 0.0;
        double tmax = 1.0;
        bool dropped = false;
        for (int axis = 0; axis < 3 && !dropped; ++axis) {
            const double lo = static_cast<double>(saturating_add(ids[axis], -2)) * c;
            const double hi = static_cast<double>(saturating_add(ids[axis], 3)) * c;
            if (dirs[axis] == 0.0) {
                dropped = starts[axis] < lo || starts[axis] > hi;
                continue;
            }
            const double t1 = (lo - starts[axis]) / dirs[axis];
            const double t2 = (hi - starts[axis]) / dirs[axis];
            tmin = std::max(tmin, std::min(t1, t2));
            tmax = std::min(tmax, std::max(t1, t2));
        }
        if (dropped || tmin > tmax) continue;
        const double md = static_cast<double>(m);
        const std::uint64_t r_lo = saturating_cast<std::uint64_t>(std::max(std::floor(tmin * md) - 2.0, 0.0));
        const std::uint64_t r_hi = std::min(saturating_cast<std::uint64_t>(std::ceil(tmax * md) + 2.0), m);
        for (std::uint64_t r = r_lo; r <= r_hi; ++r) {
            if (cells_touch(grid.cell_of(seg.sample(r)), cell)) {
                retained.push_back({r, cell.x, cell.y, cell.z, index});
                break;
            }
        }
    }
    std::sort(retained.begin(), retained.end(), [](const Retained& x, const Retained& y) {
        return std::tie(x.r, x.ci, x.cj, x.ck) < std::tie(y.r, y.ci, y.cj, y.ck);
    });
    for (const Retained& cell : retained) grid.for_each_point_at(cell.index, [&](Vec3 p) { out.push_back(p); });
}

// How far apart the samples of a segment's walk may lie. A point within the
// tolerance of the segment lies within tolerance + spacing / 2 of the nearest
// sample; below a cell, its cell is one of the 27 around that sample's, so the
// walk gathers it. Which other points the walk gathers does not matter: each
// is tested against the segment itself. The 5% margin covers rounding; a
// tolerance that leaves less than a cell (or is NaN) keeps the cell.
double sample_spacing(double cell, double tolerance) noexcept
{
    const double widened = 1.9 * (cell - tolerance);
    return tolerance >= 0.0 && widened > cell ? widened : cell;
}

struct LoopView {
    const std::vector<Vec2>& uv;
    const std::vector<Vec3>& points;
    double twice_area;
    double s;
};

double distance_to_segment_clamped(Vec3 q, const Segment& seg) noexcept
{
    const double t = clamp_value(dot(q - seg.a, seg.d) / seg.length_squared, 0.0, 1.0);
    return length(q - (seg.a + seg.d * t));
}

// How far the loop stays within s of the segment from i to j = i + 1 on
// either side of it: the run of points after j and the run of points before
// i, each grown only as far as a question needs. One segment's own points all
// ask about the same two runs, so a loop that runs back and forth along a
// line walks each run once per segment, not once per point.
class FoldRuns {
public:
    FoldRuns(const LoopView& loop, std::size_t i, std::size_t j, const Segment& seg) noexcept
        : loop_(loop), i_(i), j_(j), seg_(seg)
    {
    }

    // Whether the shorter arc of the loop between the segment and its point k
    // stays within s of the segment: the loop folds back onto it there. Of two
    // arcs of one length, the one before i is taken.
    bool folds_back_onto(std::size_t k, std::uint64_t& work)
    {
        const std::size_t n = loop_.points.size();
        const std::size_t before = (i_ + 2 * n - 1 - k) % n;  // points k + 1 .. i - 1
        const std::size_t after = (k + 2 * n - j_ - 1) % n;   // points j + 1 .. k - 1
        if (before > after) return reaches(after_, after, [&](std::size_t r) { return (j_ + 1 + r) % n; }, work);
        return reaches(before_, before, [&](std::size_t r) { return (i_ + n - 1 - r) % n; }, work);
    }

private:
    struct Run {
        std::size_t length = 0;  // points known to stay within s
        bool ended = false;      // the point after them does not
    };

    template <class Index>
    bool reaches(Run& run, std::size_t count, Index&& index, std::uint64_t& work)
    {
        while (run.length < count && !run.ended) {
            ++work;
            if (distance_to_segment_clamped(loop_.points[index(run.length)], seg_) > loop_.s) {
                run.ended = true;
            } else {
                ++run.length;
            }
        }
        return run.length >= count;
    }

    const LoopView& loop_;
    std::size_t i_;
    std::size_t j_;
    const Segment& seg_;
    Run after_;
    Run before_;
};

// Whether a point of the loop itself, at index k, may be inserted into the
// segment from i to j = i + 1. On the outer side it is taken only where the
// loop folds back onto the segment (a slit, whose two sides then match); on
// the inner side only where it does not (the loop touches itself there). A
// point on the inner side of a fold is the far side of a face narrower than
// the conforming distance: taking it would pinch the face to a point, and the
// pinched sliver folds over the rest of the face.
bool accepts_own_point(const LoopView& loop, std::size_t i, std::size_t j, std::size_t k, FoldRuns& runs,
                       std::uint64_t& work)
{
    const Vec2 pi = loop.uv[i];
    const double c = cross2(loop.uv[j] - pi, loop.uv[k] - pi);
    const bool inner = loop.twice_area >= 0.0 ? c >= 0.0 : c <= 0.0;  // on the inner side or on the segment
    return inner != runs.folds_back_onto(k, work);
}

double twice_loop_area(const std::vector<Vec2>& uv) noexcept
{
    const std::size_t n = uv.size();
    double twice_area = 0.0;
    if (n == 0) return twice_area;
    // The same terms in the same order, the last one closing the loop.
    for (std::size_t i = 0; i + 1 < n; ++i) twice_area += cross2(uv[i], uv[i + 1]);
    return twice_area + cross2(uv[n - 1], uv[0]);
}

// Whether p may lie strictly between the segment's ends, as add_if_hit
// tests it: a correctly rounded quotient lies strictly between 0 and 1 only
// where the product lies strictly between 0 and the squared length. Most
// points gathered for a segment fail it, without a division or a call.
bool may_lie_between_ends(Vec3 p, Vec3 a, const Segment& seg) noexcept
{
    const double along = dot(p - a, seg.d);
    return along > 0.0 && along < seg.length_squared;
}

// Keeps p as a candidate of the segment when it lies strictly between its
// ends, within the tolerance of it and farther than s from both ends.
void add_if_hit(std::vector<SegmentCandidate>& hits, Vec3 p, Vec3 a, Vec3 b, const Segment& seg, double seg_tolerance,
                double s)
{
    const double t = dot(p - a, seg.d) / seg.length_squared;
    if (!(t > 0.0 && t < 1.0)) return;
    if (length(p - (a + seg.d * t)) > seg_tolerance) return;
    if (length(p - a) <= s || length(p - b) <= s) return;
    hits.push_back({t, p});
}

bool in_box(Vec3 p, Vec3 lo, Vec3 hi) noexcept
{
#if defined(__SSE2__)
    // x and y compared in one pair of instructions, without a branch between
    // them: the same comparisons (false for NaN either way).
    const __m128d xy = _mm_loadu_pd(&p.x);
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(xy, _mm_loadu_pd(&lo.x)), _mm_cmple_pd(xy, _mm_loadu_pd(&hi.x)));
    return _mm_movemask_pd(inside) == 3 && p.z >= lo.z && p.z <= hi.z;
#else
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
#endif
}

// The loop's own points (key -> last index), filed at the first segment
// with candidates: most loops have none.
struct OwnPoints {
    FlatIndexMap<PointKey, PointKeyHash> index;
    bool filed = false;
};

// Takes a segment's hits (not empty) into `out`: each distinct point once, in
// point key order; a point of the loop itself only where accepts_own_point
// says, else it is refused for the segment.
void take_hits(LoopCandidates& out, std::vector<SegmentCandidate>& hits, const LoopView& loop, std::size_t i,
               std::size_t j, const Segment& seg, OwnPoints& own, std::uint64_t& work)
{
    std::sort(hits.begin(), hits.end(), [](const SegmentCandidate& x, const SegmentCandidate& y) {
        return point_key(x.point) < point_key(y.point);
    });
    hits.erase(std::unique(hits.begin(), hits.end(),
                           [](const SegmentCandidate& x, const SegmentCandidate& y) {
                               return point_key(x.point) == point_key(y.point);
                           }),
               hits.end());
    const std::size_t n = loop.points.size();
    if (!own.filed) {
        // Walking backwards makes the last occurrence of a repeated point win.
        own.index = FlatIndexMap<PointKey, PointKeyHash>(n);
        for (std::size_t r = n; r-- > 0;) own.index.insert(point_key(loop.points[r]), static_cast<std::uint32_t>(r));
        own.filed = true;
    }
    const Vec3 a = loop.points[i];
    const Vec3 b = loop.points[j];
    FoldRuns runs(loop, i, j, seg);
    for (const SegmentCandidate& hit : hits) {
        const std::uint32_t k = own.index.find(point_key(hit.point));
        if (k != FlatIndexMap<PointKey, PointKeyHash>::kAbsent) {
            check_index(k, n, "conform loop: own point");
            if (!accepts_own_point(loop, i, j, k, runs, work)) {
                out.refused.push_back({segment_key(a, b), point_key(hit.point)});
                continue;
            }
        }
        out.candidates.push_back(hit);
    }
    work += hits.size();
}

bool mirrored_within_half_period(Vec2 a, Vec2 b, const UvPeriodicity& p) noexcept
{
    if (p.u_periodic && !(std::fabs(a.x - b.x) < 0.5 * p.u_period)) return false;
    if (p.v_periodic && !(std::fabs(a.y - b.y) < 0.5 * p.v_period)) return false;
    return true;
}

// The longest detour of the pass that reads the same both ways, or none.
struct Detour {
    std::size_t a = 0;
    std::size_t b = 0;
    bool inside = true;  // the part a..b (else the rest of the loop)
    std::size_t length = 0;
};

bool is_palindrome(const std::vector<Vec2>& uv, const std::vector<Vec3>& points, const UvPeriodicity& p,
                   std::size_t start, std::size_t len)
{
    const std::size_t n = points.size();
    for (std::size_t r = 0; r < len / 2; ++r) {
        const std::size_t x = (start + r) % n;
        const std::size_t y = (start + len - 1 - r) % n;
        if (point_key(points[x]) != point_key(points[y])) return false;
        if (!mirrored_within_half_period(uv[x], uv[y], p)) return false;
    }
    return true;
}

bool remove_one_spike_pass(std::vector<Vec2>& uv, std::vector<Vec3>& points, const InsertedPointSet& inserted,
                           const UvPeriodicity& p)
{
    if (inserted.empty()) return false;
    const std::size_t n = points.size();
    FlatIndexMap<PointKey, PointKeyHash> first_seen;
    Detour best;
    for (std::size_t b = 0; b < n; ++b) {
        const PointKey key = point_key(points[b]);
        if (!inserted.contains(key)) continue;
        const std::uint32_t seen = first_seen.insert(key, static_cast<std::uint32_t>(b));
        if (seen == b) continue;
        const std::size_t a = seen;
        const std::size_t inside_len = b - a + 1;
        if (inside_len >= 3 && inside_len < n && inside_len > best.length && is_palindrome(uv, points, p, a, inside_len)) {
            best = {a, b, true, inside_len};
        }
        const std::size_t outside_len = n - b + a + 1;
        if (outside_len >= 3 && outside_len < n && outside_len > best.length &&
            is_palindrome(uv, points, p, b, outside_len)) {
            best = {a, b, false, outside_len};
        }
    }
    if (best.length == 0) return false;
    if (best.inside) {
        uv.erase(uv.begin() + static_cast<std::ptrdiff_t>(best.a + 1), uv.begin() + static_cast<std::ptrdiff_t>(best.b + 1));
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(best.a + 1),
                     points.begin() + static_cast<std::ptrdiff_t>(best.b + 1));
    } else {
        uv = std::vector<Vec2>(uv.begin() + static_cast<std::ptrdiff_t>(best.a + 1),
                               uv.begin() + static_cast<std::ptrdiff_t>(best.b + 1));
        points = std::vector<Vec3>(points.begin() + static_cast<std::ptrdiff_t>(best.a + 1),
                                   points.begin() + static_cast<std::ptrdiff_t>(best.b + 1));
    }
    return true;
}

}  // namespace

std::uint64_t loop_search_budget(std::size_t loop_points) noexcept
{
    return saturating_add_u64(kLoopSearchWork, kPointSearchWork * loop_points);
}

bool compare_points_along_segment(Vec3 start, Vec3 direction, double length_along, double quantum,
                                  const SegmentCandidate& a, const SegmentCandidate& b) noexcept
{
    return place_along_segment(start, direction, length_along, quantum, a, 0) <
           place_along_segment(start, direction, length_along, quantum, b, 0);
}

namespace {

// The loop's segment from point i to the next with its search tolerance, or
// none when no point can be a candidate of it: a segment within the search
// distance, or one of infinite or undefined length (every test fails then: t
// is NaN or 0).
struct LoopSegment {
    std::size_t j;
    Vec3 a;
    Vec3 b;
    Segment seg;
    double tolerance;
};

// With tolerance s, whether or not the segment is one of `segments`. Forced
// inline: every segment of every loop asks, and the out-of-line call returned
// the segment through memory.
[[gnu::always_inline]] inline std::optional<LoopSegment> loose_loop_segment(const std::vector<Vec3>& loop_points,
                                                                            std::size_t i, double s)
{
    const std::size_t j = i + 1 == loop_points.size() ? 0 : i + 1;
    const Vec3 a = loop_points[i];
    const Vec3 b = loop_points[j];
    Segment seg{a, b - a, 0.0, 1};
    seg.length_squared = dot(seg.d, seg.d);
    if (s * s >= seg.length_squared || !std::isfinite(seg.length_squared)) return std::nullopt;
    return LoopSegment{j, a, b, seg, s};
}

std::optional<LoopSegment> loop_segment(const std::vector<Vec3>& loop_points, std::size_t i,
                                        const SegmentSet& segments, double s, double tight)
{
    std::optional<LoopSegment> segment = loose_loop_segment(loop_points, i, s);
    if (segment && !segments.empty() && segments.contains(segment->a, segment->b)) segment->tolerance = tight;
    return segment;
}

// The search that walks the grid's cells along each segment (or descends the
// tree of wide cells), counting its work against the budget.
LoopCandidates walk_loop_candidates(const std::vector<Vec2>& loop_uv, const std::vector<Vec3>& loop_points,
                                    const BoundaryPointGrid& grid, const SegmentSet& segments, double s,
                                    const SharedCellTree* shared_tree, const SharedPackedCellPoints* shared_packed)
{
    LoopCandidates out;
    const std::size_t n = loop_points.size();
    out.first.assign(n + 1, 0);
    OwnPoints own;
    const LoopView loop{loop_uv, loop_points, twice_loop_area(loop_uv), s};
    const double tight = 0.001 * s;
    std::vector<CellKey> cells;
    std::vector<Vec3> gathered;
    std::vector<SegmentCandidate> hits;
    // A segment longer than this in cells goes down the tree of wide cells,
    // built for the first such segment: the walk would take a third of a unit
    // per cell, the tree a few hundred units.
    const std::uint64_t most_slabs = std::min<std::uint64_t>(grid.cell_count(), kMostWalkedSlabs);
    std::optional<CellTree> own_tree;
    const CellTree* tree = nullptr;
    const PackedCellPoints* packed = nullptr;
    const std::uint64_t budget = loop_search_budget(n);
    std::uint64_t work = 0;

    for (std::size_t i = 0; i < n; ++i) {
        out.first[i] = out.candidates.size();
        if (work > budget) {
            out.search_budget_spent = true;
            continue;
        }
        const std::optional<LoopSegment> segment = loop_segment(loop_points, i, segments, s, tight);
        if (!segment) continue;
        auto [j, a, b, seg, seg_tolerance] = *segment;

        gathered.clear();
        cells.clear();
        const double radius = seg_tolerance + kSearchMargin * grid.cell_size();
        SegmentWalk walk = SegmentWalk::Refused;
        if (seg_tolerance >= 0.0) walk = cells_near_segment(grid, a, b, radius, most_slabs, cells, work);
        if (walk == SegmentWalk::TooLong) {
            if (!tree && shared_tree) tree = &shared_tree->get();
            if (!tree) {
                tree = &own_tree.emplace(grid);
                work += tree->size();
            }
            cells.clear();
            tree->cells_near_segment(a, b, radius, grid.cell_size(), cells, work);
        }
        if (walk != SegmentWalk::Refused) {
            if (!packed && shared_packed) {
                packed = work > kPackedAfterWork ? &shared_packed->get() : shared_packed->if_built();
            }
            if (packed) {
                for (const CellKey& cell : cells) {
                    const std::span<const Vec3> run = packed->points_in(cell);
                    gathered.insert(gathered.end(), run.begin(), run.end());
                }
            } else {
                for (const CellKey& cell : cells) grid.for_each_point_in(cell, [&](Vec3 p) { gathered.push_back(p); });
            }
        } else {
            const double seg_length = std::sqrt(seg.length_squared);
            seg.samples = std::max<std::uint64_t>(
                saturating_cast<std::uint64_t>(std::ceil(seg_length / sample_spacing(grid.cell_size(), seg_tolerance))),
                1);
            gather_candidates(seg, grid, gathered);
            work += std::min<std::uint64_t>(seg.samples, grid.cell_count());
        }
        work += gathered.size();

        // Most gathered points are the segment's own ends and its neighbours'
        // points: the tests, which depend on the point alone, go first.
        hits.clear();
        for (const Vec3& p : gathered) {
            if (may_lie_between_ends(p, a, seg)) add_if_hit(hits, p, a, b, seg, seg_tolerance, s);
        }
        if (hits.empty()) continue;
        take_hits(out, hits, loop, i, j, seg, own, work);
    }
    out.first[n] = out.candidates.size();
    return out;
}

// Calls f(p) for the sorted points in the box the search tests against the
// segment from a to b, read from the columns when there are some. A hit lies
// within the tolerance of a point of the segment, and so within it of the
// segment's box on every axis: the box is grown by the radius and a margin
// for rounding (far below the margin, as coordinates stay below 2^36 cells).
// The slab that bounds the walk's work is wider: it bounds what the walk
// would gather, not what can be a hit. The box is the same bit for bit with
// the ends swapped. An f that returns a bool stops the reading by returning
// true.
template <class F>
void for_each_in_segment_box(const AxisSortedPoints& sorted, Vec3 a, Vec3 b, double grow, F&& f)
{
    const std::pair<Vec3, Vec3> box = segment_box(a, b, grow);
    const Vec3 box_lo = box.first;
    const Vec3 box_hi = box.second;
    const int axis = sorted.axis();
    const int second = sorted.second_axis();
    sorted.for_each_near_or_in_slab(axis_coordinate(box_lo, axis), axis_coordinate(box_hi, axis),
                                    axis_coordinate(box_lo, second), axis_coordinate(box_hi, second),
                                    kMostSlabPointsReadWhole, [&](Vec3 p) {
                                        if constexpr (std::is_same_v<std::invoke_result_t<F&, Vec3>, bool>) {
                                            return in_box(p, box_lo, box_hi) && f(p);
                                        } else {
                                            if (in_box(p, box_lo, box_hi)) f(p);
                                        }
                                    });
}

// One loop's search among the sorted points: each segment's hits are found
// and taken the same way, however its work is counted.
class SortedPointsSearch {
public:
    // `company`, when not empty, holds one flag per segment of the loop: 0
    // where the segment's box holds no point but its own ends.
    SortedPointsSearch(const std::vector<Vec2>& loop_uv, const std::vector<Vec3>& loop_points,
                       const SegmentSet& segments, double s, double grow, const AxisSortedPoints& sorted,
                       std::span<const std::uint8_t> company)
        : loop_uv_(loop_uv), loop_points_(loop_points), segments_(segments), sorted_(sorted), company_(company), s_(s),
          grow_(grow)
    {
        out.first.assign(loop_points.size() + 1, 0);
    }

    // Takes the hits of the loop's segment from point i into `out`; returns
    // how many it took or refused.
    std::size_t take_segment(std::size_t i, const LoopSegment& segment)
    {
        // Neither end lies strictly between the ends, nor does a point with
        // the bits of one.
        if (!company_.empty() && company_[i] == 0) return 0;
        const auto& [j, a, b, seg, seg_tolerance] = segment;
        hits_.clear();
        for_each_in_segment_box(sorted_, a, b, grow_, [&, a = a, b = b, &seg = seg, tolerance = seg_tolerance](Vec3 p) {
            if (may_lie_between_ends(p, a, seg)) add_if_hit(hits_, p, a, b, seg, tolerance, s_);
        });
        if (!hits_.empty() && !segments_.empty() && segments_.contains(a, b)) {
            tight_hits_.clear();
            for (const SegmentCandidate& hit : hits_) add_if_hit(tight_hits_, hit.point, a, b, seg, 0.001 * s_, s_);
            hits_.swap(tight_hits_);
        }
        if (hits_.empty()) return 0;
        if (!loop_) loop_.emplace(LoopView{loop_uv_, loop_points_, twice_loop_area(loop_uv_), s_});
        take_hits(out, hits_, *loop_, i, j, seg, own_, fold_work_);
        return hits_.size();
    }

    LoopCandidates out;

private:
    const std::vector<Vec2>& loop_uv_;
    const std::vector<Vec3>& loop_points_;
    const SegmentSet& segments_;
    const AxisSortedPoints& sorted_;
    std::span<const std::uint8_t> company_;
    double s_;
    double grow_;
    OwnPoints own_;
    // The loop's area is read only for a segment with hits: most loops have
    // none.
    std::optional<LoopView> loop_;
    std::vector<SegmentCandidate> hits_;
    std::vector<SegmentCandidate> tight_hits_;
    std::uint64_t fold_work_ = 0;  // counted in the bound instead
};

// What the walk's count of a segment's work depends on besides the segment:
// the same for every segment, as every one takes the looser tolerance (see
// count_segment_by_segment).
struct WalkCounts {
    double cell = 0.0;
    std::uint64_t most_slabs = 0;
    double radius = 0.0;
    bool tolerance_walked = false;
    double twice_r = 0.0;
    std::uint64_t per_run = 0;
    double slab_reach = 0.0;
    // What a segment that may go down the tree counts before the tree is
    // built: each box met at most once, at most the grid's cells on each
    // level.
    std::uint64_t tree_boxes = 0;

    WalkCounts(const BoundaryPointGrid& grid, double s)
        : cell(grid.cell_size()), tree_boxes(saturating_mul_u64(CellTree::kMostLevels, grid.cell_count()))
    {
        // A segment longer than this in cells would go down the tree of wide
        // cells.
        most_slabs = std::min<std::uint64_t>(grid.cell_count(), kMostWalkedSlabs);
        // A tolerance the walk refuses, as it tests it
        // (brep_tessellation/face/segment_cells.cpp), is refused once a
        // segment is searched.
        radius = s + kSearchMargin * cell;
        const double r = radius / cell;
        tolerance_walked = s >= 0.0 && r >= 0.0 && r <= 1.0;
        twice_r = 2.0 * r;
        const std::uint64_t widest = tolerance_walked ? 2 + static_cast<std::uint64_t>(4.0 * r) : 0;
        per_run = 1 + 3 * (1 + (widest + 1) * (widest + 1));
        slab_reach = radius + 2.0 * cell;
    }

    // How far a segment's search box reaches beyond its ends on every axis.
    double box_growth() const noexcept { return radius + kSearchMargin * cell; }
};

// The search counting the walk's work segment by segment as it goes (see
// find_in_sorted_points), or none.
std::optional<LoopCandidates> count_segment_by_segment(const std::vector<Vec2>& loop_uv,
                                                       const std::vector<Vec3>& loop_points, const SegmentSet& segments,
                                                       double s, const SharedCellTree& shared_tree,
                                                       const AxisSortedPoints& sorted, const WalkCounts& k,
                                                       std::span<const std::uint8_t> company)
{
    const double c = k.cell;
    const std::size_t n = loop_points.size();
    const std::uint64_t budget = loop_search_budget(n);
    std::uint64_t bound = 0;
    // A segment that may go down the tree meets each of its boxes at most
    // once: at most the grid's cells on each level, or the tree's own count
    // once that bound is too wide and the tree is built.
    std::uint64_t long_segments = 0;
    std::uint64_t tree_boxes = k.tree_boxes;
    bool tree_counted = false;
    const auto within_budget = [&] {
        if (saturating_add_u64(bound, saturating_mul_u64(long_segments, tree_boxes)) <= budget) return true;
        if (tree_counted) return false;
        tree_boxes = shared_tree.get().size();
        tree_counted = true;
        return saturating_add_u64(bound, saturating_mul_u64(long_segments, tree_boxes)) <= budget;
    };

    // A segment of `segments` takes the tighter tolerance, but few are, and
    // looking one up costs more than the search across most segments: every
    // segment is searched with the looser tolerance, whose bounds on the
    // walk's work are no lower, and which finds every point the tighter one
    // would. Only a segment with hits is looked up, and if it is one of
    // `segments`, its hits are tested again with the tighter tolerance.
    SortedPointsSearch search(loop_uv, loop_points, segments, s, k.box_growth(), sorted, company);
    const double most_slabs_counted = static_cast<double>(k.most_slabs);
    const int axis = sorted.axis();

    // A point's coordinates in cells, as the walk works them out, and whether
    // the walk takes them. A point that ends one segment starts the next: its
    // coordinates carry over.
    struct InCells {
        Vec3 at;
        bool walked = false;
    };
    const auto in_cells = [c](Vec3 p) {
        const Vec3 q{p.x / c, p.y / c, p.z / c};
        return InCells{q, std::fabs(q.x) < kLargestWalkedCoordinate && std::fabs(q.y) < kLargestWalkedCoordinate &&
                              std::fabs(q.z) < kLargestWalkedCoordinate};
    };
    InCells next;
    std::size_t next_point = n;  // the point `next` is of

    for (std::size_t i = 0; i < n; ++i) {
        search.out.first[i] = search.out.candidates.size();
        const std::optional<LoopSegment> segment = loose_loop_segment(loop_points, i, s);
        if (!segment) continue;
        const auto& [j, a, b, seg, seg_tolerance] = *segment;

        if (!k.tolerance_walked) return std::nullopt;
        const InCells from = next_point == i ? next : in_cells(a);
        next = in_cells(b);
        next_point = j;
        if (!from.walked || !next.walked) return std::nullopt;
        // Along the main axis, in cells.
        const double extent = std::max(std::max(std::max(0.0, std::fabs(next.at.x - from.at.x)),
                                                std::fabs(next.at.y - from.at.y)),
                                       std::fabs(next.at.z - from.at.z));

        // The walk: per run of three slabs one unit, and for each of its slabs
        // one more and at most (widest + 1)^2 cells; slabs at most the extent,
        // the radius on both sides and the cells the ends fall in. A segment
        // that may cross too many slabs goes down the tree, each box met once.
        const double slabs = extent + k.twice_r + 3.0;
        const std::uint64_t walked_slabs =
            slabs < most_slabs_counted ? static_cast<std::uint64_t>(slabs) + 1 : k.most_slabs;
        const std::uint64_t walk_work = (walked_slabs + 2) / 3 * k.per_run;
        if (!(slabs - 1.0 < most_slabs_counted)) ++long_segments;

        // Every point the walk gathers lies within a cell and the radius of
        // the segment on each axis: in this slab (two cells for rounding).
        // The points of the columns around the slab bound its count without
        // searching for its ends: the loops of the corpus stay far within
        // their budgets either way.
        const double lo = std::min(axis_coordinate(a, axis), axis_coordinate(b, axis)) - k.slab_reach;
        const double hi = std::max(axis_coordinate(a, axis), axis_coordinate(b, axis)) + k.slab_reach;
        const std::size_t slab = sorted.at_most_within(lo, hi);
        bound = saturating_add_u64(bound, saturating_add_u64(walk_work, slab + sorted.not_finite()));

        // The hits' own count and the two runs FoldRuns may walk.
        const std::size_t taken = search.take_segment(i, *segment);
        if (taken != 0) bound = saturating_add_u64(bound, saturating_add_u64(taken, 2 * n));
        if (!within_budget()) return std::nullopt;
    }
    search.out.first[n] = search.out.candidates.size();
    return std::move(search.out);
}

// Rounding in a bound worked out in doubles, far above what its few steps
// can take.
constexpr double kBoundRounding = 1.0 + 0x1p-30;

// An upper bound on what count_segment_by_segment adds up for the loop's
// segments besides their hits, worked out from the whole loop without a
// division or a search per segment, before it would build the tree, or none
// when it cannot show that no segment would be refused. The walk sees coordinates in
// cells, each rounded by at most 2^-18 cells below the limit asked for here:
// a segment's extent is at most its longest side in cells and one more.
std::optional<double> loop_walk_bound(const std::vector<Vec3>& loop_points, const AxisSortedPoints& sorted,
                                      const WalkCounts& k)
{
    const double c = k.cell;
    if (!k.tolerance_walked || !(c <= 0x1p900)) return std::nullopt;
    const double inside = 0x1p35 * c;
    const int axis = sorted.axis();
    const std::size_t n = loop_points.size();
    double sides = 0.0;
    double longest = 0.0;
    double lowest = axis_coordinate(loop_points[0], axis);
    double highest = lowest;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 p = loop_points[i];
        if (!(std::fabs(p.x) <= inside && std::fabs(p.y) <= inside && std::fabs(p.z) <= inside)) return std::nullopt;
        const Vec3 d = loop_points[i + 1 == n ? 0 : i + 1] - p;
        const double side = std::max(std::max(std::fabs(d.x), std::fabs(d.y)), std::fabs(d.z));
        sides += side;
        longest = std::max(longest, side);
        lowest = std::min(lowest, axis_coordinate(p, axis));
        highest = std::max(highest, axis_coordinate(p, axis));
    }
    // A segment's slabs, less one, stay below the most a walk crosses, or it
    // may go down the tree: the small grids of a few faces have segments
    // across all their cells.
    const double most_slabs_counted = static_cast<double>(k.most_slabs);
    const auto may_be_long = [&](double side) {
        return !((side / c * kBoundRounding + 1.0 + k.twice_r + 3.0) * kBoundRounding < most_slabs_counted);
    };
    double long_segments = 0.0;
    if (may_be_long(longest)) {
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 d = loop_points[i + 1 == n ? 0 : i + 1] - loop_points[i];
            if (may_be_long(std::max(std::max(std::fabs(d.x), std::fabs(d.y)), std::fabs(d.z)))) long_segments += 1.0;
        }
    }
    // A segment's walk: at most its slabs and three, over three runs.
    const double counted = static_cast<double>(n);
    const double walks = (sides / c * kBoundRounding + counted * (1.0 + k.twice_r + 6.0)) * kBoundRounding *
                         static_cast<double>(k.per_run) / 3.0;
    // A segment's slab lies within the loop's (rounded the same way).
    const double slab =
        static_cast<double>(sorted.at_most_within(lowest - k.slab_reach, highest + k.slab_reach) + sorted.not_finite());
    return (walks + counted * slab + long_segments * static_cast<double>(k.tree_boxes)) * kBoundRounding;
}

// The search when loop_walk_bound keeps the loop within its budget, with
// the hits' counts added as they come: then count_segment_by_segment would
// not run out of the budget at any segment, and takes the same hits. None
// when the bound does not show that.
std::optional<LoopCandidates> count_whole_loop(const std::vector<Vec2>& loop_uv,
                                               const std::vector<Vec3>& loop_points, const SegmentSet& segments,
                                               double s, const AxisSortedPoints& sorted, const WalkCounts& k,
                                               std::span<const std::uint8_t> company)
{
    const std::size_t n = loop_points.size();
    const double budget = static_cast<double>(loop_search_budget(n));
    const std::optional<double> walks = loop_walk_bound(loop_points, sorted, k);
    if (!walks || !(*walks <= budget)) return std::nullopt;
    std::uint64_t hits = 0;
    SortedPointsSearch search(loop_uv, loop_points, segments, s, k.box_growth(), sorted, company);
    for (std::size_t i = 0; i < n; ++i) {
        search.out.first[i] = search.out.candidates.size();
        // A segment without company takes nothing; most segments are.
        if (!company.empty() && company[i] == 0) continue;
        const std::optional<LoopSegment> segment = loose_loop_segment(loop_points, i, s);
        if (!segment) continue;
        const std::size_t taken = search.take_segment(i, *segment);
        if (taken == 0) continue;
        hits = saturating_add_u64(hits, saturating_add_u64(taken, 2 * n));
        if (!(*walks + static_cast<double>(hits) * kBoundRounding <= budget)) return std::nullopt;
    }
    search.out.first[n] = search.out.candidates.size();
    return std::move(search.out);
}

// The same candidates as walk_loop_candidates, found among the points of a
// thin slab across each segment, or none. The slab's points bound what the
// walk would gather, so the work the walk would count can be bounded segment
// by segment; while that bound stays within the budget, the walk would not
// have run out of it, and every segment gets all its candidates either way.
// None when the bound passes the budget, or when the walk would have taken
// another way for some segment (a grid or loop it refuses). Most loops are
// shown within the budget as a whole before the search, which then counts no
// segment on its own.
std::optional<LoopCandidates> find_in_sorted_points(const std::vector<Vec2>& loop_uv,
                                                    const std::vector<Vec3>& loop_points,
                                                    const BoundaryPointGrid& grid, const SegmentSet& segments,
                                                    double s, const SharedCellTree& shared_tree,
                                                    const AxisSortedPoints& sorted, std::span<const std::uint8_t> company)
{
    const double c = grid.cell_size();
    if (!(c > 0.0) || !std::isfinite(c)) return std::nullopt;
    const WalkCounts k(grid, s);
    if (std::optional<LoopCandidates> found = count_whole_loop(loop_uv, loop_points, segments, s, sorted, k, company))
        return found;
    return count_segment_by_segment(loop_uv, loop_points, segments, s, shared_tree, sorted, k, company);
}

}  // namespace

bool loop_search_sorts_points(const BoundaryPointGrid& grid) noexcept
{
    return grid.cell_count() <= kMostSortedCells;
}

std::vector<std::vector<std::uint8_t>> segments_with_company(std::span<const std::vector<Vec3>* const> loops,
                                                             const BoundaryPointGrid& grid, double s,
                                                             const SharedAxisSortedPoints& shared_sorted,
                                                             WorkPool* pool)
{
    std::vector<std::vector<std::uint8_t>> company(loops.size());
    const double c = grid.cell_size();
    if (!loop_search_sorts_points(grid) || !(c > 0.0) || !std::isfinite(c)) return company;
    // A lone loop meets no other face's segments: its own search is as cheap.
    if (loops.size() < 2) return company;
    std::size_t segment_count = 0;
    for (const std::vector<Vec3>* loop : loops) segment_count += loop->size();
    if (segment_count >= std::numeric_limits<std::uint32_t>::max()) return company;
    // Each segment's pair. Most segments have one other in the pair.
    // Segments that no search reads (too short, or of a loop of two points)
    // are searched too: few are.
    const SegmentPairs pairs = number_segment_pairs(loops);
    // Only a pair's second search is spared, and a box with company costs
    // one more: when well under half the segments have a twin, the pairing
    // has cost more than the boxes can save.
    if (4 * (segment_count - pairs.count) < segment_count) return company;
    // 1 for a pair met once, to be searched by its own face: searching its
    // box here would read it once more where it has company, and spare
    // nothing where it has none. A pair met twice is searched here.
    std::vector<std::uint8_t> paired(pairs.count, 1);
    // A point with the bits of neither end is company, however far from the
    // segment within the box: the search tests it. The box does not depend
    // on the way the segment runs.
    const AxisSortedPoints& sorted = shared_sorted.get();
    const double grow = WalkCounts(grid, s).box_growth();
    const std::vector<std::pair<Vec3, Vec3>>& twins = pairs.twins;
    std::vector<std::uint8_t> holds(twins.size());
    const auto search = [&](std::size_t from, std::size_t to) {
        sorted.mark_boxes_holding_others(std::span(twins).subspan(from, to - from), grow,
                                         std::span(holds).subspan(from, to - from));
    };
    if (pool && pool->threads() >= 2) {
        // In runs of pairs: a task per pair costs more than most searches.
        constexpr std::size_t kPairsPerTask = 256;
        pool->for_each_index((twins.size() + kPairsPerTask - 1) / kPairsPerTask, [&](std::size_t r) {
            search(r * kPairsPerTask, std::min(twins.size(), (r + 1) * kPairsPerTask));
        });
    } else {
        search(0, twins.size());
    }
    // Through pointers: a byte stored may alias a vector's own fields, so
    // the vectors' data would be read again at every step.
    const std::uint32_t* const twin_pair = pairs.twin_pair.data();
    const std::uint8_t* const held = holds.data();
    std::uint8_t* const flags = paired.data();
    for (std::size_t t = 0; t < twins.size(); ++t) flags[twin_pair[t]] = held[t];
    const std::uint32_t* number_of = pairs.number_of.get();
    for (std::size_t l = 0; l < loops.size(); ++l) {
        company[l].resize(loops[l]->size());
        for (std::uint8_t& flag : company[l]) flag = flags[*number_of++];
    }
    return company;
}

LoopCandidates find_loop_candidates(const std::vector<Vec2>& loop_uv, const std::vector<Vec3>& loop_points,
                                    const BoundaryPointGrid& grid, const SegmentSet& segments, double s,
                                    const SharedCellTree* shared_tree, const SharedPackedCellPoints* shared_packed,
                                    const SharedAxisSortedPoints* shared_sorted, std::span<const std::uint8_t> company)
{
    const std::size_t n = loop_points.size();
    if (n <= 2 || loop_uv.size() != n) return {};
    if (n >= FlatIndexMap<PointKey, PointKeyHash>::kAbsent) fail("conform loop: too many points");
    if (shared_tree && shared_sorted && loop_search_sorts_points(grid)) {
        if (company.size() != n) company = {};
        if (std::optional<LoopCandidates> found = find_in_sorted_points(loop_uv, loop_points, grid, segments, s,
                                                                        *shared_tree, shared_sorted->get(), company))
            return std::move(*found);
    }
    return walk_loop_candidates(loop_uv, loop_points, grid, segments, s, shared_tree, shared_packed);
}

InsertedPointSet insert_loop_candidates(std::vector<Vec2>& loop_uv, std::vector<Vec3>& loop_points,
                                        const LoopCandidates& found, const RefusedInsertions& refused,
                                        const UvPeriodicity& periodicity, double s)
{
    InsertedPointSet inserted;
    const std::size_t n = loop_points.size();
    if (n <= 2 || loop_uv.size() != n || found.first.size() != n + 1) return inserted;
    // Most loops take no point (the faces around an edge mostly sample it
    // alike): such a loop is the same list again, with no detour to remove.
    if (found.candidates.empty() &&
        std::all_of(found.first.begin(), found.first.end(), [](std::size_t first) { return first == 0; }))
        return inserted;

    const double quantum = [&] {
        const double q = 1e-6 * s;
        return q > 1e-300 ? q : 1e-300;  // a NaN product gives the floor
    }();

    std::vector<Vec2> out_uv;
    std::vector<Vec3> out_points;
    // Each candidate places at most one point.
    out_uv.reserve(n + found.candidates.size());
    out_points.reserve(n + found.candidates.size());
    std::vector<SegmentCandidate> accepted;
    std::vector<PlaceAlong> order;
    std::vector<std::pair<double, Vec3>> placed;

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        out_uv.push_back(loop_uv[i]);
        out_points.push_back(loop_points[i]);
        check_index(found.first[i], found.first[i + 1] + 1, "conform loop: candidate run");
        check_index(found.first[i + 1], found.candidates.size() + 1, "conform loop: candidate run end");
        if (found.first[i] == found.first[i + 1]) continue;

        // The faces on both sides of an edge hold its segments running opposite
        // ways. They take the same points only when they walk the candidates
        // from the same end, and when a point one of them refuses as its own
        // is refused by the other too.
        const bool forward = point_key(loop_points[i]) < point_key(loop_points[j]);
        const Vec3 a = forward ? loop_points[i] : loop_points[j];
        const Vec3 b = forward ? loop_points[j] : loop_points[i];
        const Vec3 d = b - a;
        const double seg_length = length(d);
        const std::uint32_t segment =
            refused.empty() ? RefusedInsertions::kNoSegment : refused.segment_number(segment_key(a, b));
        accepted.clear();
        for (std::size_t c = found.first[i]; c < found.first[i + 1]; ++c) {
            const SegmentCandidate& candidate = found.candidates[c];
            if (refused.contains(segment, point_key(candidate.point))) continue;
            accepted.push_back({forward ? candidate.t : 1.0 - candidate.t, candidate.point});
        }
        if (accepted.empty()) continue;

        // The order of compare_points_along_segment (the index only parts
        // candidates at one point, whose order does not show).
        order.clear();
        for (std::size_t c = 0; c < accepted.size(); ++c)
            order.push_back(place_along_segment(a, d, seg_length, quantum, accepted[c], c));
        std::sort(order.begin(), order.end());

        // Candidates in one quantum along the segment share the parameter
        // point of the first of them; candidates within s of the last placed
        // point collapse into it.
        placed.clear();
        Vec3 previous = a;
        double t_selected = 0.0;
        std::int64_t run_key = 0;
        for (std::size_t c = 0; c < order.size(); ++c) {
            const SegmentCandidate& candidate = accepted[order[c].index];
            const std::int64_t quantum_key = order[c].along;
            if (c == 0 || quantum_key != run_key) t_selected = candidate.t;
            run_key = quantum_key;
            if (length(candidate.point - previous) <= s) continue;
            placed.emplace_back(forward ? t_selected : 1.0 - t_selected, candidate.point);
            previous = candidate.point;
        }
        if (!forward) std::reverse(placed.begin(), placed.end());
        for (const auto& [t, p] : placed) {
            out_uv.push_back(loop_uv[i] + (loop_uv[j] - loop_uv[i]) * t);
            out_points.push_back(p);
            inserted.insert(point_key(p));
        }
    }

    if (out_points.size() >= 4 && out_uv.size() == out_points.size()) {
        while (out_points.size() >= 4 && remove_one_spike_pass(out_uv, out_points, inserted, periodicity)) {
        }
    }
    loop_uv = std::move(out_uv);
    loop_points = std::move(out_points);
    return inserted;
}

InsertedPointSet conform_loop_to_neighbours(std::vector<Vec2>& loop_uv, std::vector<Vec3>& loop_points,
                                            const BoundaryPointGrid& grid, const SegmentSet& segments,
                                            const UvPeriodicity& periodicity, double s)
{
    const LoopCandidates found = find_loop_candidates(loop_uv, loop_points, grid, segments, s);
    RefusedInsertions refused;
    refused.insert(found.refused);
    return insert_loop_candidates(loop_uv, loop_points, found, refused, periodicity, s);
}

}  // namespace morvalden
