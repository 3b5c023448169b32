#include "core/mesh/mesh_weld.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/grid_cells.h"
#include "core/index_room.h"
#include "core/mesh/triangle_index_scan.h"
#include "core/numeric.h"
#include "core/point_hash.h"
#include "core/processor_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVALDEN_VEX_WELD_SCREEN 1
#endif

namespace morvalden {

namespace {

constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

// Normals, uvs and colours at 1/1000 resolution.
using AttributeKey = std::array<std::int64_t, 9>;

std::uint64_t attribute_hash(const AttributeKey& a) noexcept
{
    std::uint64_t words[9];
    for (std::size_t i = 0; i < 9; ++i) words[i] = static_cast<std::uint64_t>(a[i]);
    return hash_words(words, 9);
}

// The exact map of the attribute flavour: a cell and the hash of an attribute
// key. A hit is confirmed against the vertex's full attribute key; two keys with
// one hash in one cell fall back to a scan of the cell.
struct AttributeCellKey {
    std::uint64_t attributes_hash = 0;
    std::uint32_t cell = 0;
    friend bool operator==(const AttributeCellKey&, const AttributeCellKey&) = default;
};

struct AttributeCellKeyHash {
    std::size_t operator()(const AttributeCellKey& k) const noexcept
    {
        const std::uint64_t words[2] = {k.attributes_hash, k.cell};
        return static_cast<std::size_t>(hash_words(words, 2));
    }
};

// The grid origin is the first position, taken per axis from the first finite
// coordinate: a non-finite first vertex would otherwise make every offset on
// that axis meaningless.
Vec3 grid_origin(const std::vector<Vec3>& positions) noexcept
{
    Vec3 o;
    bool found[3] = {false, false, false};
    const auto take = [](double c, double& slot, bool& done) {
        if (!done && std::isfinite(c)) {
            slot = c;
            done = true;
        }
    };
    for (const Vec3& p : positions) {
        take(p.x, o.x, found[0]);
        take(p.y, o.y, found[1]);
        take(p.z, o.z, found[2]);
        if (found[0] && found[1] && found[2]) break;
    }
    return o;
}

std::int64_t thousandths(double c) noexcept { return saturating_round<std::int64_t>(c * 1000.0); }
std::int64_t thousandths(float c) noexcept { return saturating_round<std::int64_t>(static_cast<double>(c * 1000.0f)); }

// A vertex with a not-a-number coordinate is filed under a saturated key in
// place of the 0 its key has there. It matches nothing by distance either way
// (every distance to it is NaN), and so every cell whose key is reliable holds
// only vertices with reliable keys: its first member is the vertex that an
// exact match of the cell finds, and the cell's identity for dropping
// collapsed triangles.
CellKey filing_key(CellKey key, Vec3 p) noexcept
{
    constexpr std::int64_t kSaturated = std::numeric_limits<std::int64_t>::min();
    if (p.x != p.x) key.x = kSaturated;
    if (p.y != p.y) key.y = kSaturated;
    if (p.z != p.z) key.z = kSaturated;
    return key;
}

// Output vertex of an input vertex, and the vertex that stands for the cell it
// was created in (itself when its key is unreliable): two corners whose cells
// are one collapse their triangle. Without attributes the two are the same
// (see mapped_to), and only the vertex is kept.
struct Mapped {
    std::uint32_t vertex = kAbsent;
    std::uint32_t cell = kAbsent;
};

std::uint32_t vertex_of(const Mapped& m) noexcept { return m.vertex; }
std::uint32_t cell_of(const Mapped& m) noexcept { return m.cell; }
std::uint32_t vertex_of(std::uint32_t v) noexcept { return v; }
std::uint32_t cell_of(std::uint32_t v) noexcept { return v; }

template <bool kWithAttributes>
using MappedOf = std::conditional_t<kWithAttributes, Mapped, std::uint32_t>;

// The triangles over the output vertices, less those two of whose corners
// stand for one cell. Throws on a corner beyond the input vertices.
template <class M>
std::vector<std::uint32_t> rebuilt_indices(const TriangleMesh& mesh, const std::vector<M>& mapped_vertices)
{
    const std::uint32_t* in = mesh.indices.data();
    const std::size_t n = mesh.positions.size();
    const std::size_t whole = mesh.triangle_count() * 3;
    std::vector<std::uint32_t> out;
    out.reserve(whole);
    const M* mapped = mapped_vertices.data();
    for (std::size_t t = 0; t < whole; t += 3) {
        const std::uint32_t a = in[t], b = in[t + 1], c = in[t + 2];
        if (a >= n || b >= n) [[unlikely]] {
            check_index(a, n, "weld vertex");
            check_index(b, n, "weld vertex");
        }
        const M ma = mapped[a], mb = mapped[b];
        if (cell_of(ma) == cell_of(mb)) continue;
        if (c >= n) [[unlikely]] check_index(c, n, "weld vertex");
        const M mc = mapped[c];
        if (cell_of(mc) == cell_of(ma) || cell_of(mc) == cell_of(mb)) continue;
        out.push_back(vertex_of(ma));
        out.push_back(vertex_of(mb));
        out.push_back(vertex_of(mc));
    }
    return out;
}

// Moves the welded lists into the mesh, and with `replaced` the lists it had there.
void replace_lists(TriangleMesh& mesh, TriangleMesh* replaced, std::vector<Vec3>&& positions, std::vector<Vec3>&& normals,
                   std::vector<Vec2>&& uvs, std::vector<Color4f>&& colors, std::vector<std::uint32_t>&& indices)
{
    if (replaced) {
        replaced->positions = std::move(mesh.positions);
        replaced->normals = std::move(mesh.normals);
        replaced->uvs = std::move(mesh.uvs);
        replaced->colors = std::move(mesh.colors);
        replaced->indices = std::move(mesh.indices);
    }
    mesh.positions = std::move(positions);
    mesh.normals = std::move(normals);
    mesh.uvs = std::move(uvs);
    mesh.colors = std::move(colors);
    mesh.indices = std::move(indices);
}

// The grid of the weld: cells of the tolerance (at least 1e-12) from the grid
// origin. A zero scale (an infinite tolerance) puts every vertex in one cell.
struct WeldGrid {
    double h;
    double s;
    Vec3 origin;
};

WeldGrid weld_grid(const std::vector<Vec3>& positions, double tolerance) noexcept
{
    const double h = tolerance > 1e-12 ? tolerance : 1e-12;
    return {h, 1.0 / h, grid_origin(positions)};
}

// The vertices that have another vertex in their own cell or in a
// neighbouring one (keys one apart at most on every axis). Only they can
// merge: the grid weld looks for a match of a vertex only among the vertices
// of the 27 cells around it, all of which then have it as a neighbour, and so
// it treats the others, whatever the distances and attributes, as vertices of
// their own cells, and the vertices with a neighbour as it would treat them in
// a mesh of those vertices alone. Answered pair by pair where few vertices
// lie close (screen_neighbourhoods), else by sorting the keys, packed 21 bits
// an axis, and walking, for each key, the ranges of keys that follow it in
// that order and would neighbour it, with one cursor per range.
struct Neighbourhoods {
    // False (the caller then takes the grid for every vertex) when the scale is
    // zero or a key is unreliable or too large to pack.
    bool known = false;
    std::size_t count = 0;                   // vertices with a neighbour
    std::vector<std::uint8_t> has_neighbour;  // per vertex, filled only where count > 0
};

// The component rounded_grid_cell gives, rounded half away from zero as
// saturating_round does, must lie within 2^20 - 2 either way, so that the
// biased components of a packed key lie within [2, 2^21 - 2] and a step of
// one either way stays within its field: that holds exactly where the scaled
// offset lies within 2^20 - 1.5 either way (not a number fails). Below that
// the rounding needs none of saturating_round's range checks.
constexpr double kPackedLimit = 0x1p20 - 1.5;

// The offset of a point from the grid origin in cells, unrounded, or false
// when a component is unreliable or too large to pack.
bool scaled_offset(Vec3 p, const WeldGrid& grid, Vec3& scaled) noexcept
{
    const double x = (p.x - grid.origin.x) * grid.s;
    const double y = (p.y - grid.origin.y) * grid.s;
    const double z = (p.z - grid.origin.z) * grid.s;
    scaled = {x, y, z};
    // All three tested without a branch between them: most points pass.
    return (std::fabs(x) < kPackedLimit) & (std::fabs(y) < kPackedLimit) & (std::fabs(z) < kPackedLimit);
}

// The cell key of a point packed 21 bits an axis (x highest), or false when a
// component is unreliable or too large.
bool packed_cell_key(Vec3 p, const WeldGrid& grid, std::uint64_t& packed) noexcept
{
    constexpr std::int64_t kBias = std::int64_t{1} << 20;
    Vec3 scaled;
    if (!scaled_offset(p, grid, scaled)) return false;
    const double x = scaled.x, y = scaled.y, z = scaled.z;
    const auto biased = [](double scaled) {
        return static_cast<std::uint64_t>(round_within_int64(scaled) + kBias);
    };
    packed = (biased(x) << 42) | (biased(y) << 21) | biased(z);
    return true;
}

// Marks the vertices whose packed keys (`keys`, in vertex order) are among
// `near` (not empty).
void mark_vertices_with_a_neighbour(const std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& near,
                                    Neighbourhoods& found)
{
    const std::size_t n = keys.size();
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    // A bit per hashed key turns away most vertices without a search.
    std::size_t bits = 64;
    while (bits < 8 * near.size()) bits *= 2;
    int shift = 64;
    for (std::size_t b = bits; b > 1; b /= 2) --shift;
    const auto bit_of = [shift](std::uint64_t key) { return (key * 0x9e3779b97f4a7c15ULL) >> shift; };
    std::vector<std::uint64_t> filter(bits / 64, 0);
    for (const std::uint64_t key : near) filter[bit_of(key) / 64] |= std::uint64_t{1} << (bit_of(key) % 64);
    found.has_neighbour.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = keys[i];
        const std::uint64_t b = bit_of(key);
        if (!((filter[b / 64] >> (b % 64)) & 1u)) continue;
        if (std::binary_search(near.begin(), near.end(), key)) {
            found.has_neighbour[i] = 1;
            ++found.count;
        }
    }
}

// Whether each of the sorted packed keys lies two or more apart from the
// next on the first axis where they differ (x, then y, then z): then no two
// keys neighbour each other. From each key to the next, x grows by 0 or by
// 2 or more, and so it does from any key to a later one: two keys of
// neighbouring slabs are never met. Within one slab the same holds of y,
// and within one row of z. Equal keys are not apart. Most pieces' cells are
// small beside the gaps between their points, and pass.
bool keys_stand_apart(const std::vector<std::uint64_t>& keys) noexcept
{
    constexpr int kY = 21;
    constexpr int kX = 42;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        const std::uint64_t a = keys[i], b = keys[i + 1];
        const int shift = (a >> kX) != (b >> kX) ? kX : (a >> kY) != (b >> kY) ? kY : 0;
        if ((b >> shift) - (a >> shift) < 2) return false;
    }
    return true;
}

