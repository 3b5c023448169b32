/*
 * Turns one surface entity into a face in its own definition space and derives a mesh, a triangle
 * estimate or a B-rep from it. iges_prepare_node_face does the shared work and stores the entity's
 * transform unapplied; the mesh and B-rep functions apply it to their result as the last step.
 * Mesh and estimate both ask grid_lists first, so they agree on whether a face is meshed as a grid
 * or through the B-rep tessellation. The functions that take a file prepare a node and drop it
 * after one answer.
 */
#include "iges_reader/iges_face_brep.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "brep_model/transform/brep_transform.h"
#include "brep_tessellation/tessellation.h"
#include "brep_tessellation/grid/triangle_estimate.h"
#include "core/mesh_quality.h"
#include "core/numeric.h"
#include "core/nurbs/grid_parameters.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/surface_derivatives.h"
#include "iges_reader/iges_transform.h"

namespace morvalden {
namespace {

// Null when the face holds something other than a plain surface, such as a revolution, or a plain
// surface that is not NURBS. The pointer reaches into the face and must not outlive it.
const NurbsSurface* nurbs_of(const IgesFace& face) noexcept
{
    const auto* plain = std::get_if<Surface>(&face.surface.kind);
    return plain ? plain->as<Surface::Nurbs>() : nullptr;
}

// The grid lists of a face meshed as a grid: the display grid of a free
// surface; for a face that covers its surface, a grid whose lines bend from
// their chords by at most half the chord tolerance in either direction, so
// that a cell, bent in both, stays within the tolerance. None for any other face.
std::optional<std::pair<std::vector<double>, std::vector<double>>> grid_lists(const IgesNodeFace& node,
                                                                             const IgesConversionSettings& settings)
{
    const NurbsSurface* s = nurbs_of(node.face);
    if (!s) return std::nullopt;
    if (node.free_surface) return nurbs_surface_grid_parameters(*s, settings.surface_quality);
    if (node.whole_surface && node.brep)
        return nurbs_surface_grid_parameters_within(*s, 0.5 * node.brep->chord_tolerance, node.brep->max_edge_length);
    return std::nullopt;
}

// A grid over the whole surface: u in the outer order, two triangles per cell.
TriangleMesh grid_mesh(const NurbsSurface& s, const std::vector<double>& us, const std::vector<double>& vs)
{
    // Kept in 64 bits so that nu * nv is formed before anything is narrowed; the room check stands
    // ahead of the 32-bit casts of the indices.
    const std::uint64_t nu = us.size(), nv = vs.size();
    TriangleMesh mesh;
    if (nu < 2 || nv < 2) return mesh;
    check_vertex_index_room(0, nu * nv);
    mesh.positions.resize(static_cast<std::size_t>(nu * nv));
    mesh.normals.resize(static_cast<std::size_t>(nu * nv));
    // Along each grid line of constant v the cache runs the control rows
    // through v's recurrence once, not once per point, and keeps each u's
    // columns run through u's recurrence for the normals.
    NurbsRowCache cache(s);
    // v runs outermost to suit the cache, but storage has u outermost: with four v values, iu = 2
    // and iv = 1 land at 2 * 4 + 1 = 9. The index loop below relies on this layout.
    for (std::size_t iv = 0; iv < vs.size(); ++iv) {
        for (std::size_t iu = 0; iu < us.size(); ++iu) {
            const auto [point, normal] = cache.point_and_normal(us[iu], vs[iv]);
            mesh.positions[iu * vs.size() + iv] = point;
            mesh.normals[iu * vs.size() + iv] = normal;
        }
    }
    // Six indices per cell: 3 u values and 4 v values give 2 * 3 cells and 36 indices. The size
    // must be exact, since out writes without a bounds check.
    mesh.indices.resize(static_cast<std::size_t>(6 * (nu - 1) * (nv - 1)));
    std::uint32_t* out = mesh.indices.data();
    const auto n = static_cast<std::uint32_t>(nv);
    for (std::uint64_t iu = 0; iu + 1 < nu; ++iu) {
        for (std::uint64_t iv = 0; iv + 1 < nv; ++iv) {
            const auto k = static_cast<std::uint32_t>(iu * nv + iv);
            // Both triangles run counter-clockwise in (u, v) and share the diagonal from k + n to
            // k + 1. With nv = 4 the first cell gives 0, 4, 1 and 1, 4, 5.
            const std::uint32_t two[6] = {k, k + n, k + 1, k + 1, k + n, k + n + 1};
            out = std::copy(two, two + 6, out);
        }
    }
    return mesh;
}

// Normals go through the inverse transpose and a mirroring chain reverses the
// windings (transform_mesh_in_place), as the node's B-rep flips its face: a
// mesh whose normals only took the linear part would face inwards under a
// mirror and lean under a non-uniform scale.
void place_mesh(const Transform& t, TriangleMesh& mesh)
{
    if (t == Transform{}) return;
    transform_mesh_in_place(mesh, t);
    mesh.uvs.clear();
    mesh.colors.clear();
    mesh.has_uvs = false;
}

}  // namespace


// The B-rep's arrays refer to each other by index, so each index is read from an array's size
// before the element it names is pushed. Pushing first would make it point one past that element.
std::optional<IgesFaceBrep> iges_face_to_brep(const IgesFace& face, double relative_chord_tolerance, double model_size)
{
    IgesFaceBrep out;
    TrimmedBrep& b = out.brep;
    b.surfaces.push_back(face.surface.surface());
    BrepFace f;
    f.surface = 0;
    const auto add_loop = [&](const UvLoop& loop, bool hole) {
        if (loop.size() < 3) return;
        Curve::Sampled pcurve;
        pcurve.points.reserve(loop.size());
        pcurve.parameters.reserve(loop.size());
        for (std::size_t i = 0; i < loop.size(); ++i) {
            // The curve lies in the surface's parameter plane, with z unused, and its parameter is
            // the point index: five points span 0 to 4, which pcurve_t1 repeats.
            pcurve.points.push_back({loop[i].x, loop[i].y, 0.0});
            pcurve.parameters.push_back(static_cast<double>(i));
        }
        BrepCoedge coedge;
        coedge.pcurve = b.pcurves.size();
        coedge.pcurve_t0 = 0.0;
        coedge.pcurve_t1 = static_cast<double>(loop.size() - 1);
        b.pcurves.emplace_back(Curve{std::move(pcurve)});
        f.loops.push_back(b.loops.size());
        b.loops.push_back({{b.coedges.size()}, hole});
        b.coedges.push_back(coedge);
    };
    add_loop(face.outer, false);
    for (const UvLoop& hole : face.holes) add_loop(hole, true);
    if (f.loops.empty()) return std::nullopt;
    b.faces.push_back(std::move(f));
    out.chord_tolerance = relative_chord_tolerance * model_size;
    out.max_edge_length = max_edge_length_from_quality(0.3f, model_size);
    return out;
}

TriangleMesh mesh_iges_face(const IgesFace& face, double relative_chord_tolerance, double model_size)
{
    const std::optional<IgesFaceBrep> b = iges_face_to_brep(face, relative_chord_tolerance, model_size);
    if (!b) return {};
    return tessellate_brep_forward(b->brep, 1, b->chord_tolerance, b->max_edge_length).mesh;
}

bool iges_serves_surface_node(const IgesEntity& entity) noexcept
{
    // Values 1 and 3 both include physical dependence; a purely logical dependence, 2, is still
    // served.
    if (entity.subordinate == 1 || entity.subordinate == 3 || entity.use_flag != 0) return false;
    return entity.entity_type == 128 || entity.entity_type == 143 || entity.entity_type == 144;
}

std::optional<IgesNodeFace> iges_prepare_node_face(const IgesFile& file, const IgesEntity& entity,
                                                   const IgesConversionSettings& settings)
{
    if (!iges_serves_surface_node(entity)) return std::nullopt;
    std::optional<IgesFace> face;
    if (entity.entity_type == 144) {
        face = iges_trimmed_surface_face(file, entity, settings);
    } else if (entity.entity_type == 143) {
        face = iges_bounded_surface_face(file, entity, settings);
    } else if (std::optional<NurbsSurface> s = iges_bspline_surface(entity)) {
        IgesSurface surface{Surface{std::move(*s)}};
        std::optional<UvLoop> outer = iges_surface_domain_loop(surface);
        if (outer) face = IgesFace{std::move(*outer), std::move(surface), {}};
    }
    if (!face) return std::nullopt;
    IgesNodeFace node;
    // Must come before the move into node.face, which leaves *face without its loops and surface.
    node.brep = iges_face_to_brep(*face, settings.relative_chord_tolerance, iges_model_size(file));
    node.face = std::move(*face);
    node.transform = iges_entity_transform(file, entity.transform);
    node.free_surface = entity.entity_type == 128;
    // Reads node.face and node.free_surface, so both have to be set by now. A 128 entity keeps its
    // display grid and skips the test.
    node.whole_surface = !node.free_surface && iges_face_covers_whole_surface(node.face);
    return node;
}

// Checks that each point lies on a side and that the corners are met, then compares areas, since
// points on the sides alone do not show that the loop runs round the rectangle once.
bool iges_face_covers_whole_surface(const IgesFace& face) noexcept
{
    const NurbsSurface* s = nurbs_of(face);
    if (!s || !face.holes.empty() || face.outer.size() < 4) return false;
    const SurfaceDomain d = surface_domain(face.surface.surface());
    const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
    // Written as a negation so that a NaN width fails as well as an empty or reversed one.
    if (!(du > 0.0) || !(dv > 0.0)) return false;
    const double eu = 1e-9 * du, ev = 1e-9 * dv;
    const auto near = [](double a, double b, double e) { return std::fabs(a - b) <= e; };
    bool corners[4] = {false, false, false, false};
    double twice_area = 0.0;
    for (std::size_t i = 0; i < face.outer.size(); ++i) {
        const Vec2 p = face.outer[i];
        const bool on_u = near(p.x, d.u0, eu) || near(p.x, d.u1, eu);
        const bool on_v = near(p.y, d.v0, ev) || near(p.y, d.v1, ev);
        if (!on_u && !on_v) return false;
        corners[0] = corners[0] || (near(p.x, d.u0, eu) && near(p.y, d.v0, ev));
        corners[1] = corners[1] || (near(p.x, d.u1, eu) && near(p.y, d.v0, ev));
        corners[2] = corners[2] || (near(p.x, d.u1, eu) && near(p.y, d.v1, ev));
        corners[3] = corners[3] || (near(p.x, d.u0, eu) && near(p.y, d.v1, ev));
        const Vec2 q = face.outer[(i + 1) % face.outer.size()];
        // Twice the signed area. A 2 by 3 rectangle from the origin sums to 12, which equals 2 *
        // du * dv; the bow-tie (0,0), (2,0), (0,3), (2,3) meets all corners but sums to 0 and is
        // refused. The absolute value below accepts either direction of travel.
        twice_area += p.x * q.y - q.x * p.y;
    }
    return corners[0] && corners[1] && corners[2] && corners[3] && near(std::fabs(twice_area), 2.0 * du * dv, 1e-6 * du * dv);
}

std::optional<TriangleMesh> iges_node_face_mesh(const IgesNodeFace& node, const IgesConversionSettings& settings)
{
    TriangleMesh mesh;
    if (const auto lists = grid_lists(node, settings)) {
        // nurbs_of cannot be null here, as grid_lists gives lists only for a NURBS surface.
        mesh = grid_mesh(*nurbs_of(node.face), lists->first, lists->second);
    } else if (node.brep) {
        mesh = tessellate_brep_forward(node.brep->brep, 1, node.brep->chord_tolerance, node.brep->max_edge_length).mesh;
    }
    if (mesh.indices.empty()) return std::nullopt;
    place_mesh(node.transform, mesh);
    return mesh;
}

std::optional<std::uint64_t> iges_node_face_triangle_estimate(const IgesNodeFace& node,
                                                              const IgesConversionSettings& settings)
{
    if (const auto lists = grid_lists(node, settings)) {
        const std::uint64_t nu = lists->first.size(), nv = lists->second.size();
        // The count grid_mesh produces, not an approximation: 3 by 4 lines give 2 * 2 * 3 = 12.
        // The guards keep an empty list from wrapping the unsigned subtraction.
        return 2 * (nu > 0 ? nu - 1 : 0) * (nv > 0 ? nv - 1 : 0);
    }
    if (!node.brep) return std::nullopt;
    return estimate_brep_triangle_count(node.brep->brep, node.brep->chord_tolerance, node.brep->max_edge_length);
}

std::optional<TrimmedBrep> iges_node_face_brep(const IgesNodeFace& node)
{
    if (!node.brep) return std::nullopt;
    if (node.transform == Transform{}) return node.brep->brep;
    TransformResult<TrimmedBrep> placed = transform_brep(node.brep->brep, node.transform);
    // A transform that the B-rep cannot take yields none rather than an unplaced B-rep.
    if (auto* done = std::get_if<TrimmedBrep>(&placed)) return std::move(*done);
    return std::nullopt;
}

std::optional<TriangleMesh> iges_surface_node_mesh(const IgesFile& file, const IgesEntity& entity,
                                                   const IgesConversionSettings& settings)
{
    // None stands alike for an entity that is not served, a face that could not be built and a
    // mesh without triangles.
    const std::optional<IgesNodeFace> node = iges_prepare_node_face(file, entity, settings);
    return node ? iges_node_face_mesh(*node, settings) : std::nullopt;
}

std::optional<std::uint64_t> iges_surface_node_triangle_estimate(const IgesFile& file, const IgesEntity& entity,
                                                                 const IgesConversionSettings& settings)
{
    const std::optional<IgesNodeFace> node = iges_prepare_node_face(file, entity, settings);
    return node ? iges_node_face_triangle_estimate(*node, settings) : std::nullopt;
}

std::optional<TrimmedBrep> iges_surface_node_brep(const IgesFile& file, const IgesEntity& entity,
                                                  const IgesConversionSettings& settings)
{
    const std::optional<IgesNodeFace> node = iges_prepare_node_face(file, entity, settings);
    return node ? iges_node_face_brep(*node) : std::nullopt;
}

}  // namespace morvalden
