#include "brep_tessellation/face/mesh_finishing.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "uv_meshing/pole/poles.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/mesh/mesh_weld.h"
#include "core/processor_features.h"
#include "core/vec3_pair.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVALDEN_VEX_FINISHING 1
#endif

namespace morvalden {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

std::uint32_t corner(const std::vector<std::uint32_t>& indices, std::size_t t, int k)
{
    return indices[3 * t + static_cast<std::size_t>(k % 3)];
}

// Per triangle side (3t + k, the side from corner k to corner k + 1), the
// other side along the same edge when exactly two sides run along it (it may
// be of the same triangle), else kNone. Sides of one point connect nothing.
// Sides are listed under their smaller vertex and matched by their larger one
// within that short list: no table over all edges is built.
struct SidePartners {
    std::vector<std::uint32_t> partner;
    // No two sides of two triangles paired along an edge run it the same way:
    // the walk below would turn no triangle.
    bool windings_agree = true;
};

SidePartners side_partners(const std::vector<std::uint32_t>& indices, std::size_t vertices)
{
    const std::size_t sides = indices.size();
    std::uint32_t largest = 0;
    for (const std::uint32_t v : indices) largest = std::max(largest, v);
    if (sides > 0 && largest >= vertices) {
        for (const std::uint32_t v : indices) {
            if (v >= vertices) check_index(v, vertices, "piece vertex");
        }
    }
    // Side s of triangle s / 3 runs from indices[s] to the next corner. Only
    // whole triangles have sides: indices past the last whole triangle are
    // left unpaired (their side of the next corner would lie past the list).
    const auto for_each_side = [&](auto&& f) {
        for (std::size_t t = 0; t + 3 <= sides; t += 3) {
            const std::uint32_t p = indices[t], q = indices[t + 1], r = indices[t + 2];
            f(t, p, q);
            f(t + 1, q, r);
            f(t + 2, r, p);
        }
    };
    // Counted at v + 2 and summed, first[v + 1] is where the list of v
    // starts; filling advances it to where that list ends, which is where the
    // list of v + 1 starts: first[v] .. first[v + 1] is then the list of v.
    std::vector<std::uint32_t> first(vertices + 2, 0);
    for_each_side([&](std::size_t, std::uint32_t a, std::uint32_t b) {
        if (a != b) ++first[std::size_t{std::min(a, b)} + 2];
    });
    for (std::size_t v = 0; v < vertices; ++v) first[v + 2] += first[v + 1];
    struct Listed {
        std::uint32_t high;
        std::uint32_t side;
    };
    // Every entry is written below before it is read.
    const std::unique_ptr<Listed[]> listed(new Listed[first[vertices + 1]]);
    for_each_side([&](std::size_t s, std::uint32_t a, std::uint32_t b) {
        if (a != b) listed[first[std::size_t{std::min(a, b)} + 1]++] = {std::max(a, b), static_cast<std::uint32_t>(s)};
    });
    SidePartners out;
    out.partner.assign(sides, kNone);
    std::uint32_t* const partner = out.partner.data();
    // Per far end, the sides met along it under the current near vertex:
    // stamped with that vertex plus one (a near vertex lies below some far
    // end, so the stamp fits), their count and the first two. A second pass
    // over the list pairs the two sides of each edge met exactly twice.
    struct Tally {
        std::uint32_t stamp = 0;
        std::uint32_t uses = 0;
        std::uint32_t first = 0;
        std::uint32_t second = 0;
    };
    std::vector<Tally> tally(vertices);
    bool agree = true;
    for (std::size_t v = 0; v < vertices; ++v) {
        const Listed* begin = listed.get() + first[v];
        const Listed* end = listed.get() + first[v + 1];
        if (end - begin < 2) continue;
        const auto stamp = static_cast<std::uint32_t>(v + 1);
        for (const Listed* e = begin; e != end; ++e) {
            Tally& t = tally[e->high];
            if (t.stamp != stamp) {
                t = {stamp, 1, e->side, 0};
                continue;
            }
            if (t.uses == 1) t.second = e->side;
            ++t.uses;
        }
        for (const Listed* e = begin; e != end; ++e) {
            const Tally& t = tally[e->high];
            if (t.uses == 2 && t.first == e->side) {
                partner[t.first] = t.second;
                partner[t.second] = t.first;
                // Two sides run an edge the same way where they start at one vertex.
                if (indices[t.first] == indices[t.second] && t.first / 3 != t.second / 3) agree = false;
            }
        }
    }
    out.windings_agree = agree;
    return out;
}

// Whether triangle (a, b, d) does not face against the sum of its corners'
// normals.
inline bool faces_its_normals(Vec3 a, Vec3 b, Vec3 d, Vec3 na, Vec3 nb, Vec3 nd) noexcept
{
    return !(dot(na + nb + nd, cross(b - a, d - a)) < 0.0);
}

// faces_its_normals of two triangles at once, one in each lane: bit k of the
// answer is set when lane k's triangle faces against its normals.
inline int pair_faces_against_normals(Vec3Pair a, Vec3Pair b, Vec3Pair d, Vec3Pair na, Vec3Pair nb,
                                      Vec3Pair nd) noexcept
{
    const DoublePair zero = {0.0, 0.0};
    const auto against = dot(na + nb + nd, cross(b - a, d - a)) < zero;
    return (against[0] != 0 ? 1 : 0) | (against[1] != 0 ? 2 : 0);
}

// Whether no side runs from one vertex to another (not the same) twice: then
// no two sides run an edge the same way, and the windings agree wherever two
// sides share an edge. With `voting`, also whether no triangle faces against
// the normals of its corners (every_triangle_faces_its_normals), tested in
// the walk that lists the sides, which loads the corners anyway. False leaves
// it to side_partners, and so does a triangle cut short. Sides are chained
// under the vertex they start from as they come, and each chain's far ends
// are stamped with that vertex: no hashing, no table over the edges, and no
// pass to count the sides of each vertex first. Sides of one point are
// listed too, without a test per side: two of them from one vertex answer
// false, which only hands the piece to side_partners (the weld leaves no such
// sides). Throws on an index outside the vertices, before any normal is read,
// unless `indices_in_range` says a weld has already checked every one.
// With `fan_passing` (at 0, and normals near unit length), the walk also
// advances it past each triangle of an unbroken run from the first that
// passes fan_corner_normals_pass, as far as it goes.
[[gnu::always_inline]] inline bool wound_alike_and_facing_normals_body(const TriangleMesh& piece, bool voting,
                                                                        std::size_t* fan_passing,
                                                                        bool indices_in_range)
{
    const std::vector<std::uint32_t>& indices = piece.indices;
    const std::size_t vertices = piece.positions.size();
    const std::size_t sides = indices.size();
    if (sides % 3 != 0) return false;
    const std::uint32_t* const idx = indices.data();
    if (!indices_in_range) {
        for (std::size_t t = 0; t < sides; t += 3) {
            const std::uint32_t p = idx[t], q = idx[t + 1], r = idx[t + 2];
            if (std::max({p, q, r}) >= vertices) [[unlikely]] {
                check_index(p, vertices, "piece vertex");
                check_index(q, vertices, "piece vertex");
                check_index(r, vertices, "piece vertex");
            }
        }
    }
    // last[v] is the latest side listed from v (kNone for none yet); side s
    // holds its far end and the side listed from the same vertex before it.
    struct Listed {
        std::uint32_t end;
        std::uint32_t before;
    };
    std::vector<std::uint32_t> last(vertices, kNone);
    // Every entry is written below before it is read.
    const std::unique_ptr<Listed[]> listed(new Listed[sides]);
    const auto list = [&](std::size_t s, std::uint32_t from, std::uint32_t to) {
        listed[s] = {to, last[from]};
        last[from] = static_cast<std::uint32_t>(s);
    };
    const Vec3* const position = piece.positions.data();
    const Vec3* const normal = piece.normals.data();
    std::size_t t = 0;
    if (voting) {
        // Two triangles in the lanes of one pass; the fan and facing answers
        // are taken in triangle order, as they would be one at a time.
        for (; t + 6 <= sides; t += 6) {
            const std::uint32_t p0 = idx[t], q0 = idx[t + 1], r0 = idx[t + 2];
            const std::uint32_t p1 = idx[t + 3], q1 = idx[t + 4], r1 = idx[t + 5];
            list(t, p0, q0);
            list(t + 1, q0, r0);
            list(t + 2, r0, p0);
            list(t + 3, p1, q1);
            list(t + 4, q1, r1);
            list(t + 5, r1, p1);
            const Vec3Pair np = pair_of(normal[p0], normal[p1]), nq = pair_of(normal[q0], normal[q1]),
                           nr = pair_of(normal[r0], normal[r1]);
            const int against = pair_faces_against_normals(pair_of(position[p0], position[p1]),
                                                           pair_of(position[q0], position[q1]),
                                                           pair_of(position[r0], position[r1]), np, nq, nr);
            if (fan_passing && *fan_passing == t) {
                const int fan = fan_corner_normals_pass(np, nq, nr);
                if ((fan & 1) != 0) {
                    *fan_passing = t + 3;
                    if ((fan & 2) != 0 && (against & 1) == 0) *fan_passing = t + 6;
                }
            }
            if (against != 0) return false;
        }
    }
    for (; t < sides; t += 3) {
        const std::uint32_t p = idx[t], q = idx[t + 1], r = idx[t + 2];
        list(t, p, q);
        list(t + 1, q, r);
        list(t + 2, r, p);
        if (voting) {
            const Vec3 np = normal[p], nq = normal[q], nr = normal[r];
            if (fan_passing && *fan_passing == t && fan_corner_normals_pass(np, nq, nr)) *fan_passing = t + 3;
            if (!faces_its_normals(position[p], position[q], position[r], np, nq, nr)) return false;
        }
    }
    // A far end stamped with v + 1 was met before from v.
    std::vector<std::uint32_t> stamp(vertices, 0);
    for (std::size_t v = 0; v < vertices; ++v) {
        const auto mark = static_cast<std::uint32_t>(v + 1);
        for (std::uint32_t s = last[v]; s != kNone; s = listed[s].before) {
            std::uint32_t& seen = stamp[listed[s].end];
            if (seen == mark) return false;
            seen = mark;
        }
    }
    return true;
}

// The walk is built twice, for the x86-64 baseline and for processors with
// AVX, whose encodings of the same 128-bit operations keep both sources: the
// facing and fan tests' pairs then need no copies of the values they go on
// using. Each operation is the same, without fused multiply-add, so both
// copies give the same answers.
#if defined(MORVALDEN_VEX_FINISHING)
[[gnu::target("avx")]] bool wound_alike_and_facing_normals_vex(const TriangleMesh& piece, bool voting,
                                                              std::size_t* fan_passing, bool indices_in_range)
{
    return wound_alike_and_facing_normals_body(piece, voting, fan_passing, indices_in_range);
}
#endif

bool wound_alike_and_facing_normals_baseline(const TriangleMesh& piece, bool voting, std::size_t* fan_passing,
                                             bool indices_in_range)
{
    return wound_alike_and_facing_normals_body(piece, voting, fan_passing, indices_in_range);
}

bool wound_alike_and_facing_normals(const TriangleMesh& piece, bool voting, std::size_t* fan_passing,
                                    bool indices_in_range, KernelBuild build)
{
#if defined(MORVALDEN_VEX_FINISHING)
    if (build == KernelBuild::Fastest && processor_runs_avx()) {
        return wound_alike_and_facing_normals_vex(piece, voting, fan_passing, indices_in_range);
    }
#endif
    (void)build;
    return wound_alike_and_facing_normals_baseline(piece, voting, fan_passing, indices_in_range);
}

// Component numbers by a depth-first walk across edges of two uses. A
// triangle is turned over only when first reached, and it has not been
// walked from before that, so its partner table entries are still those of
// its sides in reverse: side k of a turned triangle was side 2 - k.
std::vector<std::uint32_t> propagate_winding(std::vector<std::uint32_t>& indices,
                                             const std::vector<std::uint32_t>& partner)
{
    const std::size_t triangles = indices.size() / 3;
    std::vector<std::uint32_t> component(triangles, kNone);
    std::vector<std::uint8_t> turned(triangles, 0);
    std::vector<std::uint32_t> stack;
    std::uint32_t next = 0;
    for (std::size_t s = 0; s < triangles; ++s) {
        if (component[s] != kNone) continue;
        const std::uint32_t c = next++;
        component[s] = c;
        stack.push_back(static_cast<std::uint32_t>(s));
        while (!stack.empty()) {
            const std::uint32_t t = stack.back();
            stack.pop_back();
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = corner(indices, t, k);
                const std::uint32_t b = corner(indices, t, k + 1);
                if (a == b) continue;
                const std::uint32_t across = partner[3 * std::size_t{t} + static_cast<std::size_t>(turned[t] ? 2 - k : k)];
                if (across == kNone) continue;
                const std::uint32_t o = across / 3;
                if (o == t || component[o] != kNone) continue;
                // o is not yet reached, so not turned: its side starts where it did.
                if (indices[across] == a) {
                    std::swap(indices[3 * std::size_t{o} + 1], indices[3 * std::size_t{o} + 2]);
                    turned[o] = 1;
                }
                component[o] = c;
                stack.push_back(o);
            }
        }
    }
    return component;
}