// Whether two packed keys lie one apart at most on every axis.
bool keys_neighbour(std::uint64_t a, std::uint64_t b) noexcept
{
    constexpr std::uint64_t kField = (std::uint64_t{1} << 21) - 1;
    const auto near = [](std::uint64_t p, std::uint64_t q) { return (p > q ? p - q : q - p) <= 1; };
    return near(a >> 42, b >> 42) && near((a >> 21) & kField, (b >> 21) & kField) && near(a & kField, b & kField);
}

// A first look for the vertices with a neighbour, without sorting the keys.
// Offsets three cells or more apart on an axis round to keys two or more
// apart there: only pairs closer than three cells on every axis may
// neighbour. Such a pair lies closer than three times the weights' sum along
// one oblique line, whose weights no common shape of piece lies across. The
// line is cut into stretches twice that long (and a cell more), numbered
// modulo a power of two several times the vertex count, and each vertex is
// compared, by its place on the line first, with the vertices before it in
// its own stretch and in the one beside it on the side of its place (the
// last stretch and the first are beside each other): every pair that may
// neighbour is met, and only
// those close enough are keyed and tested. The stretches are chained as the
// vertices come, so that one probe of three bytes, mostly clear, settles most
// vertices in the pass that places them. False, `found` untouched, where
// crowded stretches would cost more than the sorted search; else `found` is
// what that search gives (not known where a vertex has no packed key).
[[gnu::always_inline]] inline bool screen_neighbourhoods(const std::vector<Vec3>& positions, const WeldGrid& grid,
                                                         Neighbourhoods& found)
{
    constexpr double kCellsApart = 3.0;
    constexpr double kWeightY = 0.7548776662466927;
    constexpr double kWeightZ = 0.5698402909980532;
    constexpr double kAlong = kCellsApart * (1.0 + kWeightY + kWeightZ) + 1.0;
    constexpr double kPerStretch = 1.0 / (2.0 * kAlong);
    // Few vertices then share a stretch or lie beside one another's.
    constexpr std::size_t kStretchesPerVertex = 4;
    const std::size_t n = positions.size();
    if (n > std::numeric_limits<std::uint32_t>::max() / 4 / kStretchesPerVertex) return false;
    const std::size_t mask = std::bit_ceil(kStretchesPerVertex * n) - 1;
    // Per stretch, a byte set once a vertex is placed in it, and then the
    // last vertex placed there; per vertex, the one placed in its stretch
    // before it, or itself for none. Only the bytes are cleared up front:
    // clearing a word per stretch cost more than the whole look.
    std::vector<std::uint8_t> placed(mask + 1, 0);
    // Each read only after it is written: a stretch's once its byte is set.
    const auto last = std::make_unique_for_overwrite<std::uint32_t[]>(mask + 1);
    const auto before = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    const auto along_of = std::make_unique_for_overwrite<double[]>(n);
    const auto occupied = [&](std::size_t stretch) { return placed[stretch] != 0; };
    Neighbourhoods out;
    const auto mark = [&](std::size_t v) {
        if (out.has_neighbour.empty()) out.has_neighbour.assign(n, 0);
        out.count += out.has_neighbour[v] ? 0 : 1;
        out.has_neighbour[v] = 1;
    };
    // Each pair compared costs about as much as a step of the sort, and each
    // pair keyed several: a crowd of vertices around one point (a pole) is
    // left to the sort.
    std::size_t budget = 8 * n;
    std::size_t keyed_budget = n / 8 + 8;
    // Compares vertex i with those placed before it in `stretch`; false when a budget runs out.
    const auto compare = [&](std::size_t i, std::size_t stretch) {
        if (!occupied(stretch)) return true;
        for (std::uint32_t j = last[stretch];; j = before[j]) {
            if (--budget == 0) return false;
            if (std::fabs(along_of[i] - along_of[j]) < kAlong) {
                Vec3 a, b;
                scaled_offset(positions[i], grid, a);
                scaled_offset(positions[j], grid, b);
                if (std::fabs(a.x - b.x) < kCellsApart && std::fabs(a.y - b.y) < kCellsApart &&
                    std::fabs(a.z - b.z) < kCellsApart) {
                    if (--keyed_budget == 0) return false;
                    // Both placed, so both keys pack.
                    std::uint64_t ki = 0, kj = 0;
                    packed_cell_key(positions[i], grid, ki);
                    packed_cell_key(positions[j], grid, kj);
                    if (keys_neighbour(ki, kj)) {
                        mark(i);
                        mark(j);
                    }
                }
            }
            if (before[j] == j) return true;
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        Vec3 scaled;
        if (!scaled_offset(positions[i], grid, scaled)) {
            found = Neighbourhoods{};
            return true;
        }
        const double along = scaled.x + kWeightY * scaled.y + kWeightZ * scaled.z;
        // Rounding, like a floor, keeps places less than half a stretch
        // apart within one stretch of each other. A pair that may neighbour
        // lies less than 0.44 of a stretch apart, so a place above the middle
        // of its stretch (or at it) has such a partner only in its own
        // stretch or the one above, and a place below it only in its own or
        // the one below: one stretch beside it is searched, not two.
        const double place = along * kPerStretch;
        const std::int64_t rounded = round_within_int64(place);
        const std::size_t stretch = static_cast<std::uint64_t>(rounded) & mask;
        const std::size_t beside = (place - static_cast<double>(rounded) >= 0.0 ? stretch + 1 : stretch - 1) & mask;
        along_of[i] = along;
        // With one stretch, the one beside it is itself.
        if ((placed[stretch] | placed[beside]) != 0) {
            if (!compare(i, stretch)) return false;
            if (beside != stretch && !compare(i, beside)) return false;
        }
        before[i] = occupied(stretch) ? last[stretch] : static_cast<std::uint32_t>(i);
        last[stretch] = static_cast<std::uint32_t>(i);
        placed[stretch] = 1;
    }
    out.known = true;
    found = std::move(out);
    return true;
}

// The first look is built twice, for the x86-64 baseline and for processors
// with AVX, whose encodings of the same scalar operations keep both sources:
// the offsets and places it goes on using need no copies. Each operation is
// the same, without fused multiply-add, so both copies find the same pairs.
#if defined(MORVALDEN_VEX_WELD_SCREEN)
[[gnu::target("avx")]] bool screen_neighbourhoods_vex(const std::vector<Vec3>& positions, const WeldGrid& grid,
                                                     Neighbourhoods& found)
{
    return screen_neighbourhoods(positions, grid, found);
}
#endif

bool screen_neighbourhoods_baseline(const std::vector<Vec3>& positions, const WeldGrid& grid, Neighbourhoods& found)
{
    return screen_neighbourhoods(positions, grid, found);
}

Neighbourhoods find_neighbourhoods(const std::vector<Vec3>& positions, const WeldGrid& grid)
{
    Neighbourhoods found;
    if (!(grid.s > 0.0)) return found;
#if defined(MORVALDEN_VEX_WELD_SCREEN)
    if (processor_runs_avx() ? screen_neighbourhoods_vex(positions, grid, found)
                             : screen_neighbourhoods_baseline(positions, grid, found)) {
        return found;
    }
#else
    if (screen_neighbourhoods_baseline(positions, grid, found)) return found;
#endif
    constexpr int kY = 21;
    constexpr int kX = 42;
    const std::size_t n = positions.size();
    std::vector<std::uint64_t> by_vertex(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!packed_cell_key(positions[i], grid, by_vertex[i])) return found;
    }
    found.known = true;
    std::vector<std::uint64_t> keys = by_vertex;
    std::sort(keys.begin(), keys.end());
    if (keys_stand_apart(keys)) return found;
    // Keys after k that neighbour it: k + 1 (the next key, one up in z, or k
    // itself again), and the three z of one row up in y (dy = 1) or of each
    // of the three rows one up in x (dx = 1, dy = -1, 0, 1). Each range's
    // first key grows with k, so its cursor only moves forward. The keys of
    // the vertices with a neighbour are gathered, those of a range only from
    // the first of equal keys, so that a crowded cell is walked a bounded
    // number of times. A range is searched only where the next row (the next
    // slab of x) present after k's is the one up: most keys have none.
    constexpr std::uint64_t kRow = std::uint64_t{1} << kY;
    constexpr std::uint64_t kSlab = std::uint64_t{1} << kX;
    constexpr std::uint64_t kOffsets[4] = {kRow - 1, kSlab - kRow - 1, kSlab - 1, kSlab + kRow - 1};
    std::size_t cursor[4] = {0, 0, 0, 0};
    // The first keys of a greater row, and of a greater slab, than k's.
    std::size_t next_row = 0;
    std::size_t next_slab = 0;
    std::vector<std::uint64_t> near;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keys[i];
        if (i + 1 < n && keys[i + 1] - k <= 1) {
            near.push_back(k);
            near.push_back(keys[i + 1]);
        }
        if (i > 0 && keys[i - 1] == k) continue;
        const auto search = [&](int r) {
            const std::uint64_t low = k + kOffsets[r];
            std::size_t c = cursor[r];
            while (c < n && keys[c] < low) ++c;
            cursor[r] = c;
            if (c < n && keys[c] - low <= 2) [[unlikely]] {
                near.push_back(k);
                for (; c < n && keys[c] - low <= 2; ++c) {
                    if (keys[c] != near.back()) near.push_back(keys[c]);
                }
            }
        };
        const std::uint64_t row = k >> kY;
        while (next_row < n && keys[next_row] >> kY <= row) ++next_row;
        if (next_row < n && keys[next_row] >> kY == row + 1) search(0);
        const std::uint64_t slab = k >> kX;
        next_slab = std::max(next_slab, next_row);
        while (next_slab < n && keys[next_slab] >> kX <= slab) ++next_slab;
        if (next_slab < n && keys[next_slab] >> kX == slab + 1) {
            search(1);
            search(2);
            search(3);
        }
    }
    if (!near.empty()) mark_vertices_with_a_neighbour(by_vertex, near, found);
    return found;
}

