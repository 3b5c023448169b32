#include "brep_tessellation/face/boundary_snapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brep_tessellation/face/axis_sorted_points.h"
#include "brep_tessellation/face/conform_loop.h"
#include "uv_meshing/boundary/surface_periodicity.h"
#include "core/error.h"
#include "core/grid_cells.h"
#include "core/numeric.h"
#include "core/point_hash.h"
#include "core/work_pool.h"

namespace morvalden {
namespace {

// Representatives filed by cell; a snapped point is never filed, so chains of
// near points do not merge into one.
class SnapGrid {
public:
    SnapGrid(double distance, std::size_t expected_points) : distance_(distance), cells_(expected_points)
    {
        points_.reserve(expected_points);
    }

    // The representative p snaps to, or p itself after filing it.
    Vec3 snap(Vec3 p)
    {
        // A point that no distance test can match, in either order, snaps to
        // nothing and is not filed: filing it would only lengthen a chain
        // (NaN coordinates all fall in one cell).
        if (never_near(p)) return p;
        const CellKey cell{floored_grid_coordinate(p.x, distance_), floored_grid_coordinate(p.y, distance_),
                           floored_grid_coordinate(p.z, distance_)};
        const GridCells::Located at = cells_.locate(cell);
        // Most points have no representative anywhere near: one filter test
        // answers for all 27 cells.
        if (!cells_.neighbourhood_may_hold(at)) {
            cells_.file(at, cells_.probe(at));
            points_.push_back(p);
            return p;
        }
        // Each representative was filed with no other within the distance
        // that the search around it could see, and the search is symmetric:
        // a finite point equal to a representative snaps to that one, found
        // in its own cell (most points are on two faces' loops).
        const GridCells::Probe own = cells_.probe(at);
        if (own.cell != GridCells::kNone && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
            const PointKey key = point_key(p);
            for (std::uint32_t m = cells_.first_member(own.cell); m != GridCells::kNone; m = cells_.next_member(m)) {
                if (point_key(points_[m]) == key) return points_[m];
            }
        }
        // The first representative within the distance in neighbour_cells
        // order, the cells found through the filter line they share with
        // the point's own where they do: a key hashed for each of the 27
        // cost most of a near point's search.
        std::uint32_t found = GridCells::kNone;
        cells_.for_each_cell_around(cell, [&](std::uint32_t index) {
            if (found != GridCells::kNone) return;
            for (std::uint32_t m = cells_.first_member(index); m != GridCells::kNone; m = cells_.next_member(m)) {
                if (distance(p, points_[m]) <= distance_) {
                    found = m;
                    return;
                }
            }
        });
        if (found != GridCells::kNone) return points_[found];
        cells_.file(cell);
        points_.push_back(p);
        return p;
    }

private:
    // Whether distance(p, q) <= distance_ fails for every q: p has a NaN
    // coordinate, or an infinite one while the distance is finite.
    bool never_near(Vec3 p) const noexcept
    {
        const bool nan = std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
        const bool infinite = std::isinf(p.x) || std::isinf(p.y) || std::isinf(p.z);
        return nan || (infinite && std::isfinite(distance_));
    }

