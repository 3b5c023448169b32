#include "csg/t_junctions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/bounds.h"
#include "core/error.h"
#include "core/index_room.h"
#include "core/numeric.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

CellKey cell_key(Vec3 p, double cell) noexcept
{
    return {saturating_round<std::int64_t>(p.x / cell), saturating_round<std::int64_t>(p.y / cell),
            saturating_round<std::int64_t>(p.z / cell)};
}

// A hash of three words for the tables below: one multiply per word and one
// final mix, with the process's seed, as the tables are probed once or more
// for every corner.
template <class Key>
struct TripleHash {
    std::uint64_t seed = hash_seed();

    std::size_t operator()(const Key& k) const noexcept
    {
        std::uint64_t h = seed ^ (static_cast<std::uint64_t>(k.x) * 0x9e3779b97f4a7c15ULL);
        h ^= static_cast<std::uint64_t>(k.y) * 0xc2b2ae3d27d4eb4fULL;
        h ^= static_cast<std::uint64_t>(k.z) * 0x165667b19e3779f9ULL;
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ULL;
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }
};

// Keys numbered in the order they first come, for the vertex and grid maps.
// The table holds only numbers (four bytes a slot) and the keys sit in one
// dense array, so the tens of thousands of look-ups of a large result stay in
// cache; a map of whole keys and values would be eight times larger.
template <class Key, class Hash>
class KeyNumbers {
public:
    static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

    explicit KeyNumbers(std::size_t expected) { rehash(std::bit_ceil(std::max<std::size_t>(16, 2 * expected))); }

    std::size_t size() const noexcept { return keys_.size(); }

    // The key's number, a fresh one (the current size) when it is new.
    std::uint32_t insert(const Key& key)
    {
        if (2 * (keys_.size() + 1) > slots_.size()) rehash(2 * slots_.size());
        for (std::size_t i = hash_(key) & mask_;; i = (i + 1) & mask_) {
            const std::uint32_t at = slots_[i];
            if (at == kAbsent) {
                check_index_room(keys_.size(), 1, "T-junction cell count");
                slots_[i] = static_cast<std::uint32_t>(keys_.size());
                keys_.push_back(key);
                return slots_[i];
            }
            if (keys_[at] == key) return at;
        }
    }

    std::uint32_t find(const Key& key) const noexcept
    {
        for (std::size_t i = hash_(key) & mask_;; i = (i + 1) & mask_) {
            const std::uint32_t at = slots_[i];
            if (at == kAbsent || keys_[at] == key) return at;
        }
    }

private:
    void rehash(std::size_t capacity)
    {
        if (capacity > std::numeric_limits<std::uint32_t>::max()) fail("T-junction repair: too many cells");
        slots_.assign(capacity, kAbsent);
        mask_ = capacity - 1;
        for (std::uint32_t k = 0; k < keys_.size(); ++k) {
            std::size_t i = hash_(keys_[k]) & mask_;
            while (slots_[i] != kAbsent) i = (i + 1) & mask_;
            slots_[i] = k;
        }
    }

    std::vector<std::uint32_t> slots_;
    std::vector<Key> keys_;
    std::size_t mask_ = 0;
    Hash hash_;
};

using CellNumbers = KeyNumbers<CellKey, TripleHash<CellKey>>;

// The reach of the second pass (a corner kept within the plane tolerance of
// two planes may lie farther than that from the line where they cross) and
// its number of rounds.
constexpr double kLooseReach = 2.0 * kCsgPlaneEpsilon;
constexpr int kLooseRounds = 4;

// Whether each corner's edge (to the next corner) is used by no other corner
// of the list, edges taken without direction between unique vertices. The
// edges are grouped by their lesser vertex, whose few edges are compared
// directly, instead of hashing every edge.
std::vector<std::uint8_t> edges_used_once(const std::vector<CsgPolygon>& polygons,
                                          const std::vector<std::uint32_t>& corner_unique, std::size_t vertex_count)
{
    const std::size_t corners = corner_unique.size();
    std::vector<std::uint32_t> first(vertex_count + 1, 0);
    const auto ends = [&](std::size_t c, std::size_t next) {
        std::uint32_t a = corner_unique[c], b = corner_unique[next];
        if (b < a) std::swap(a, b);
        return std::pair{a, b};
    };
    const auto for_each_edge = [&](auto&& f) {
        std::size_t c = 0;
        for (const CsgPolygon& p : polygons) {
            const std::size_t n = p.vertices.size();
            for (std::size_t i = 0; i < n; ++i) f(c + i, c + (i + 1 == n ? 0 : i + 1));
            c += n;
        }
    };
    for_each_edge([&](std::size_t c, std::size_t next) { ++first[ends(c, next).first + 1]; });
    for (std::size_t v = 0; v < vertex_count; ++v) first[v + 1] += first[v];
    struct Entry {
        std::uint32_t other;
        std::uint32_t corner;
    };
    std::vector<Entry> entries(corners);
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for_each_edge([&](std::size_t c, std::size_t next) {
            const auto [a, b] = ends(c, next);
            entries[fill[a]++] = {b, static_cast<std::uint32_t>(c)};
        });
    }
    std::vector<std::uint8_t> once(corners, 0);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const auto begin = entries.begin() + first[v], end = entries.begin() + first[v + 1];
        // A vertex has a handful of edges; a fan's centre may have thousands.
        if (end - begin > 8) {
            std::sort(begin, end, [](const Entry& x, const Entry& y) { return x.other < y.other; });
            for (auto i = begin; i != end;) {
                auto j = i;
                while (j != end && j->other == i->other) ++j;
                if (j - i == 1) once[i->corner] = 1;
                i = j;
            }
            continue;
        }
        for (auto i = begin; i != end; ++i) {
            std::uint32_t uses = 0;
            for (auto j = begin; j != end && uses < 2; ++j) uses += j->other == i->other;
            once[i->corner] = uses == 1;
        }
    }
    return once;
}