// What the weld leaves of a mesh none of whose vertices merges: the same
// vertices, a list other than the positions kept only where it has one entry
// per position, and the whole triangles less those that name one vertex
// twice. False, the mesh untouched, when a triangle names a vertex beyond the
// positions (the grid path reports it).
bool keep_unmerged(TriangleMesh& mesh)
{
    const std::size_t n = mesh.positions.size();
    const std::size_t whole = mesh.triangle_count() * 3;
    std::uint32_t* idx = mesh.indices.data();
    // One pass reads every index for the range check and finds the first
    // triangle to drop; the triangles before it stay where they are.
    const TriangleIndexScan scanned = scan_triangle_indices({idx, whole}, n);
    if (!scanned.in_range) return false;
    const std::size_t first_dropped = scanned.first_repeating;
    std::size_t kept = first_dropped;
    for (std::size_t t = first_dropped; t < whole; t += 3) {
        const std::uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
        if (a == b || b == c || a == c) continue;
        idx[kept] = a;
        idx[kept + 1] = b;
        idx[kept + 2] = c;
        kept += 3;
    }
    mesh.indices.resize(kept);
    if (mesh.normals.size() != n) mesh.normals.clear();
    if (mesh.uvs.size() != n) mesh.uvs.clear();
    if (mesh.colors.size() != n) mesh.colors.clear();
    return true;
}

