#include "brep_model/manifold/manifold_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/surface_poles.h"
#include "core/bounds.h"
#include "core/flat_index_map.h"
#include "core/grid_cells.h"
#include "core/numeric.h"
#include "core/point_hash.h"
#include "core/nurbs/surface_closedness.h"

namespace morvalden {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

std::size_t start_point(std::size_t sample) { return 2 * sample; }
std::size_t end_point(std::size_t sample) { return 2 * sample + 1; }

// Domain sides of a whole, untrimmed surface that neither close up nor collapse.
std::uint64_t open_domain_sides(const Surface& surface)
{
    const auto [closed_u, closed_v] = surface_closed_uv(surface);
    const SurfacePoles poles = find_surface_poles(surface);
    std::uint64_t open = 0;
    if (!closed_u) open += std::uint64_t{!poles.u_min} + std::uint64_t{!poles.u_max};
    if (!closed_v) open += std::uint64_t{!poles.v_min} + std::uint64_t{!poles.v_max};
    return open;
}

Vec3 point_on_surface(const Surface& surface, const Curve& pcurve, double t)
{
    const Vec3 uv = evaluate_curve_point(pcurve, t);
    return evaluate_surface_point(surface, uv.x, uv.y);
}

// Start, end and middle of one coedge in model space: from its polyline when it
// names one, else from its pcurve on the face's surface.
void sample_points(const TrimmedBrep& brep, const BrepCoedge& coedge, std::uint64_t coedge_index,
                   const Surface* surface, CoedgeSample& sample)
{
    if (const std::vector<Vec3>* polyline = brep_polyline_at(brep, coedge.polyline)) {
        // An empty polyline is the coedge's (missing) geometry: the pcurve is not tried.
        if (polyline->empty()) return;
        sample.start = polyline->front();
        sample.end = polyline->back();
        sample.middle = (*polyline)[polyline->size() / 2];
        sample.has_points = true;
        return;
    }
    const Curve* pcurve = brep_pcurve_at(brep, coedge.pcurve);
    if (!pcurve || !surface) return;
    sample.middle = point_on_surface(*surface, *pcurve, (coedge.pcurve_t0 + coedge.pcurve_t1) * 0.5);
    if (auto ends = brep.coedge_ends.find(coedge_index); ends != brep.coedge_ends.end()) {
        sample.start = ends->second.first;
        sample.end = ends->second.second;
    } else {
        sample.start = point_on_surface(*surface, *pcurve, coedge.pcurve_t0);
        sample.end = point_on_surface(*surface, *pcurve, coedge.pcurve_t1);
    }
    sample.has_points = true;
}

struct SampleCensus {
    std::size_t samples = 0;       // coedge indices in range, in loops in range, of faces
    std::uint64_t largest_id = 0;  // largest edge id among them
    bool any_id = false;
};

SampleCensus take_census(const TrimmedBrep& brep)
{
    SampleCensus census;
    for (const BrepFace& face : brep.faces) {
        for (const std::uint64_t loop_index : face.loops) {
            const BrepLoop* loop = brep_loop_at(brep, loop_index);
            if (!loop) continue;
            for (const std::uint64_t c : loop->coedges) {
                const BrepCoedge* coedge = brep_coedge_at(brep, c);
                if (!coedge) continue;
                ++census.samples;
                if (coedge->edge) {
                    census.largest_id = std::max(census.largest_id, *coedge->edge);
                    census.any_id = true;
                }
            }
        }
    }
    return census;
}

// Renumbers record edge ids densely in order of first appearance: through a
// plain table when the ids are small (the usual 0, 1, 2, ... of builders),
// through a hash map when they are arbitrary 64-bit keys.
class DenseEdgeIds {
public:
    explicit DenseEdgeIds(const SampleCensus& census)
    {
        if (census.any_id && census.largest_id / 4 < census.samples) {
            table_.assign(static_cast<std::size_t>(census.largest_id) + 1, CoedgeSample::kNoKey);
        } else {
            map_.emplace(census.samples / 2);
        }
    }

    std::uint64_t dense(std::uint64_t id)
    {
        if (map_) {
            // A new id gets the next number; a known one a smaller one.
            const std::uint64_t d = map_->insert(id, count_);
            if (d == count_) ++count_;
            return d;
        }
        std::uint64_t& slot = table_[static_cast<std::size_t>(id)];
        if (slot == CoedgeSample::kNoKey) slot = count_++;
        return slot;
    }