// Whether no triangle faces against the normals of its corners: no
// component's vote can then be negative.
bool every_triangle_faces_its_normals(const TriangleMesh& piece)
{
    const std::size_t triangles = piece.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = corner(piece.indices, t, 0);
        const std::uint32_t b = corner(piece.indices, t, 1);
        const std::uint32_t d = corner(piece.indices, t, 2);
        if (!faces_its_normals(piece.positions[a], piece.positions[b], piece.positions[d], piece.normals[a],
                               piece.normals[b], piece.normals[d]))
            return false;
    }
    return true;
}

void vote_by_normals(TriangleMesh& piece, const std::vector<std::uint32_t>& component)
{
    const std::uint64_t triangles = piece.indices.size() / 3;
    std::uint64_t components = 0;
    for (std::uint32_t c : component) components = std::max<std::uint64_t>(components, std::uint64_t{c} + 1);
    std::vector<double> score(components, 0.0);
    const std::uint64_t n = piece.positions.size();
    for (std::uint64_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = corner(piece.indices, t, 0);
        const std::uint32_t b = corner(piece.indices, t, 1);
        const std::uint32_t d = corner(piece.indices, t, 2);
        if (a >= n) check_index(a, n, "piece vertex");
        if (b >= n) check_index(b, n, "piece vertex");
        if (d >= n) check_index(d, n, "piece vertex");
        const Vec3 normals = piece.normals[a] + piece.normals[b] + piece.normals[d];
        const Vec3 area = cross(piece.positions[b] - piece.positions[a], piece.positions[d] - piece.positions[a]);
        score[component[t]] += dot(normals, area);
    }
    for (std::uint64_t t = 0; t < triangles; ++t) {
        if (score[component[t]] < 0.0) std::swap(piece.indices[3 * t + 1], piece.indices[3 * t + 2]);
    }
}

