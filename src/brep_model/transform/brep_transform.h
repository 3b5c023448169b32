#pragma once
// Affine images of curves, surfaces and whole B-reps (scaled, sheared and
// mirrored transforms included). Parameter spaces do not move: pcurves are
// copied, and a mirror reverses the faces whose surface normal comes from the
// parameterisation rather than from a frame.

#include <string>
#include <variant>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/surface.h"
#include "core/transform.h"

namespace morvalden {

// The transform met a curve that was never converted; carries its name text.
struct UnsupportedCurveError {
    std::string name;
};

// Either the transformed value or the failure; never a partial value.
template <class T>
using TransformResult = std::variant<T, UnsupportedCurveError>;

struct TransformedSurface {
    Surface surface;
    // The new parametric normal is the mirror of the old one: faces on this
    // surface must change sides.
    bool flip = false;
};

// Independent deep copy. Nested Trimmed layers are copied without recursion.
Curve clone_curve(const Curve& curve);

// Takes the curve over and maps it; an Unsupported curve (at any depth) fails.
TransformResult<Curve> transform_curve(Curve curve, const Transform& t);

// Takes the surface over and maps it. `mirrored` tells that t has a negative
// determinant; it negates a revolution's angle range and sets the flip flag of
// the kinds whose normal comes from the parameterisation.
TransformResult<TransformedSurface> transform_surface(Surface surface, const Transform& t, bool mirrored);

// A new record: the image of `brep` under t, with no bounding box; every other
// field is carried over. The input is unchanged. An unconverted curve is a
// reported refusal (the variant); a face whose surface index lies beyond
// `surfaces` is a broken record and throws InternalError (see core/error.h).
TransformResult<TrimmedBrep> transform_brep(const TrimmedBrep& brep, const Transform& t);

}  // namespace morvalden