template <bool kWithAttributes>
class Welder {
public:
    Welder(const TriangleMesh& mesh, const WeldGrid& grid)
        : mesh_(mesh),
          h_(grid.h),
          s_(grid.s),
          origin_(grid.origin),
          has_normals_(mesh.normals.size() == mesh.positions.size()),
          has_uvs_(mesh.uvs.size() == mesh.positions.size()),
          has_colors_(mesh.colors.size() == mesh.positions.size()),
          grid_(mesh.positions.size())
    {
    }

    // Replaces the lists of `out_mesh` (the welded mesh itself) by the welded
    // ones; with `replaced`, the lists it had are moved there.
    void run(TriangleMesh& out_mesh, TriangleMesh* replaced = nullptr)
    {
        weld_vertices();
        std::vector<std::uint32_t> indices = rebuilt_indices(mesh_, mapped_);
        replace_lists(out_mesh, replaced, std::move(positions_), std::move(normals_), std::move(uvs_),
                      std::move(colors_), std::move(indices));
    }

    // Maps every vertex to its output vertex (see mapped()).
    void weld_vertices()
    {
        const std::size_t n = mesh_.positions.size();
        // The output lists grow by doubling: reserving the worst case would map
        // fresh memory on every call, and the first touch of a page costs more
        // than the copies.
        mapped_.reserve(n);
        const Vec3* p = mesh_.positions.data();
        // The cells of the next few vertices are keyed ahead and their table
        // slots fetched, then, halfway, the cell records those slots name: the
        // random reads of the table overlap instead of waiting in turn.
        constexpr std::size_t kAhead = 8;
        std::array<Keyed, kAhead> ahead;
        for (std::size_t i = 0; i < n && i < kAhead; ++i) ahead[i] = keyed(p[i]);
        for (std::size_t i = 0; i < n; ++i) {
            const Keyed current = ahead[i % kAhead];
            if (i + kAhead < n) ahead[i % kAhead] = keyed(p[i + kAhead]);
            if (i + kAhead / 2 < n) grid_.prefetch_cell(ahead[(i + kAhead / 2) % kAhead].at);
            mapped_.push_back(weld_vertex(i, p[i], current));
        }
    }

