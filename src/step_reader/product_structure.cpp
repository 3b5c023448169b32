/*
 * Finds where the shapes of an exchange file stand in its assembly. collect_shape_representations
 * gathers the representations that hold geometry, turns the relationships between representations
 * into a map from each child to its parents, and picks as roots those not reached through a mapped
 * item. walk_assembly_placements then climbs the map from each root, and every path it finds
 * becomes one placement with a name, attributes, path and transform. The order of the steps
 * matters: the geometry set must be complete before links and roots are made, and the reversed
 * relationships must be known before the assembly map is filled. Paths cut by the limits are
 * reported as diagnostics.
 */
#include "step_reader/product_structure.h"

#include <algorithm>
#include <optional>

#include "core/number_text.h"
#include "step_file/instance_queries.h"
#include "step_geometry/step_placement.h"
#include "step_geometry/step_items.h"
#include "step_reader/csg_solids.h"
#include "step_geometry/step_values.h"
#include "step_reader/value_readers.h"

namespace morvalden {
namespace {

using IdSet = std::unordered_set<std::uint64_t>;

std::optional<InstanceRef> resolve(const StepModel& model, std::uint64_t id) { return instance_by_id(model, id); }

// The Ref elements of a representation's "items"; none when it does not
// resolve or its items are no List.
std::optional<std::vector<std::uint64_t>> representation_item_ids(const StepModel& model, std::uint64_t id)
{
    const std::optional<InstanceRef> rep = resolve(model, id);
    if (!rep) return std::nullopt;
    const std::optional<std::span<const StepValue>> items = list_attribute(*rep, "items");
    if (!items) return std::nullopt;
    return reference_list_ids(*items);
}

// Where the faces stand does not matter for this question, so they are collected under the
// identity transform.
bool has_faces(const StepModel& model, std::uint64_t item)
{
    std::vector<PlacedFace> faces;
    collect_representation_faces(model, item, Transform{}, 0, faces);
    return !faces.empty();
}

// A prefix test, so that subtypes such as PRODUCT_DEFINITION_WITH_ASSOCIATED_DOCUMENTS count too,
// in upper or lower case.
bool starts_with_product_definition(std::string_view name)
{
    constexpr std::string_view prefix = "PRODUCT_DEFINITION";
    if (name.size() < prefix.size()) return false;
    return ascii_iequal(name.substr(0, prefix.size()), prefix);
}

// A shape definition representation read once, for the several passes that
// use it: its used representation, and the Ref of its definition's own
// definition (a product definition when it shapes a product) with the
// instance it resolves to.
struct ShapeDefinition {
    // The representation that gives the shape, as an id that has not been resolved here.
    std::uint64_t representation = 0;
    // May be set while `definition` is empty, when the file names an instance that does not
    // resolve.
    std::optional<std::uint64_t> definition_id;
    std::optional<InstanceRef> definition;
};

// None when either of the two Refs (used representation, definition) is
// missing or the definition does not resolve.
std::optional<ShapeDefinition> shape_definition(InstanceRef sdr)
{
    const std::optional<std::uint64_t> used = ref_attribute_id(sdr, "used_representation");
    const StepValue definition = attribute_by_name(sdr, "definition");
    if (!used || !definition.is(StepValueTag::Ref)) return std::nullopt;
    // The definition named here is the shape in between; what it is the shape of comes from its
    // own "definition" attribute below.
    const std::optional<InstanceRef> shape = resolve(*sdr.model, definition.ref_id());
    if (!shape) return std::nullopt;
    ShapeDefinition out;
    out.representation = *used;
    out.definition_id = ref_attribute_id(*shape, "definition");
    // A missing or unresolved product definition does not drop the entry. The id alone still
    // serves the definition table, while the aspect and product passes skip an entry without the
    // instance.
    if (out.definition_id) out.definition = resolve(*sdr.model, *out.definition_id);
    return out;
}

std::vector<ShapeDefinition> shape_definitions(const StepModel& model)
{
    std::vector<ShapeDefinition> out;
    InstanceIter sdrs = instances_of_type(model, "SHAPE_DEFINITION_REPRESENTATION");
    while (const auto sdr = sdrs.next())
        if (std::optional<ShapeDefinition> def = shape_definition(*sdr)) out.push_back(*def);
    return out;
}

// Representations that shape something other than a product definition (a shape aspect, ...).
IdSet aspect_representations(std::span<const ShapeDefinition> definitions)
{
    IdSet out;
    for (const ShapeDefinition& def : definitions) {
        // Without the instance its type is unknown, so the representation is not counted as an
        // aspect.
        if (!def.definition) continue;
        bool product = false;
        // A complex instance has several parts, and one product definition among them is enough.
        for (const InstancePart& part : instance_parts(*def.definition))
            if (starts_with_product_definition(part.entity_name)) product = true;
        // One definition that is no product marks the representation, even if another definition
        // uses it for a product.
        if (!product) out.insert(def.representation);
    }
    return out;
}

ProductInfo product_info(InstanceRef product)
{
    ProductInfo info;
    if (const std::optional<std::string_view> name = attribute_text(product, "name")) {
        const std::string_view trimmed = trim_blanks(*name);
        // A product named "none", in any case and with blanks around it, is left without a name,
        // so that representation_display_name goes on to its other sources.
        if (!ascii_iequal(trimmed, "none")) info.name = std::string(trimmed);
    }
    info.attributes = read_node_attributes(product, instance_attribute_names(product));
    return info;
}

// What the passes of collect_shape_representations gather before the walk. All ids are step ids,
// and the maps are keyed by representation.
struct Tables {
    // The representations of the requested kinds together with the promoted ones.
    IdSet geometry;
    // A subset of `geometry`: generic representations taken in because they hold solids or faces
    // themselves.
    IdSet promoted;
    // From a child to its parents, each with the transform that takes child coordinates into the
    // parent's.
    AssemblyMap assembly;
    // From a geometry representation to the one outside the geometry set that stands for it in the
    // assembly.
    std::unordered_map<std::uint64_t, std::uint64_t> links;
    ProductMap products;
};

// Adds one edge from child to parent. A relationship that lacks a representation, a transform item
// or a readable placement adds nothing, and its child is then not placed through it.
void add_relationship(const StepModel& model, InstanceRef relation, const IdSet& reversed, AssemblyMap& assembly)
{
    const std::optional<std::uint64_t> rep_1 = ref_attribute_id(relation, "rep_1");
    const std::optional<std::uint64_t> rep_2 = ref_attribute_id(relation, "rep_2");
    if (!rep_1 || !rep_2) return;
    const bool is_reversed = reversed.contains(instance_step_id(relation));
    // rep_1 is the child by default; the ids in `reversed` are written the other way round.
    const std::uint64_t child = is_reversed ? *rep_2 : *rep_1;
    const std::uint64_t parent = is_reversed ? *rep_1 : *rep_2;
    const std::optional<InstanceRef> op = ref_attribute_instance(relation, "transformation_operator");
    if (!op) return;
    // Only an operator that gives two placement items is of use here. One of another form lacks
    // these attributes and is passed over.
    const std::optional<std::uint64_t> t1 = ref_attribute_id(*op, "transform_item_1");
    const std::optional<std::uint64_t> t2 = ref_attribute_id(*op, "transform_item_2");
    if (!t1 || !t2) return;
    bool found_1 = false;
    bool found_2 = false;
    // Which of the two placements belongs to the child is settled by looking for them among the
    // child's own items, since files differ in the order they write them.
    if (const auto items = representation_item_ids(model, child)) {
        found_1 = std::find(items->begin(), items->end(), *t1) != items->end();
        found_2 = std::find(items->begin(), items->end(), *t2) != items->end();
    }
    std::uint64_t child_item = is_reversed ? *t2 : *t1;
    // Only a clear answer overrides the written order. If the child's items hold t2 but not t1, t2
    // is the child's placement; if they hold both or neither, the choice made above stands.
    if (found_1 != found_2) child_item = found_1 ? *t1 : *t2;
    // With the same item on both sides parent and child placement are equal, and the transform
    // comes out as the identity.
    const std::uint64_t parent_item = child_item == *t1 ? *t2 : *t1;
    const std::optional<InstanceRef> child_ref = resolve(model, child_item);
    const std::optional<InstanceRef> parent_ref = resolve(model, parent_item);
    if (!child_ref || !parent_ref) return;
    const std::optional<Frame> c = read_axis2_placement(*child_ref);
    if (!c) return;
    const std::optional<Frame> p = read_axis2_placement(*parent_ref);
    if (!p) return;
    // The child's placement is laid onto the parent's: first out of the child's frame, then into
    // the parent's. With equal axes, a child frame at x = 1 and a parent frame at x = 10, the
    // point x = 1 goes to 0 and then to 10. A part placed four times under one parent gets four
    // entries, not one.
    assembly[child].emplace_back(parent,
                                 compose_transforms(transform_from_frame(*p), invert_rigid_transform(transform_from_frame(*c))));
}

bool is_axis2_placement_3d(const StepModel& model, std::uint64_t id)
{
    const std::optional<InstanceRef> ref = resolve(model, id);
    return ref && ascii_iequal(instance_entity_name(*ref), "AXIS2_PLACEMENT_3D");
}

// A root's own placement counts only when nothing else says where it stands: no parents for the
// start, no link and no promotion. In the other cases the walk begins at the identity.
Transform start_transform(const StepModel& model, const Tables& t, std::uint64_t root, std::uint64_t start)
{
    if (t.assembly.contains(start) || t.links.contains(root) || t.promoted.contains(root)) return Transform{};
    const auto items = representation_item_ids(model, root);
    if (!items) return Transform{};
    std::optional<std::uint64_t> only;
    std::size_t count = 0;
    for (std::uint64_t item : *items) {
        if (!is_axis2_placement_3d(model, item)) continue;
        ++count;
        only = item;
    }
    // With several placements it is not clear which one is meant, so none is used.
    if (count != 1) return Transform{};
    // The resolve cannot come back empty, because an id is stored in `only` after
    // is_axis2_placement_3d has resolved it.
    const std::optional<Frame> placed = read_axis2_placement(*resolve(model, *only));
    return placed ? transform_from_frame(*placed) : Transform{};
}

std::string limit_text(std::size_t value)
{
    return number_text(static_cast<std::uint64_t>(value));
}

}  // namespace

// Climbs depth first from `start` and adds one record for each way up. A part that stands twice in
// a group which itself stands three times under the top gives six records. The limits are read
// from the budget, and what was cut is noted there for the caller.
void walk_assembly_placements(const AssemblyMap& map, std::uint64_t start, const Transform& start_transform,
                              AssemblyWalkBudget& budget, std::vector<AssemblyWalkRecord>& out)
{
    // An explicit stack: a file's chain of relationships must not decide the
    // depth of recursion. Each frame is one representation on the current path
    // with the index of the next parent to climb to.
    struct Frame {
        std::uint64_t rep;
        Transform transform;
        std::size_t next = 0;
        // Points into the map, which must not change while the walk runs.
        const std::vector<std::pair<std::uint64_t, Transform>>* parents = nullptr;
    };
    // Holds the representations that have a frame on the stack, and so tells a cycle from a parent
    // that is merely reached again by another way.
    IdSet on_path;
    // While the walk runs, the stack holds one frame more than this list has entries, because the
    // start has a frame but is not listed.
    std::vector<std::uint64_t> path;  // the parents climbed to, bottom first
    std::vector<Frame> stack;

    const auto emit = [&](const Transform& t) {
        // The limit is compared with the size of `out`, so records already in it when the walk
        // begins count as well.
        if (out.size() >= budget.limits.max_records) {
            budget.records_cut = true;
            return;
        }
        // The path is turned round so that the top comes first: climbing from 10 to 20 and then 30
        // gives 30, 20.
        out.push_back({t, std::vector<std::uint64_t>(path.rbegin(), path.rend())});
    };
    // Enters `rep`: a record when it has no parents (or closes a cycle),
    // otherwise a frame whose parents are climbed next.
    const auto enter = [&](std::uint64_t rep, const Transform& t) {
        const auto found = map.find(rep);
        // On a cycle the walk ends where it closes. If 10 has the parent 20 and 20 has the parent
        // 10, the record made has the path 10, 20.
        if (found == map.end() || on_path.contains(rep)) {
            emit(t);
            return;
        }
        // Tested after the lookup, so only a representation with further parents is cut. A chain
        // that ends exactly at the limit is complete and sets no flag.
        if (path.size() >= budget.limits.max_depth) {
            budget.depth_cut = true;
            emit(t);
            return;
        }
        on_path.insert(rep);
        stack.push_back({rep, t, 0, &found->second});
    };

    enter(start, start_transform);
    while (!stack.empty()) {
        // emit refuses records beyond the limit, but the climb itself would go on through every
        // remaining path, whose number can grow exponentially with the depth.
        if (out.size() >= budget.limits.max_records) {
            budget.records_cut = true;
            return;
        }
        Frame& top = stack.back();
        if (top.next == top.parents->size()) {
            on_path.erase(top.rep);
            stack.pop_back();
            // Takes back the entry made when this frame was entered. The start has none, so
            // nothing is removed when its frame goes.
            if (!path.empty() && !stack.empty()) path.pop_back();
            continue;
        }
        // Both names refer into the map and not to the frame, so they stay valid when enter grows
        // the stack. `top` does not and must not be used after that call.
        const auto& [parent, t] = (*top.parents)[top.next++];
        // The transform so far, from the start up to this representation, is applied first and the
        // step to the parent after it.
        const Transform composed = compose_transforms(t, top.transform);
        path.push_back(parent);
        const std::size_t depth_before = stack.size();
        enter(parent, composed);
        // No new frame means that enter made a record or was stopped, so the entry is taken back
        // at once. Otherwise it stays until the frame is popped.
        if (stack.size() == depth_before) path.pop_back();
    }
}

// Tries the product's name, then the representation's own name if it is meaningful, then the first
// item whose name is not blank, and last the step id text, so the answer does not depend on the
// file naming anything.
std::string representation_display_name(const ProductMap& products, const StepModel& model, std::uint64_t id)
{
    if (const auto found = products.find(id); found != products.end() && !found->second.name.empty())
        return found->second.name;
    if (const std::optional<InstanceRef> rep = resolve(model, id)) {
        if (const std::optional<std::string_view> name = attribute_text(*rep, "name"); name && is_meaningful_name(*name))
            return std::string(*name);
        if (const std::optional<std::span<const StepValue>> items = list_attribute(*rep, "items")) {
            for (std::uint64_t item : reference_list_ids(*items)) {
                const std::optional<InstanceRef> element = resolve(model, item);
                if (!element) continue;
                const std::optional<std::string_view> name = attribute_text(*element, "name");
                if (name && !trim_blanks(*name).empty()) return std::string(*name);
            }
        }
    }
    return step_id_text(id);
}

ShapeRepresentations collect_shape_representations(const StepModel& model, std::span<const std::string_view> kinds,
                                                   const PlacementLimits& limits)
{
    Tables t;
    // 1. Geometry set, in the order of the kinds.
    for (std::string_view kind : kinds) {
        InstanceIter it = instances_of_type(model, kind);
        while (const auto ref = it.next()) t.geometry.insert(instance_step_id(*ref));
    }
    // 2. Generic representations.
    constexpr std::string_view generic_kinds[] = {"SHAPE_REPRESENTATION",
                                                  "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION"};
    const std::vector<InstanceRef> generic = instances_of_types(model, generic_kinds);
    // 3. Items of the requested representations.
    IdSet item_set;
    // Keeps a generic representation from being promoted merely for repeating an item that a
    // requested representation already holds.
    for (std::uint64_t rep : t.geometry)
        if (const auto items = representation_item_ids(model, rep)) item_set.insert(items->begin(), items->end());
    // 4. Representations of shapes that are not products, made when first
    // asked for: a call that promotes nothing and finds no geometry needs none.
    std::optional<std::vector<ShapeDefinition>> sdr_list;
    std::optional<IdSet> aspect_set;
    const auto aspects_of = [&]() -> const IdSet& {
        // Both lists are made at most once, and the first call fills them together. The code after
        // the promotion relies on sdr_list being there as well.
        if (!sdr_list) sdr_list = shape_definitions(model);
        if (!aspect_set) aspect_set = aspect_representations(*sdr_list);
        return *aspect_set;
    };
    // 5. Promotion of generic representations that hold solids or faces of
    // their own, unless they shape an aspect.
    for (InstanceRef g : generic) {
        const std::uint64_t id = instance_step_id(g);
        if (t.geometry.contains(id)) continue;
        const std::optional<std::span<const StepValue>> items = list_attribute(g, "items");
        if (!items) continue;
        for (std::uint64_t e : reference_list_ids(*items)) {
            if (!item_set.empty() && item_set.contains(e)) continue;
            // The test for a constructive solid comes first because it spares collecting the
            // item's faces.
            if (!is_csg_solid_instance(model, e) && !has_faces(model, e)) continue;
            if (!aspects_of().contains(id)) {
                t.geometry.insert(id);
                t.promoted.insert(id);
            }
            // The first item with geometry of its own settles the matter. Whether the
            // representation shapes an aspect does not depend on the item, so looking further
            // would change nothing.
            break;
        }
    }
    // Without geometry only product leaves could be roots: the rest (the
    // assembly map and products) places nothing. Files of products alone
    // meet this on every read, for the wireframe kinds.
    if (t.geometry.empty() && !limits.product_leaves) return {};
    // Must stay before the next line: if nothing was promoted, this call is what fills sdr_list.
    const IdSet& aspects = aspects_of();
    const std::vector<ShapeDefinition>& sdrs = *sdr_list;
    // 6. Product definition -> representation.
    std::unordered_map<std::uint64_t, std::uint64_t> definitions;
    // If one definition is given several representations, the last one read counts.
    for (const ShapeDefinition& def : sdrs)
        if (def.definition_id) definitions[*def.definition_id] = def.representation;
    // 7. Relationships written parent first.
    IdSet reversed;
    InstanceIter cdsrs = instances_of_type(model, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION");
    while (const auto cdsr = cdsrs.next()) {
        const std::optional<std::uint64_t> relation_id = ref_attribute_id(*cdsr, "representation_relation");
        const std::optional<InstanceRef> product_relation = ref_attribute_instance(*cdsr, "represented_product_relation");
        if (!relation_id || !product_relation) continue;
        // The occurrence of a component in an assembly. Its related product definition is the
        // component, whose representation tells below which side of the relationship is the child.
        const std::optional<InstanceRef> nauo = ref_attribute_instance(*product_relation, "definition");
        if (!nauo) continue;
        const std::optional<std::uint64_t> component_pd = ref_attribute_id(*nauo, "related_product_definition");
        if (!component_pd) continue;
        const auto component = definitions.find(*component_pd);
        if (component == definitions.end()) continue;
        const std::optional<InstanceRef> relation = resolve(model, *relation_id);
        if (!relation) continue;
        // The usual order, with the child as rep_1, needs no entry.
        if (ref_attribute_id(*relation, "rep_1") == component->second) continue;
        // If the component's representation is 40 and the relationship names 7 as rep_1 and 40 as
        // rep_2, its id is noted here, and add_relationship takes 40 as the child and 7 as the
        // parent. If neither side matches, the usual order is kept.
        if (ref_attribute_id(*relation, "rep_2") == component->second) reversed.insert(*relation_id);
    }
    // 8. Assembly map.
    InstanceIter relations = instances_of_type(model, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION");
    while (const auto relation = relations.next()) add_relationship(model, *relation, reversed, t.assembly);
    // 9. Links between a generic representation and the geometry one.
    if (!t.geometry.empty()) {
        InstanceIter links = instances_of_type(model, "SHAPE_REPRESENTATION_RELATIONSHIP");
        while (const auto link = links.next()) {
            // Relationships with a transformation are commonly written as complex instances that
            // have this type as one part. They belong to the assembly map and are no plain links.
            if (instance_is_complex(*link)) continue;
            const std::optional<std::uint64_t> rep_1 = ref_attribute_id(*link, "rep_1");
            const std::optional<std::uint64_t> rep_2 = ref_attribute_id(*link, "rep_2");
            if (!rep_1 || !rep_2) continue;
            const bool in_1 = t.geometry.contains(*rep_1);
            const bool in_2 = t.geometry.contains(*rep_2);
            // A link joins a geometry representation to one that is not. With both or neither in
            // the set there is no telling which stands for which.
            if (in_1 == in_2) continue;
            // A representation has one link at most: a later relationship for it replaces the
            // earlier one.
            if (in_1)
                t.links[*rep_1] = *rep_2;
            else
                t.links[*rep_2] = *rep_1;
        }
    }
    // 10. Products of the representations.
    for (const ShapeDefinition& def : sdrs) {
        // The way from a product definition to its product leads over the formation. If a step is
        // missing, the representation has no product entry.
        if (!def.definition) continue;
        const std::optional<InstanceRef> formation = ref_attribute_instance(*def.definition, "formation");
        if (!formation) continue;
        const std::optional<InstanceRef> product = ref_attribute_instance(*formation, "of_product");
        if (!product) continue;
        t.products[def.representation] = product_info(*product);
    }
    // 11. Representations reached through mapped items.
    IdSet mapped;
    // Geometry that is inserted into another representation by a mapped item is shown through that
    // item, so as a root it would appear a second time. Only direct items of the geometry
    // representations are looked at.
    for (std::uint64_t rep : t.geometry) {
        const auto items = representation_item_ids(model, rep);
        if (!items) continue;
        for (std::uint64_t item : *items) {
            const std::optional<InstanceRef> e = resolve(model, item);
            if (!e || !ascii_iequal(instance_entity_name(*e), "mapped_item")) continue;
            const std::optional<InstanceRef> map = ref_attribute_instance(*e, "mapping_source");
            if (!map) continue;
            if (const std::optional<std::uint64_t> target = ref_attribute_id(*map, "mapped_representation"))
                mapped.insert(*target);
        }
    }
    // 12. Roots.
    std::vector<std::uint64_t> roots;
    for (std::uint64_t rep : t.geometry)
        if (!mapped.contains(rep)) roots.push_back(rep);
    if (limits.product_leaves) {
        // Components whose shape holds no geometry of its own (kept in files of
        // their own, or not given at all) still stand in the product tree.
        IdSet parents;
        // A representation that others stand in is a node of the tree and no leaf.
        for (const auto& [child, list] : t.assembly)
            for (const auto& [parent, transform] : list) parents.insert(parent);
        // The far side of a link already stands in the tree through the geometry representation
        // linked to it.
        IdSet linked;
        for (const auto& [from, to] : t.links) linked.insert(to);
        // Two product definitions can share one representation, which must become a root only
        // once.
        IdSet seen;
        for (const auto& [definition, rep] : definitions) {
            // A leaf must also have a parent in the assembly map, as otherwise nothing would place
            // it. The insert into `seen` comes last, so only ids that pass the other tests are
            // recorded.
            if (t.geometry.contains(rep) || aspects.contains(rep) || mapped.contains(rep) || linked.contains(rep) ||
                parents.contains(rep) || !t.assembly.contains(rep) || !seen.insert(rep).second)
                continue;
            roots.push_back(rep);
        }
    }
    // The roots come out of unordered containers. Sorting by id gives the placements the same
    // order on each read, and also fixes which of them are left out when a limit cuts the walk.
    std::sort(roots.begin(), roots.end());

    ShapeRepresentations result;
    AssemblyWalkBudget budget{limits};
    std::vector<AssemblyWalkRecord> records;
    const auto product_attributes = [&](std::uint64_t id) -> const std::vector<Attribute>* {
        const auto found = t.products.find(id);
        return found == t.products.end() ? nullptr : &found->second.attributes;
    };
    // Path entries are made once per representation, not once per record.
    std::unordered_map<std::uint64_t, RepresentationPathEntry> entries;
    // The returned reference stays valid while more entries are added, as an unordered_map does
    // not move its elements when it grows.
    const auto entry_of = [&](std::uint64_t id) -> const RepresentationPathEntry& {
        auto found = entries.find(id);
        if (found != entries.end()) return found->second;
        RepresentationPathEntry e;
        e.name = representation_display_name(t.products, model, id);
        if (const auto* attributes = product_attributes(id)) e.attributes = *attributes;
        e.representation = id;
        return entries.emplace(id, std::move(e)).first->second;
    };
    for (std::uint64_t root : roots) {
        // Once a walk has been cut for too many records, the remaining roots are not walked at
        // all.
        if (budget.records_cut) break;
        const auto link = t.links.find(root);
        // The walk starts at the linked representation, since that is the one the assembly
        // relationships name. The placement made below still points to the root, which holds the
        // geometry.
        const std::uint64_t start = link == t.links.end() ? root : link->second;
        // A product that shapes itself through a linked representation names the
        // geometry too; without it such parts would show as "#" and a number.
        std::string name;
        if (const auto linked = t.products.find(start);
            start != root && !t.products.contains(root) && linked != t.products.end())
            name = linked->second.name;
        // Reached as well when the linked product has an empty name.
        if (name.empty()) name = representation_display_name(t.products, model, root);
        records.clear();
        walk_assembly_placements(t.assembly, start, start_transform(model, t, root, start), budget, records);
        std::vector<Attribute> attributes;
        if (const auto* own = product_attributes(root)) attributes = *own;
        // The linked product's attributes stand in only when the root has none of its own; the two
        // lists are not merged.
        if (attributes.empty() && start != root)
            if (const auto* linked = product_attributes(start)) attributes = *linked;
        // One root gives as many placements as its walk found paths. They share name and
        // attributes and differ in path and transform.
        for (AssemblyWalkRecord& record : records) {
            RepresentationPlacement placement;
            placement.name = name;
            placement.attributes = attributes;
            placement.path.reserve(record.path.size());
            for (std::uint64_t id : record.path) placement.path.push_back(entry_of(id));
            placement.representation = root;
            placement.transform = record.transform;
            result.placements.push_back(std::move(placement));
        }
    }
    if (budget.records_cut)
        result.diagnostics.push_back("the assembly structure places representations more than " +
                                     limit_text(limits.max_records) +
                                     " times; the further placements were not made");
    // A path cut for its depth is still placed, with the transform reached at that level, so this
    // message tells of shortened paths and not of missing placements.
    if (budget.depth_cut)
        result.diagnostics.push_back("assembly paths deeper than " + limit_text(limits.max_depth) +
                                     " levels were cut at that depth");
    return result;
}

}  // namespace morvalden
