#include "lod/simplifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/index_room.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// (p1 - p0) x (p2 - p0), twice the triangle's area long.
Vec3 triangle_normal(Vec3 p0, Vec3 p1, Vec3 p2) noexcept { return cross(p1 - p0, p2 - p0); }

const std::uint32_t* triangle_at(const Simplifier& s, std::uint32_t t) noexcept { return &s.triangles[std::size_t{t} * 3]; }

bool uses(const std::uint32_t* tri, std::uint32_t v) noexcept { return tri[0] == v || tri[1] == v || tri[2] == v; }

// The candidate for the edge between a and b, or none: the cheaper end to keep
// (the second on a tie), unless a lock decides. Both are roots: every vertex
// of a live triangle is one, and proposals come only from live triangles.
// Made in place: called, it would hand the candidate over through memory
// written a field at a time and read whole, a stalled load per proposal.
[[gnu::always_inline]] inline bool propose(const Simplifier& s, std::uint32_t ra, std::uint32_t rb, CollapseCandidate& out)
{
    if (ra == rb) return false;
    const VertexRecord& a = s.vertices[ra];
    const VertexRecord& b = s.vertices[rb];
    const bool locked_a = a.locked != 0;
    const bool locked_b = b.locked != 0;
    if (locked_a && locked_b) return false;
    // The summed quadric at both ends at once; a locked end's cost is simply
    // not used. Not greater than 0 covers both a negative rounding and NaN.
    const DoublePair values = summed_quadric_values(a.quadric, b.quadric, a.position, b.position);
    const double cost_a = values[0] > 0.0 ? values[0] : 0.0;
    const double cost_b = values[1] > 0.0 ? values[1] : 0.0;
    std::uint32_t kept = 0;
    std::uint32_t removed = 0;
    double cost = 0.0;
    if (locked_a || (!locked_b && cost_a < cost_b)) {
        kept = ra, removed = rb, cost = cost_a;
    } else {
        kept = rb, removed = ra, cost = cost_b;
    }
    out = {cost, s.versions[removed], s.versions[kept], removed, kept};
    return true;
}

[[gnu::always_inline]] inline void push_collapse(Simplifier& s, std::uint32_t a, std::uint32_t b)
{
    CollapseCandidate c;
    if (!propose(s, a, b, c)) return;
    s.heap.push(c);
}

// Stale when either end took part in a collapse since the proposal. Both
// ends were roots then, and only a collapse (which raises the versions) stops
// a vertex being one, so equal versions also mean both are still roots.
bool is_stale(const Simplifier& s, const CollapseCandidate& c)
{
    // Both versions read, without a branch between them.
    return ((s.versions[c.removed] ^ c.removed_version) | (s.versions[c.kept] ^ c.kept_version)) != 0;
}

// The staleness test as the queue asks it, reading the versions ahead.
struct StaleTest {
    const Simplifier& s;
    bool operator()(const CollapseCandidate& c) const noexcept { return is_stale(s, c); }
    void prefetch(const CollapseCandidate& c) const noexcept
    {
        __builtin_prefetch(&s.versions[c.removed]);
        __builtin_prefetch(&s.versions[c.kept]);
    }
};

void purge_stale(Simplifier& s)
{
    s.heap.remove_if(StaleTest{s});
    s.sweep_at = std::max(s.sweep_at, 2 * s.heap.size());
}

// Keeps the live triangles of a vertex's list, in order.
std::span<std::uint32_t> drop_dead(Simplifier& s, std::uint32_t v)
{
    ListPlace& place = s.vertices[v].triangles;
    const std::span<std::uint32_t> list = s.triangle_lists.of(place);
    std::size_t kept = 0;
    // Without a branch: whether a triangle died is as good as random.
    for (const std::uint32_t t : list) {
        list[kept] = t;
        kept += s.alive[t];
    }
    place.size = static_cast<std::uint32_t>(kept);
    return list.first(kept);
}

