/*
 * Wraps a loaded scene so that its geometry comes out in a host's convention. apply_convention
 * settles the scale, wraps the scene and converts the node transforms; the cached getters then
 * fetch from the inner scene on a node's first request, convert, and store the result. Geometry
 * and transforms must use the same map and scale, or nodes would no longer sit where the file puts
 * them. Pointers from the cached getters aim into the cache and end when the node or all meshes
 * are forgotten.
 */
#include "document/converted/converted_scene.h"

#include <cmath>
#include <utility>

#include "document/converted/convention_conversion.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// A null from the inner scene becomes an empty optional, which the cell stores like any other
// result, so absent geometry is remembered as well.
template <class T, class Convert>
std::optional<T> converted_if(const T* inner, Convert&& convert)
{
    if (!inner) return std::nullopt;
    return convert(*inner);
}

// The pointer aims into the optional itself, so the argument must outlive its use, as a value held
// in a cache cell does; a temporary would leave it dangling.
template <class T>
const T* value_of(const std::optional<T>& v) noexcept
{
    return v ? &*v : nullptr;
}

// The axis map has orthonormal columns, so its transpose is also its inverse, which is what the
// conjugation below needs. The translation is dropped.
Transform transpose_linear(const Transform& t) noexcept
{
    return {{t.x.x, t.y.x, t.z.x}, {t.x.y, t.y.y, t.z.y}, {t.x.z, t.y.z, t.z.z}, {}};
}

// x -> s P x conjugates T into (P L P^T, s P t).
Transform convert_node_transform(const Transform& map, double scale, const Transform& t)
{
    Transform linear = t;
    linear.translation = {};
    // The scale cancels in the linear part, because dividing by it on the way in undoes
    // multiplying on the way out; only the translation keeps it. With axes +x, -z, +y and scale
    // 100, a translation of (1, 2, 3) becomes (100, 300, -200), while a pure rotation gains no
    // scaling.
    Transform out = compose_transforms(compose_transforms(map, linear), transpose_linear(map));
    out.translation = convert_point_by_convention(map, t.translation, scale);
    return out;
}

}  // namespace

ConvertedScene::ConvertedScene(std::unique_ptr<Scene> inner, double scale, Convention convention)
    : inner_(std::move(inner)), scale_(scale), convention_(convention), axis_map_(convention_axis_map(convention))
{
}

PolylineList ConvertedScene::convert_polylines(const PolylineList& lines) const
{
    // Starts from a copy, so what the list holds besides its points carries over and the inner
    // scene's list stays untouched.
    PolylineList out = lines;
    for (Vec3& p : out.points()) p = convert_point_by_convention(axis_map_, p, scale_);
    return out;
}

BezierList ConvertedScene::convert_beziers(const BezierList& segments) const
{
    BezierList out;
    out.reserve(segments.size());
    for (const CubicBezierSegment& s : segments) out.push_back(convert_bezier_by_convention(convention_, s, scale_));
    return out;
}

// The inner scene is asked only inside the fill, so once the cell is set, later calls neither mesh
// nor convert again.
const TriangleMesh* ConvertedScene::node_mesh(NodeIndex node) const
{
    return value_of(cache_.converted_entry_for(node).mesh.get_or_fill([&] {
        return converted_if(inner_->node_mesh(node), [&](const TriangleMesh& m) {
            return convert_mesh_by_convention(convention_, m, scale_);
        });
    }));
}

// The inner model may share the node's meshing among the pool's threads; the
// conversion itself is quick and stays on the calling one.
const TriangleMesh* ConvertedScene::node_mesh_in_pool(NodeIndex node, WorkPool& pool) const
{
    // This is the cell node_mesh fills too. Whichever of the two is called first for a node
    // decides whether the pool is used, and both return the same mesh afterwards.
    return value_of(cache_.converted_entry_for(node).mesh.get_or_fill([&] {
        return converted_if(inner_->node_mesh_in_pool(node, pool), [&](const TriangleMesh& m) {
            return convert_mesh_by_convention(convention_, m, scale_);
        });
    }));
}

const BezierList* ConvertedScene::curve_beziers(NodeIndex node) const
{
    return value_of(cache_.converted_entry_for(node).curve_beziers.get_or_fill([&] {
        return converted_if(inner_->curve_beziers(node), [&](const BezierList& l) { return convert_beziers(l); });
    }));
}

const BezierList* ConvertedScene::edge_beziers(NodeIndex node) const
{
    return value_of(cache_.converted_entry_for(node).edge_beziers.get_or_fill([&] {
        return converted_if(inner_->edge_beziers(node), [&](const BezierList& l) { return convert_beziers(l); });
    }));
}

