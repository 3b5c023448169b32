#include "uv_meshing/pole/poles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/mesh/mesh_vertex_merge.h"
#include "core/mesh/triangle_index_scan.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

constexpr double kCos20Degrees = 0.9396926207859084;

// Lists of items per vertex, flattened: the items of vertex v are
// items[offsets[v] .. offsets[v + 1]).
struct PerVertex {
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> items;

    std::size_t size(std::size_t v) const noexcept { return offsets[v + 1] - offsets[v]; }
    const std::size_t* begin(std::size_t v) const noexcept { return items.data() + offsets[v]; }
    const std::size_t* end(std::size_t v) const noexcept { return items.data() + offsets[v + 1]; }
};

// Corner c (an index into the index list) is listed under its vertex; with
// `by_triangle` the item is c / 3 instead of c. Indices beyond the vertex
// count are ignored, and with `only` the vertices it does not mark.
PerVertex corners_by_vertex(const std::vector<std::uint32_t>& indices, std::size_t corners, std::size_t vertices,
                            bool by_triangle, const std::vector<std::uint8_t>* only = nullptr)
{
    const auto listed = [&](std::uint32_t v) { return v < vertices && (!only || (*only)[v]); };
    PerVertex out;
    out.offsets.assign(vertices + 1, 0);
    for (std::size_t c = 0; c < corners; ++c) {
        if (listed(indices[c])) ++out.offsets[indices[c] + 1];
    }
    for (std::size_t v = 0; v < vertices; ++v) out.offsets[v + 1] += out.offsets[v];
    std::vector<std::size_t> fill(out.offsets.begin(), out.offsets.end() - 1);
    out.items.resize(out.offsets[vertices]);
    for (std::size_t c = 0; c < corners; ++c) {
        if (listed(indices[c])) out.items[fill[indices[c]]++] = by_triangle ? c / 3 : c;
    }
    return out;
}

Vec3 normalised_sum_or(Vec3 sum, Vec3 fallback) noexcept
{
    const double len = length(sum);
    return len > 1e-30 ? sum * (1.0 / len) : fallback;
}

// Appends a copy of vertex i with its own normal; texture coordinates and
// colours are copied where the mesh had one per vertex at the start.
std::uint32_t copy_vertex(TriangleMesh& mesh, std::uint32_t i, Vec3 normal, bool uvs, bool colors)
{
    check_vertex_index_room(mesh.positions.size(), 1);
    const auto index = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.push_back(mesh.positions[i]);
    mesh.normals.push_back(normal);
    if (uvs) mesh.uvs.push_back(mesh.uvs[i]);
    if (colors) mesh.colors.push_back(mesh.colors[i]);
    return index;
}

constexpr double kCos40Degrees = kPoleFanCos40Degrees;
constexpr double kCos40DegreesSquared = kCos40Degrees * kCos40Degrees;

// True when every vector lies within 40 degrees of their sum, so that any two
// are less than 80 degrees apart: their dot product is then positive with a
// margin far beyond its rounding error. Vectors too short for that margin, or
// not finite, give false.
// The normals of the listed vertices, in list order.
bool within_narrow_cone(const std::vector<std::uint32_t>& listed, const std::vector<Vec3>& normals) noexcept
{
    constexpr double kShortest = 1e-100;
    Vec3 sum{0, 0, 0};
    for (const std::uint32_t k : listed) sum = sum + normals[k];
    const double sum_length = length(sum);
    if (!(sum_length > kShortest) || !std::isfinite(sum_length)) return false;
    for (const std::uint32_t k : listed) {
        const Vec3 v = normals[k];
        const double v_length = length(v);
        if (!(v_length > kShortest) || !std::isfinite(v_length)) return false;
        if (!(dot(v, sum) > kCos40Degrees * v_length * sum_length)) return false;
    }
    return true;
}

