#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "brep_tessellation/face_orientation.h"
#include "core/mesh/mesh_vertex_merge.h"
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
    // or none: the same answer.
    const std::vector<std::uint32_t> weld = weld_positions_exactly(right.mesh.positions);
    const std::vector<std::uint32_t> stale(weld.begin(), weld.end() - 1);
    for (const std::vector<std::uint32_t>* given : {&weld, &stale, static_cast<const std::vector<std::uint32_t>*>(nullptr)}) {
        MeshedFaces wrong = mesh_box_faces(3, kAllFaces, {2});
        harmonise_face_orientations(test::box_brep({0, 0, 0}, {3, 3, 3}), wrong.mesh, wrong.counts, wrong.faces,
                                    given ? std::span<const std::uint32_t>(*given) : std::span<const std::uint32_t>());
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
