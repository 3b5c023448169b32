#include "occ_brep_reader/occ_brep_model.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "brep_model/trimmed_brep/shared_brep.h"
#include "occ_brep_reader/brep_text_parse.h"
#include "occ_brep_reader/occ_placement_key.h"
#include "occ_brep_reader/occ_shape_brep.h"
#include "codec/utf8_text.h"
#include "core/flat_index_map.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

const Transform* location_at(const OccBrepFile& file, std::optional<std::uint64_t> index) noexcept
{
    if (!index || *index >= file.locations.size()) return nullptr;
    return &file.locations[static_cast<std::size_t>(*index)].transform;
}

// Face counts and converted B-reps depend on the shape alone, not on where it
// is placed: each is made once however often the shape is instanced.
class ShapeCaches {
public:
    explicit ShapeCaches(const OccBrepFile& file)
        : file_(file), face_geometry_(shapes_with_face_geometry(file)), stamps_(file.shapes.size(), 0),
          face_counts_(file.shapes.size(), kUncounted)
    {
    }

    bool has_face_geometry(std::uint64_t shape) const { return face_geometry_[static_cast<std::size_t>(shape)]; }

    std::uint64_t faces(std::uint64_t shape)
    {
        if (shape >= face_counts_.size()) return 0;
        std::uint64_t& n = face_counts_[static_cast<std::size_t>(shape)];
        if (n == kUncounted) n = count_faces(shape);
        return n;
    }

    const std::optional<OccBrepGeometry>& brep(std::uint64_t shape)
    {
        if (const auto found = breps_.find(shape); found != breps_.end()) return found->second;
        std::optional<OccBrepGeometry> g;
        TrimmedBrep converted = convert_occ_shape_to_brep(file_, shape);
        if (!converted.faces.empty()) g = OccBrepGeometry{make_shared_brep(std::move(converted))};
        return breps_.emplace(shape, std::move(g)).first->second;
    }

private:
    // A walk with a visit stamp per shape instead of a fresh set per call.
    std::uint64_t count_faces(std::uint64_t start)
    {
        ++stamp_;
        std::uint64_t n = 0;
        std::vector<std::uint64_t>& stack = stack_;
        stack.assign(1, start);
        while (!stack.empty()) {
            const std::uint64_t s = stack.back();
            stack.pop_back();
            if (s >= file_.shapes.size() || stamps_[static_cast<std::size_t>(s)] == stamp_) continue;
            stamps_[static_cast<std::size_t>(s)] = stamp_;
            const OccShape& shape = file_.shapes[static_cast<std::size_t>(s)];
            if (shape.kind == OccShapeKind::Face) ++n;
            for (const OccShapeRef& ref : shape.children) stack.push_back(ref.shape);
        }
        return n;
    }

    const OccBrepFile& file_;
    std::vector<bool> face_geometry_;
    std::vector<std::uint64_t> stamps_;
    std::uint64_t stamp_ = 0;
    // Per shape; no walk counts this many faces, which would take as many shapes.
    static constexpr std::uint64_t kUncounted = static_cast<std::uint64_t>(-1);
    std::vector<std::uint64_t> face_counts_;
    std::vector<std::uint64_t> stack_;  // of count_faces, kept between calls
    std::unordered_map<std::uint64_t, std::optional<OccBrepGeometry>> breps_;
};

std::vector<OccNodeAttribute> node_attributes(const OccBrepFile& file, const OccShape& shape, std::uint64_t faces)
{
    std::vector<OccNodeAttribute> out;
    out.reserve(shape.point ? 5 : 2);
    out.push_back({"faces", static_cast<std::int64_t>(faces > INT64_MAX ? INT64_MAX : faces)});
    if (shape.surface && *shape.surface < file.surfaces.size()) {
        out.push_back({"surface", std::string(occ_surface_kind_name(file.surfaces[static_cast<std::size_t>(*shape.surface)]))});
    }
    if (shape.point) {
        out.push_back({"x", shape.point->x});
        out.push_back({"y", shape.point->y});
        out.push_back({"z", shape.point->z});
    }
    return out;
}

bool converts_to_brep(OccShapeKind kind) noexcept
{
    return kind == OccShapeKind::Face || kind == OccShapeKind::Shell || kind == OccShapeKind::Solid ||
           kind == OccShapeKind::CompSolid;
}

struct WalkItem {
    std::optional<std::uint64_t> parent;
    std::uint64_t shape = 0;
    Transform transform;
    bool inherited = false;
    bool leaving = false;  // marks the end of the shape's descendants
};

// Depth first over (shape, placement) under each parent: a shape listed twice
// by one parent at one placement (a seam edge) gives one node, at two
// placements two. A reference back to a shape on the current path is a cycle
// and is not followed.
constexpr std::uint64_t kPresizedPairs = 1u << 16;