    std::uint64_t count() const noexcept { return count_; }

private:
    std::vector<std::uint64_t> table_;
    std::optional<FlatIndexMap<std::uint64_t, WordHash, std::uint64_t>> map_;
    std::uint64_t count_ = 0;
};

// Samples every coedge appearance. Record edge ids become dense keys 0 .. K-1
// in order of first appearance, so that the keys made up later for coedges
// without an id can never collide with them, whatever ids the record carries.
std::uint64_t make_samples(const TrimmedBrep& brep, ManifoldCheck& m)
{
    const SampleCensus census = take_census(brep);
    m.samples.reserve(census.samples);
    DenseEdgeIds dense_ids(census);
    for (const BrepFace& face : brep.faces) {
        const Surface* surface = brep_surface_at(brep, face.surface);
        if (face.loops.empty()) {
            if (surface) {
                const std::uint64_t open = open_domain_sides(*surface);
                m.report.edge_count += open;
                m.report.boundary_edge_count += open;
            }
            continue;
        }
        for (const std::uint64_t loop_index : face.loops) {
            const BrepLoop* loop = brep_loop_at(brep, loop_index);
            if (!loop) continue;
            const std::size_t begin = m.samples.size();
            for (const std::uint64_t coedge_index : loop->coedges) {
                const BrepCoedge* coedge = brep_coedge_at(brep, coedge_index);
                if (!coedge) continue;
                CoedgeSample sample;
                if (coedge->edge) sample.key = dense_ids.dense(*coedge->edge);
                sample_points(brep, *coedge, coedge_index, surface, sample);
                m.samples.push_back(sample);
            }
            if (m.samples.size() > begin) m.runs.push_back({begin, m.samples.size()});
        }
    }
    return dense_ids.count();
}

// The diagonal of the box of all sample points; an axis without a number adds 0.
double sample_diagonal(const std::vector<CoedgeSample>& samples)
{
    Box3 box;
    for (const CoedgeSample& s : samples) {
        if (!s.has_points) continue;
        box.add(s.start);
        box.add(s.end);
        box.add(s.middle);
    }
    return box.diagonal_or_zero();
}

// Drops the keys of degenerate samples and gives keyless ones fresh keys.
std::uint64_t assign_keys(std::vector<CoedgeSample>& samples, std::uint64_t next_key, double tol)
{
    for (CoedgeSample& s : samples) {
        const bool degenerate =
            !s.has_points || (distance(s.end, s.start) <= tol && distance(s.middle, s.start) <= tol);
        if (degenerate) {
            s.key = CoedgeSample::kNoKey;
        } else if (s.key == CoedgeSample::kNoKey) {
            s.key = next_key++;
        }
    }
    return next_key;
}

// Works out each sample's direction from the positions of its ends and joins
// the end of every sample to the start of the next one in its loop.
void orient_and_join_loop(ManifoldCheck& m, LoopRun run)
{
    std::vector<CoedgeSample>& s = m.samples;
    auto next_with_points = [&](std::size_t from) {
        for (std::size_t i = from; i < run.end; ++i) {
            if (s[i].has_points) return i;
        }
        return kNone;
    };
    // With fewer than two point-bearing samples every sample stays forward.
    const std::size_t first = next_with_points(run.begin);
    const std::size_t second = first == kNone ? kNone : next_with_points(first + 1);
    if (second != kNone) {
        CoedgeSample& a = s[first];
        const CoedgeSample& b = s[second];
        const double ds = std::min(distance(a.start, b.start), distance(a.start, b.end));
        const double de = std::min(distance(a.end, b.start), distance(a.end, b.end));
        a.reversed = ds < de;
        Vec3 free_end = a.reversed ? a.start : a.end;
        for (std::size_t i = second; i < run.end; ++i) {
            CoedgeSample& r = s[i];
            if (!r.has_points) continue;
            r.reversed = distance(r.end, free_end) < distance(r.start, free_end);
            free_end = r.reversed ? r.start : r.end;
        }
    }

    const std::size_t count = run.end - run.begin;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t e = run.begin + k;
        const std::size_t n = run.begin + (k + 1) % count;
        if (!s[e].has_points) m.end_points.unite(start_point(e), end_point(e));
        const std::size_t e_end = s[e].reversed ? start_point(e) : end_point(e);
        const std::size_t n_start = s[n].reversed ? end_point(n) : start_point(n);
        m.end_points.unite(e_end, n_start);
    }
}

