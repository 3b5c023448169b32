#include "uv_meshing/boundary/face_preparation.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/surface_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

// The coedge index behind a prepared source.
std::uint64_t coedge_of(const TrimLoopSource* s) { return dynamic_cast<const CoedgeSource&>(*s).coedge; }

TEST(FacePreparation, PreparedFacesFollowTheBrepFacesOnPresentSurfaces)
{
    TrimmedBrep b = test::cylinder_trim_brep(test::TrimKind::polylines);
    // Faces on no surface, a surface past the list and an empty slot come
    // between the real ones and are left out; a face without loops stays.
    b.surfaces.push_back(std::nullopt);
    const BrepFace side = b.faces[0];
    b.faces.insert(b.faces.begin() + 1, {BrepFace{std::nullopt, side.loops, false}, BrepFace{99, side.loops, false},
                                         BrepFace{b.surfaces.size() - 1, side.loops, false}});
    b.faces.push_back(BrepFace{0, {}, true});
    b.faces.push_back(BrepFace{0, {0, 1000}, false});  // a loop index past the list is left out

    const FacePreparation prep(b);
    ASSERT_EQ(prep.faces().size(), 5u);
    const std::vector<std::uint64_t> expected_faces{0, 4, 5, 6, 7};
    for (std::size_t i = 0; i < prep.faces().size(); ++i) {
        const std::uint64_t fi = expected_faces[i];
        const BrepFace& face = b.faces[fi];
        const PreparedFace& p = prep.faces()[i];
        EXPECT_EQ(prep.face_index(i), fi);
        EXPECT_EQ(prep.surface_index(i), *face.surface);
        EXPECT_EQ(p.reversed, face.reversed);
        // The adaptor evaluates the face's own surface.
        const Vec3 expected = evaluate_surface_point(*b.surfaces[*face.surface], 0.3, 0.7);
        EXPECT_EQ(p.surface->point(0.3, 0.7), expected);
        std::size_t loop_count = 0;
        for (const std::uint64_t li : face.loops) {
            if (li >= b.loops.size()) continue;
            const PreparedLoop& loop = p.loops.at(loop_count++);
            EXPECT_EQ(loop.is_hole, b.loops[li].is_hole);
            std::vector<std::uint64_t> coedges;
            for (const TrimLoopSource* s : loop.sources) coedges.push_back(coedge_of(s));
            EXPECT_EQ(coedges, b.loops[li].coedges);
        }
        EXPECT_EQ(p.loops.size(), loop_count);
    }
    // Every prepared face has an adaptor of its own.
    EXPECT_NE(prep.faces()[0].surface, prep.faces()[3].surface);
}

TEST(FacePreparation, SourcesSampleTheirCoedgesOnTheFace)
{
    const TrimmedBrep b = test::cylinder_trim_brep(test::TrimKind::pcurves);
    const FacePreparation prep(b);
    const PreparedFace& side = prep.faces()[0];
    ASSERT_EQ(side.loops.size(), 1u);
    std::optional<Vec2> previous;
    for (const TrimLoopSource* s : side.loops[0].sources) {
        for (const TrimSample& t : s->sample_trim(previous, 1e-3))
            EXPECT_NEAR(distance(side.surface->point(t.uv.x, t.uv.y), t.point), 0.0, 1e-9);
    }
    EXPECT_TRUE(previous);
}

TEST(FacePreparation, SharedKeysAreTheEdgesAndTheCurvedSurfacesReadAsGuesses)
{
    // Surface 0 is the cylinder, 1 and 2 the caps' planes; the side face uses
    // the bottom, seam and top edges, each cap one circle.
    const std::uint64_t bottom = 0, top = 1, seam = 2;
    struct Case {
        test::TrimKind kind;
        std::vector<std::uint64_t> surfaces;  // the same for every face
    };
    // Polylines are projected onto the cylinder from a recorded guess, so
    // every face on it lists it; the planes never. Pcurve-traced coedges take
    // the cylinder's points from its partner pcurve and read no guess.
    for (const Case& c : {Case{test::TrimKind::polylines, {0}}, Case{test::TrimKind::pcurves, {}}}) {
        const TrimmedBrep b = test::cylinder_trim_brep(c.kind);
        const FacePreparation prep(b);
        ASSERT_EQ(prep.faces().size(), 3u);
        const std::vector<std::vector<std::uint64_t>> edges{{bottom, top, seam}, {bottom}, {top}};
        for (std::size_t i = 0; i < 3; ++i) {
            const SharedSamplingKeys expected{c.surfaces, edges[i]};
            EXPECT_EQ(prep.faces()[i].shared, expected) << test::trim_kind_name(c.kind) << " face " << i;
        }
    }
}

}  // namespace
}  // namespace morvalden