// False when moving r onto k would turn one of r's other triangles over.
// The positions come from the records, which the collapse asked for ahead.
bool keeps_orientation(const Simplifier& s, std::span<const std::uint32_t> r_list, std::uint32_t r, std::uint32_t k)
{
    const Vec3 to = s.vertices[k].position;
    for (const std::uint32_t t : r_list) {
        const std::uint32_t* tri = triangle_at(s, t);
        if (uses(tri, k)) continue;
        const Vec3 p0 = s.vertices[tri[0]].position;
        const Vec3 p1 = s.vertices[tri[1]].position;
        const Vec3 p2 = s.vertices[tri[2]].position;
        const Vec3 m0 = tri[0] == r ? to : p0;
        const Vec3 m1 = tri[1] == r ? to : p1;
        const Vec3 m2 = tri[2] == r ? to : p2;
        // A NaN product passes: only a product known to be at most 0 refuses.
        if (dot(triangle_normal(p0, p1, p2), triangle_normal(m0, m1, m2)) <= 0.0) return false;
    }
    return true;
}

struct Scratch {
    std::vector<std::uint32_t> moved;
    std::vector<std::uint32_t> neighbours;
};

void collapse(Simplifier& s, const CollapseCandidate& c, std::span<const std::uint32_t> r_list, Scratch& scratch)
{
    const std::uint32_t r = c.removed;
    const std::uint32_t k = c.kept;
    // The ends' quadrics are those the candidate was proposed with (it is not stale).
    const double weight = s.vertices[r].quadric.weight + s.vertices[k].quadric.weight;
    const double normalised_cost = weight > 0.0 ? c.cost / weight : 0.0;
    if (normalised_cost == normalised_cost) {
        s.largest_normalised_cost = std::max(s.largest_normalised_cost, normalised_cost);
    }
    scratch.moved.clear();
    for (const std::uint32_t t : r_list) {
        if (!s.alive[t]) continue;
        std::uint32_t* tri = &s.triangles[std::size_t{t} * 3];
        if (uses(tri, k)) {
            s.alive[t] = 0;
            --s.live_count;
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            if (tri[j] == r) tri[j] = k;
        }
        scratch.moved.push_back(t);
    }
    s.vertices[r].triangles.size = 0;
    s.vertices[k].quadric += s.vertices[r].quadric;
    s.parent.removed[r] = 1;
    ++s.versions[r];
    ++s.versions[k];
    // Dropping k's dead triangles before appending the moved ones (all alive)
    // leaves the list that appending first would; the list grows less.
    drop_dead(s, k);
    s.triangle_lists.append(s.vertices[k].triangles, scratch.moved);
    const std::span<const std::uint32_t> k_list = s.triangle_lists.of(s.vertices[k].triangles);

    // Each neighbour once, in the order met: the queue's order does not
    // depend on the order of pushes. A root's removed mark, never read on
    // the way, tells a neighbour already taken and is cleared after.
    scratch.neighbours.clear();
    std::vector<std::uint8_t>& mark = s.parent.removed;
    for (const std::uint32_t t : k_list) {
        const std::uint32_t* tri = triangle_at(s, t);
        for (int j = 0; j < 3; ++j) {
            const std::uint32_t n = tri[j];
            if (n == k || mark[n]) continue;
            mark[n] = 2;
            scratch.neighbours.push_back(n);
        }
    }
    for (const std::uint32_t n : scratch.neighbours) mark[n] = 0;
    for (const std::uint32_t n : scratch.neighbours) push_collapse(s, k, n);
}

// Writes the records [from, until): each vertex's position and lock, an
// empty quadric and no list yet.
void make_records(Simplifier& s, std::span<const std::uint8_t> locks, std::size_t from, std::size_t until)
{
    for (std::size_t v = from; v < until; ++v) {
        s.vertices[v] = {Quadric{}, s.positions[v], ListPlace{}, v < locks.size() && locks[v] != 0};
    }
}