// True when the vector lies within 40 degrees of the reference, tested
// without roots: squares of lengths between 1e-100 and 1e100 keep their
// products clear of overflow and underflow, and within those the rounding
// moves the bound by far less than the margin to 80 degrees that two such
// vectors need before their dot product could reach zero. Vectors outside
// that range, or not finite, give false.
bool within_40_degrees_of(Vec3 v, Vec3 reference, double reference_squared) noexcept
{
    const double v_squared = dot(v, v);
    if (!(v_squared >= 1e-100 && v_squared <= 1e100)) return false;
    const double d = dot(v, reference);
    return d > 0.0 && d * d > kCos40DegreesSquared * v_squared * reference_squared;
}

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) noexcept
{
    return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
}

// The triangles that may lie on one set of three points with another: a
// triangle's points give the sum of their bit patterns' hashes, one number
// for the set whatever the order, and only triangles whose number comes more
// than once (one set of points, or two by chance) are listed, in no set
// order. A corner beyond the vertices gives every triangle, for the exact
// search to report.
struct SharedPointSums {
    bool all = false;
    std::vector<std::uint32_t> listed;
    // Per position, the hash its triangles' sums add, which the exact weld
    // may take instead of hashing every position again; empty when no sum
    // was worked out.
    std::vector<std::uint64_t> point_hash;
};

// The search of triangles_sharing_point_sums over the triangles, with slots
// of type Slot, which hold every triangle number plus one.
template <class Slot>
void list_triangles_sharing_point_sums(const TriangleMesh& mesh, SharedPointSums& out)
{
    const std::size_t n = mesh.positions.size();
    const std::size_t triangles = mesh.indices.size() / 3;
    const std::uint64_t* const point_hash = out.point_hash.data();
    // Open addressing, at most half full, of triangle numbers plus one (0
    // marks a free slot) whose sums are kept once per triangle beside: a slot
    // of two or four bytes, where one holding the sum itself took sixteen,
    // and the table is cleared, a byte at a time when large, on every mesh.
    // Every sum is odd; a slot's first triangle has its sum's low bit cleared
    // once a second one comes: the first is listed once, with the second.
    // Exactly two slots a triangle, the start slot scaled from the sum's high
    // bits: a power of two would clear up to twice that.
    const std::size_t size = 2 * triangles;
    std::vector<Slot> seen(size, 0);
    // Written for each triangle before it can be read.
    const auto sums = std::make_unique_for_overwrite<std::uint64_t[]>(triangles);
    const std::uint32_t* idx = mesh.indices.data();
    // One read, twelve corners at a time, settles that every corner names a
    // position, before any is looked up.
    if (!triangle_indices_below({idx, 3 * triangles}, n)) {
        out.all = true;
        return;
    }
    for (std::uint32_t number = 0; number < triangles; ++number, idx += 3) {
        const std::uint32_t a = idx[0], b = idx[1], c = idx[2];
        const std::uint64_t sum = (point_hash[a] + point_hash[b] + point_hash[c]) | 1u;
        sums[number] = sum;
        for (auto slot = static_cast<std::size_t>((static_cast<HashProduct>(sum) * size) >> 64);;
             slot = slot + 1 == size ? 0 : slot + 1) {
            Slot& s = seen[slot];
            if (s == 0) {
                s = static_cast<Slot>(number + 1);
                break;
            }
            std::uint64_t& first_sum = sums[s - 1];
            if ((first_sum | 1u) == sum) {
                if (first_sum & 1u) out.listed.push_back(s - 1u);
                first_sum = sum & ~std::uint64_t{1};
                out.listed.push_back(number);
                break;
            }
        }
    }
}

SharedPointSums triangles_sharing_point_sums(const TriangleMesh& mesh)
{
    SharedPointSums out;
    const std::size_t n = mesh.positions.size();
    const std::size_t triangles = mesh.indices.size() / 3;
    if (triangles < 2) return out;
    // The seeded hash of the point tables: no file can choose positions
    // whose sums, or the weld's probes, pile into one run of slots.
    const PointKeyHash hash;
    out.point_hash.reserve(n);
    for (const Vec3& p : mesh.positions) out.point_hash.push_back(hash(point_key(p)));
    if (triangles >= std::numeric_limits<std::uint32_t>::max()) fail("drop opposite triangle pairs: too many triangles");
    if (triangles <= std::numeric_limits<std::uint16_t>::max()) {
        list_triangles_sharing_point_sums<std::uint16_t>(mesh, out);
    } else {
        list_triangles_sharing_point_sums<std::uint32_t>(mesh, out);
    }
    return out;
}

