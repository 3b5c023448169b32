#pragma once
// Closed-manifold check of a B-rep from its geometry. The record's own
// topology is not trusted: coedges are sampled in model space, their direction
// in a loop comes from the positions of their ends, and coincident ends merge
// into vertices within a tolerance relative to the model's size. Indices out of
// range are skipped. A loop-less face whose surface has no ordered domain (a
// NURBS knot list too short for it) is a broken record: surface_domain throws
// InternalError, which passes through.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/disjoint_sets.h"
#include "core/vec.h"

namespace morvalden {

struct ManifoldReport {
    std::uint64_t face_count = 0;
    std::uint64_t edge_count = 0;              // distinct edges, plus open sides of loop-less faces
    std::uint64_t vertex_count = 0;            // distinct vertex classes of coedge ends
    std::uint64_t boundary_edge_count = 0;     // used by one face, plus open sides of loop-less faces
    std::uint64_t nonmanifold_edge_count = 0;  // used by three or more faces
    std::uint64_t pinched_vertex_count = 0;    // vertices where separate fans of faces only touch

    friend bool operator==(const ManifoldReport&, const ManifoldReport&) = default;
};

// One appearance of a coedge in a loop of a face. End point 2i is the start of
// sample i, 2i + 1 its end.
struct CoedgeSample {
    static constexpr std::uint64_t kNoKey = std::numeric_limits<std::uint64_t>::max();

    Vec3 start;
    Vec3 end;
    Vec3 middle;
    // Edge key: the record's edge ids renumbered 0, 1, ... in order of first
    // appearance, then fresh keys for coedges without an id; kNoKey for a
    // sample without points or a degenerate one.
    std::uint64_t key = kNoKey;
    bool has_points = false;
    bool reversed = false;  // runs end to start in its loop
};

// The samples [begin, end) made from one loop.
struct LoopRun {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The report with the tables it was computed from.
struct ManifoldCheck {
    ManifoldReport report;
    double tolerance = 0.0;       // vertex merging distance
    std::uint64_t key_limit = 0;  // one above every edge key
    std::vector<CoedgeSample> samples;
    std::vector<LoopRun> runs;
    DisjointSets end_points;  // vertex classes over the 2 x samples end points
};

ManifoldCheck check_brep_manifold(const TrimmedBrep& brep);

ManifoldReport manifold_report(const TrimmedBrep& brep);

}  // namespace morvalden
