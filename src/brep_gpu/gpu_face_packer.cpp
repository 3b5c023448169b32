/*
 * Turns each B-rep face into a self-contained record for exact drawing. A sum surface is converted
 * to NURBS first, then the loops are built and measured, and only then is an extrusion converted,
 * because its patch is cut to the height the loops cover. The slot list keeps one position per
 * face, and the plain list is made from it by dropping the empty slots. The first refused face
 * ends the packing without a result.
 */
#include "brep_gpu/gpu_face_packer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brep_gpu/face_loops.h"
#include "codec/utf8_text.h"
#include "core/mesh/triangle_mesh.h"
#include "core/nurbs/polynomial_forms.h"

namespace morvalden {
namespace {

// Reads the variable once on construction, so tracing stays on or off for a whole packing call.
class Trace {
public:
    Trace()
    {
        const char* value = std::getenv("MORVALDEN_SURFACE_WHY");
        on_ = value && is_valid_utf8(value);
    }

    // The whole line in one write, so that lines of threads packing other
    // nodes never interleave inside it.
    void line(std::string text) const
    {
        if (!on_) return;
        text.push_back('\n');
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

private:
    bool on_ = false;
};

std::string kind_name(const Surface& s) { return std::string(surface_kind_name(s)); }

}  // namespace

std::optional<std::vector<std::optional<GpuFace>>> pack_face_slots(const TrimmedBrep& brep, double tolerance)
{
    const Trace trace;
    std::vector<std::optional<GpuFace>> slots;
    slots.reserve(brep.faces.size());
    for (const BrepFace& face : brep.faces) {
        const Surface* stored = brep_surface_at(brep, face.surface);
        if (!stored) {
            trace.line("[surface-why] face with no readable surface");
            return std::nullopt;
        }
        std::optional<Surface> converted;
        // Done before the degree test and the loops, so that both see the surface that will be
        // stored.
        if (stored->as<Surface::Sum>()) converted = sum_surface_to_nurbs(*stored);
        const Surface& surface = converted ? *converted : *stored;
        if (const auto* n = surface.as<Surface::Nurbs>(); n && (n->degree_u > kGpuNurbsMaxDegree || n->degree_v > kGpuNurbsMaxDegree)) {
            trace.line("[surface-why] unsupported surface: Nurbs of degree (" + std::to_string(n->degree_u) + ", " +
                       std::to_string(n->degree_v) + "), over " + std::to_string(kGpuNurbsMaxDegree));
            return std::nullopt;
        }
        std::optional<FaceLoops> loops = build_loops(brep, face, surface, 0.1 * tolerance);
        if (!loops) {
            trace.line("[surface-why] build_loops failed on " + kind_name(surface));
            return std::nullopt;
        }
        const auto [lo, hi] = bounds_2d_of_point_lists(loops->outer_loop, loops->inner_loops);
        // Negated comparisons, so that NaN bounds count as zero area as well. When both directions
        // collapse, the trace names u.
        if (!(lo.x < hi.x) || !(lo.y < hi.y)) {
            trace.line(std::string("[surface-skip] zero-area (") + (lo.x < hi.x ? "v" : "u") + " collapsed) " +
                       kind_name(surface) + " face");
            // The empty slot keeps later faces at their own index.
            slots.emplace_back();
            continue;
        }
        GpuFace out;
        out.uv_bounds = {lo.x, lo.y, hi.x, hi.y};
        std::optional<Surface> as_nurbs;
        if (surface.as<Surface::Extrusion>()) {
            // The patch reaches a tenth of the loops' height past them at both ends, which keeps
            // the loop points off its border. Loops over v = 2..7 give m = 0.5 and a patch over
            // 1.5..7.5; the floor of 1e-6 covers very flat faces.
            const double m = std::max(0.1 * (hi.y - lo.y), 1e-6);
            as_nurbs = extrusion_surface_to_nurbs(surface, lo.y - m, hi.y + m);
        }
        out.surface = as_nurbs ? std::move(*as_nurbs) : surface;
        out.outer_loop = std::move(loops->outer_loop);
        out.inner_loops = std::move(loops->inner_loops);
        out.edge_runs = std::move(loops->edge_runs);
        out.tolerance = tolerance;
        out.reversed = face.reversed;
        slots.emplace_back(std::move(out));
    }
    return slots;
}

std::optional<std::vector<GpuFace>> pack_brep_surfaces(const TrimmedBrep& brep, double tolerance)
{
    std::optional<std::vector<std::optional<GpuFace>>> slots = pack_face_slots(brep, tolerance);
    if (!slots) return std::nullopt;
    std::vector<GpuFace> faces;
    faces.reserve(slots->size());
    for (std::optional<GpuFace>& slot : *slots) {
        if (slot) faces.push_back(std::move(*slot));
    }
    return faces;
}

}  // namespace morvalden