// Joins the ends of the uses of one edge to those of its first use, pairing
// them the way their positions match best.
void join_shared_edges(ManifoldCheck& m, const std::vector<std::uint64_t>& group_size,
                       const std::vector<std::size_t>& group_first)
{
    const std::vector<CoedgeSample>& s = m.samples;
    for (std::size_t b = 0; b < s.size(); ++b) {
        const std::uint64_t key = s[b].key;
        if (key == CoedgeSample::kNoKey || group_size[key] < 2) continue;
        const std::size_t a = group_first[key];
        if (a == b) continue;
        const double parallel = distance(s[a].start, s[b].start) + distance(s[a].end, s[b].end);
        const double crossed = distance(s[a].start, s[b].end) + distance(s[a].end, s[b].start);
        if (crossed >= parallel) {
            m.end_points.unite(start_point(a), start_point(b));
            m.end_points.unite(end_point(a), end_point(b));
        } else {
            m.end_points.unite(start_point(a), end_point(b));
            m.end_points.unite(end_point(a), start_point(b));
        }
    }
}

// Cells of the spatial hash are kCellScale x tol wide and every point searches
// the cells that its box of +-tol touches: one or two per axis instead of the
// 27 tol-wide cells around it, with the same pairs found within tol. The box
// is widened by a hair so that a pair whose rounded distance is within tol is
// never missed through a rounded coordinate difference slightly above it.
constexpr double kCellScale = 16.0;
constexpr double kSearchMargin = 1.0 + 1e-9;

struct CellRange {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
};

// Far coordinates saturate; the distance test still guards every union.
std::int64_t cell_of(double value, double cell) { return floored_grid_coordinate(value, cell); }

CellRange cell_range(double value, double reach, double cell)
{
    return {cell_of(value - reach, cell), cell_of(value + reach, cell)};
}

bool finite_point(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

struct Filed {
    CellKey cell;
    std::size_t point;
};

bool filed_less(const Filed& a, const Filed& b)
{
    if (a.cell.x != b.cell.x) return a.cell.x < b.cell.x;
    if (a.cell.y != b.cell.y) return a.cell.y < b.cell.y;
    if (a.cell.z != b.cell.z) return a.cell.z < b.cell.z;
    return a.point < b.point;
}

// Unites the marked end points that lie within tol of each other. The classes
// that result do not depend on the order of the unions, so the work is cut
// down first: a point at the same position as the first filed point of its
// class adds nothing, and a point with a non-finite coordinate is never within
// tol of anything.
void weld_marked_points(ManifoldCheck& m, const std::vector<std::uint8_t>& marked_root)
{
    const double tol = m.tolerance;
    const double cell = tol * kCellScale;
    auto point_of = [&m](std::size_t p) { return (p & 1) ? m.samples[p / 2].end : m.samples[p / 2].start; };

    std::vector<Filed> filed;
    {
        std::vector<std::size_t> first_of_class(m.end_points.size(), kNone);
        for (std::size_t p = 0; p < m.end_points.size(); ++p) {
            if (!m.samples[p / 2].has_points) continue;
            const std::size_t root = m.end_points.find(p);
            if (!marked_root[root]) continue;
            const Vec3 q = point_of(p);
            if (!finite_point(q)) continue;
            std::size_t& first = first_of_class[root];
            if (first == kNone) {
                first = p;
            } else if (point_key(point_of(first)) == point_key(q)) {
                continue;
            }
            filed.push_back({{cell_of(q.x, cell), cell_of(q.y, cell), cell_of(q.z, cell)}, p});
        }
    }
    std::sort(filed.begin(), filed.end(), filed_less);

    // Filed in sorted order: each cell's members are a run of `filed`, ascending.
    GridCells cells(filed.size());
    for (const Filed& f : filed) cells.file(f.cell);

    // Every pair is looked at once, from the one that comes first in `filed`.
    const double reach = tol * kSearchMargin;
    for (std::size_t i = 0; i < filed.size(); ++i) {
        const Vec3 q = point_of(filed[i].point);
        const CellRange xr = cell_range(q.x, reach, cell);
        const CellRange yr = cell_range(q.y, reach, cell);
        const CellRange zr = cell_range(q.z, reach, cell);
        // Each range spans one or two cells; the loops stop before stepping
        // past a saturated end.
        for (std::int64_t x = xr.lo;; ++x) {
            for (std::int64_t y = yr.lo;; ++y) {
                for (std::int64_t z = zr.lo;; ++z) {
                    if (const std::uint32_t c = cells.find(CellKey{x, y, z}); c != GridCells::kNone) {
                        for (std::uint32_t j = cells.first_member(c); j != GridCells::kNone; j = cells.next_member(j)) {
                            if (j > i && distance(point_of(filed[j].point), q) <= tol) {
                                m.end_points.unite(filed[i].point, filed[j].point);
                            }
                        }
                    }
                    if (z >= zr.hi) break;
                }
                if (y >= yr.hi) break;
            }
            if (x >= xr.hi) break;
        }
    }
}

struct Corner {
    std::size_t vertex;
    std::uint64_t in_key;
    std::uint64_t out_key;
};

// Number of fans among the corners at one vertex: corners that share an edge
// key belong to one fan.
std::size_t count_fans(std::span<const Corner> corners, std::vector<std::uint64_t>& keys, DisjointSets& fans)
{
    keys.clear();
    for (const Corner& c : corners) {
        keys.push_back(c.in_key);
        keys.push_back(c.out_key);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    auto local = [&keys](std::uint64_t key) {
        return static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    };
    fans.reset(keys.size());
    std::size_t count = keys.size();
    for (const Corner& c : corners) count -= fans.unite(local(c.in_key), local(c.out_key)) ? 1 : 0;
    return count;
}

std::uint64_t count_pinched_vertices(ManifoldCheck& m)
{
    const std::vector<CoedgeSample>& s = m.samples;
    auto key_of = [&](std::size_t sample) {
        return s[sample].key != CoedgeSample::kNoKey ? s[sample].key : m.key_limit + sample;
    };

    std::vector<Corner> corners;
    corners.reserve(s.size());
    for (const LoopRun& run : m.runs) {
        const std::size_t count = run.end - run.begin;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = run.begin + i;
            const std::size_t n = run.begin + (i + 1) % count;
            const std::size_t n_start = s[n].reversed ? end_point(n) : start_point(n);
            corners.push_back({m.end_points.find(n_start), key_of(e), key_of(n)});
        }
    }
    // Group by vertex: a counting sort over the end-point numbers.
    std::vector<std::size_t> next(m.end_points.size() + 1, 0);
    for (const Corner& c : corners) ++next[c.vertex + 1];
    for (std::size_t v = 0; v < m.end_points.size(); ++v) next[v + 1] += next[v];
    std::vector<Corner> grouped(corners.size());
    for (const Corner& c : corners) grouped[next[c.vertex]++] = c;
    corners = {};

    std::vector<std::uint64_t> keys;
    DisjointSets fans;
    std::uint64_t pinched = 0;
    for (std::size_t begin = 0; begin < grouped.size();) {
        std::size_t end = begin + 1;
        while (end < grouped.size() && grouped[end].vertex == grouped[begin].vertex) ++end;
        if (count_fans(std::span<const Corner>(grouped.data() + begin, end - begin), keys, fans) >= 2) ++pinched;
        begin = end;
    }
    return pinched;
}

}  // namespace