// orient_piece_triangles, with the fan test's corners taken on the way (see
// wound_alike_and_facing_normals). Turning a triangle only reorders its
// corners, which fan_corner_normals_pass does not see.
void orient_piece(TriangleMesh& piece, std::size_t* fan_passing, bool indices_in_range,
                  KernelBuild build = KernelBuild::Fastest)
{
    if (piece.indices.size() < 3) return;
    if (piece.indices.size() >= kNone) fail("orient piece triangles: too many triangles");
    const bool voting = piece.normals.size() == piece.positions.size();
    // Most pieces come wound alike and with their normals: nothing turns.
    // Both side checks test every index against the vertices first (unless a weld has).
    if (wound_alike_and_facing_normals(piece, voting, fan_passing, indices_in_range, build)) return;
    const SidePartners sides = side_partners(piece.indices, piece.positions.size());
    if (sides.windings_agree && (!voting || every_triangle_faces_its_normals(piece))) return;
    const std::vector<std::uint32_t> component = propagate_winding(piece.indices, sides.partner);
    if (voting) vote_by_normals(piece, component);
}

}  // namespace

void orient_piece_triangles(TriangleMesh& piece, KernelBuild build) { orient_piece(piece, nullptr, false, build); }

void finish_and_append_piece(TriangleMesh& combined, TriangleMesh piece, std::uint8_t sense)
{
    if (sense != 0) flip_mesh(piece);
    const double weld_tolerance = 1e-6 * box_of(piece.positions).largest_extent();
    // The split compares the normals the corners had before the weld; a
    // piece without one normal per vertex is not split.
    const bool split = piece.normals.size() == piece.positions.size();
    const std::size_t corners_before = piece.indices.size();
    // The weld throws on any index beyond the positions, unless there are
    // none, when it looks at nothing; the split and the drop after it name
    // only vertices that exist.
    const bool weld_checks_indices = !piece.positions.empty();
    TriangleMesh before;
    const bool rebuilt = weld_mesh_positions_keeping_input(piece, weld_tolerance, before);
    const std::uint64_t welded_vertices = piece.positions.size();
    // The fan test's findings, while the normals stay as they are from here on.
    FanHints fan;
    bool fan_known = false;
    if (split && rebuilt) {
        split_vertices_by_normal_groups(piece, before.indices, before.normals);
    } else if (split && piece.indices.size() == corners_before) {
        fan = survey_fan_normals(piece.normals);
        fan_known = true;
        // A normal near unit length groups with itself.
        if (!fan.normals_near_unit && normals_could_split_alone(piece.normals)) {
            // Nothing merged and no triangle was dropped: the piece is its own reference.
            const std::vector<std::uint32_t> indices_before = piece.indices;
            const std::vector<Vec3> normals_before = piece.normals;
            fan_known = split_vertices_by_normal_groups(piece, indices_before, normals_before) == 0;
        }
    }
    before = TriangleMesh{};
    // The weld left no triangle that names one vertex twice: only the split's
    // copies can collapse one.
    if (piece.positions.size() != welded_vertices) drop_collapsed_triangles(piece, welded_vertices);
    // Normals alike pass the fan test without a walk over the triangles.
    orient_piece(piece, fan_known && fan.normals_near_unit ? &fan.passing_corners : nullptr, weld_checks_indices);
    check_pole_fan_normals(piece, fan_known ? &fan : nullptr);
    append_mesh(combined, std::move(piece));
}

}  // namespace morvalden
