// Running out of memory while a face boundary is built must end the operation
// with std::bad_alloc, which the library's export guard turns into an error:
// nothing on the way may swallow it or end the process. A global operator new
// that fails at the n-th allocation tries every allocation of a build.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "uv_meshing/period/face_boundary_builder.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "support/closed_face_fixtures.h"
#include "support/nothrow_new_forwarding.h"

namespace {
thread_local long allocations_left = -1;  // -1: unlimited

void* allocate(std::size_t size)
{
    if (allocations_left == 0) throw std::bad_alloc();
    if (allocations_left > 0) --allocations_left;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace morvalden {
namespace {

// The boundaries of every face, with the n-th allocation inside the builder
// failing (none when n < 0).
std::vector<std::optional<FaceBoundary>> build_all(const TrimmedBrep& brep, long fail_at)
{
    const FacePreparation prep(brep);
    EdgePolylineMap edges;
    SegmentSet segments;
    std::vector<std::optional<FaceBoundary>> out;
    out.reserve(prep.faces().size());
    allocations_left = fail_at;
    try {
        for (const PreparedFace& face : prep.faces())
            out.push_back(build_face_boundary(face, *face.surface, edges, segments, 0.05));
    } catch (...) {
        allocations_left = -1;
        throw;
    }
    allocations_left = -1;
    return out;
}

TEST(FaceBoundaryMemory, EveryFailedAllocationReachesTheCaller)
{
    for (const TrimmedBrep& brep : {test::cylinder_band_with_hole_brep(test::TrimKind::pcurves),
                                    test::drilled_sphere_brep(), test::cone_with_inner_apex_brep(test::TrimKind::polylines)}) {
        const std::vector<std::optional<FaceBoundary>> expected = build_all(brep, -1);
        long failures = 0;
        for (long n = 0;; ++n) {
            try {
                const std::vector<std::optional<FaceBoundary>> got = build_all(brep, n);
                // Once no allocation fails any more, the result is the full one.
                EXPECT_EQ(got, expected) << n;
                break;
            } catch (const std::bad_alloc&) {
                ++failures;
            }
        }
        EXPECT_GT(failures, 50);
    }
}

}  // namespace
}  // namespace morvalden