ManifoldCheck check_brep_manifold(const TrimmedBrep& brep)
{
    ManifoldCheck m;
    m.report.face_count = brep.faces.size();
    const std::uint64_t record_keys = make_samples(brep, m);
    std::vector<CoedgeSample>& s = m.samples;

    const double d = sample_diagonal(s);
    m.tolerance = std::isnormal(d) ? d * 1e-7 : 1e-12;
    m.key_limit = assign_keys(s, record_keys, m.tolerance);

    // Edge groups: the samples that share a key.
    std::vector<std::uint64_t> group_size(static_cast<std::size_t>(m.key_limit), 0);
    std::vector<std::size_t> group_first(static_cast<std::size_t>(m.key_limit), kNone);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].key == CoedgeSample::kNoKey) continue;
        if (group_size[s[i].key]++ == 0) group_first[s[i].key] = i;
    }
    for (const std::uint64_t size : group_size) {
        if (size == 0) continue;
        ++m.report.edge_count;
        if (size == 1) ++m.report.boundary_edge_count;
        if (size >= 3) ++m.report.nonmanifold_edge_count;
    }

    m.end_points.reset(2 * s.size());
    for (const LoopRun& run : m.runs) orient_and_join_loop(m, run);
    join_shared_edges(m, group_size, group_first);

    // Only classes that hold an end of a shared edge are welded by position:
    // the ends of free edges stay where the loops put them.
    std::vector<std::uint8_t> marked_root(m.end_points.size(), 0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].key == CoedgeSample::kNoKey || group_size[s[i].key] < 2) continue;
        marked_root[m.end_points.find(start_point(i))] = 1;
        marked_root[m.end_points.find(end_point(i))] = 1;
    }
    group_size = {};
    group_first = {};
    weld_marked_points(m, marked_root);
    marked_root = {};

    m.report.vertex_count = m.end_points.class_count();
    m.report.pinched_vertex_count = count_pinched_vertices(m);
    return m;
}

ManifoldReport manifold_report(const TrimmedBrep& brep)
{
    return check_brep_manifold(brep).report;
}

}  // namespace morvalden
