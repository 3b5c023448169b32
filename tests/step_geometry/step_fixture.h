#pragma once
// Exchange-file fixtures written inline: DATA lines wrapped into a file bound
// to the AP214 schema.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "step_file/instance_queries.h"
#include "support/step_item_sweep.h"

namespace morvalden::test {

inline StepModel bound_fixture(std::string_view data)
{
    std::string text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                       "FILE_NAME('f','2024-01-01T00:00:00',(''),(''),'','','');\n"
                       "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
    text.append(data);
    text.append("\nENDSEC;\nEND-ISO-10303-21;\n");
    auto loaded = load_bound_step(text);
    if (auto* error = std::get_if<std::string>(&loaded)) {
        ADD_FAILURE() << *error;
        return StepModel{};
    }
    return std::move(std::get<StepModel>(loaded));
}

inline InstanceRef ref_of(const StepModel& model, std::uint64_t id)
{
    const auto ref = instance_by_id(model, id);
    if (!ref) throw std::runtime_error("fixture has no #" + std::to_string(id));
    return *ref;
}

// Units of an AP214 file: millimetre and degree, in the usual complex form.
inline constexpr std::string_view kDegreeUnits =
    "#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#901=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
    "#902=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n"
    "#903=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#901);\n"
    "#904=(CONVERSION_BASED_UNIT('DEGREE',#903)NAMED_UNIT(#902)PLANE_ANGLE_UNIT());\n"
    "#905=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#900,#904))"
    "REPRESENTATION_CONTEXT('',''));\n";

}  // namespace morvalden::test