// Whether every normal has the same bits, of a squared length in range.
bool normals_alike_in_range(std::span<const Vec3> normals) noexcept
{
    if (normals.empty()) return false;
    const Vec3 first = normals[0];
    const double q = dot(first, first);
    if (!(q >= 1e-100 && q <= 1e100)) return false;
    const auto bits = [](const Vec3& n) {
        return std::array<std::uint64_t, 3>{std::bit_cast<std::uint64_t>(n.x), std::bit_cast<std::uint64_t>(n.y),
                                            std::bit_cast<std::uint64_t>(n.z)};
    };
    const std::array<std::uint64_t, 3> want = bits(first);
    return std::all_of(normals.begin() + 1, normals.end(), [&](const Vec3& n) { return bits(n) == want; });
}

// Whether every normal's squared length lies within 2^-20 of 1: a bound on
// every product kCos40DegreesSquared * q * q that the tests take, with its
// roundings, is then the one fan_corner_normals_pass takes.
bool normals_near_unit(std::span<const Vec3> normals) noexcept
{
    constexpr double kSlack = 0x1p-20;
    bool near = true;
    for (const Vec3& n : normals) {
        const double q = dot(n, n);
        near &= q >= 1.0 - kSlack && q <= 1.0 + kSlack;
    }
    return near;
}

// The first test of check_pole_fan_normals, triangle by triangle, without the
// lists per vertex. The squared lengths are taken once per vertex, and with
// them the bound a vertex sets as a neighbour, kCos40DegreesSquared times its
// squared length (infinite out of range: no test passes then), so that a test
// multiplies it by the centre's squared length as within_40_degrees_of does;
// each product of two corners' normals is taken once per triangle, serving
// both ways round: the same values, and so the same decisions.
class FanTest {
public:
    FanTest(const TriangleMesh& mesh, const FanHints* hints) : mesh_(mesh)
    {
        const std::size_t vertices = mesh.positions.size();
        if (mesh.normals.size() != vertices) return;
        const FanHints survey = hints ? *hints : survey_fan_normals(mesh.normals);
        if (survey.normals_alike) {
            // Every product of two corners' normals is then the squared
            // length q itself, and q * q stays above kCos40DegreesSquared * q * q
            // within the range: every test passes, for any corner counts.
            const std::uint32_t largest = mesh.indices.empty() ? 0 : *std::max_element(mesh.indices.begin(), mesh.indices.end());
            known_ = largest < vertices;
            every_test_passes_ = true;
            return;
        }
        if (mesh.indices.size() % 3 == 0 && survey.normals_near_unit) {
            from_ = first_pair_near_the_bound(vertices, std::min(survey.passing_corners, mesh.indices.size()) / 3 * 3);
            if (from_ == mesh.indices.size()) {
                known_ = true;
                every_test_passes_ = true;
                return;
            }
        }
        std::vector<std::uint32_t> corners(vertices, 0);
        for (const std::uint32_t v : mesh.indices) {
            if (v >= vertices) return;
            ++corners[v];
        }
        known_ = true;
        squared_.resize(vertices);
        centre_.resize(vertices);
        for (std::size_t v = 0; v < vertices; ++v) {
            const Vec3 n = mesh.normals[v];
            const double q = dot(n, n);
            const bool in_range = q >= 1e-100 && q <= 1e100;
            // A centre (more than two corners) out of range fails its own test.
            centre_[v] = corners[v] > 2;
            if (centre_[v] && !in_range) centre_out_of_range_ = true;
            squared_[v] = {q, in_range ? kCos40DegreesSquared * q : std::numeric_limits<double>::infinity()};
        }
    }

    // False for a mesh without one normal per vertex or with an index beyond
    // the vertices: the test says nothing of it.
    bool known() const noexcept { return known_; }

    bool every_fan_is_narrow() const noexcept
    {
        return known_ && (every_test_passes_ || (!centre_out_of_range_ && scan<false>(from_, nullptr) == mesh_.indices.size()));
    }