    double distance_;
    GridCells cells_;
    std::vector<Vec3> points_;  // by member number
};

template <class F>
void for_each_loop(FaceBoundary& b, F&& f)
{
    f(b.outer_points);
    for (std::vector<Vec3>& hole : b.holes_points) f(hole);
}

// The points of every loop of the faces, outer and holes.
std::size_t boundary_point_count(std::span<const std::optional<FaceBoundary>> boundaries) noexcept
{
    std::size_t points = 0;
    for (const std::optional<FaceBoundary>& boundary : boundaries) {
        if (!boundary) continue;
        points += boundary->outer_points.size();
        for (const std::vector<Vec3>& hole : boundary->holes_points) points += hole.size();
    }
    return points;
}

// The points (finite) within the distance of another point (not bit for bit
// the same), marked in `marked` against `points`, which it leaves sorted along
// x without repeats; false when that is not shown within a number of
// comparisons linear in the points (many points across the sorting axis).
bool mark_near_along_x(std::vector<Vec3>& points, double snap_distance, std::vector<std::uint8_t>& marked)
{
    sort_points_by_x_y_z(points);
    points.erase(std::unique(points.begin(), points.end(), [](Vec3 a, Vec3 b) { return point_key(a) == point_key(b); }),
                 points.end());
    // Two points within the distance differ by at most that on x and on y;
    // twice it leaves room for the rounding of the differences.
    const double reach = 2.0 * snap_distance;
    // Where the run of points with the x of each point ends. Within a run the
    // points go up in y: past one beyond the reach on y, the rest of the run
    // is too (models drawn on axis-aligned planes put many points on one x).
    const std::size_t n = points.size();
    std::vector<std::size_t> run_end(n);
    for (std::size_t k = n; k-- > 0;) run_end[k] = k + 1 < n && points[k + 1].x == points[k].x ? run_end[k + 1] : k + 1;
    // Marked per point, not listed per pair: a point near several others is
    // listed once.
    marked.assign(n, 0);
    std::size_t comparisons = 8 * n + 64;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n && points[j].x - points[i].x <= reach;) {
            if (comparisons-- == 0) return false;
            if (points[j].x == points[i].x && points[j].y - points[i].y > reach) {
                j = run_end[j];
                continue;
            }
            if (point_key(points[i]) != point_key(points[j]) && distance(points[i], points[j]) <= snap_distance) {
                marked[i] = 1;
                marked[j] = 1;
            }
            ++j;
        }
    }
    return true;
}

// The same in columns across x as wide as the reach, each sorted along y:
// points spread a few units along x (a plane across x, its points not quite
// on one x) run the search along x out of comparisons, not this one. Leaves
// `points` in the order of `marked`.
bool mark_near_in_columns(std::vector<Vec3>& points, double snap_distance, std::vector<std::uint8_t>& marked)
{
    // Two points within the distance differ by at most that on x and on y;
    // twice it leaves room for the rounding of the differences.
    const double reach = 2.0 * snap_distance;
    // The points in columns across x as wide as the reach, each sorted along
    // y: two points within the distance lie in one column or in two side by
    // side, and within the reach of each other on y, so a column's points
    // are compared with those of the next only across a band of y. Points
    // of a plane across x that wander by a few units of x then stay in one
    // column. Quotients of 2^50 or more would round too coarsely to tell
    // neighbouring columns: then all points are in one.
    struct Placed {
        std::int64_t column;
        Vec3 p;
    };
    bool columns = true;
    for (const Vec3& p : points) columns = columns && std::fabs(p.x / reach) < 0x1p50;
    std::vector<Placed> placed(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        placed[k] = {columns ? saturating_floor<std::int64_t>(points[k].x / reach) : 0, points[k]};
    points = std::vector<Vec3>{};
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.column, a.p.y, a.p.z, a.p.x) < std::tie(b.column, b.p.y, b.p.z, b.p.x);
    });
    placed.erase(std::unique(placed.begin(), placed.end(),
                             [](const Placed& a, const Placed& b) { return point_key(a.p) == point_key(b.p); }),
                 placed.end());
    const std::size_t n = placed.size();
    std::vector<std::size_t> column_end(n);
    for (std::size_t k = n; k-- > 0;)
        column_end[k] = k + 1 < n && placed[k + 1].column == placed[k].column ? column_end[k + 1] : k + 1;
    // Marked per point, not listed per pair: a point near several others is
    // listed once.
    marked.assign(n, 0);
    std::size_t comparisons = 8 * n + 64;
    // Compares point i with the points from j on while they lie within the
    // reach above it on y (their differences grow along a column); false
    // when the comparisons run out.
    const auto compare_up_from = [&](std::size_t i, std::size_t j, std::size_t end) {
        const Vec3 p = placed[i].p;
        for (; j < end && placed[j].p.y - p.y <= reach; ++j) {
            if (comparisons-- == 0) return false;
            const Vec3 q = placed[j].p;
            if (point_key(p) != point_key(q) && distance(p, q) <= snap_distance) {
                marked[i] = 1;
                marked[j] = 1;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = column_end[i];
        if (!compare_up_from(i, i + 1, next)) return false;
        if (next == n || placed[next].column != placed[i].column + 1) continue;
        const double y = placed[i].p.y;
        const auto below = std::partition_point(placed.begin() + static_cast<std::ptrdiff_t>(next),
                                                placed.begin() + static_cast<std::ptrdiff_t>(column_end[next]),
                                                [y, reach](const Placed& q) { return y - q.p.y > reach; });
        if (!compare_up_from(i, static_cast<std::size_t>(below - placed.begin()), column_end[next])) return false;
    }
    points.resize(n);
    for (std::size_t k = 0; k < n; ++k) points[k] = placed[k].p;
    return true;
}

// The keys of the finite points of the loops that lie within the distance
// of another point (not bit for bit the same), sorted; none when that is not
// shown within a number of comparisons linear in the points (many points on
// one line across the sorting axis), or when the distance is not finite.
// Only these points can snap to another point: any other snaps to nothing or
// to its own copy, and a point that is not finite snaps to nothing. And only
// they can be what these snap to, as a point near one of them is one of them.
std::optional<std::vector<PointKey>> near_point_keys(std::span<const std::optional<FaceBoundary>> boundaries,
                                                     double snap_distance)
{
    if (!std::isfinite(snap_distance)) return std::nullopt;
    std::vector<Vec3> points;
    points.reserve(boundary_point_count(boundaries));
    const auto add = [&](const std::vector<Vec3>& loop) {
        for (const Vec3& p : loop) {
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) points.push_back(p);
        }
    };
    for (const std::optional<FaceBoundary>& boundary : boundaries) {
        if (!boundary) continue;
        add(boundary->outer_points);
        for (const std::vector<Vec3>& hole : boundary->holes_points) add(hole);
    }
    std::vector<std::uint8_t> marked;
    if (!mark_near_along_x(points, snap_distance, marked) && !mark_near_in_columns(points, snap_distance, marked))
        return std::nullopt;
    const std::size_t n = points.size();
    std::vector<PointKey> near;
    for (std::size_t i = 0; i < n; ++i) {
        if (marked[i]) near.push_back(point_key(points[i]));
    }
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    return near;
}

