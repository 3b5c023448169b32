#pragma once
// What the read leaves for later: which items of a representation are bodies,
// and, per body, the once-only conversions into a mesh with edges, into
// isocurves, packed GPU surfaces and a B-rep, shared by every node that shows
// the item however many times the assembly places it. The sources run on
// the threads of whatever pool the document layer hands them; concurrent
// first requests wait for the one conversion.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brep_model/mesh_options.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/mesh/triangle_mesh.h"
#include "core/once_cell.h"
#include "document/scene/scene_types.h"
#include "document/scene_model/scene_model.h"
#include "step_file/step_model.h"
#include "step_reader/styling.h"

namespace morvalden {

struct RepresentationBody {
    std::uint64_t item = 0;
    std::string name;
    // The guess of its meshing work from its faces; negative (unknown) for a
    // constructive solid.
    double meshing_cost = 0.0;

    friend bool operator==(const RepresentationBody&, const RepresentationBody&) = default;
};

// The items of the representation that are constructive solids or have faces,
// in item order, each with its display name and meshing cost guess.
std::vector<RepresentationBody> representation_bodies(const StepModel& model, std::uint64_t representation);

struct ItemResult {
    TriangleMesh mesh;
    PolylineList edge_polylines;
    BezierList edge_segments;
};

struct MeshTaskOutput {
    ItemResult result;
    std::uint64_t faces_without_triangles = 0;
    std::uint64_t budget_skipped_faces = 0;  // left out: the tessellation's triangle budget was spent
};

// Faces that could not be meshed, counted once per converted item.
struct FaceCounters {
    std::atomic<std::uint64_t> without_triangles{0};
    std::atomic<std::uint64_t> budget_skipped{0};
};

// The once-only results of one item. Forgetting meshes empties them (the
// document's forget needs exclusive access, as the cells' reset does); the
// face counters still count the item once.
struct ItemCells {
    // Shared with the cells of the nodes that show the item.
    OnceCell<std::shared_ptr<const ItemResult>> result;
    // Apart from the mesh: tracing every face boundary again for the
    // isocurves would double the cost of a mesh that nobody draws lines on.
    OnceCell<BezierList> isocurves;
    OnceCell<std::optional<GpuFaceList>> surfaces;
    OnceCell<std::shared_ptr<const TrimmedBrep>> brep;
    std::atomic<bool> counted{false};
    std::atomic<std::uint64_t> mesh_conversions{0};

    void forget() noexcept
    {
        result.reset();
        isocurves.reset();
        surfaces.reset();
        brep.reset();
    }
};

// The read's mesh settings: chord quality 0.5, edge-length quality 0.3, mode 3
// (2 with texture coordinates), simple meshing from the environment.
MeshOptions step_mesh_options(bool uvs, bool simple_mesh);

struct ItemTask {
    MeshOptions options;
    std::shared_ptr<ItemCells> cells;
    std::shared_ptr<const StepModel> model;
    std::shared_ptr<const ItemColourTable> colours;
    std::shared_ptr<FaceCounters> counters;
    std::uint64_t item = 0;
    std::optional<Color4f> colour;
    bool colors = false;
    bool csg = false;  // a constructive solid: meshed through the polygon booleans, no B-rep
};

MeshTaskOutput mesh_item(const StepModel& model, std::uint64_t item, const MeshOptions& options,
                         const ItemColourTable& colours, bool colors, const std::optional<Color4f>& colour,
                         WorkPool* pool = nullptr);
MeshTaskOutput mesh_csg_item(const StepModel& model, std::uint64_t item);
std::optional<GpuFaceList> pack_item_surfaces(const StepModel& model, std::uint64_t item, const MeshOptions& options);

struct ItemBrep {
    TrimmedBrep brep;
    double size = 0.0;
};
ItemBrep build_item_brep(const StepModel& model, std::uint64_t item);

// Chord tolerance (floored at 1e-9) and longest edge (0: none) for a body of `size`.
struct ItemTolerances {
    double chord = 1e-9;
    double max_edge = 0.0;
};
ItemTolerances item_tolerances(const MeshOptions& options, double size) noexcept;

const ItemResult& compute_item_mesh_cell(const ItemTask& task, WorkPool* pool = nullptr);

// The node sources: each takes from the item's cell, filling it first when
// empty. The mesh source hands over the item's result itself, which the node
// then shares; the others copy.
NodeBuild step_node_mesh_from_shared(const ItemTask& task, WorkPool* pool = nullptr);
BezierList step_node_isocurves_from_shared(const ItemTask& task);
std::optional<GpuFaceList> step_node_surfaces_from_shared(const ItemTask& task);
std::shared_ptr<const TrimmedBrep> step_node_brep_from_shared(const ItemTask& task);
std::uint64_t estimate_representation_triangles(const ItemTask& task);

}  // namespace morvalden
