#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "brep_tessellation/directed_edges.h"
#include "brep_tessellation/face_orientation.h"
#include "core/mesh/mesh_vertex_merge.h"
#include "core/point_hash.h"
#include "support/brep_fixtures.h"

namespace morvalden {
namespace {

struct MeshedFaces {
    TriangleMesh mesh;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint64_t> faces;
};

// Each quad of the box [0, size]^3 as a size x size grid of unit cells, with
// its own vertices and outward normals (grid points are integers, so the two
// faces of an edge hold bit-identical points). Faces listed in `inward` are
// wound and lit the other way, as a mesher that got them wrong would.
MeshedFaces mesh_box_faces(int size, const std::vector<std::uint64_t>& faces, const std::vector<std::uint64_t>& inward)
{
    const test::PolygonFaces box = test::box_polygons({0, 0, 0}, {double(size), double(size), double(size)});
    MeshedFaces out;
    for (std::uint64_t f : faces) {
        const auto& ring = box.faces[f];
        const Vec3 p0 = box.points[ring[0]];
        const Vec3 du = box.points[ring[1]] - p0;
        const Vec3 dv = box.points[ring[3]] - p0;
        const bool flipped = std::find(inward.begin(), inward.end(), f) != inward.end();
        const Vec3 normal = normalized_or_z(cross(du, dv)) * (flipped ? -1.0 : 1.0);
        const auto base = static_cast<std::uint32_t>(out.mesh.positions.size());
        for (int j = 0; j <= size; ++j) {
            for (int i = 0; i <= size; ++i) {
                out.mesh.positions.push_back(p0 + du * double(i) / double(size) + dv * double(j) / double(size));
                out.mesh.normals.push_back(normal);
            }
        }
        const auto at = [&](int i, int j) { return base + static_cast<std::uint32_t>(j * (size + 1) + i); };
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                for (const auto& t : {std::array{a, b, c}, std::array{a, c, d}}) {
                    out.mesh.indices.insert(out.mesh.indices.end(), {t[0], flipped ? t[2] : t[1], flipped ? t[1] : t[2]});
                }
            }
        }
        out.counts.push_back(static_cast<std::uint32_t>(2 * size * size));
        out.faces.push_back(f);
    }
    return out;
}

const std::vector<std::uint64_t> kAllFaces{0, 1, 2, 3, 4, 5};

TEST(HarmoniseFaceOrientations, ReversesTheOneInwardFaceOfACube)
{
    const MeshedFaces right = mesh_box_faces(3, kAllFaces, {});
    // The weld of the positions handed in, or one of another length (ignored),
    // or none; else the positions' hashes, good, all alike, or of another
    // length (ignored), or none: the same answer.
    const std::vector<std::uint32_t> weld = weld_positions_exactly(right.mesh.positions);
    const std::vector<std::uint32_t> stale(weld.begin(), weld.end() - 1);
    std::vector<std::uint64_t> hashes;
    for (const Vec3& p : right.mesh.positions) hashes.push_back(PointKeyHash{}(point_key(p)));
    const std::vector<std::uint64_t> alike(hashes.size(), 7);
    const std::vector<std::uint64_t> stale_hashes(hashes.begin(), hashes.end() - 1);
    struct Given {
        std::span<const std::uint32_t> weld;
        std::span<const std::uint64_t> hashes;
    };
    for (const Given& given : {Given{weld, {}}, Given{stale, {}}, Given{{}, {}}, Given{{}, hashes}, Given{stale, alike},
                               Given{weld, stale_hashes}, Given{{}, stale_hashes}}) {
        MeshedFaces wrong = mesh_box_faces(3, kAllFaces, {2});
        harmonise_face_orientations(test::box_brep({0, 0, 0}, {3, 3, 3}), wrong.mesh, wrong.counts, wrong.faces,
                                    given.weld, given.hashes);
        EXPECT_EQ(wrong.mesh.indices, right.mesh.indices);
        EXPECT_EQ(wrong.mesh.normals, right.mesh.normals);
    }
}

