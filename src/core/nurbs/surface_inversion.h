#pragma once
// The (u, v) of a surface whose point lies at, or nearest to, a given point.
// Closed forms for the analytic kinds and the extrusion; a sampled start and a
// damped Gauss-Newton refinement for the others. Parameters travel as Vec2
// with x = u and y = v.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/nurbs/surface.h"
#include "core/nurbs/surface_tangents.h"
#include "core/vec.h"

namespace morvalden {

class InversionAnswers;
class NurbsRowCache;

// A surface point and the (u, v) it was evaluated at.
struct SurfacePointAt {
    Vec2 uv;
    Vec3 point;
    bool set = false;
};

// Always yields a pair: the best found, which need not reproduce an off-surface
// target. With a hint, periodic parameters come back near it (callers walking
// along a curve pass their previous answer) and the general search starts there.
// Throws InternalError for a surface whose domain cannot be read or has a NaN
// start (see surface_domain).
Vec2 surface_parameters_of_point(const Surface& s, Vec3 target, std::optional<Vec2> hint);
Vec2 surface_parameters_of_point_forward(const Surface& s, Vec3 target);

// surface_parameters_of_point for many points of one surface, such as the
// samples of an edge: what the general search reads of the surface besides
// its points (domain, closedness, grid size, crease lines) is found once.
// Borrows the surface; one thread at a time.
class SurfaceInverter {
public:
    explicit SurfaceInverter(const Surface& s);
    // The same, with the surface's closedness in u and v known already (as
    // surface_closed_uv gives it): the search then does not sample it again.
    SurfaceInverter(const Surface& s, std::pair<bool, bool> closed);
    // The same, sharing the answers of its general searches asked without a
    // hint with the other inverters of the surface and closedness that hold
    // the table (those with one are rarely asked again). An extrusion's
    // inverter, which reads no closedness, keeps there the answers of its
    // sampled search, asked without a hint: the one search that reads only the
    // target, and the dearest.
    SurfaceInverter(const Surface& s, std::optional<std::pair<bool, bool>> closed,
                    std::shared_ptr<InversionAnswers> answers);
    ~SurfaceInverter();
    SurfaceInverter(SurfaceInverter&&) noexcept;
    SurfaceInverter& operator=(SurfaceInverter&&) noexcept;

    Vec2 operator()(Vec3 target, std::optional<Vec2> hint);

    // The same answer, with the surface point at it where the search itself
    // evaluated the surface there (bit for bit evaluate_surface_point at the
    // answer); none where it did not, as for the closed forms.
    struct Answer {
        Vec2 uv;
        std::optional<Vec3> point;
    };
    Answer answer(Vec3 target, std::optional<Vec2> hint);

    // The points of the start grid of the general search, once a search has
    // needed them (none before, and for grids too large to keep). They depend
    // on the surface alone, so an inverter of the same surface, whatever
    // closedness it was told, may adopt them instead of evaluating them again;
    // one that has its own keeps them.
    // Tells the inverter what surface_point_and_tangents gave for its surface
    // in box at x, as a caller's own steps evaluated it: a search that steps
    // there in the same rectangle (the domain's, with differences of 1e-5 of
    // each side plus 1e-9) reads it instead. Changes no answer.
    void know_tangents(const NewtonRectangle& box, Vec2 x, const SurfacePointTangents& at) noexcept
    {
        if (!tangents_) tangents_ = std::make_unique<SurfaceTangentsMemo>();
        tangents_->keep(box, x, at);
    }

    const std::shared_ptr<const std::vector<Vec3>>& start_grid() const noexcept { return grid_; }
    void adopt_start_grid(std::shared_ptr<const std::vector<Vec3>> grid);

private:
    struct GeneralSearch;
    Vec2 invert_general(Vec3 target, const std::optional<Vec2>& hint);
    // invert_general through the shared answers.
    Vec2 invert_shared(Vec3 target, const std::optional<Vec2>& hint);

    const Surface* surface_;
    std::optional<std::pair<bool, bool>> closed_;
    std::unique_ptr<GeneralSearch> general_;
    std::shared_ptr<const std::vector<Vec3>> grid_;  // grid_start's points, shared read-only
    SurfacePointAt* last_point_ = nullptr;  // set during answer()
    // At the latest refinements' answers, made by the first search or told
    // step: inverters answering in closed form, made and moved per call, stay small.
    std::unique_ptr<SurfaceTangentsMemo> tangents_;
    std::shared_ptr<InversionAnswers> answers_;
};

// State of one general search: the sorted parameter rectangle, its spans (the
// periods of closed directions), the difference steps, and the closedness of
// the surface, computed at most once and only when a value has to be wrapped.
struct SurfaceSearchContext {
    const Surface* surface = nullptr;
    Vec3 target;
    double u_min = 0.0;
    double u_max = 0.0;
    double v_min = 0.0;
    double v_max = 0.0;
    double du = 0.0;
    double dv = 0.0;
    double hu = 0.0;
    double hv = 0.0;
    std::optional<std::pair<bool, bool>> closed;
    // A refinement step that moves the point by no more than this has stopped
    // at a foot point; 0 leaves only steps that barely change (u, v).
    double stop_length = 0.0;
    // Where set, the NURBS surface's points come through it (the same bits,
    // with the work of points that share their v done once).
    NurbsRowCache* rows = nullptr;
    // Where set, the last surface point the search evaluated, with its (u, v).
    SurfacePointAt* last_point = nullptr;
    // Where set, the points and tangents at the latest refinements' answers
    // on this surface, kept from one search to the next: a step at the same
    // (u, v) reads them instead of evaluating them again, and a refinement
    // that stops evaluates them, not the point alone, where it lands. Walking
    // along an edge, the next search starts from the previous answer.
    SurfaceTangentsMemo* tangents = nullptr;
};

// The context for inverting target on s (reads surface_domain, which may throw).
SurfaceSearchContext make_surface_search_context(const Surface& s, Vec3 target);

// u and v brought into the rectangle: wrapped by the span in a closed direction,
// clamped otherwise. Clamping into a NaN range throws InternalError.
Vec2 bring_into_domain(SurfaceSearchContext& ctx, Vec2 uv);

struct RefinedSurfaceParameters {
    Vec2 uv;
    double distance_squared = 0.0;  // of the point at uv from the target
    bool stationary = false;        // the last step stopped moving: uv is a foot point
    int steps = 0;                  // evaluations of the point and tangents
};

// At most 24 damped Gauss-Newton steps on central differences from start.
RefinedSurfaceParameters refine_surface_parameters(SurfaceSearchContext& ctx, Vec2 start);

}  // namespace morvalden