// Takes the valid triangles (indices in range, pairwise distinct, not of zero
// area), adds each one's plane to its corners' quadrics, in triangle order,
// in one pass (the normal that decides validity is the plane's), and counts
// each vertex's corners. A record is written just before the first triangle
// that reaches it needs it, so the pass finds it in cache and the records are
// not walked twice; those no triangle reached are written at the end.
void take_valid_triangles(Simplifier& s, const TriangleMesh& mesh, std::span<const std::uint8_t> locks,
                          std::vector<std::uint32_t>& corners)
{
    constexpr std::size_t kRecordsAhead = 64;
    const std::size_t n = mesh.positions.size();
    std::size_t ready = 0;  // records below this are written
    // A triangle's corners may lie far apart in the records, and far from
    // the last triangle's: their records are asked for a few triangles ahead.
    constexpr std::size_t kTrianglesAhead = 8;
    const std::size_t triangle_count = mesh.triangle_count();
    s.triangles.reserve(triangle_count * 3);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        if (t + kTrianglesAhead < triangle_count) {
            for (int j = 0; j < 3; ++j) {
                const std::uint32_t v = mesh.indices[(t + kTrianglesAhead) * 3 + j];
                if (v >= n) continue;
                __builtin_prefetch(&s.vertices[v], 1);
                __builtin_prefetch(reinterpret_cast<const char*>(&s.vertices[v]) + 64, 1);
                __builtin_prefetch(&mesh.positions[v]);
            }
        }
        const std::uint32_t i0 = mesh.indices[t * 3], i1 = mesh.indices[t * 3 + 1], i2 = mesh.indices[t * 3 + 2];
        if (i0 >= n || i1 >= n || i2 >= n || i0 == i1 || i1 == i2 || i0 == i2) continue;
        const Vec3 p0 = mesh.positions[i0];
        const Vec3 normal = triangle_normal(p0, mesh.positions[i1], mesh.positions[i2]);
        // NaN is not zero: such a triangle is taken, and its planes cost nothing.
        const double l2 = length_squared(normal);
        if (l2 == 0.0) continue;
        const std::uint32_t triangle[3] = {i0, i1, i2};
        // Written one by one: a copy of the three would read them back from
        // the stack wider than they were written, and wait for the writes.
        std::uint32_t* kept = s.triangles.extend(3);
        kept[0] = i0;
        kept[1] = i1;
        kept[2] = i2;
        if (const std::size_t top = std::max({i0, i1, i2}); top >= ready) {
            const std::size_t until = std::min(n, std::max(top + 1, ready + kRecordsAhead));
            make_records(s, locks, ready, until);
            ready = until;
        }
        const double l = std::sqrt(l2);
        const Vec3 unit = normal / l;
        const PlanePairs plane = plane_pairs(unit, -dot(unit, p0), l / 2.0);
        for (const std::uint32_t v : triangle) {
            add_plane(s.vertices[v].quadric, plane);
            ++corners[v];
        }
    }
    make_records(s, locks, ready, n);
    check_index_room(s.triangles.size() / 3, 0, "simplified triangle count");
}

// The plane through a border side, upright on its triangle, weighs a thousand
// times the triangle's area: pulling an open border off its line costs that
// much more than the same move across the surface. Marks the vertices whose
// quadrics change.
void add_border_quadrics(Simplifier& s, std::span<const std::uint64_t> border_sides, std::vector<std::uint8_t>& changed)
{
    for (const std::uint64_t side_key : border_sides) {
        const std::uint32_t* tri = &s.triangles[side_key / 3 * 3];
        const auto side = static_cast<int>(side_key % 3);
        const Vec3 n = triangle_normal(s.positions[tri[0]], s.positions[tri[1]], s.positions[tri[2]]);
        const double l = length(n);
        const std::uint32_t i = tri[side];
        const std::uint32_t j = tri[(side + 1) % 3];
        const Vec3 m = cross(s.positions[j] - s.positions[i], n / l);
        if (length_squared(m) == 0.0) continue;
        const Vec3 unit = m / length(m);
        const Quadric q = plane_quadric(unit, -dot(unit, s.positions[i]), 1000.0 * (l / 2.0));
        s.vertices[i].quadric += q;
        s.vertices[j].quadric += q;
        changed[i] = changed[j] = 1;
    }
}