    // Per input vertex, its output vertex (and, with attributes, the vertex
    // standing for its cell); output vertices are numbered in order of
    // creation, each by the first input vertex mapped to it.
    const std::vector<MappedOf<kWithAttributes>>& mapped() const noexcept { return mapped_; }

private:
    AttributeKey attribute_key(Vec3 normal, Vec2 uv, Color4f color) const noexcept
    {
        return {thousandths(normal.x), thousandths(normal.y), thousandths(normal.z), thousandths(uv.x),
                thousandths(uv.y),     thousandths(color.r),  thousandths(color.g),  thousandths(color.b),
                thousandths(color.a)};
    }

    AttributeKey input_attribute_key(std::size_t i) const noexcept
    {
        return attribute_key(has_normals_ ? mesh_.normals[i] : Vec3{}, has_uvs_ ? mesh_.uvs[i] : Vec2{},
                             has_colors_ ? mesh_.colors[i] : Color4f{});
    }

    // An output vertex keeps the attributes of the input vertex that created it,
    // so its key is recomputed rather than stored; only its hash is kept, which
    // turns away most vertices of other keys.
    bool has_attribute_key(std::uint32_t v, std::uint64_t attributes_hash, const AttributeKey& a) const noexcept
    {
        if constexpr (kWithAttributes) {
            return attributes_hash_of_[v] == attributes_hash &&
                   attribute_key(has_normals_ ? normals_[v] : Vec3{}, has_uvs_ ? uvs_[v] : Vec2{},
                                 has_colors_ ? colors_[v] : Color4f{}) == a;
        } else {
            (void)v;
            (void)attributes_hash;
            (void)a;
            return true;
        }
    }