    // Per vertex, whether it is a centre that fails the test, or empty when
    // none does (with known()).
    std::vector<std::uint8_t> wide_centres() const
    {
        std::vector<std::uint8_t> wide;
        if (every_test_passes_) return wide;
        // The triangles before the first that fails pass every test.
        const std::size_t first = scan<false>(from_, nullptr);
        if (!centre_out_of_range_ && first == mesh_.indices.size()) return wide;
        const std::size_t vertices = centre_.size();
        wide.assign(vertices, 0);
        for (std::size_t v = 0; v < vertices; ++v) {
            if (centre_[v] && squared_[v].neighbour == std::numeric_limits<double>::infinity()) wide[v] = 1;
        }
        scan<true>(first, wide.data());
        return wide;
    }

private:
    struct Squared {
        double own;        // squared length of the normal
        double neighbour;  // the bound it sets as a neighbour
    };

    // From the triangle whose first corner is `from`: stops at the first
    // triangle where a centre fails and gives its first corner (the index
    // count when none fails), or, with kMark, marks every centre that fails.
    template <bool kMark>
    std::size_t scan(std::size_t from, std::uint8_t* wide) const noexcept
    {
        const Squared* squared = squared_.data();
        const std::uint8_t* centre = centre_.data();
        const Vec3* normals = mesh_.normals.data();
        const std::uint32_t* idx = mesh_.indices.data();
        const std::size_t size = mesh_.indices.size();
        // Whether a neighbour u of the centre c fails its test, d the product of their normals.
        const auto fails = [squared](std::uint32_t u, std::uint32_t c, double d) {
            return !(d > 0.0 && d * d > squared[u].neighbour * squared[c].own);
        };
        // Whether the scan stops at the centre c, which fails.
        const auto stops_at = [wide](std::uint32_t c) {
            if constexpr (kMark) {
                wide[c] = 1;
                return false;
            } else {
                (void)wide;
                (void)c;
                return true;
            }
        };
        for (std::size_t t = from; t + 3 <= size; t += 3) {
            const std::uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
            const bool ca = centre[a] != 0, cb = centre[b] != 0, cc = centre[c] != 0;
            if (!ca && !cb && !cc) continue;
            const Vec3 na = normals[a], nb = normals[b], nc = normals[c];
            // A corner that repeats the centre is not tested against it.
            if (a != b) {
                const double d = dot(nb, na);
                if (ca && fails(b, a, d) && stops_at(a)) return t;
                if (cb && fails(a, b, d) && stops_at(b)) return t;
            }
            if (a != c) {
                const double d = dot(nc, na);
                if (ca && fails(c, a, d) && stops_at(a)) return t;
                if (cc && fails(a, c, d) && stops_at(c)) return t;
            }
            if (b != c) {
                const double d = dot(nc, nb);
                if (cb && fails(c, b, d) && stops_at(b)) return t;
                if (cc && fails(b, c, d) && stops_at(c)) return t;
            }
        }
        return size;
    }

    // With normals near unit length: the first corner, from the triangle at
    // `from` on (those before it known to pass), of the first triangle with
    // an index beyond the vertices or whose corners' normals do not pass
    // fan_corner_normals_pass (the index count when none has). Every test of
    // the triangles before it passes, whichever corners are centres, and so
    // the scan may start there.
    std::size_t first_pair_near_the_bound(std::size_t vertices, std::size_t from) const noexcept
    {
        const Vec3* normals = mesh_.normals.data();
        const std::uint32_t* idx = mesh_.indices.data();
        const std::size_t size = mesh_.indices.size();
        for (std::size_t t = from; t + 3 <= size; t += 3) {
            const std::uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
            if (std::max({a, b, c}) >= vertices) return t;
            if (!fan_corner_normals_pass(normals[a], normals[b], normals[c])) return t;
        }
        return size;
    }

    const TriangleMesh& mesh_;
    bool known_ = false;
    bool every_test_passes_ = false;
    bool centre_out_of_range_ = false;
    // Where the scan starts: the triangles before it pass every test.
    std::size_t from_ = 0;
    std::vector<Squared> squared_;
    std::vector<std::uint8_t> centre_;
};

}  // namespace

