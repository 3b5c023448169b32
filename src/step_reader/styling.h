#pragma once
// Presentation reduced to two plain tables before any geometry is converted:
// the colour of each styled instance (solids, shells, faces, curves) and the
// set of hidden instances. Style chains are searched depth first, at most
// kStyleMaxDepth levels, each instance once; invisibility walks at most
// kInvisibleMaxDepth levels, through lists, styled items and layers.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/mesh/triangle_mesh.h"
#include "step_file/step_model.h"

namespace morvalden {

inline constexpr std::uint32_t kStyleMaxDepth = 16;
inline constexpr std::uint32_t kInvisibleMaxDepth = 8;

using ItemColourTable = std::unordered_map<std::uint64_t, Color4f>;
using InvisibleSet = std::unordered_set<std::uint64_t>;
using VisitedSet = std::unordered_set<std::uint64_t>;

ItemColourTable collect_item_colours(const StepModel& model);

std::optional<Color4f> find_style_colour(InstanceRef ref, std::uint32_t depth, VisitedSet& visited);
std::optional<float> find_style_transparency(InstanceRef ref, std::uint32_t depth, VisitedSet& visited);

// The single colour a node of the item shows: the most common colour among its
// faces (a face without its own colour counting for the item's), the later
// colour winning a tie; else the item's own colour.
std::optional<Color4f> representation_item_colour(const StepModel& model, const ItemColourTable& colours,
                                                  std::uint64_t item);

InvisibleSet collect_invisible_items(const StepModel& model);
void mark_invisible(const StepModel& model, const StepValue& value, std::uint32_t depth, VisitedSet& visited,
                    InvisibleSet& hidden);

// The instance a STYLED_ITEM styles: its "item" reference, else the last
// reference among its own parameters.
std::optional<std::uint64_t> styled_item_target(InstanceRef styled);

// `earlier` when given, else the #id of the last reference among the
// instance's own parameters.
std::optional<std::uint64_t> last_reference_parameter(std::optional<std::uint64_t> earlier, InstanceRef ref);

}  // namespace morvalden
