#include "core/mesh/mesh_weld.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/numeric.h"
#include "core/point_hash.h"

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
    std::uint32_t cell_slot = 0;
    friend bool operator==(const AttributeCellKey&, const AttributeCellKey&) = default;
};

struct AttributeCellKeyHash {
    std::size_t operator()(const AttributeCellKey& k) const noexcept
    {
        const std::uint64_t words[2] = {k.attributes_hash, k.cell_slot};
        return static_cast<std::size_t>(hash_words(words, 2));
    }
};

// A cell key component that saturated, or came from a not-a-number coordinate,
// says nothing about where the vertex lies: such a key may be shared by vertices
// arbitrarily far apart, so it never merges vertices or collapses triangles by
// itself; only the distance test of the near search may merge them.
struct WeldCell {
    CellKey key;
    bool reliable = true;
};

std::int64_t key_component(double offset, double scale, bool& reliable) noexcept
{
    const double scaled = offset * scale;
    const std::int64_t k = saturating_round<std::int64_t>(scaled);
    if (scaled != scaled || k == std::numeric_limits<std::int64_t>::max() ||
        k == std::numeric_limits<std::int64_t>::min()) {
        reliable = false;
    }
    return k;
}

WeldCell weld_cell(Vec3 p, Vec3 origin, double scale) noexcept
{
    WeldCell c;
    c.key = {key_component(p.x - origin.x, scale, c.reliable), key_component(p.y - origin.y, scale, c.reliable),
             key_component(p.z - origin.z, scale, c.reliable)};
    return c;
}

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

struct OutputVertex {
    std::uint32_t next_in_cell = kAbsent;
    std::uint32_t cell_number = kAbsent;
    bool reliable = true;  // created with a reliable cell key, so reachable by exact match
};

struct CellSlot {
    std::uint32_t first = kAbsent;
    std::uint32_t last = kAbsent;
    std::uint32_t number = kAbsent;  // given by the first vertex with a reliable key
    // Positions only: the vertex that an exact match of this cell finds (the
    // first one created with a reliable key).
    std::uint32_t exact = kAbsent;
};

// A bit filter of the occupied cells: one 64-bit word per block of 4 x 4 x 4
// cells, one bit per cell, the word chosen by a hash of the block. Most of the 27
// cells that an unmatched vertex probes are empty; they span at most eight
// blocks, so a few word reads answer them without touching the cell table.
// Blocks that share a word only cause false hits, which the table then rejects.
class OccupiedCells {
public:
    static CellKey block_of(const CellKey& cell) noexcept { return {cell.x >> 2, cell.y >> 2, cell.z >> 2}; }

    static unsigned bit_in_block(const CellKey& cell) noexcept
    {
        return static_cast<unsigned>((cell.x & 3) | ((cell.y & 3) << 2) | ((cell.z & 3) << 4));
    }

    std::uint64_t block_word(const CellKey& block) const noexcept { return words_[hash_(block) & (words_.size() - 1)]; }

    bool may_hold(const CellKey& cell) const noexcept { return (block_word(block_of(cell)) >> bit_in_block(cell)) & 1u; }

    // Records a new cell; `cell_count` cells now exist, all of them in `cells`.
    template <class Table>
    void add(const CellKey& cell, std::size_t cell_count, const Table& cells)
    {
        if (cell_count > words_.size()) {
            std::size_t size = words_.size();
            while (cell_count > size) size *= 2;
            words_.assign(size, 0);
            cells.for_each_key([this](const CellKey& k) { set(k); });
        }
        set(cell);
    }

private:
    void set(const CellKey& cell) noexcept
    {
        words_[hash_(block_of(cell)) & (words_.size() - 1)] |= std::uint64_t{1} << bit_in_block(cell);
    }

    CellKeyHash hash_;
    std::vector<std::uint64_t> words_ = std::vector<std::uint64_t>(64, 0);
};

template <bool kWithAttributes>
class Welder {
public:
    Welder(const TriangleMesh& mesh, double tolerance)
        : mesh_(mesh),
          h_(tolerance > 1e-12 ? tolerance : 1e-12),
          s_(1.0 / h_),
          origin_(grid_origin(mesh.positions)),
          has_normals_(mesh.normals.size() == mesh.positions.size()),
          has_uvs_(mesh.uvs.size() == mesh.positions.size()),
          has_colors_(mesh.colors.size() == mesh.positions.size())
    {
    }