TEST(HarmoniseFaceOrientations, LeavesTheMeshAloneWithoutEnoughEvidence)
{
    struct Case {
        const char* name;
        TrimmedBrep brep;
        int size;
        std::vector<std::uint64_t> faces;
    };
    TrimmedBrep open = test::box_brep({0, 0, 0}, {3, 3, 3});
    open.faces.pop_back();
    open.loops.pop_back();
    open.coedges.resize(open.coedges.size() - 4);
    // Every edge id paired, but within its own face: no two faces share one.
    TrimmedBrep unshared = test::box_brep({0, 0, 0}, {3, 3, 3});
    for (std::size_t c = 0; c < unshared.coedges.size(); ++c) unshared.coedges[c].edge = c / 2;
    std::vector<Case> cases;
    cases.push_back({"two mesh segments per side", test::box_brep({0, 0, 0}, {2, 2, 2}), 2, kAllFaces});
    cases.push_back({"open B-rep", open, 3, kAllFaces});
    cases.push_back({"faces sharing no edge id", unshared, 3, kAllFaces});
    cases.push_back({"one face", test::box_brep({0, 0, 0}, {3, 3, 3}), 3, {2}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshedFaces meshed = mesh_box_faces(c.size, c.faces, {2});
        const TriangleMesh before = meshed.mesh;
        harmonise_face_orientations(c.brep, meshed.mesh, meshed.counts, meshed.faces);
        EXPECT_EQ(meshed.mesh.indices, before.indices);
        EXPECT_EQ(meshed.mesh.normals, before.normals);
    }
}

TEST(HarmoniseFaceOrientations, EqualTotalsReverseTheClassAwayFromTheRoot)
{
    // The bottom and one side of the cube, the bottom wound inward: they
    // disagree with equal triangle counts, so the side (parity 1) is reversed.
    MeshedFaces meshed = mesh_box_faces(3, {0, 2}, {0});
    harmonise_face_orientations(test::box_brep({0, 0, 0}, {3, 3, 3}), meshed.mesh, meshed.counts, meshed.faces);
    EXPECT_EQ(meshed.mesh.indices, mesh_box_faces(3, {0, 2}, {0, 2}).mesh.indices);
}

// The votes straight from the full buckets: each directed edge and its
// reverse, looked up one by one.
std::vector<FacePairVotes> plain_votes(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> counts,
                                       std::span<const std::uint32_t> vertex, std::uint32_t vertex_count)
{
    const DirectedEdgeBuckets all = bucket_directed_edges(indices, counts, vertex, vertex_count);
    const auto faces = [&](std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint32_t> out;
        for (const std::uint64_t e : all.edge(from, to)) out.push_back(DirectedEdgeBuckets::face_of(e));
        return out;
    };
    const auto has = [](const std::vector<std::uint32_t>& list, std::uint32_t f) {
        return std::find(list.begin(), list.end(), f) != list.end();
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, FacePairVotes> votes;
    const auto at = [&](std::uint32_t j, std::uint32_t r) -> FacePairVotes& {
        FacePairVotes& v = votes[{j, r}];
        v.j = j;
        v.r = r;
        return v;
    };
    for (std::uint32_t a = 0; a < vertex_count; ++a) {
        for (std::uint32_t b = 0; b < vertex_count; ++b) {
            const std::vector<std::uint32_t> along = faces(a, b), against = faces(b, a);
            for (const std::uint32_t j : along) {
                if (has(against, j)) continue;
                for (const std::uint32_t r : against) {
                    if (j < r && !has(along, r)) ++at(j, r).opposite;
                }
                for (const std::uint32_t r : along) {
                    if (j < r) ++at(j, r).same;
                }
            }
        }
    }
    std::vector<FacePairVotes> out;
    for (const auto& [key, v] : votes) out.push_back(v);
    return out;
}

std::vector<FacePairVotes> sorted_votes(std::vector<FacePairVotes> votes)
{
    std::sort(votes.begin(), votes.end(),
              [](const FacePairVotes& a, const FacePairVotes& b) { return std::pair{a.j, a.r} < std::pair{b.j, b.r}; });
    return votes;
}

struct WeldedFaces {
    std::vector<std::uint32_t> indices, counts, vertex;
    std::uint32_t vertex_count = 0;
};

WeldedFaces welded(const MeshedFaces& m)
{
    WeldedFaces w{m.mesh.indices, m.counts, weld_positions_exactly(m.mesh.positions), 0};
    w.vertex_count = *std::max_element(w.vertex.begin(), w.vertex.end()) + 1;
    return w;
}

// Appends b's faces after a's, b's positions welded apart from a's (numbers
// past a's): two bodies in one mesh.
WeldedFaces joined(WeldedFaces a, const WeldedFaces& b)
{
    const auto base = static_cast<std::uint32_t>(a.vertex.size());
    for (const std::uint32_t i : b.indices) a.indices.push_back(base + i);
    a.counts.insert(a.counts.end(), b.counts.begin(), b.counts.end());
    for (const std::uint32_t v : b.vertex) a.vertex.push_back(a.vertex_count + v);
    a.vertex_count += b.vertex_count;
    return a;
}

TEST(FacePairVotes, MatchTheFullBucketsOnEveryKindOfMesh)
{
    std::vector<std::pair<std::string, WeldedFaces>> cases;
    cases.push_back({"consistent cube", welded(mesh_box_faces(3, kAllFaces, {}))});
    cases.push_back({"cube with two faces inward", welded(mesh_box_faces(3, kAllFaces, {1, 4}))});
    cases.push_back({"open box", welded(mesh_box_faces(2, {0, 1, 2, 3, 4}, {3}))});
    cases.push_back({"two bodies", joined(welded(mesh_box_faces(2, kAllFaces, {0})), welded(mesh_box_faces(3, kAllFaces, {})))});
    {
        // A third face on the cube's edges: its copy of face 2 runs every
        // shared edge a third time (non-manifold), inward.
        MeshedFaces m = mesh_box_faces(2, kAllFaces, {});
        const MeshedFaces extra = mesh_box_faces(2, {2}, {2});
        const auto base = static_cast<std::uint32_t>(m.mesh.positions.size());
        m.mesh.positions.insert(m.mesh.positions.end(), extra.mesh.positions.begin(), extra.mesh.positions.end());
        for (const std::uint32_t i : extra.mesh.indices) m.mesh.indices.push_back(base + i);
        m.counts.push_back(extra.counts[0]);
        cases.push_back({"non-manifold edges", welded(m)});
    }
    {
        // A pole where 24 one-triangle faces meet, each with positions of its
        // own, and every third wound the other way: the pole's sides make one
        // list longer than the short lists grouped without sorting.
        WeldedFaces w;
        constexpr std::uint32_t kFaces = 24;
        w.vertex_count = kFaces + 1;
        for (std::uint32_t f = 0; f < kFaces; ++f) {
            const std::uint32_t ring[2] = {1 + f, 1 + (f + 1) % kFaces};
            const auto base = static_cast<std::uint32_t>(w.vertex.size());
            w.vertex.insert(w.vertex.end(), {0, ring[0], ring[1]});
            w.indices.insert(w.indices.end(), {base, base + (f % 3 == 0 ? 2u : 1u), base + (f % 3 == 0 ? 1u : 2u)});
            w.counts.push_back(1);
        }
        cases.push_back({"many faces at a pole", w});
    }
    // Random faces, each drawing its corners from its own positions (as the
    // mesher's do), from windows that overlap its neighbours', or from all the
    // positions (few triangles each, as a mesh welded across its faces
    // spreads them), welded to few vertices, with degenerate triangles, unused
    // positions and sides a face runs both ways.
    std::mt19937_64 random(58);
    const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
    const char* const kinds[] = {"apart", "windows", "spread"};
    for (int round = 0; round < 600; ++round) {
        const int kind = round % 3;
        WeldedFaces w;
        w.vertex_count = 3 + below(30);
        const std::uint32_t faces = 1 + below(6);
        const std::uint32_t pool = kind == 0 ? 0 : w.vertex_count + below(20);
        for (std::uint32_t k = 0; k < pool; ++k) w.vertex.push_back(k < w.vertex_count ? k : below(w.vertex_count));
        for (std::uint32_t face = 0; face < faces; ++face) {
            const std::uint32_t width = kind == 2 ? pool : 3 + below(12);
            std::uint32_t start = 0;
            if (kind == 0) {
                start = static_cast<std::uint32_t>(w.vertex.size());
                for (std::uint32_t k = 0; k < width; ++k) w.vertex.push_back(below(w.vertex_count));
            } else if (kind == 1) {
                start = below(pool);
            }
            w.counts.push_back(kind == 2 ? 1 + below(4) : below(25));
            for (std::uint32_t t = 0; t < 3 * w.counts.back(); ++t) {
                const std::uint32_t offset = below(width);
                w.indices.push_back(kind == 0 ? start + offset : (start + offset) % pool);
            }
        }
        cases.push_back({std::string("random ") + kinds[kind] + " " + std::to_string(round), w});
    }
    for (const auto& [name, w] : cases) {
        SCOPED_TRACE(name);
        const std::vector<FacePairVotes> plain = plain_votes(w.indices, w.counts, w.vertex, w.vertex_count);
        if (name.rfind("random", 0) != 0) {
            EXPECT_FALSE(plain.empty());
        }
        EXPECT_EQ(sorted_votes(face_pair_votes(w.indices, w.counts, w.vertex, w.vertex_count)), plain);
    }
}

TEST(BrepEdgesAllPaired, NeedsEveryIdExactlyTwice)
{
    std::vector<BrepCoedge> coedges(3);
    EXPECT_FALSE(brep_edges_all_paired(coedges));  // no ids at all
    coedges[0].edge = 7;
    coedges[1].edge = 7;
    EXPECT_TRUE(brep_edges_all_paired(coedges));  // the coedge without an id is ignored
    coedges[2].edge = 7;
    EXPECT_FALSE(brep_edges_all_paired(coedges));
}

TEST(FindWithParity, CompressesThePathAndKeepsParities)
{
    // 3 -> 2 -> 1 -> 0 with parities 1, 1, 0 relative to the parent.
    std::vector<std::uint32_t> parents{0, 0, 1, 2};
    std::vector<std::uint8_t> parities{0, 0, 1, 1};
    EXPECT_EQ(find_with_parity(parents, parities, 3), (std::pair<std::uint32_t, std::uint8_t>{0, 0}));
    EXPECT_EQ(parents, (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(parities, (std::vector<std::uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(find_with_parity(parents, parities, 2), (std::pair<std::uint32_t, std::uint8_t>{0, 1}));
}

}  // namespace
}  // namespace morvalden