    // The first member of the cell, in filing order, with the attribute key.
    // Output vertices are the grid's members, in the same order. A cell of a
    // few members is scanned; one that grew past them (the apex of a cone, a
    // pole) goes through the map of (cell, key hash) to the first member of
    // each hash, its earlier members entered once when it first grows past.
    std::uint32_t exact_match(std::uint32_t cell, std::uint64_t attributes_hash, const AttributeKey& a)
    {
        if constexpr (kWithAttributes) {
            if (cell_sizes_[cell] > kScannedCellSize) {
                if (!cell_mapped_[cell]) {
                    for (std::uint32_t u = grid_.first_member(cell); u != kAbsent; u = grid_.next_member(u)) {
                        exact_.insert({attributes_hash_of_[u], cell}, u);
                    }
                    cell_mapped_[cell] = 1;
                }
                const std::uint32_t v = exact_.find({attributes_hash, cell});
                if (v == kAbsent || has_attribute_key(v, attributes_hash, a)) return v;
            }
            for (std::uint32_t u = grid_.first_member(cell); u != kAbsent; u = grid_.next_member(u)) {
                if (has_attribute_key(u, attributes_hash, a)) return u;
            }
            return kAbsent;
        } else {
            (void)attributes_hash;
            (void)a;
            return grid_.first_member(cell);
        }
    }

    using MappedVertex = MappedOf<kWithAttributes>;

    MappedVertex mapped_to(std::uint32_t v) const noexcept
    {
        if constexpr (kWithAttributes) {
            return {v, cell_of_vertex_[v]};
        } else {
            // Without attributes a cell with a reliable key never gets a second
            // vertex (the exact match takes it), so every vertex stands for its own cell.
            return v;
        }
    }

    struct Keyed {
        GridCells::Located at;
        bool reliable = true;
    };

    [[gnu::always_inline]] Keyed keyed(Vec3 p) const noexcept
    {
        // An infinite tolerance is one cell holding every vertex, whatever its
        // coordinates: all vertices merge and every triangle collapses. The
        // offset times a zero scale would give a not-a-number key for an
        // infinite or not-a-number coordinate, which merges only by distance.
        const GridCell cell = s_ > 0.0 ? rounded_grid_cell(p, origin_, s_) : GridCell{};
        const Keyed k{grid_.locate(cell.key), cell.reliable};
        grid_.prefetch(k.at);
        return k;
    }

