/*
 * Turns an abbreviated entity name into its full upper-case name by a search of a fixed table. The
 * input is folded to upper case once, then compared with the rows in order until one is equal. A
 * name without a row gives nullopt, which leaves it to the caller what an unknown name means.
 */
#include <array>
#include <utility>

#include "express/binding/schema_binding.h"

namespace morvalden {
namespace {

// The left names must be in upper case, since the lookup folds only its input. The size must
// follow the rows: one row too many does not compile, and one too few leaves an empty pair that an
// empty name would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 56> kShortNames = {{
    {"FBSR", "FACETED_BREP_SHAPE_REPRESENTATION"},
    {"ABSR", "ADVANCED_BREP_SHAPE_REPRESENTATION"},
    {"GBSSR", "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION"},
    {"SHPRPR", "SHAPE_REPRESENTATION"},
    {"SHDFRP", "SHAPE_DEFINITION_REPRESENTATION"},
    {"SHRPRL", "SHAPE_REPRESENTATION_RELATIONSHIP"},
    {"PRDDFN", "PRODUCT_DEFINITION"},
    {"PRDFSH", "PRODUCT_DEFINITION_SHAPE"},
    {"PDFWSS", "PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE"},
    {"PRDCT", "PRODUCT"},
    {"PRDCTG", "PRODUCT_CATEGORY"},
    {"PRPC", "PRODUCT_RELATED_PRODUCT_CATEGORY"},
    {"MCHCNT", "MECHANICAL_CONTEXT"},
    {"DSGCNT", "DESIGN_CONTEXT"},
    {"APPCNT", "APPLICATION_CONTEXT"},
    {"APPRDF", "APPLICATION_PROTOCOL_DEFINITION"},
    {"FCTBR", "FACETED_BREP"},
    {"MNSLBR", "MANIFOLD_SOLID_BREP"},
    {"CLSSHL", "CLOSED_SHELL"},
    {"OPNSHL", "OPEN_SHELL"},
    {"SBSM", "SHELL_BASED_SURFACE_MODEL"},
    {"FCSRF", "FACE_SURFACE"},
    {"ADVFC", "ADVANCED_FACE"},
    {"FCOTBN", "FACE_OUTER_BOUND"},
    {"FCBND", "FACE_BOUND"},
    {"PLYLP", "POLY_LOOP"},
    {"EDGLP", "EDGE_LOOP"},
    {"ORNEDG", "ORIENTED_EDGE"},
    {"EDGCRV", "EDGE_CURVE"},
    {"VRTPNT", "VERTEX_POINT"},
    {"CRTPNT", "CARTESIAN_POINT"},
    {"DRCTN", "DIRECTION"},
    {"A2PL3D", "AXIS2_PLACEMENT_3D"},
    {"A2PL2D", "AXIS2_PLACEMENT_2D"},
    {"A1PLCM", "AXIS1_PLACEMENT"},
    {"TRMCRV", "TRIMMED_CURVE"},
    {"CMPCRV", "COMPOSITE_CURVE"},
    {"CMCRSG", "COMPOSITE_CURVE_SEGMENT"},
    {"BSCWK", "B_SPLINE_CURVE_WITH_KNOTS"},
    {"BSSWK", "B_SPLINE_SURFACE_WITH_KNOTS"},
    {"RCTRSR", "RECTANGULAR_TRIMMED_SURFACE"},
    {"CYLSRF", "CYLINDRICAL_SURFACE"},
    {"CNCSRF", "CONICAL_SURFACE"},
    {"SPHSRF", "SPHERICAL_SURFACE"},
    {"TRDSRF", "TOROIDAL_SURFACE"},
    {"GMTST", "GEOMETRIC_SET"},
    {"GMRPCX", "GEOMETRIC_REPRESENTATION_CONTEXT"},
    {"DMNEXP", "DIMENSIONAL_EXPONENTS"},
    {"NMDUNT", "NAMED_UNIT"},
    {"LNGUNT", "LENGTH_UNIT"},
    {"PLANUN", "PLANE_ANGLE_UNIT"},
    {"SLANUN", "SOLID_ANGLE_UNIT"},
    {"LMWU", "LENGTH_MEASURE_WITH_UNIT"},
    {"PAMWU", "PLANE_ANGLE_MEASURE_WITH_UNIT"},
    {"SAMWU", "SOLID_ANGLE_MEASURE_WITH_UNIT"},
    {"UMWU", "UNCERTAINTY_MEASURE_WITH_UNIT"},
}};

}  // namespace

std::optional<std::string_view> long_entity_name(std::string_view short_name)
{
    const std::string upper = [&] {
        std::string s(short_name);
        // Only the ASCII letters a to z change, whatever the locale, so a2pl3d becomes A2PL3D and
        // finds AXIS2_PLACEMENT_3D.
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    }();
    // Whole names are compared, so PRDCTG cannot stop at the PRDCT row. The returned view points
    // at a string literal and outlives the local copy.
    for (const auto& [brief, full] : kShortNames)
        if (brief == upper) return full;
    return std::nullopt;
}

}  // namespace morvalden
