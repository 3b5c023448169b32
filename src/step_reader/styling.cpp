/*
 * Turns styling and invisibility records into two lookup tables keyed by instance id, and picks
 * one display colour for an item from the first of them. Each styled item is resolved to its
 * target, then its styles are searched twice, once for a colour and once for a transparency that
 * becomes alpha. Both searches run the same recursive walk and differ in the leaf test they hand
 * it. Hidden items come from a separate walk that looks through styled items and layers to what
 * they refer to. The colour table must be complete before an item's faces are counted against it.
 */
#include "step_reader/styling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "step_file/instance_queries.h"
#include "step_geometry/step_items.h"
#include "step_geometry/step_placement.h"
#include "step_geometry/step_values.h"
#include "step_reader/value_readers.h"

namespace morvalden {
namespace {

struct NamedColour {
    std::string_view name;
    float r, g, b;
};

constexpr std::array<NamedColour, 8> kNamedColours = {{{"red", 1, 0, 0},
                                                       {"green", 0, 1, 0},
                                                       {"blue", 0, 0, 1},
                                                       {"yellow", 1, 1, 0},
                                                       {"magenta", 1, 0, 1},
                                                       {"cyan", 0, 1, 1},
                                                       {"black", 0, 0, 0},
                                                       {"white", 1, 1, 1}}};

// Matches without regard to case or outer blanks, so " Red " gives (1, 0, 0) with alpha 1. An
// unknown name gives nullopt rather than a default colour.
std::optional<Color4f> named_colour(std::string_view text)
{
    const std::string_view name = trim_blanks(text);
    for (const NamedColour& c : kNamedColours)
        if (ascii_iequal(name, c.name)) return Color4f{c.r, c.g, c.b, 1.0f};
    return std::nullopt;
}

bool is_styled_item(std::string_view name) { return name == "STYLED_ITEM" || name == "OVER_RIDING_STYLED_ITEM"; }

// The depth-first walk both searches share: `leaf` answers for the instance
// itself (a value ends the search); otherwise its references are searched, only
// those inside lists for a styled item, so the styled target is never entered.
template <class T, class Leaf>
std::optional<T> search_style(InstanceRef ref, std::uint32_t depth, VisitedSet& visited, Leaf& leaf)
{
    // The start has depth 0, so depth 16 is still examined and 17 is refused. Testing before the
    // insert leaves a refused instance unvisited, so a shorter path can still reach it.
    if (depth > kStyleMaxDepth) return std::nullopt;
    // One set serves all branches of a search, which ends reference cycles and avoids searching a
    // shared style again.
    if (!visited.insert(instance_step_id(ref)).second) return std::nullopt;
    const std::string_view name = instance_entity_name(ref);
    // The outer optional says whether the leaf recognised the entity, the inner one whether it
    // held a value. Recognised but empty closes this branch only: the caller finds nothing here
    // and tries its next reference.
    if (std::optional<std::optional<T>> own = leaf(ref, name)) return *own;
    const StepModel& model = *ref.model;
    const bool lists_only = is_styled_item(name);
    const auto enter = [&](const StepValue& v) -> std::optional<T> {
        if (!v.is(StepValueTag::Ref)) return std::nullopt;
        const std::optional<InstanceRef> next = instance_by_id(model, v.ref_id());
        if (!next) return std::nullopt;
        return search_style<T>(*next, depth + 1, visited, leaf);
    };
    for (const StepValue& v : instance_values(ref)) {
        if (v.is(StepValueTag::List)) {
            for (const StepValue& e : list_values(model, v))
                if (std::optional<T> found = enter(e)) return found;
        } else if (!lists_only) {
            if (std::optional<T> found = enter(v)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

// Scans from the back and looks at direct values only, not inside lists: for ('', (#10), #20) the
// answer is 20, and #10 is not considered.
std::optional<std::uint64_t> last_reference_parameter(std::optional<std::uint64_t> earlier, InstanceRef ref)
{
    if (earlier) return earlier;
    const std::span<const StepValue> values = instance_values(ref);
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (it->is(StepValueTag::Ref)) return it->ref_id();
    return std::nullopt;
}

std::optional<std::uint64_t> styled_item_target(InstanceRef styled)
{
    return last_reference_parameter(ref_attribute_id(styled, "item"), styled);
}

std::optional<Color4f> find_style_colour(InstanceRef ref, std::uint32_t depth, VisitedSet& visited)
{
    // nullopt: not a colour entity, search on; an inner nullopt: a colour entity without a colour.
    auto leaf = [](InstanceRef r, std::string_view name) -> std::optional<std::optional<Color4f>> {
        if (name == "COLOUR_RGB") {
            // Strings are skipped here, so ('', 0.5, 0.5, 0.5) still yields its three components.
            const std::vector<double> numbers = number_list_values(instance_values(r));
            if (numbers.size() < 3) return std::optional<Color4f>{};
            return colour_from_components(numbers);
        }
        if (name == "PRE_DEFINED_ITEM" || name == "PRE_DEFINED_COLOUR" || name == "DRAUGHTING_PRE_DEFINED_COLOUR") {
            for (const StepValue& v : instance_values(r)) {
                // The first string or enumeration decides; when its text names no known colour,
                // later values are not tried.
                if (!v.is(StepValueTag::Str) && !v.is(StepValueTag::Enum)) continue;
                const std::optional<std::string_view> text = value_text(*r.model, v);
                return text ? named_colour(*text) : std::nullopt;
            }
            return std::optional<Color4f>{};
        }
        return std::nullopt;
    };
    return search_style<Color4f>(ref, depth, visited, leaf);
}

std::optional<float> find_style_transparency(InstanceRef ref, std::uint32_t depth, VisitedSet& visited)
{
    auto leaf = [](InstanceRef r, std::string_view name) -> std::optional<std::optional<float>> {
        if (name != "SURFACE_STYLE_TRANSPARENT") return std::nullopt;
        const std::vector<double> numbers = number_list_values(instance_values(r));
        // Without a number the search goes on with the next candidate.
        if (numbers.empty()) return std::nullopt;
        return std::optional<float>(static_cast<float>(numbers.front()));
    };
    return search_style<float>(ref, depth, visited, leaf);
}

ItemColourTable collect_item_colours(const StepModel& model)
{
    ItemColourTable table;
    // The order matters: a later assignment replaces an earlier one for the same target, so an
    // overriding style wins over a plain one.
    for (std::string_view kind : {std::string_view("STYLED_ITEM"), std::string_view("OVER_RIDING_STYLED_ITEM")}) {
        InstanceIter it = instances_of_type(model, kind);
        while (const std::optional<InstanceRef> styled = it.next()) {
            const std::optional<std::uint64_t> target = styled_item_target(*styled);
            if (!target) continue;
            VisitedSet visited;
            std::optional<Color4f> colour = find_style_colour(*styled, 0, visited);
            if (!colour) continue;
            // The colour search has already put the styled item in its own set, so reusing that
            // set would end this search at once.
            VisitedSet visited_alpha;
            // Transparency is the complement of alpha: 0.25 gives 0.75, and 1.5 gives -0.5, which
            // is clamped to 0. Without a transparency the colour keeps the alpha it came with.
            if (const std::optional<float> t = find_style_transparency(*styled, 0, visited_alpha))
                colour->a = std::min(1.0f, std::max(0.0f, 1.0f - *t));
            table[*target] = *colour;
        }
    }
    return table;
}

std::optional<Color4f> representation_item_colour(const StepModel& model, const ItemColourTable& colours,
                                                  std::uint64_t item)
{
    if (colours.empty()) return std::nullopt;
    std::optional<Color4f> own;
    if (const auto found = colours.find(item); found != colours.end()) own = found->second;
    std::vector<PlacedFace> faces;
    collect_representation_faces(model, item, Transform{}, 0, faces);
    struct Group {
        Color4f colour;
        std::size_t count = 0;
    };
    std::vector<Group> groups;
    const auto close = [](const Color4f& a, const Color4f& b) {
        // Alpha takes part, so equal colours of different opacity are counted apart. Each face is
        // compared with the colour that opened the group, which does not shift as faces join.
        return std::fabs(a.r - b.r) < 1e-4f && std::fabs(a.g - b.g) < 1e-4f && std::fabs(a.b - b.b) < 1e-4f &&
               std::fabs(a.a - b.a) < 1e-4f;
    };
    for (const PlacedFace& face : faces) {
        std::optional<Color4f> c = own;
        if (const auto found = colours.find(face.face_id); found != colours.end()) c = found->second;
        // When the item has no colour either, plain faces do not vote: one blue face among ten
        // plain ones makes the node blue.
        if (!c) continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return close(g.colour, *c); });
        if (group == groups.end())
            groups.push_back({*c, 1});
        else
            ++group->count;
    }
    if (groups.empty()) return own;
    const Group* best = &groups.front();
    // Groups stand in order of first appearance, so >= hands a tie to the group opened last: red
    // 2, then blue 2, gives blue.
    for (const Group& g : groups)
        if (g.count >= best->count) best = &g;
    return best->colour;
}

void mark_invisible(const StepModel& model, const StepValue& value, std::uint32_t depth, VisitedSet& visited,
                    InvisibleSet& hidden)
{
    // Lists use up depth as well as references. With the starting list at 0, a layer in it is at
    // 1, that layer's list at 2 and its members at 3, so each nested layer costs two levels of the
    // limit.
    if (depth > kInvisibleMaxDepth) return;
    if (value.is(StepValueTag::List)) {
        for (const StepValue& e : list_values(model, value)) mark_invisible(model, e, depth + 1, visited, hidden);
        return;
    }
    if (!value.is(StepValueTag::Ref)) return;
    const std::uint64_t id = value.ref_id();
    if (!visited.insert(id).second) return;
    const std::optional<InstanceRef> ref = instance_by_id(model, id);
    // An id that resolves to no instance is dropped and does not enter the hidden set.
    if (!ref) return;
    const std::string_view name = instance_entity_name(*ref);
    if (is_styled_item(name)) {
        // Hiding a styled item means hiding what it styles; the styled item's own id is not
        // recorded.
        if (const std::optional<std::uint64_t> target = styled_item_target(*ref)) hidden.insert(*target);
        return;
    }
    if (name == "PRESENTATION_LAYER_ASSIGNMENT" || name == "PRESENTATION_LAYER_WITH_ASSOCIATED_STYLE") {
        StepValue assigned = attribute_by_name(*ref, "assigned_items");
        // Without the named attribute, the first list among the values stands in for it. If there
        // is none, the call below receives a value it ignores.
        if (assigned.is_absent()) {
            for (const StepValue& v : instance_values(*ref)) {
                if (v.is(StepValueTag::List)) {
                    assigned = v;
                    break;
                }
            }
        }
        mark_invisible(model, assigned, depth + 1, visited, hidden);
        return;
    }
    hidden.insert(id);
}

InvisibleSet collect_invisible_items(const StepModel& model)
{
    InvisibleSet hidden;
    for (std::string_view kind : {std::string_view("INVISIBILITY"), std::string_view("CONTEXT_DEPENDENT_INVISIBILITY"),
                                  std::string_view("CONTEXT_INDEPENDENT_INVISIBILITY")}) {
        InstanceIter it = instances_of_type(model, kind);
        while (const std::optional<InstanceRef> ref = it.next()) {
            StepValue items = attribute_by_name(*ref, "invisible_items");
            if (items.is_absent()) {
                const std::span<const StepValue> values = instance_values(*ref);
                if (values.empty()) continue;
                items = values.front();
            }
            // Repeats matter only within one walk, while results add up in hidden. A fresh set
            // lets another record follow in full a layer that the depth limit cut short here.
            VisitedSet visited;
            mark_invisible(model, items, 0, visited, hidden);
        }
    }
    return hidden;
}

}  // namespace morvalden