// The near points' keys, asked after by every boundary point: a bit table on
// the point tables' seeded hash of the key turns most others away before the
// search of the sorted keys, which cost as much as the snapping of the near
// points themselves.
class NearKeys {
public:
    explicit NearKeys(const std::vector<PointKey>& keys) : keys_(keys)
    {
        std::size_t words = 16;
        while (words * 16 < keys.size() && words < (std::size_t{1} << 40)) words *= 2;
        bits_.assign(words, 0);
        mask_ = words * 64 - 1;
        for (const PointKey& k : keys) bits_[bit_of(k) >> 6] |= std::uint64_t{1} << (bit_of(k) & 63);
    }

    bool contains(const PointKey& k) const noexcept
    {
        const std::size_t bit = bit_of(k);
        if (!((bits_[bit >> 6] >> (bit & 63)) & 1u)) return false;
        return std::binary_search(keys_.begin(), keys_.end(), k);
    }

private:
    std::size_t bit_of(const PointKey& k) const noexcept
    {
        return PointKeyHash{}(k) & mask_;
    }

    const std::vector<PointKey>& keys_;
    std::vector<std::uint64_t> bits_;
    std::size_t mask_ = 0;
};

// snap_boundary_points given the keys near_point_keys gives (the points
// within the distance of another, or none when they are not known); true
// when some point moved. Lists in `refiled`, when given, each point that moved
// by its place in face and loop order, the order the grid files them in.
bool snap_points(std::span<std::optional<FaceBoundary>> boundaries, SegmentSet& segments, double snap_distance,
                 const std::optional<std::vector<PointKey>>& near, std::vector<Refiling>* refiled = nullptr)
{
    // The grid sees the near points alone when they are known: whether the
    // others are filed changes no search for a near point.
    if (near && near->empty()) return false;
    SnapGrid grid(snap_distance, near ? near->size() : boundary_point_count(boundaries));
    std::unordered_map<PointKey, Vec3, PointKeyHash> moves;
    const std::optional<NearKeys> near_keys = near ? std::optional<NearKeys>(std::in_place, *near) : std::nullopt;
    std::size_t filing = 0;
    for (std::optional<FaceBoundary>& boundary : boundaries) {
        if (!boundary) continue;
        for_each_loop(*boundary, [&](std::vector<Vec3>& loop) {
            for (std::size_t k = 0; k < loop.size(); ++k) {
                Vec3& p = loop[k];
                if (near_keys && !near_keys->contains(point_key(p))) continue;
                const Vec3 q = grid.snap(p);
                if (point_key(q) != point_key(p)) {
                    moves.emplace(point_key(p), q);
                    if (refiled) refiled->push_back({filing + k, q});
                }
                p = q;
            }
            filing += loop.size();
        });
    }
    if (moves.empty()) return false;
    const auto moved = [&moves](Vec3 p) {
        const auto it = moves.find(point_key(p));
        return it == moves.end() ? p : it->second;
    };
    SegmentSet updated;
    segments.for_each([&](Vec3 a, Vec3 b) { updated.insert(moved(a), moved(b)); });
    segments = std::move(updated);
    return true;
}

}  // namespace