    MappedVertex weld_vertex(std::size_t i, Vec3 p, const Keyed& keyed)
    {
        const GridCells::Located& at = keyed.at;
        AttributeKey attributes{};
        std::uint64_t attributes_hash = 0;
        if constexpr (kWithAttributes) {
            attributes = input_attribute_key(i);
            attributes_hash = attribute_hash(attributes);
        }

        const GridCells::Probe where = grid_.probe(at);
        if (keyed.reliable && where.cell != kAbsent) {
            const std::uint32_t v = exact_match(where.cell, attributes_hash, attributes);
            if (v != kAbsent) return mapped_to(v);
        }
        // Most new vertices have no cell around them at all: the filter says so
        // without a probe.
        if (grid_.neighbourhood_may_hold(at)) {
            const std::uint32_t near = nearest_within_tolerance(at.key, attributes_hash, attributes, p);
            if (near != kAbsent) return mapped_to(near);
        }
        return new_vertex(i, p, keyed, where, attributes_hash);
    }

    // Nearest output vertex within h among the 27 cells around the key; ties go
    // to the first found in the fixed visiting order.
    std::uint32_t nearest_within_tolerance(const CellKey& k, std::uint64_t attributes_hash,
                                           const AttributeKey& attributes, Vec3 p) const
    {
        std::uint32_t best = kAbsent;
        double best_distance = 0.0;
        grid_.for_each_cell_around(k, [&](std::uint32_t cell) {
            for (std::uint32_t v = grid_.first_member(cell); v != kAbsent; v = grid_.next_member(v)) {
                const double d = distance(positions_[v], p);
                if (d <= h_ && (best == kAbsent || d < best_distance) && has_attribute_key(v, attributes_hash, attributes)) {
                    best = v;
                    best_distance = d;
                }
            }
        });
        return best;
    }

    MappedVertex new_vertex(std::size_t i, Vec3 p, const Keyed& keyed, const GridCells::Probe& where,
                            std::uint64_t attributes_hash)
    {
        const auto v = static_cast<std::uint32_t>(positions_.size());  // below the input count, checked by the caller
        std::uint32_t filed = kAbsent;
        if (keyed.reliable) {
            filed = grid_.file(keyed.at, where);
        } else {
            filed = grid_.file(filing_key(keyed.at.key, p));
        }
        positions_.push_back(p);
        if (has_normals_) normals_.push_back(mesh_.normals[i]);
        if (has_uvs_) uvs_.push_back(mesh_.uvs[i]);
        if (has_colors_) colors_.push_back(mesh_.colors[i]);
        if constexpr (kWithAttributes) {
            attributes_hash_of_.push_back(attributes_hash);
            if (filed >= cell_sizes_.size()) {
                cell_sizes_.push_back(0);
                cell_mapped_.push_back(0);
            }
            ++cell_sizes_[filed];
            if (keyed.reliable && cell_mapped_[filed]) exact_.insert({attributes_hash, filed}, v);
            cell_of_vertex_.push_back(keyed.reliable ? grid_.first_member(filed) : v);
        } else {
            (void)attributes_hash;
        }
        return mapped_to(v);
    }

    const TriangleMesh& mesh_;
    const double h_;
    const double s_;
    const Vec3 origin_;
    const bool has_normals_;
    const bool has_uvs_;
    const bool has_colors_;

    GridCells grid_;
    // Attribute flavour only: (cell, attribute key hash) -> output vertex for
    // the crowded cells, the member count of each cell and whether it is in the
    // map, the vertex that stands for each output vertex's cell and each output
    // vertex's attribute key hash.
    static constexpr std::uint32_t kScannedCellSize = 8;
    FlatIndexMap<AttributeCellKey, AttributeCellKeyHash> exact_;
    std::vector<std::uint32_t> cell_sizes_;
    std::vector<std::uint8_t> cell_mapped_;
    std::vector<std::uint32_t> cell_of_vertex_;
    std::vector<std::uint64_t> attributes_hash_of_;
    std::vector<MappedVertex> mapped_;

    std::vector<Vec3> positions_;
    std::vector<Vec3> normals_;
    std::vector<Vec2> uvs_;
    std::vector<Color4f> colors_;
};

// Output vertex v of the weld of the vertices with a neighbour, renumbered
// into the whole mesh's output.
std::uint32_t relabelled(std::uint32_t v, const std::vector<std::uint32_t>& output_of) noexcept { return output_of[v]; }
Mapped relabelled(const Mapped& m, const std::vector<std::uint32_t>& output_of) noexcept
{
    return {output_of[m.vertex], output_of[m.cell]};
}
template <class M>
M standing_alone(std::uint32_t v) noexcept
{
    if constexpr (std::is_same_v<M, Mapped>) {
        return {v, v};
    } else {
        return v;
    }
}

