#pragma once
// From the product graph of an exchange file to placed representations: every
// way a geometry-bearing representation is placed in the world, with its
// display name, the attributes of its product, the chain of assembly
// representations above it (top-most first) and the composed transform.
//
// The walk climbs from each geometry representation through the assembly
// relationships towards the roots, so a part used three times gives three
// records sharing one representation #id. Shared sub-assemblies multiply the
// paths: a small file whose relationships form a ladder of diamonds would give
// 2^k records for k levels, so the walk stops at a record budget and at a path
// depth and says so in a diagnostic.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/transform.h"
#include "document/scene/attribute_value.h"
#include "step_file/step_model.h"

namespace morvalden {

struct RepresentationPathEntry {
    std::string name;
    std::vector<Attribute> attributes;
    std::uint64_t representation = 0;

    friend bool operator==(const RepresentationPathEntry&, const RepresentationPathEntry&) = default;
};

struct RepresentationPlacement {
    std::string name;
    std::vector<Attribute> attributes;
    std::vector<RepresentationPathEntry> path;  // top-most assembly first; the representation excluded
    std::uint64_t representation = 0;
    Transform transform;  // representation coordinates to world coordinates

    friend bool operator==(const RepresentationPlacement&, const RepresentationPlacement&) = default;
};

struct PlacementLimits {
    std::size_t max_records = 250000;  // placements of one call
    std::size_t max_depth = 64;        // assembly levels above a representation
    // Also place the components whose representation holds no geometry (parts
    // kept in external files), so that an assembly file shows its product tree.
    bool product_leaves = false;
};

struct ShapeRepresentations {
    std::vector<RepresentationPlacement> placements;
    std::vector<std::string> diagnostics;  // the limits that cut the walk short
};

// `kinds`: the requested representation entity names (upper case).
ShapeRepresentations collect_shape_representations(const StepModel& model, std::span<const std::string_view> kinds,
                                                   const PlacementLimits& limits = {});

// Child representation -> (parent representation, child-to-parent transform), in the order found.
using AssemblyMap = std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint64_t, Transform>>>;

struct AssemblyWalkRecord {
    Transform transform;
    std::vector<std::uint64_t> path;  // top-most ancestor first

    friend bool operator==(const AssemblyWalkRecord&, const AssemblyWalkRecord&) = default;
};

// What the walks of one call may still produce; shared by every root.
struct AssemblyWalkBudget {
    PlacementLimits limits;
    bool records_cut = false;
    bool depth_cut = false;
};

// Appends one record per path from `start` up to a representation without
// parents; a cycle ends at its first repetition with a record. Stops adding
// once the budget's record limit is reached, and ends a path at the depth limit
// with the record of what it has climbed so far.
void walk_assembly_placements(const AssemblyMap& map, std::uint64_t start, const Transform& start_transform,
                              AssemblyWalkBudget& budget, std::vector<AssemblyWalkRecord>& out);

// Product name and attributes of the representations that a shape definition uses.
struct ProductInfo {
    std::string name;
    std::vector<Attribute> attributes;
};
using ProductMap = std::unordered_map<std::uint64_t, ProductInfo>;

// The product's name, else the representation's own name, else the first named
// item's name, else "#" and the #id.
std::string representation_display_name(const ProductMap& products, const StepModel& model, std::uint64_t id);

}  // namespace morvalden