double boundary_snap_distance(double boundary_tolerance) noexcept
{
    const double e = boundary_tolerance * 1e-6;
    return e > 1e-300 ? e : 1e-300;
}

void snap_boundary_points(std::span<std::optional<FaceBoundary>> boundaries, SegmentSet& segments,
                          double snap_distance)
{
    snap_points(boundaries, segments, snap_distance, near_point_keys(boundaries, snap_distance));
}

BoundaryPointGrid build_boundary_point_grid(std::span<const std::optional<FaceBoundary>> boundaries,
                                            double cell_size)
{
    BoundaryPointGrid grid(cell_size, boundary_point_count(boundaries));
    for (const std::optional<FaceBoundary>& boundary : boundaries) {
        if (!boundary) continue;
        grid.add_all(boundary->outer_points);
        for (const std::vector<Vec3>& hole : boundary->holes_points) grid.add_all(hole);
    }
    return grid;
}

std::vector<InsertedPointSet> snap_and_conform_boundaries(std::span<std::optional<FaceBoundary>> boundaries,
                                                          std::span<const UvSurface* const> surfaces,
                                                          SegmentSet& segments, double chord_tolerance,
                                                          WorkPool* pool)
{
    if (boundaries.size() != surfaces.size()) fail("snapping: boundary and surface lists differ in length");
    const double s = 0.11 * chord_tolerance;
    const double snap_distance = boundary_snap_distance(s);
    const double cell = 4.0 * s > 1e-12 ? 4.0 * s : 1e-12;
    // The grid is filled before snapping: the sorted points the search reads
    // find the near points in their columns too, which costs far less than
    // the sort of all points snapping would make for them, and most models
    // have none. Only a snap that moves a point fills the grid again.
    std::optional<BoundaryPointGrid> grid(build_boundary_point_grid(boundaries, cell));
    std::optional<SharedAxisSortedPoints> sorted(std::in_place, *grid);
    // Every face's search would start by waiting for the sorted points while
    // one thread sorts them: on a pool they are sorted first, by all threads.
    const auto sort_on_pool = [&] {
        if (pool && pool->threads() >= 2 && loop_search_sorts_points(*grid) && boundary_point_count(boundaries) > 2)
            sorted->build(*pool);
    };
    sort_on_pool();
    std::optional<std::vector<PointKey>> near;
    if (loop_search_sorts_points(*grid)) near = sorted->get().keys_near_another(snap_distance);
    if (!near) near = near_point_keys(boundaries, snap_distance);
    std::vector<Refiling> moved;
    if (snap_points(boundaries, segments, snap_distance, near, &moved)) {
        // The moved points are refiled in place, and the columns of the
        // sorted points that none left or entered are kept: filing every
        // point again and sorting every column again, for the few that
        // moved, came to a fifth of the phase.
        const AxisSortedPoints* before = sorted->built();
        std::vector<Vec3> changed;
        if (before) {
            changed.reserve(2 * moved.size());
            for (const Refiling& m : moved) {
                changed.push_back(grid->points()[m.index]);
                changed.push_back(m.to);
            }
        }
        // The sorted points read the grid's filings only while built.
        if (!grid->refile(moved)) grid.emplace(build_boundary_point_grid(boundaries, cell));
        if (before) {
            sorted->replace(AxisSortedPoints(*grid, *before, changed, pool));
        } else {
            sort_on_pool();
        }
    }
    const SharedCellTree tree(*grid);
    const SharedPackedCellPoints packed(*grid);

    const auto for_each_face = [&](const auto& f) {
        if (pool) {
            pool->for_each_index(boundaries.size(), f);
        } else {
            for (std::size_t i = 0; i < boundaries.size(); ++i) f(i);
        }
    };
    // The loops in face order, outer loop first, as the faces search them:
    // the segments the faces on both sides of an edge share are told apart
    // from those with candidates once for both. A lone face shares none.
    std::vector<std::vector<std::uint8_t>> company;
    std::vector<std::size_t> first_loop;
    const auto faces = std::count_if(boundaries.begin(), boundaries.end(), [](const auto& b) { return b.has_value(); });
    if (faces >= 2 && loop_search_sorts_points(*grid)) {
        std::vector<const std::vector<Vec3>*> loops;
        first_loop.assign(boundaries.size(), 0);
        for (std::size_t i = 0; i < boundaries.size(); ++i) {
            first_loop[i] = loops.size();
            if (!boundaries[i]) continue;
            const FaceBoundary& b = *boundaries[i];
            loops.push_back(&b.outer_points);
            const std::size_t holes = std::min(b.holes_uv.size(), b.holes_points.size());
            for (std::size_t h = 0; h < holes; ++h) loops.push_back(&b.holes_points[h]);
        }
        company = segments_with_company(loops, *grid, s, *sorted, pool);
    }

    // Each face changes only its own loops and set, against the shared grid
    // and segments, which stay as they are: the faces are independent. What
    // one face refuses to take into a segment, the face across it must refuse
    // too, so every face's candidates are found before any is inserted.
    std::vector<std::vector<LoopCandidates>> found(boundaries.size());
    for_each_face([&](std::size_t i) {
        if (!boundaries[i]) return;
        if (surfaces[i] == nullptr) fail("snapping: face without a surface");
        const FaceBoundary& b = *boundaries[i];
        std::size_t loop = company.empty() ? 0 : first_loop[i];
        const auto search = [&](const std::vector<Vec2>& uv, const std::vector<Vec3>& points) {
            const std::span<const std::uint8_t> flags =
                loop < company.size() ? std::span<const std::uint8_t>(company[loop]) : std::span<const std::uint8_t>();
            ++loop;
            found[i].push_back(find_loop_candidates(uv, points, *grid, segments, s, &tree, &packed, &*sorted, flags));
        };
        search(b.outer_uv, b.outer_points);
        const std::size_t holes = std::min(b.holes_uv.size(), b.holes_points.size());
        for (std::size_t h = 0; h < holes; ++h) search(b.holes_uv[h], b.holes_points[h]);
    });
    RefusedInsertions refused;
    for (const std::vector<LoopCandidates>& face : found)
        for (const LoopCandidates& loop : face) refused.insert(loop.refused);

    std::vector<InsertedPointSet> inserted(boundaries.size());
    for_each_face([&](std::size_t i) {
        if (!boundaries[i]) return;
        FaceBoundary& b = *boundaries[i];
        const UvPeriodicity periodicity = uv_periodicity_of(*surfaces[i]);
        std::size_t loop = 0;
        const auto conform = [&](std::vector<Vec2>& uv, std::vector<Vec3>& points) {
            InsertedPointSet got = insert_loop_candidates(uv, points, found[i][loop++], refused, periodicity, s);
            inserted[i].insert(got.begin(), got.end());
        };
        conform(b.outer_uv, b.outer_points);
        const std::size_t holes = std::min(b.holes_uv.size(), b.holes_points.size());
        for (std::size_t h = 0; h < holes; ++h) conform(b.holes_uv[h], b.holes_points[h]);
        found[i].clear();
    });
    return inserted;
}

}  // namespace morvalden