// The first proposals, an edge at a time as first met. A side is
// triangle * 3 + j, running from corner j to corner j + 1; an edge is first
// met on the first side of the first triangle that has it, and proposed from
// that side's start to its end.
struct FirstProposals {
    RandomAccessPodArray<CollapseCandidate> candidates;
    std::vector<std::uint8_t> removed_first;  // per candidate: its removed end is where its side starts
    std::vector<std::uint64_t> border;        // sides of edges of one triangle, in triangle order
};

// Counts the triangles around every edge from the vertices' own lists (no
// table of all edges), places each vertex's list in its record and proposes
// the edge's collapse at once, with the quadrics of the faces alone: the
// border planes, known only when every edge is counted, are added after and
// the proposals at their vertices made again.
FirstProposals count_and_propose(Simplifier& s, std::span<const ListPlace> places)
{
    struct Neighbour {
        std::uint32_t vertex;
        std::uint32_t count;
        std::uint64_t first_side;
    };
    const auto vertex_count = static_cast<std::uint32_t>(s.positions.size());
    std::vector<std::uint32_t> slot(vertex_count, kNone);
    std::vector<Neighbour> around;
    FirstProposals first;
    // About 3/2 edges per triangle. The queue takes the candidates over as
    // whole chunks of its pool: room for whole chunks saves it a copy.
    constexpr std::size_t kChunk = CollapseQueue::kChunk;
    const std::size_t edges = s.triangles.size() / 2 + 16;
    first.candidates.reserve((edges + kChunk - 1) / kChunk * kChunk);
    first.removed_first.reserve(edges);
    for (std::uint32_t v = 0; v < vertex_count; ++v) {
        s.vertices[v].triangles = places[v];
        around.clear();
        // Triangles in ascending order: the first one seen with w is the first to have the edge.
        for (const std::uint32_t t : s.triangle_lists.of(places[v])) {
            const std::uint32_t* tri = triangle_at(s, t);
            const int at = tri[0] == v ? 0 : (tri[1] == v ? 1 : 2);
            const std::uint64_t base = std::uint64_t{t} * 3;
            // Side `at` leaves v; side at + 2 comes into it.
            const std::pair<std::uint32_t, std::uint64_t> ends[2] = {{tri[(at + 1) % 3], base + at},
                                                                     {tri[(at + 2) % 3], base + (at + 2) % 3}};
            for (const auto& [w, side] : ends) {
                if (w < v) continue;  // counted from w's own list
                if (slot[w] == kNone) {
                    slot[w] = static_cast<std::uint32_t>(around.size());
                    around.push_back({w, 0, side});
                }
                ++around[slot[w]].count;
            }
        }
        for (const Neighbour& n : around) {
            slot[n.vertex] = kNone;
            if (n.count == 1) first.border.push_back(n.first_side);
            const std::uint32_t* tri = triangle_at(s, static_cast<std::uint32_t>(n.first_side / 3));
            const auto side = static_cast<int>(n.first_side % 3);
            const std::uint32_t a = tri[side];
            CollapseCandidate c;
            if (!propose(s, a, tri[(side + 1) % 3], c)) continue;
            first.candidates.push_back(c);
            first.removed_first.push_back(c.removed == a ? 1 : 0);
        }
    }
    return first;
}

// Adds the border planes and proposes again every edge with an end whose
// quadric they changed: the proposals are then those made after the planes.
void add_border_planes(Simplifier& s, FirstProposals& first)
{
    if (first.border.empty()) return;
    std::sort(first.border.begin(), first.border.end());
    std::vector<std::uint8_t> changed(s.positions.size(), 0);
    add_border_quadrics(s, first.border, changed);
    for (std::size_t i = 0; i < first.candidates.size(); ++i) {
        CollapseCandidate& c = first.candidates[i];
        if (!changed[c.removed] && !changed[c.kept]) continue;
        const std::uint32_t a = first.removed_first[i] ? c.removed : c.kept;
        const std::uint32_t b = first.removed_first[i] ? c.kept : c.removed;
        propose(s, a, b, c);  // succeeds again: the locks have not changed
    }
}