    void run(TriangleMesh& out_mesh)
    {
        const std::size_t n = mesh_.positions.size();
        // Room for the worst case up front: pages that are never written cost nothing,
        // and no list is copied while it grows.
        positions_.reserve(n);
        vertices_.reserve(n);
        cell_slots_.reserve(n);
        if (has_normals_) normals_.reserve(n);
        if (has_uvs_) uvs_.reserve(n);
        if (has_colors_) colors_.reserve(n);
        remap_.resize(n);
        for (std::size_t i = 0; i < n; ++i) remap_[i] = weld_vertex(i);

        std::vector<std::uint32_t> indices = rebuilt_indices();
        out_mesh.positions = std::move(positions_);
        out_mesh.normals = std::move(normals_);
        out_mesh.uvs = std::move(uvs_);
        out_mesh.colors = std::move(colors_);
        out_mesh.indices = std::move(indices);
    }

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
    // so its key is recomputed rather than stored.
    bool has_attribute_key(std::uint32_t v, const AttributeKey& a) const noexcept
    {
        if constexpr (kWithAttributes) {
            return attribute_key(has_normals_ ? normals_[v] : Vec3{}, has_uvs_ ? uvs_[v] : Vec2{},
                                 has_colors_ ? colors_[v] : Color4f{}) == a;
        } else {
            (void)v;
            (void)a;
            return true;
        }
    }

    std::uint32_t exact_match(std::uint32_t slot, std::uint64_t attributes_hash, const AttributeKey& a) const
    {
        if constexpr (kWithAttributes) {
            const std::uint32_t v = exact_.find({attributes_hash, slot});
            if (v == kAbsent || has_attribute_key(v, a)) return v;
            for (std::uint32_t u = cell_slots_[slot].first; u != kAbsent; u = vertices_[u].next_in_cell) {
                if (vertices_[u].reliable && has_attribute_key(u, a)) return u;
            }
            return kAbsent;
        } else {
            (void)attributes_hash;
            (void)a;
            return cell_slots_[slot].exact;
        }
    }

    std::uint32_t weld_vertex(std::size_t i)
    {
        const Vec3 p = mesh_.positions[i];
        const WeldCell cell = weld_cell(p, origin_, s_);
        AttributeKey attributes{};
        std::uint64_t attributes_hash = 0;
        if constexpr (kWithAttributes) {
            attributes = input_attribute_key(i);
            attributes_hash = attribute_hash(attributes);
        }

        const std::size_t cell_hash = cells_.hash(cell.key);
        const std::uint32_t slot = occupied_.may_hold(cell.key) ? cells_.find(cell.key, cell_hash) : kAbsent;
        if (cell.reliable && slot != kAbsent) {
            const std::uint32_t v = exact_match(slot, attributes_hash, attributes);
            if (v != kAbsent) return v;
        }
        const std::uint32_t near = nearest_within_tolerance(cell.key, attributes, p);
        if (near != kAbsent) return near;
        return new_vertex(i, cell, cell_hash, slot, attributes_hash);
    }

