#pragma once
// The plain reading of a face list: each face read on its own, so that every
// coedge gets its own read of its edge, and the records joined in face order.
// A read of the whole list must give the same record, bit for bit, however it
// shares the edges of several faces.

#include <iterator>
#include <span>
#include <string>

#include "step_geometry/step_faces.h"

namespace morvalden::test {

inline TrimmedBrep faces_read_one_by_one(const StepModel& model, std::span<const PlacedFace> faces)
{
    TrimmedBrep joined;
    joined.refine_nurbs_only = true;
    joined.trim_flag = true;
    for (const PlacedFace& face : faces) {
        TrimmedBrep one = read_step_faces_into_brep(model, std::span(&face, 1)).brep;
        const auto shift = [](std::optional<std::uint64_t>& index, std::size_t by) {
            if (index) *index += by;
        };
        for (BrepCoedge& c : one.coedges) {
            shift(c.polyline, joined.polylines.size());
            shift(c.curve, joined.curves.size());
            shift(c.pcurve, joined.pcurves.size());
        }
        for (BrepLoop& l : one.loops)
            for (std::uint64_t& c : l.coedges) c += joined.coedges.size();
        for (BrepFace& f : one.faces) {
            shift(f.surface, joined.surfaces.size());
            for (std::uint64_t& l : f.loops) l += joined.loops.size();
        }
        const auto append = [](auto& to, auto& from) {
            to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        };
        append(joined.polylines, one.polylines);
        append(joined.curves, one.curves);
        append(joined.curve_point_parameters, one.curve_point_parameters);
        append(joined.pcurves, one.pcurves);
        append(joined.surfaces, one.surfaces);
        append(joined.coedges, one.coedges);
        append(joined.loops, one.loops);
        append(joined.faces, one.faces);
        for (std::string& note : one.notes) add_brep_note(joined, std::move(note));
    }
    return joined;
}

}  // namespace morvalden::test