// A collapse waits on a chain of loads: its ends' versions (is it stale?),
// their records, their lists, the lists' triangles, and the records of the
// triangles' corners. After each collapse the live candidates coming up go
// through that chain a step further: the second to be taken gets its
// corners' records asked for, the third its triangles, the fourth its lists
// and the fifth its records, each step reading what the step before asked for
// a collapse earlier; the versions that tell the live ones are asked for
// further on in the sorted run. A push cheaper than those, or a collapse that
// makes one stale or changes a list, only makes a guess wrong: nothing here
// is written. Inline by force: the compiler takes a function that only reads
// and asks for memory to have no effect, and drops a call to it whose result
// goes unused.
[[gnu::always_inline]] inline void prefetch_record(const Simplifier& s, std::uint32_t v) noexcept
{
    __builtin_prefetch(&s.vertices[v]);
    __builtin_prefetch(reinterpret_cast<const char*>(&s.vertices[v]) + 64);
}

[[gnu::always_inline]] inline void read_ahead(const Simplifier& s)
{
    constexpr std::size_t kLooked = 12;  // places of the run searched for live candidates
    constexpr std::size_t kSteps = 5;
    const CollapseCandidate* next = s.heap.peek();
    if (!next) return;
    const std::span<const CollapseCandidate> run = s.heap.run_ahead();
    const std::size_t looked = std::min(run.size(), kLooked);
    if (run.size() > kLooked + 1) {
        for (const CollapseCandidate& c : run.subspan(kLooked, 2)) {
            __builtin_prefetch(&s.versions[c.removed]);
            __builtin_prefetch(&s.versions[c.kept]);
        }
    }
    const CollapseCandidate* live[kSteps] = {next};
    std::size_t found = 1;
    for (std::size_t i = 0; i < looked && found < kSteps; ++i) {
        if (&run[i] == next || is_stale(s, run[i])) continue;
        live[found++] = &run[i];
    }
    if (found > 4) {
        prefetch_record(s, live[4]->removed);
        prefetch_record(s, live[4]->kept);
    }
    if (found > 3) {
        s.triangle_lists.prefetch_entries(s.vertices[live[3]->removed].triangles);
        s.triangle_lists.prefetch_entries(s.vertices[live[3]->kept].triangles);
    }
    if (found > 2) {
        for (const std::uint32_t v : {live[2]->removed, live[2]->kept}) {
            for (const std::uint32_t t : s.triangle_lists.of(s.vertices[v].triangles)) {
                __builtin_prefetch(&s.alive[t]);
                __builtin_prefetch(triangle_at(s, t));
            }
        }
    }
    if (found > 1) {
        // A list may still hold triangles that died since: their corners are
        // not wanted, and asking for them takes room from those that are.
        // Around a vertex inside the surface every neighbour follows it in
        // exactly one triangle: that corner alone is asked for.
        const CollapseCandidate& c = *live[1];
        for (const std::uint32_t v : {c.removed, c.kept}) {
            for (const std::uint32_t t : s.triangle_lists.of(s.vertices[v].triangles)) {
                if (!s.alive[t]) continue;
                const std::uint32_t* tri = triangle_at(s, t);
                const std::uint32_t w = tri[0] == v ? tri[1] : (tri[1] == v ? tri[2] : tri[0]);
                prefetch_record(s, w);
                __builtin_prefetch(&s.versions[w]);
            }
        }
    }
}

}  // namespace

void VertexTriangleLists::build(std::span<const std::uint32_t> corners, std::span<const std::uint32_t> triangles,
                                RandomAccessPodArray<ListPlace>& places)
{
    // Room for two more: a kept vertex usually gains a triangle or two per
    // collapse, and then its list grows in place.
    places.clear();
    ListPlace* place = places.extend(corners.size());
    std::uint64_t at = 0;
    for (std::size_t v = 0; v < corners.size(); ++v) {
        const std::uint64_t room = std::uint64_t{corners[v]} + 2;
        const auto start = static_cast<std::uint32_t>(at);
        at += room;
        check_index_room(at, 0, "vertex triangle list");
        place[v] = {start, 0, static_cast<std::uint32_t>(room)};
    }
    pool_.reserve(at + at / 2);
    pool_.extend(at);  // every entry read is written first
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        ListPlace& p = place[triangles[i]];
        pool_[p.start + p.size++] = static_cast<std::uint32_t>(i / 3);
    }
}

