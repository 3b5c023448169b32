#pragma once
// A scene that presents another scene in a host's convention. Meshes, segments,
// polylines, points and boxes are converted on the first request and kept per
// node; surfaces and B-reps pass through in the file's coordinates (a host
// places them with convention_matrix).

#include <memory>

#include "document/converted/convention.h"
#include "document/converted/converted_cache.h"
#include "document/scene/load_error.h"
#include "document/scene/loaded_scene.h"
#include "document/scene/scene.h"

namespace morvalden {

class ConvertedScene final : public Scene {
public:
    ConvertedScene(std::unique_ptr<Scene> inner, double scale, Convention convention);

    const Scene& inner() const noexcept { return *inner_; }
    double scale() const noexcept { return scale_; }

    const TriangleMesh* node_mesh(NodeIndex node) const override;
    const TriangleMesh* node_mesh_in_pool(NodeIndex node, WorkPool& pool) const override;
    const BezierList* curve_beziers(NodeIndex node) const override;
    const BezierList* edge_beziers(NodeIndex node) const override;
    const PolylineList* edge_polylines(NodeIndex node) const override;
    const BezierList* isocurve_beziers(NodeIndex node) const override;
    const std::vector<Vec3>* points(NodeIndex node) const override;
    // Drops the converted cells of every node and forwards, so that forgetting
    // meshes frees the converted copies too.
    void forget_meshes() override;
    bool is_meshed(NodeIndex node) const override;
    void forget_node(NodeIndex node) override;
    std::optional<std::uint64_t> triangle_estimate(NodeIndex node) const override;
    double meshing_cost(NodeIndex node) const override;
    const GpuFaceList* surfaces(NodeIndex node) const override;
    std::shared_ptr<const TrimmedBrep> brep(NodeIndex node) const override;
    const Box3* bounds(NodeIndex node) const override;
    std::optional<TriangleMesh> surface_proxy_mesh(NodeIndex node, std::uint32_t cells_per_side) const override;
    std::string_view generator(NodeIndex node) const override;
    std::vector<std::string> geometry_diagnostics() const override;

private:
    PolylineList convert_polylines(const PolylineList& lines) const;
    BezierList convert_beziers(const BezierList& segments) const;

    std::unique_ptr<Scene> inner_;
    double scale_;
    Convention convention_;
    Transform axis_map_;
    mutable ConvertedCache cache_;
};

// Identity axes with file units: the loaded scene unchanged. Otherwise the scale
// (1 with file units, else the file's metres per unit times the target's units
// per metre; the file's value must be positive and finite), the model wrapped in
// a ConvertedScene and every node transform conjugated by the map. The metres
// per unit stay the file's. On failure the loaded scene is released.
std::variant<LoadedScene, LoadError> apply_convention(LoadedScene loaded, const Convention& convention);

}  // namespace morvalden