FanHints survey_fan_normals(std::span<const Vec3> normals) noexcept
{
    FanHints hints;
    hints.normals_alike = normals_alike_in_range(normals);
    // Normals alike never need the other.
    if (!hints.normals_alike) hints.normals_near_unit = normals_near_unit(normals);
    return hints;
}

bool every_fan_is_narrow(const TriangleMesh& mesh) { return FanTest(mesh, nullptr).every_fan_is_narrow(); }

std::uint64_t split_vertices_by_normal_groups(TriangleMesh& mesh, std::span<const std::uint32_t> reference_indices,
                                              std::span<const Vec3> reference_normals)
{
    const std::size_t vertices = mesh.positions.size();
    if (vertices == 0 || mesh.normals.size() != vertices || mesh.indices.size() != reference_indices.size()) return 0;
    const bool uvs = mesh.uvs.size() == vertices;
    const bool colors = mesh.colors.size() == vertices;
    // Most welded vertices take all their corners from one vertex before the
    // weld, whose normal makes one group with itself: only the others (and
    // those whose one normal is short, not finite or out of range) are listed.
    std::vector<std::uint8_t> mixed(vertices, 0);
    {
        constexpr std::uint32_t kNoReference = std::numeric_limits<std::uint32_t>::max();
        std::vector<std::uint32_t> first_reference(vertices, kNoReference);
        for (std::size_t c = 0; c < mesh.indices.size(); ++c) {
            const std::uint32_t w = mesh.indices[c];
            if (w >= vertices) continue;
            const std::uint32_t r = reference_indices[c];
            std::uint32_t& first = first_reference[w];
            if (first == kNoReference) {
                first = r;
                if (r >= reference_normals.size() || !(dot(reference_normals[r], reference_normals[r]) >= kCos20Degrees))
                    mixed[w] = 1;
            } else if (r != first) {
                mixed[w] = 1;
            }
        }
    }
    if (std::find(mixed.begin(), mixed.end(), std::uint8_t{1}) == mixed.end()) return 0;
    const PerVertex corners = corners_by_vertex(mesh.indices, mesh.indices.size(), vertices, false, &mixed);
    const auto reference_normal = [&](std::size_t corner) {
        const std::uint32_t r = reference_indices[corner];
        if (r >= reference_normals.size()) check_index(r, reference_normals.size(), "split by normal groups: reference vertex");
        return reference_normals[r];
    };

    std::uint64_t split = 0;
    // Per vertex: the first corner of each group, and each corner's group, in
    // the order of the vertex's corners.
    std::vector<std::size_t> group_first;
    std::vector<std::size_t> group_of;
    for (std::size_t i = 0; i < vertices; ++i) {
        if (corners.size(i) <= 1) continue;
        group_first.clear();
        group_of.clear();
        for (const std::size_t* c = corners.begin(i); c != corners.end(i); ++c) {
            const Vec3 own = reference_normal(*c);
            std::size_t g = 0;
            while (g < group_first.size() && !(dot(reference_normal(group_first[g]), own) >= kCos20Degrees)) ++g;
            if (g == group_first.size()) group_first.push_back(*c);
            group_of.push_back(g);
        }
        if (group_first.size() == 1) continue;
        ++split;
        for (std::size_t g = 0; g < group_first.size(); ++g) {
            Vec3 sum{0, 0, 0};
            for (std::size_t k = 0; k < group_of.size(); ++k) {
                if (group_of[k] == g) sum = sum + reference_normal(corners.begin(i)[k]);
            }
            const Vec3 normal = normalised_sum_or(sum, mesh.normals[i]);
            if (g == 0) {
                mesh.normals[i] = normal;
                continue;
            }
            const std::uint32_t copy = copy_vertex(mesh, static_cast<std::uint32_t>(i), normal, uvs, colors);
            for (std::size_t k = 0; k < group_of.size(); ++k) {
                if (group_of[k] == g) mesh.indices[corners.begin(i)[k]] = copy;
            }
        }
    }
    return split;
}

bool normals_could_split_alone(std::span<const Vec3> normals) noexcept
{
    for (const Vec3& n : normals) {
        if (!(dot(n, n) >= kCos20Degrees)) return true;
    }
    return false;
}

