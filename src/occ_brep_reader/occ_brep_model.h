#pragma once
// A read .brep file as the node tree a document shows: one node per shape
// reached from the root under a distinct placement (the wires, edges and
// vertices of faces excepted), with the geometry each node draws fixed at read
// time: a stored triangulation, or a B-rep converted from the shape's faces in
// the shape's own frame, sized from its 3-D boundary when first asked (meshing
// needs the size, reading does not). Meshing is left to the caller; the parsed
// file is shared with whatever meshes later.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "occ_brep_reader/occ_brep_file.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/once_cell.h"
#include "core/transform.h"

namespace morvalden {

struct OccNodeAttribute {
    std::string key;
    std::variant<std::int64_t, double, std::string> value;

    friend bool operator==(const OccNodeAttribute&, const OccNodeAttribute&) = default;
};

struct OccTriangulationGeometry {
    std::uint64_t triangulation = 0;  // below the file's triangulation count
};

struct OccBrepGeometry {
    std::shared_ptr<const TrimmedBrep> brep;  // at least one face; shared by every placement of the shape
    // The largest side of the box of the B-rep's 3-D boundary (1 for an empty
    // or unbounded box), worked out on the first call of any placement of the
    // shape and kept: evaluating the trims' surface points is dear. Safe to
    // call from several threads.
    double size() const;

    std::shared_ptr<const OnceCell<double>> size_cell = std::make_shared<const OnceCell<double>>();
};

using OccNodeGeometry = std::variant<std::monostate, OccTriangulationGeometry, OccBrepGeometry>;

struct OccDocumentNode {
    std::optional<std::uint64_t> parent;
    std::uint64_t shape = 0;
    std::string id;    // the shape index
    std::string name;  // "face #12"
    std::string kind;  // "face"
    std::vector<OccNodeAttribute> attributes;
    std::vector<std::uint64_t> children;
    Transform placement;  // every location from the root down: places the node's geometry
    OccNodeGeometry geometry;

    bool has_geometry() const noexcept { return !std::holds_alternative<std::monostate>(geometry); }
};

struct OccBrepModel {
    std::shared_ptr<const OccBrepFile> file;
    std::vector<OccDocumentNode> nodes;
    std::vector<std::uint64_t> roots;
    std::string schema;                    // "CASCADE Topology V3"
    std::vector<std::string> diagnostics;  // what the walk had to leave out
};

struct OccReadFailure {
    std::string message;
};

std::variant<OccBrepModel, OccReadFailure> read_occ_brep_model(std::span<const std::uint8_t> bytes);

// Distinct faces reachable from the shape (itself included).
std::uint64_t count_subtree_faces(const OccBrepFile& file, std::uint64_t shape);

// Per shape: some face reachable from it (itself included) has a surface or a
// triangulation.
std::vector<bool> shapes_with_face_geometry(const OccBrepFile& file);

// "plane", "cylinder", ..., "offset surface": the outer record's kind.
const char* occ_surface_kind_name(const OccSurface& surface) noexcept;

}  // namespace morvalden