struct Candidate {
    double t;
    Vec3 point;
    std::uint32_t unique;
};

// Every corner's unique vertex, in corner order, on a grid of `cell`. Most
// corners repeat an earlier one bit for bit, and so its cell: its bits find
// its number without the cell's divisions.
struct CornerNumbers {
    std::vector<Vec3> unique;
    std::vector<std::uint32_t> corner_unique;
};

CornerNumbers number_corners(const std::vector<CsgPolygon>& polygons, std::size_t corner_count, double cell)
{
    CornerNumbers out;
    CellNumbers unique_of_key(corner_count / 2);
    KeyNumbers<PointKey, TripleHash<PointKey>> number_of_bits(corner_count / 2);
    std::vector<std::uint32_t> unique_of_bits;
    out.corner_unique.reserve(corner_count);
    for (const CsgPolygon& p : polygons) {
        for (const Vec3& v : p.vertices) {
            const std::uint32_t bits = number_of_bits.insert(point_key(v));
            if (bits == unique_of_bits.size()) {
                const std::uint32_t u = unique_of_key.insert(cell_key(v, cell));
                if (u == out.unique.size()) out.unique.push_back(v);
                unique_of_bits.push_back(u);
            }
            out.corner_unique.push_back(unique_of_bits[bits]);
        }
    }
    return out;
}

// How close a vertex must come to an edge to be put into it: within `line`
// of the edge's line, and farther than `ends` from both of its end points;
// with `others_only`, never a corner of the edge's own polygon (which would
// fold the polygon onto itself).
struct Reach {
    double line;
    double ends;
    bool others_only;
};