const PolylineList* ConvertedScene::edge_polylines(NodeIndex node) const
{
    return value_of(cache_.converted_entry_for(node).edge_polylines.get_or_fill([&] {
        return converted_if(inner_->edge_polylines(node), [&](const PolylineList& l) { return convert_polylines(l); });
    }));
}

const BezierList* ConvertedScene::isocurve_beziers(NodeIndex node) const
{
    return value_of(cache_.converted_entry_for(node).isocurve_beziers.get_or_fill([&] {
        return converted_if(inner_->isocurve_beziers(node), [&](const BezierList& l) { return convert_beziers(l); });
    }));
}

const std::vector<Vec3>* ConvertedScene::points(NodeIndex node) const
{
    return value_of(cache_.converted_entry_for(node).points.get_or_fill([&] {
        return converted_if(inner_->points(node), [&](const std::vector<Vec3>& pts) {
            std::vector<Vec3> out;
            out.reserve(pts.size());
            for (Vec3 p : pts) out.push_back(convert_point_by_convention(axis_map_, p, scale_));
            return out;
        });
    }));
}

void ConvertedScene::forget_meshes()
{
    // Drops boxes, curves and points along with the meshes, so they are converted again on the
    // next request; pointers handed out before this call become invalid.
    cache_.clear();
    inner_->forget_meshes();
}

bool ConvertedScene::is_meshed(NodeIndex node) const { return inner_->is_meshed(node); }

void ConvertedScene::forget_node(NodeIndex node)
{
    // Without this the old converted copies would still be served after the inner scene had
    // forgotten the node.
    cache_.remove(node);
    inner_->forget_node(node);
}

std::optional<std::uint64_t> ConvertedScene::triangle_estimate(NodeIndex node) const
{
    // Conversion neither adds nor removes triangles, so the inner figure needs no adjustment.
    return inner_->triangle_estimate(node);
}

double ConvertedScene::meshing_cost(NodeIndex node) const { return inner_->meshing_cost(node); }

const GpuFaceList* ConvertedScene::surfaces(NodeIndex node) const { return inner_->surfaces(node); }

std::shared_ptr<const TrimmedBrep> ConvertedScene::brep(NodeIndex node) const { return inner_->brep(node); }

const Box3* ConvertedScene::bounds(NodeIndex node) const
{
    return value_of(cache_.converted_entry_for(node).bounds.get_or_fill([&] {
        return converted_if(inner_->bounds(node), [&](const Box3& b) {
            return convert_bounds_by_convention(convention_, b, scale_);
        });
    }));
}

// Not cached, since the result depends on cells_per_side as well as on the node: each call
// converts afresh and the caller owns the mesh.
std::optional<TriangleMesh> ConvertedScene::surface_proxy_mesh(NodeIndex node, std::uint32_t cells_per_side) const
{
    std::optional<TriangleMesh> mesh = inner_->surface_proxy_mesh(node, cells_per_side);
    if (!mesh) return std::nullopt;
    return convert_mesh_by_convention(convention_, *mesh, scale_);
}

std::string_view ConvertedScene::generator(NodeIndex node) const { return inner_->generator(node); }

std::vector<std::string> ConvertedScene::geometry_diagnostics() const { return inner_->geometry_diagnostics(); }

std::variant<LoadedScene, LoadError> apply_convention(LoadedScene loaded, const Convention& convention)
{
    // Returning here adds no wrapper, so no converted copies are made and metres_per_unit is not
    // checked.
    if (convention.x == 0 && convention.y == 1 && convention.z == 2 && convention.file_units) return loaded;
    double scale = 1.0;
    if (!convention.file_units) {
        const double m = loaded.metres_per_unit;
        // Written as a negated test so that NaN, which fails every ordered comparison, is refused
        // along with zero, negative and infinite values.
        if (!(m > 0.0 && std::isfinite(m))) {
            std::string message =
                "this convention converts into the target's units, but the file declares              meters_per_unit = ";
            append_shortest_decimal(message, m);
            message += ", which is not a positive finite number";
            return InvalidConvention{std::move(message)};
        }
        // A file in millimetres (0.001) going to centimetres (100 per metre) gets scale 0.1, so a
        // length of 50 becomes 5.
        scale = m * convention.units_per_metre;
    }
    const Transform map = convention_axis_map(convention);
    loaded.scene = std::make_unique<ConvertedScene>(std::move(loaded.scene), scale, convention);
    for (SceneNode& node : loaded.nodes) node.transform = convert_node_transform(map, scale, node.transform);
    return loaded;
}

}  // namespace morvalden