void drop_collapsed_triangles(TriangleMesh& mesh, std::uint64_t first_new_vertex)
{
    const auto position = [&](std::uint32_t index) {
        check_index(index, mesh.positions.size(), "drop collapsed triangles: vertex");
        return mesh.positions[index];
    };
    std::size_t kept = 0;
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::array<std::uint32_t, 3> v{mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
        bool collapsed = false;
        for (int k = 0; k < 3 && !collapsed; ++k) {
            const std::uint32_t a = v[k];
            const std::uint32_t b = v[(k + 1) % 3];
            collapsed = a == b || ((a >= first_new_vertex || b >= first_new_vertex) && position(a) == position(b));
        }
        if (collapsed) continue;
        std::copy(v.begin(), v.end(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(3 * kept));
        ++kept;
    }
    mesh.indices.resize(3 * kept);
}

std::uint64_t check_pole_fan_normals(TriangleMesh& mesh, const FanHints* hints)
{
    const std::size_t vertices = mesh.positions.size();
    if (vertices == 0 || mesh.normals.size() != vertices || mesh.indices.size() % 3 != 0) return 0;
    // Only the vertices that fail the first test need the rest, and those
    // whose neighbourhood a fan changes before their turn: a fan gives its
    // vertex a new normal and its triangles copies of it, and so may change
    // the test of each other corner of those triangles. The others pass the
    // test as the whole mesh was, and so pass it in turn.
    std::vector<std::uint8_t> checked;
    {
        const FanTest first_test(mesh, hints);
        if (first_test.known()) {
            checked = first_test.wide_centres();
            if (checked.empty()) return 0;
        } else {
            checked.assign(vertices, 1);
        }
    }
    const bool uvs = mesh.uvs.size() == vertices;
    const bool colors = mesh.colors.size() == vertices;
    const PerVertex triangles = corners_by_vertex(mesh.indices, mesh.indices.size(), vertices, true);
    const auto normal_of = [&](std::uint32_t index) {
        if (index >= mesh.normals.size()) check_index(index, mesh.normals.size(), "pole fan: vertex");
        return mesh.normals[index];
    };

    std::uint64_t fanned = 0;
    // The neighbours, each once: a neighbour met again adds only its normal's
    // product with itself to the pairs compared. Each vertex notes the last
    // vertex whose neighbours took it (copies made by the fans below extend
    // the notes).
    constexpr std::size_t kNoVertex = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> taken_by(vertices, kNoVertex);
    std::vector<std::uint32_t> gathered;
    for (std::size_t i = 0; i < vertices; ++i) {
        if (!checked[i] || triangles.size(i) <= 2) continue;
        // Most vertices lie on smooth parts of the surface: when every
        // neighbour's normal is within 40 degrees of the vertex's own, any two
        // of them are less than 80 apart and none opposes another (nor
        // itself, met twice), whatever the tests below would find.
        const Vec3 own = mesh.normals[i];
        const double own_squared = dot(own, own);
        if (own_squared >= 1e-100 && own_squared <= 1e100) {
            bool narrow = true;
            for (const std::size_t* t = triangles.begin(i); t != triangles.end(i) && narrow; ++t) {
                for (int k = 0; k < 3 && narrow; ++k) {
                    const std::uint32_t v = mesh.indices[3 * *t + k];
                    if (v != i) narrow = within_40_degrees_of(normal_of(v), own, own_squared);
                }
            }
            if (narrow) continue;
        }
        gathered.clear();
        bool opposed = false;
        for (const std::size_t* t = triangles.begin(i); t != triangles.end(i); ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = mesh.indices[3 * *t + k];
                if (v == i) continue;
                const Vec3 n = normal_of(v);
                if (v >= taken_by.size()) taken_by.resize(mesh.normals.size(), kNoVertex);
                if (taken_by[v] == i) {
                    opposed = opposed || dot(n, n) <= 0.0;
                    continue;
                }
                taken_by[v] = i;
                gathered.push_back(v);
            }
        }
        if (gathered.empty()) continue;
        if (!opposed && within_narrow_cone(gathered, mesh.normals)) continue;
        for (std::size_t a = 0; a < gathered.size() && !opposed; ++a) {
            const Vec3 na = mesh.normals[gathered[a]];
            for (std::size_t b = a + 1; b < gathered.size() && !opposed; ++b) opposed = dot(na, mesh.normals[gathered[b]]) <= 0.0;
        }
        if (!opposed) continue;

        ++fanned;
        bool first = true;
        for (const std::size_t* t = triangles.begin(i); t != triangles.end(i); ++t) {
            Vec3 sum{0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = mesh.indices[3 * *t + k];
                if (v != i) sum = sum + normal_of(v);
            }
            const Vec3 normal = normalised_sum_or(sum, mesh.normals[i]);
            if (first) {
                mesh.normals[i] = normal;
                first = false;
                continue;
            }
            const std::uint32_t copy = copy_vertex(mesh, static_cast<std::uint32_t>(i), normal, uvs, colors);
            for (int k = 0; k < 3; ++k) {
                if (mesh.indices[3 * *t + k] == i) mesh.indices[3 * *t + k] = copy;
            }
        }
        for (const std::size_t* t = triangles.begin(i); t != triangles.end(i); ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = mesh.indices[3 * *t + k];
                if (v > i && v < vertices) checked[v] = 1;
            }
        }
    }
    return fanned;
}