    // Nearest output vertex within h among the 27 cells around the key; ties go
    // to the first found in the fixed visiting order.
    std::uint32_t nearest_within_tolerance(const CellKey& k, const AttributeKey& attributes, Vec3 p) const
    {
        // The neighbourhood spans two blocks at most along each axis: their filter
        // words are read once each, on first need.
        const CellKey low_block = OccupiedCells::block_of(
            {saturating_add(k.x, -1), saturating_add(k.y, -1), saturating_add(k.z, -1)});
        std::uint64_t words[8] = {};
        bool loaded[8] = {};

        std::uint32_t best = kAbsent;
        double best_distance = 0.0;
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const CellKey neighbour{saturating_add(k.x, dx), saturating_add(k.y, dy), saturating_add(k.z, dz)};
                    const CellKey block = OccupiedCells::block_of(neighbour);
                    const auto w = static_cast<std::size_t>(((block.x - low_block.x) << 2) |
                                                            ((block.y - low_block.y) << 1) | (block.z - low_block.z));
                    if (!loaded[w]) {
                        words[w] = occupied_.block_word(block);
                        loaded[w] = true;
                    }
                    if (!((words[w] >> OccupiedCells::bit_in_block(neighbour)) & 1u)) continue;
                    const std::uint32_t slot = cells_.find(neighbour);
                    if (slot == kAbsent) continue;
                    for (std::uint32_t v = cell_slots_[slot].first; v != kAbsent; v = vertices_[v].next_in_cell) {
                        const double d = distance(positions_[v], p);
                        if (d <= h_ && (best == kAbsent || d < best_distance) && has_attribute_key(v, attributes)) {
                            best = v;
                            best_distance = d;
                        }
                    }
                }
            }
        }
        return best;
    }

    std::uint32_t new_vertex(std::size_t i, const WeldCell& cell, std::size_t cell_hash, std::uint32_t slot,
                             std::uint64_t attributes_hash)
    {
        const auto v = static_cast<std::uint32_t>(positions_.size());  // below the input count, checked by the caller
        if (slot == kAbsent) {
            slot = cells_.insert(cell.key, cell_hash, static_cast<std::uint32_t>(cell_slots_.size()));
            cell_slots_.push_back({v, v, kAbsent, kAbsent});
            occupied_.add(cell.key, cell_slots_.size(), cells_);
        } else {
            vertices_[cell_slots_[slot].last].next_in_cell = v;
            cell_slots_[slot].last = v;
        }
        CellSlot& cell_slot = cell_slots_[slot];
        OutputVertex out;
        out.reliable = cell.reliable;
        if (cell.reliable) {
            if (cell_slot.number == kAbsent) cell_slot.number = next_cell_number_++;
            out.cell_number = cell_slot.number;
            if constexpr (kWithAttributes) {
                exact_.insert({attributes_hash, slot}, v);
            } else {
                if (cell_slot.exact == kAbsent) cell_slot.exact = v;
            }
        } else {
            out.cell_number = next_cell_number_++;
        }
        vertices_.push_back(out);

        positions_.push_back(mesh_.positions[i]);
        if (has_normals_) normals_.push_back(mesh_.normals[i]);
        if (has_uvs_) uvs_.push_back(mesh_.uvs[i]);
        if (has_colors_) colors_.push_back(mesh_.colors[i]);
        return v;
    }

    std::vector<std::uint32_t> rebuilt_indices() const
    {
        const std::vector<std::uint32_t>& in = mesh_.indices;
        const std::size_t n = mesh_.positions.size();
        const std::size_t whole = mesh_.triangle_count() * 3;
        std::vector<std::uint32_t> out;
        out.reserve(whole);
        for (std::size_t t = 0; t < whole; t += 3) {
            const std::uint32_t a = in[t], b = in[t + 1], c = in[t + 2];
            check_index(a, n, "weld vertex");
            check_index(b, n, "weld vertex");
            const std::uint32_t ca = vertices_[remap_[a]].cell_number;
            const std::uint32_t cb = vertices_[remap_[b]].cell_number;
            if (ca == cb) continue;
            check_index(c, n, "weld vertex");
            const std::uint32_t cc = vertices_[remap_[c]].cell_number;
            if (cc == ca || cc == cb) continue;
            out.insert(out.end(), {remap_[a], remap_[b], remap_[c]});
        }
        return out;
    }

    const TriangleMesh& mesh_;
    const double h_;
    const double s_;
    const Vec3 origin_;
    const bool has_normals_;
    const bool has_uvs_;
    const bool has_colors_;

    FlatIndexMap<CellKey, CellKeyHash> cells_;
    OccupiedCells occupied_;
    std::vector<CellSlot> cell_slots_;
    std::vector<OutputVertex> vertices_;
    // Attribute flavour only: (cell, attribute key hash) -> output vertex.
    FlatIndexMap<AttributeCellKey, AttributeCellKeyHash> exact_;
    std::uint32_t next_cell_number_ = 0;
    std::vector<std::uint32_t> remap_;

    std::vector<Vec3> positions_;
    std::vector<Vec3> normals_;
    std::vector<Vec2> uvs_;
    std::vector<Color4f> colors_;
};

}  // namespace

void weld_mesh(TriangleMesh& mesh, bool with_attributes, double tolerance)
{
    if (mesh.positions.empty()) return;
    // Output indices are 32-bit and kAbsent marks "none": every vertex index must stay below it.
    if (mesh.positions.size() >= kAbsent) fail("weld: mesh vertex count exceeds the 32-bit index range");
    // The mesh is replaced only once the weld has succeeded, so a bad index leaves it as it was.
    if (with_attributes) {
        Welder<true>(mesh, tolerance).run(mesh);
    } else {
        Welder<false>(mesh, tolerance).run(mesh);
    }
}

void weld_mesh_positions(TriangleMesh& mesh, double tolerance)
{
    weld_mesh(mesh, false, tolerance);
}

void weld_mesh_with_attributes(TriangleMesh& mesh, double tolerance)
{
    weld_mesh(mesh, true, tolerance);
}

}  // namespace morvalden