// The weld of a mesh of which only some vertices have a neighbour: the grid
// welds those alone, and each of the others becomes an output vertex of its
// own cell, in its place in the order. Gives what the grid gives for the whole
// mesh (see find_neighbourhoods) at the cost of the few.
template <bool kWithAttributes>
void weld_among_neighbours(TriangleMesh& mesh, const WeldGrid& grid, const Neighbourhoods& near,
                           TriangleMesh* replaced)
{
    using M = MappedOf<kWithAttributes>;
    const std::size_t n = mesh.positions.size();
    const bool has_normals = mesh.normals.size() == n;
    const bool has_uvs = mesh.uvs.size() == n;
    const bool has_colors = mesh.colors.size() == n;
    TriangleMesh some;
    some.positions.reserve(near.count);
    if (has_normals) some.normals.reserve(near.count);
    if (has_uvs) some.uvs.reserve(near.count);
    if (has_colors) some.colors.reserve(near.count);
    for (std::size_t i = 0; i < n; ++i) {
        if (!near.has_neighbour[i]) continue;
        some.positions.push_back(mesh.positions[i]);
        if (has_normals) some.normals.push_back(mesh.normals[i]);
        if (has_uvs) some.uvs.push_back(mesh.uvs[i]);
        if (has_colors) some.colors.push_back(mesh.colors[i]);
    }
    Welder<kWithAttributes> welder(some, grid);
    welder.weld_vertices();
    const std::vector<M>& some_mapped = welder.mapped();

    std::vector<M> mapped(n);
    std::vector<std::uint32_t> output_of;
    output_of.reserve(near.count);
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<Color4f> colors;
    positions.reserve(n);
    if (has_normals) normals.reserve(n);
    if (has_uvs) uvs.reserve(n);
    if (has_colors) colors.reserve(n);
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint32_t>(positions.size());
        if (near.has_neighbour[i]) {
            const M m = some_mapped[j++];
            // A vertex that made no output vertex of its own maps to an earlier one.
            if (vertex_of(m) == output_of.size()) output_of.push_back(v);
            mapped[i] = relabelled(m, output_of);
            if (vertex_of(mapped[i]) != v) continue;
        } else {
            mapped[i] = standing_alone<M>(v);
        }
        positions.push_back(mesh.positions[i]);
        if (has_normals) normals.push_back(mesh.normals[i]);
        if (has_uvs) uvs.push_back(mesh.uvs[i]);
        if (has_colors) colors.push_back(mesh.colors[i]);
    }
    std::vector<std::uint32_t> indices = rebuilt_indices(mesh, mapped);
    replace_lists(mesh, replaced, std::move(positions), std::move(normals), std::move(uvs), std::move(colors),
                  std::move(indices));
}

// The weld of either flavour: true when it rebuilt the mesh, false when no
// vertex had a neighbour (see keep_unmerged).
template <bool kWithAttributes>
bool weld(TriangleMesh& mesh, double tolerance, TriangleMesh* replaced)
{
    if (mesh.positions.empty()) return false;
    check_index_room(mesh.positions.size(), 0, "weld: mesh vertex count");
    const WeldGrid grid = weld_grid(mesh.positions, tolerance);
    // Most meshes that are welded as a precaution have no vertices to merge,
    // and most others only a few along a seam or at a pole.
    const Neighbourhoods near = find_neighbourhoods(mesh.positions, grid);
    if (near.known && near.count == 0 && keep_unmerged(mesh)) return false;
    // The mesh is replaced only once the weld has succeeded, so a bad index leaves it as it was.
    if (near.known && near.count > 0 && near.count < mesh.positions.size()) {
        weld_among_neighbours<kWithAttributes>(mesh, grid, near, replaced);
    } else {
        Welder<kWithAttributes>(mesh, grid).run(mesh, replaced);
    }
    return true;
}

}  // namespace

void weld_mesh(TriangleMesh& mesh, bool with_attributes, double tolerance)
{
    if (with_attributes) {
        weld<true>(mesh, tolerance, nullptr);
    } else {
        weld<false>(mesh, tolerance, nullptr);
    }
}

void weld_mesh_positions(TriangleMesh& mesh, double tolerance)
{
    weld_mesh(mesh, false, tolerance);
}

bool weld_mesh_positions_keeping_input(TriangleMesh& mesh, double tolerance, TriangleMesh& input)
{
    return weld<false>(mesh, tolerance, &input);
}

void weld_mesh_with_attributes(TriangleMesh& mesh, double tolerance)
{
    weld_mesh(mesh, true, tolerance);
}

}  // namespace morvalden