namespace {

// The search of drop_opposite_triangle_pairs among the triangles `sharing`
// lists, with `welded` the exact weld of the positions.
void drop_pairs_among(TriangleMesh& mesh, std::vector<std::uint32_t>& face_counts, const SharedPointSums& sharing,
                      std::span<const std::uint32_t> welded)
{
    const std::size_t triangles = mesh.indices.size() / 3;
    const std::uint32_t* const idx = mesh.indices.data();
    const auto merged = [&](std::size_t c) {
        const std::uint32_t v = idx[c];
        if (v >= welded.size()) check_index(v, welded.size(), "drop opposite triangle pairs: vertex");
        return welded[v];
    };
    const auto tri = [&](std::size_t t) {
        return std::array<std::uint32_t, 3>{merged(3 * t), merged(3 * t + 1), merged(3 * t + 2)};
    };
    if (sharing.all) {
        // A corner beyond the vertices: the first in order is reported.
        for (std::size_t c = 0; c < 3 * triangles; ++c) (void)merged(c);
    }

    // Triangles on the same three points have one sum: they are all listed.
    // Ordered by their sorted points, then by number, a run of exactly two
    // is a pair of triangles alone on their points, the earlier one first.
    if (triangles >= std::numeric_limits<std::uint32_t>::max()) fail("drop opposite triangle pairs: too many triangles");
    struct Keyed {
        std::array<std::uint32_t, 3> points;
        std::uint32_t t;
        auto operator<=>(const Keyed&) const = default;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(sharing.listed.size());
    for (const std::uint32_t t : sharing.listed) {
        std::array<std::uint32_t, 3> sorted = tri(t);
        if (sorted[1] < sorted[0]) std::swap(sorted[0], sorted[1]);
        if (sorted[2] < sorted[1]) std::swap(sorted[1], sorted[2]);
        if (sorted[1] < sorted[0]) std::swap(sorted[0], sorted[1]);
        keyed.push_back({sorted, t});
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> same;
    for (std::size_t run = 0; run < keyed.size();) {
        std::size_t run_end = run + 1;
        while (run_end < keyed.size() && keyed[run_end].points == keyed[run].points) ++run_end;
        if (run_end - run == 2) same.emplace_back(keyed[run].t, keyed[run + 1].t);
        run = run_end;
    }

    // Pairs of one triangle wound both ways; most meshes have none, and the
    // edge counts below are needed only for them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const auto& g : same) {
        const std::array<std::uint32_t, 3> a = tri(g.first);
        const std::array<std::uint32_t, 3> b = tri(g.second);
        if (a[0] == a[1] || a[1] == a[2] || a[0] == a[2]) continue;
        const std::size_t at = static_cast<std::size_t>(std::find(b.begin(), b.end(), a[0]) - b.begin());
        if (at == 3 || b[(at + 1) % 3] != a[2]) continue;  // not the same triangle wound the other way
        pairs.push_back(g);
    }
    if (pairs.empty()) return;

    // Only the edges of the pairs' triangles are counted: their corners are
    // marked, and the many edges with an unmarked end are passed over unhashed.
    std::vector<std::uint8_t> in_pair(mesh.positions.size(), 0);
    FlatIndexMap<std::uint64_t, WordHash> edge_slot(pairs.size() * 3);
    std::vector<std::uint64_t> edge_uses;
    edge_uses.reserve(pairs.size() * 3);
    for (const auto& g : pairs) {
        const std::array<std::uint32_t, 3> a = tri(g.first);
        for (int k = 0; k < 3; ++k) {
            in_pair[a[k]] = 1;
            const std::uint32_t slot =
                edge_slot.insert(edge_key(a[k], a[(k + 1) % 3]), static_cast<std::uint32_t>(edge_uses.size()));
            if (slot == edge_uses.size()) edge_uses.push_back(0);
        }
    }
    for (std::size_t c = 0; c < 3 * triangles; c += 3) {
        const std::array<std::uint32_t, 3> t = {welded[idx[c]], welded[idx[c + 1]], welded[idx[c + 2]]};
        // An edge needs both ends marked: a triangle with fewer than two has none.
        if (in_pair[t[0]] + in_pair[t[1]] + in_pair[t[2]] < 2) continue;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = t[k], b = t[(k + 1) % 3];
            if (!in_pair[a] || !in_pair[b]) continue;
            const std::uint32_t slot = edge_slot.find(edge_key(a, b));
            if (slot != FlatIndexMap<std::uint64_t, WordHash>::kAbsent) ++edge_uses[slot];
        }
    }

    std::vector<std::uint32_t> marked;
    for (const auto& g : pairs) {
        const std::array<std::uint32_t, 3> a = tri(g.first);
        bool even = true;
        for (int k = 0; k < 3; ++k) even = even && edge_uses[edge_slot.find(edge_key(a[k], a[(k + 1) % 3]))] % 2 == 0;
        if (!even) continue;
        marked.push_back(g.first);
        marked.push_back(g.second);
    }
    if (marked.empty()) return;
    std::sort(marked.begin(), marked.end());

    // Triangles before the first marked one stay where they are.
    std::size_t kept = 0;
    std::size_t t = 0;
    std::size_t next_marked = 0;
    std::uint32_t* const out = mesh.indices.data();
    for (std::uint32_t& count : face_counts) {
        std::uint32_t face_kept = 0;
        for (std::uint32_t k = 0; k < count; ++k, ++t) {
            if (next_marked < marked.size() && marked[next_marked] == t) {
                ++next_marked;
                continue;
            }
            if (kept != t) std::copy_n(out + 3 * t, 3, out + 3 * kept);
            ++kept;
            ++face_kept;
        }
        count = face_kept;
    }
    mesh.indices.resize(3 * kept);
}

}  // namespace