void walk_shapes(const OccBrepFile& file, const WalkItem& root, OccBrepModel& model)
{
    ShapeCaches caches(file);
    const std::uint64_t count = file.shapes.size();
    std::vector<std::uint32_t> on_path(static_cast<std::size_t>(count), 0);
    // Sized for each shape met once, the common case, up to a size past
    // which growing costs little beside the walk.
    FlatIndexMap<OccPlacementKey, OccPlacementKeyHash> visited(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kPresizedPairs)));
    std::vector<WalkItem> stack{root};
    while (!stack.empty()) {
        const WalkItem item = stack.back();
        stack.pop_back();
        if (item.leaving) {
            --on_path[static_cast<std::size_t>(item.shape)];
            continue;
        }
        if (item.shape >= count || on_path[static_cast<std::size_t>(item.shape)] != 0) continue;
        const std::uint64_t parent_word = item.parent ? *item.parent + 1 : 0;
        // Pairs are numbered as met; one met before keeps its number. At most
        // one more pair than nodes is ever numbered, as the cap below stops the walk.
        const auto fresh = static_cast<std::uint32_t>(visited.size());
        if (visited.insert(occ_placement_key(item.shape, item.transform, parent_word), fresh) != fresh) continue;
        if (model.nodes.size() >= kMaxPlacedShapes) {
            std::string m = "the shapes are placed more than ";
            append_number(m, kMaxPlacedShapes);
            m += " times; the rest were left out";
            model.diagnostics.push_back(std::move(m));
            return;
        }

        const OccShape& shape = file.shapes[static_cast<std::size_t>(item.shape)];
        const std::uint64_t index = model.nodes.size();
        OccDocumentNode node;
        node.parent = item.parent;
        node.shape = item.shape;
        node.id = number_text(item.shape);
        node.kind = occ_shape_kind_name(shape.kind);
        node.name = node.kind + " #" + node.id;
        node.attributes = node_attributes(file, shape, caches.faces(item.shape));
        node.placement = item.transform;
        if (shape.triangulation && *shape.triangulation < file.triangulations.size()) {
            node.geometry = OccTriangulationGeometry{*shape.triangulation};
        } else if (!item.inherited && converts_to_brep(shape.kind) && caches.has_face_geometry(item.shape)) {
            if (const std::optional<OccBrepGeometry>& g = caches.brep(item.shape)) node.geometry = *g;
        }
        const bool inherited = item.inherited || node.has_geometry();
        model.nodes.push_back(std::move(node));
        if (item.parent) model.nodes[static_cast<std::size_t>(*item.parent)].children.push_back(index);

        if (shape.kind == OccShapeKind::Face || shape.children.empty()) continue;
        ++on_path[static_cast<std::size_t>(item.shape)];
        stack.push_back({std::nullopt, item.shape, Transform{}, false, true});
        for (auto ref = shape.children.rbegin(); ref != shape.children.rend(); ++ref) {
            const Transform* l = location_at(file, ref->location);
            stack.push_back({index, ref->shape, l ? compose_transforms(item.transform, *l) : item.transform, inherited, false});
        }
    }
}

}  // namespace

double OccBrepGeometry::size() const
{
    return size_cell->get_or_fill([&] { return occ_brep_boundary_size(*brep); });
}

const char* occ_surface_kind_name(const OccSurface& surface) noexcept
{
    static constexpr const char* kNames[] = {"plane",     "cylinder",  "cone",      "sphere",          "torus",
                                             "linear extrusion", "surface of revolution", "B-spline surface",
                                             "trimmed surface",  "offset surface"};
    return kNames[surface.kind.index()];
}

std::uint64_t count_subtree_faces(const OccBrepFile& file, std::uint64_t shape)
{
    return ShapeCaches(file).faces(shape);
}

std::vector<bool> shapes_with_face_geometry(const OccBrepFile& file)
{
    // Backwards from the faces with geometry along reversed references: every
    // shape that reaches one is marked, cycles included, in one linear pass.
    // The referrers of every shape lie in one list, grouped by the shape they
    // refer to (first[s] .. first[s + 1]) and in the order of the references.
    const std::size_t count = file.shapes.size();
    std::vector<std::size_t> first(count + 1, 0);
    for (const OccShape& shape : file.shapes) {
        for (const OccShapeRef& ref : shape.children) {
            if (ref.shape < count) ++first[static_cast<std::size_t>(ref.shape) + 1];
        }
    }
    for (std::size_t s = 0; s < count; ++s) first[s + 1] += first[s];
    std::vector<std::uint64_t> referrers(first[count]);
    std::vector<std::size_t> filled(first.begin(), first.end() - 1);
    std::vector<std::uint64_t> stack;
    std::vector<bool> marked(count, false);
    for (std::size_t s = 0; s < count; ++s) {
        const OccShape& shape = file.shapes[s];
        for (const OccShapeRef& ref : shape.children) {
            if (ref.shape < count) referrers[filled[static_cast<std::size_t>(ref.shape)]++] = s;
        }
        if (shape.kind == OccShapeKind::Face && (shape.surface || shape.triangulation)) {
            marked[s] = true;
            stack.push_back(s);
        }
    }
    while (!stack.empty()) {
        const auto s = static_cast<std::size_t>(stack.back());
        stack.pop_back();
        for (std::size_t k = first[s]; k < first[s + 1]; ++k) {
            const std::uint64_t r = referrers[k];
            if (marked[static_cast<std::size_t>(r)]) continue;
            marked[static_cast<std::size_t>(r)] = true;
            stack.push_back(r);
        }
    }
    return marked;
}

std::variant<OccBrepModel, OccReadFailure> read_occ_brep_model(std::span<const std::uint8_t> bytes)
{
    if (std::optional<std::string> bad = utf8_error(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return OccReadFailure{"not text, so not a .brep file: " + *bad};
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    BrepParseResult parsed = parse_brep_text(text);
    if (auto* failure = std::get_if<BrepParseFailure>(&parsed)) return OccReadFailure{std::move(failure->message)};
    auto file = std::make_shared<const OccBrepFile>(std::move(std::get<OccBrepFile>(parsed)));
    if (!file->root) return OccReadFailure{"no root shape in this file"};

    OccBrepModel model;
    model.file = file;
    model.schema = "CASCADE Topology V" + number_text(static_cast<std::uint64_t>(file->version));
    const Transform* root_location = location_at(*file, file->root->location);
    walk_shapes(*file, {std::nullopt, file->root->shape, root_location ? *root_location : Transform{}, false, false},
                model);
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        if (!model.nodes[i].parent) model.roots.push_back(i);
    }
    return model;
}

}  // namespace morvalden