void VertexTriangleLists::append(ListPlace& p, std::span<const std::uint32_t> triangles)
{
    const std::size_t size = p.size;
    const std::size_t needed = size + triangles.size();
    if (needed > p.room) {
        const std::size_t room = needed * 2;
        const std::size_t start = pool_.size();
        check_index_room(start + room, 0, "vertex triangle list");
        pool_.extend(room);
        std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(p.start), size,
                    pool_.begin() + static_cast<std::ptrdiff_t>(start));
        p.start = static_cast<std::uint32_t>(start);
        p.room = static_cast<std::uint32_t>(room);
    }
    std::copy(triangles.begin(), triangles.end(), pool_.begin() + static_cast<std::ptrdiff_t>(p.start + size));
    p.size = static_cast<std::uint32_t>(needed);
}

Simplifier build_simplifier(const TriangleMesh& mesh, std::span<const std::uint8_t> locks)
{
    const std::size_t vertex_count = mesh.positions.size();
    check_index_room(vertex_count, 0, "simplified vertex count");
    Simplifier s;
    s.positions = mesh.positions;  // a view: the caller's mesh outlives the simplifier
    s.vertices = VertexRecords(vertex_count);
    std::vector<std::uint32_t> corners(vertex_count, 0);
    take_valid_triangles(s, mesh, locks, corners);
    s.alive.assign(s.triangles.size() / 3, 1);
    s.live_count = s.alive.size();
    s.versions.resize(vertex_count, 0);
    s.parent.removed.assign(vertex_count, 0);
    RandomAccessPodArray<ListPlace> places;
    s.triangle_lists.build(corners, s.triangles.span(), places);
    FirstProposals first = count_and_propose(s, places.span());
    add_border_planes(s, first);
    s.heap.assign(std::move(first.candidates));
    s.sweep_at = 2 * s.heap.size();
    return s;
}

void simplify_to(Simplifier& s, std::size_t target)
{
    Scratch scratch;
    const StaleTest stale{s};
    while (s.live_count > target) {
        CollapseCandidate c;
        if (!s.heap.pop(c, stale)) return;
        if (is_stale(s, c)) {
            if (s.heap.size() >= s.sweep_at) purge_stale(s);
            continue;
        }
        const std::span<const std::uint32_t> r_list = drop_dead(s, c.removed);
        if (keeps_orientation(s, r_list, c.removed, c.kept)) collapse(s, c, r_list, scratch);
        // Those stale now stay so: dropped here, the candidates read ahead
        // for are those to be taken.
        s.heap.drop_front_while(stale);
        read_ahead(s);
    }
}

std::vector<std::uint32_t> extract_indices(Simplifier& s)
{
    // Every vertex of a live triangle is a root, and no live triangle names
    // one twice: a collapse kills the triangles that have both ends.
    std::vector<std::uint32_t> out;
    out.reserve(s.live_count * 3);
    for (std::size_t t = 0; t < s.alive.size(); ++t) {
        if (s.alive[t]) out.insert(out.end(), {s.triangles[t * 3], s.triangles[t * 3 + 1], s.triangles[t * 3 + 2]});
    }
    return out;
}

double simplifier_error(const Simplifier& s) noexcept { return std::sqrt(s.largest_normalised_cost); }

SimplifiedMesh simplify_mesh(const TriangleMesh& mesh, std::size_t target, std::span<const std::uint8_t> locks)
{
    Simplifier s = build_simplifier(mesh, locks);
    simplify_to(s, target);
    return {extract_indices(s), simplifier_error(s)};
}

}  // namespace morvalden