void drop_opposite_triangle_pairs(TriangleMesh& mesh, std::vector<std::uint32_t>& face_counts,
                                  std::vector<std::uint32_t>* exact_weld, std::vector<std::uint64_t>* point_hashes)
{
    if (exact_weld) exact_weld->clear();
    if (point_hashes) point_hashes->clear();
    const std::size_t triangles = mesh.indices.size() / 3;
    std::uint64_t total = 0;
    for (std::uint32_t c : face_counts) total += c;
    if (total != triangles) fail("drop opposite triangle pairs: face counts do not add up to the triangles");

    // Most models have no two triangles on one set of points, and so no pair;
    // the others have few, and only those are searched.
    SharedPointSums sharing = triangles_sharing_point_sums(mesh);
    if (!sharing.all && sharing.listed.empty()) {
        if (point_hashes) *point_hashes = std::move(sharing.point_hash);
        return;
    }

    // Vertices at bit-identical positions count as one. Only whether two
    // corners are one vertex matters, never which number it has.
    std::vector<std::uint32_t> welded =
        sharing.point_hash.empty() ? weld_positions_exactly(mesh.positions)
                                   : weld_positions_exactly(mesh.positions, sharing.point_hash);
    drop_pairs_among(mesh, face_counts, sharing, welded);
    if (exact_weld) *exact_weld = std::move(welded);
}

}  // namespace morvalden