// Puts into every edge used once, in order along it, the vertices marked in
// `offered` that lie inside it within the reach. Whether any was put in.
// `after` receives every corner's unique vertex once the pass is done: a
// corner put in is a unique vertex itself, so the grouping is the one that
// number_corners would find, though not numbered in corner order.
// `made` receives the edges (lesser number first) that the edges used once
// became, whole or in parts: the only edges that may be used once after.
bool insert_corners(std::vector<CsgPolygon>& polygons, const CornerNumbers& corners,
                    const std::vector<std::uint8_t>& used_once, const std::vector<std::uint8_t>& offered,
                    const Box3& box, Reach reach, std::vector<std::uint32_t>& after,
                    std::vector<std::pair<std::uint32_t, std::uint32_t>>& made)
{
    after.clear();
    made.clear();
    if (std::find(used_once.begin(), used_once.end(), std::uint8_t{1}) == used_once.end()) {
        after = corners.corner_unique;
        return false;
    }
    after.reserve(corners.corner_unique.size());
    const std::vector<Vec3>& unique = corners.unique;
    const double diagonal = box.diagonal();
    // A corner on an edge is found through a grid of the offered vertices
    // rather than a sweep along x, whose slab holds a whole slice of the
    // surface for every edge. Candidates keep the order of that sweep (by t,
    // then by x, then by number), so the repair is the same to the bit.
    const std::size_t offered_count =
        static_cast<std::size_t>(std::count(offered.begin(), offered.end(), std::uint8_t{1}));
    const double magnitude = std::max({std::fabs(box.min.x), std::fabs(box.min.y), std::fabs(box.min.z),
                                       std::fabs(box.max.x), std::fabs(box.max.y), std::fabs(box.max.z)});
    // A vertex on an edge lies within the reach of it, up to the rounding of
    // the tests, which the margin covers with room to spare.
    const double margin = 2.0 * reach.line + 1e-12 * magnitude;
    const double grid = std::max(diagonal / std::sqrt(static_cast<double>(std::max<std::size_t>(offered_count, 1))),
                                 4.0 * margin);
    const auto grid_cell = [grid](double x) { return saturating_round<std::int64_t>(std::floor(x / grid)); };
    CellNumbers cell_of_key(offered_count / 2);
    std::vector<std::uint32_t> cell_start, cell_vertex(offered_count);
    std::vector<std::uint32_t> vertex_cell(unique.size(), CellNumbers::kAbsent);
    for (std::size_t i = 0; i < unique.size(); ++i) {
        const Vec3 v = unique[i];
        if (!offered[i] || !is_finite(v)) continue;
        const std::uint32_t cell = cell_of_key.insert({grid_cell(v.x), grid_cell(v.y), grid_cell(v.z)});
        if (cell == cell_start.size()) cell_start.push_back(0);
        ++cell_start[cell];
        vertex_cell[i] = cell;
    }
    {
        std::uint32_t sum = 0;
        for (std::uint32_t& c : cell_start) sum += std::exchange(c, sum);
        cell_start.push_back(sum);
        std::vector<std::uint32_t> fill(cell_start.begin(), cell_start.end() - 1);
        for (std::size_t i = 0; i < unique.size(); ++i) {
            if (vertex_cell[i] != CellNumbers::kAbsent) {
                cell_vertex[fill[vertex_cell[i]]++] = static_cast<std::uint32_t>(i);
            }
        }
    }

    bool inserted = false;
    std::vector<Candidate> kept;
    std::vector<Vec3> out;
    std::size_t c = 0;
    for (CsgPolygon& polygon : polygons) {
        const std::vector<Vec3>& v = polygon.vertices;
        const std::size_t n = v.size();
        const std::uint32_t* own = corners.corner_unique.data() + c;
        // Most polygons have no edge used once and stay as they are.
        if (std::find(used_once.begin() + static_cast<std::ptrdiff_t>(c),
                      used_once.begin() + static_cast<std::ptrdiff_t>(c + n), std::uint8_t{1}) ==
            used_once.begin() + static_cast<std::ptrdiff_t>(c + n)) {
            after.insert(after.end(), own, own + n);
            c += n;
            continue;
        }
        out.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 P = v[i];
            const Vec3 O = v[i + 1 == n ? 0 : i + 1];
            out.push_back(P);
            after.push_back(corners.corner_unique[c + i]);
            if (!used_once[c + i]) continue;
            const std::uint32_t to = corners.corner_unique[c + (i + 1 == n ? 0 : i + 1)];
            const std::size_t from = after.size() - 1;
            const auto note_parts = [&] {
                for (std::size_t k = from; k < after.size(); ++k) {
                    const std::uint32_t a = after[k], b = k + 1 < after.size() ? after[k + 1] : to;
                    made.emplace_back(std::min(a, b), std::max(a, b));
                }
            };
            const Vec3 d = O - P;
            const double dd = length_squared(d);
            if (!(dd > 0.0) || !(dd < std::numeric_limits<double>::infinity())) {
                note_parts();
                continue;
            }

            const double lo = std::min(P.x, O.x) - reach.line;
            const double hi = std::max(P.x, O.x) + reach.line;
            kept.clear();
            // The edge in pieces no longer than a cell, each piece's box
            // widened by the margin.
            const double steps_real = std::ceil(std::sqrt(dd) / grid);
            const std::size_t steps = steps_real < 1.0 ? 1 : static_cast<std::size_t>(std::min(steps_real, 1e6));
            Vec3 a = P;
            for (std::size_t s = 1; s <= steps; ++s) {
                const Vec3 b = s == steps ? O : P + d * (static_cast<double>(s) / static_cast<double>(steps));
                const std::int64_t x0 = grid_cell(std::min(a.x, b.x) - margin), x1 = grid_cell(std::max(a.x, b.x) + margin);
                const std::int64_t y0 = grid_cell(std::min(a.y, b.y) - margin), y1 = grid_cell(std::max(a.y, b.y) + margin);
                const std::int64_t z0 = grid_cell(std::min(a.z, b.z) - margin), z1 = grid_cell(std::max(a.z, b.z) + margin);
                a = b;
                for (std::int64_t x = x0; x <= x1; ++x) {
                    for (std::int64_t y = y0; y <= y1; ++y) {
                        for (std::int64_t z = z0; z <= z1; ++z) {
                            const std::uint32_t cell = cell_of_key.find({x, y, z});
                            if (cell == CellNumbers::kAbsent) continue;
                            for (std::uint32_t e = cell_start[cell]; e < cell_start[cell + 1]; ++e) {
                                const std::uint32_t u = cell_vertex[e];
                                const Vec3 C = unique[u];
                                if (total_order_less(C.x, lo) || !(C.x <= hi)) continue;
                                const double t = dot(C - P, d) / dd;
                                if (!(t > 0.0 && t < 1.0)) continue;
                                if (!(distance(C, P) > reach.ends) || !(distance(C, O) > reach.ends)) continue;
                                if (!(distance(C, P + d * t) <= reach.line)) continue;
                                if (reach.others_only && std::find(own, own + n, u) != own + n) continue;
                                kept.push_back({t, C, u});
                            }
                        }
                    }
                }
            }
            std::sort(kept.begin(), kept.end(), [](const Candidate& x, const Candidate& y) {
                if (total_order_less(x.t, y.t)) return true;
                if (total_order_less(y.t, x.t)) return false;
                if (total_order_less(x.point.x, y.point.x)) return true;
                if (total_order_less(y.point.x, x.point.x)) return false;
                return x.unique < y.unique;
            });
            // Neighbouring pieces share cells.
            kept.erase(std::unique(kept.begin(), kept.end(),
                                   [](const Candidate& x, const Candidate& y) { return x.unique == y.unique; }),
                       kept.end());
            double last_t = 0.0;
            for (const Candidate& k : kept) {
                if (!(k.t > last_t)) continue;
                if (!(distance(k.point, out.back()) > reach.ends)) continue;
                out.push_back(k.point);
                after.push_back(k.unique);
                last_t = k.t;
                inserted = true;
            }
            note_parts();
        }
        c += n;
        polygon.vertices.assign(out.begin(), out.end());
    }
    return inserted;
}

}  // namespace

void repair_t_junctions(std::vector<CsgPolygon>& polygons)
{
    Box3 box;
    std::size_t corner_count = 0;
    for (const CsgPolygon& p : polygons) {
        for (const Vec3& v : p.vertices) box.add(v);
        corner_count += p.vertices.size();
    }
    const double diagonal = box.diagonal();
    if (!(diagonal > 0.0) || !(diagonal < std::numeric_limits<double>::infinity())) return;
    const double tol = diagonal * 1e-9;
    const double cell = std::max(tol, std::numeric_limits<double>::min());

    // The grouping of the corners after the latest pass and the count of
    // unique vertices: whether any edge is still open follows from it
    // without numbering the corners anew.
    std::vector<std::uint32_t> grouping;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> made;
    std::size_t vertex_count = 0;
    {
        const CornerNumbers corners = number_corners(polygons, corner_count, cell);
        const std::vector<std::uint8_t> used_once = edges_used_once(polygons, corners.corner_unique, corners.unique.size());
        const std::vector<std::uint8_t> every(corners.unique.size(), 1);
        insert_corners(polygons, corners, used_once, every, box, {tol, tol, false}, grouping, made);
        vertex_count = corners.unique.size();
    }
    // Edges used more than once before the pass are as they were; the parts
    // of the others, each met twice among themselves, leave none used once.
    std::sort(made.begin(), made.end());
    bool closed = true;
    for (std::size_t i = 0; i < made.size() && closed;) {
        std::size_t j = i;
        while (j < made.size() && made[j] == made[i]) ++j;
        closed = j - i >= 2;
        i = j;
    }
    if (closed) return;

    // The trees keep a corner that lies within the plane tolerance of a
    // splitting plane where it is rather than move it onto the plane, so
    // where two faces meet, one side's edges may run up to that tolerance
    // away from the other side's corners, leaving a crack too wide for the
    // pass above. The edges still open take the corners of the other open
    // edges within about that tolerance, a few rounds, as each round may open
    // an edge the next one closes. A result closed by the first pass stops
    // here unchanged.
    for (int round = 0; round < kLooseRounds; ++round) {
        {
            const std::vector<std::uint8_t> used_once = edges_used_once(polygons, grouping, vertex_count);
            if (std::find(used_once.begin(), used_once.end(), std::uint8_t{1}) == used_once.end()) return;
        }
        corner_count = 0;
        for (const CsgPolygon& p : polygons) corner_count += p.vertices.size();
        const CornerNumbers corners = number_corners(polygons, corner_count, cell);
        const std::vector<std::uint8_t> used_once = edges_used_once(polygons, corners.corner_unique, corners.unique.size());
        std::vector<std::uint8_t> open_end(corners.unique.size(), 0);
        bool any_open = false;
        std::size_t k = 0;
        for (const CsgPolygon& p : polygons) {
            const std::size_t n = p.vertices.size();
            for (std::size_t i = 0; i < n; ++i) {
                if (!used_once[k + i]) continue;
                any_open = true;
                open_end[corners.corner_unique[k + i]] = 1;
                open_end[corners.corner_unique[k + (i + 1 == n ? 0 : i + 1)]] = 1;
            }
            k += n;
        }
        if (!any_open) return;
        if (!insert_corners(polygons, corners, used_once, open_end, box, {kLooseReach, tol, true}, grouping, made)) return;
        vertex_count = corners.unique.size();
    }
}

}  // namespace morvalden
