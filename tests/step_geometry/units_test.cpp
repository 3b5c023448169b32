/*
 * Checks the factors that turn a file's lengths into metres and its plane angles into radians.
 * Each case is a small set of unit instances, bound and then resolved as a whole model. The length
 * cases follow the search from the unit context to loose unit instances and then to a default of 1
 * with found set to false. Unusable units, such as those with a zero or infinite factor, must be
 * passed over without ending the search.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "step_fixture.h"
#include "step_geometry/step_units.h"

namespace morvalden {
namespace {

using test::bound_fixture;

struct LengthCase {
    const char* name;
    std::string data;
    LengthUnitResult expected;
};

// Each step doubles the unit before it, so n conversions stand for 0.001 x 2^n metres; seven give
// 0.128. Units are numbered #1 to #(n + 1) and their measures from #101, which stays clear of the
// context #500 for the short chains used here.
std::string chain_of_inches(int conversions)
{
    // #1 is the millimetre; each conversion-based unit #k+1 is 1 of unit #k.
    std::string data = "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
    for (int k = 1; k <= conversions; ++k) {
        const std::string m = std::to_string(100 + k);
        data += "#" + m + "=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#" + (k == 1 ? std::string("1") : std::to_string(k)) + ");\n";
        data += "#" + std::to_string(k + 1) + "=(CONVERSION_BASED_UNIT('U',#" + m + ")LENGTH_UNIT()NAMED_UNIT(*));\n";
    }
    // The context names the last unit alone, so resolving it means following the whole chain back
    // to the millimetre.
    data += "#500=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#" + std::to_string(conversions + 1) +
            "))REPRESENTATION_CONTEXT('',''));\n";
    return data;
}

TEST(StepUnits, LengthFactorsFromContextsAndUnitInstances)
{
    // This context assigns #1, so in the cases that use it #1 is the unit under test and any other
    // unit can be reached through a conversion or the fallback search.
    const std::string ctx = "#9=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n";
    // Expected factors are metres per file unit: an inch is 25.4 x 0.001 = 0.0254. In the overflow
    // case 1e300 x 1e18 exceeds the range of a double, so the exametre itself is used and gives
    // 1e18. An unknown SI name with nothing to fall back on reports found as false with factor 1,
    // which leaves lengths unscaled.
    const LengthCase cases[] = {
        {"milli metre, complex", "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n" + ctx, {true, 0.001}},
        {"centi by name only", "#1=SI_UNIT(*,.CENTI.,.METRE.);\n" + ctx, {true, 0.01}},
        {"METER is no SI name", "#1=SI_UNIT(*,.MILLI.,.METER.);\n" + ctx, {false, 1.0}},
        {"prefix in any case", "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.milli.,.METRE.));\n" + ctx, {true, 0.001}},
        {"inch through the millimetre",
         "#1=(CONVERSION_BASED_UNIT('INCH',#3)LENGTH_UNIT()NAMED_UNIT(*));\n"
         "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
         "#3=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#2);\n" + ctx,
         {true, 0.0254}},
        {"angle unit listed first",
         "#1=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));\n"
         "#9=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#2))REPRESENTATION_CONTEXT('',''));\n",
         {true, 1000.0}},
        {"no context, a kilometre unit", "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));\n", {true, 1000.0}},
        {"no units at all", "#1=CARTESIAN_POINT('',(0.,0.,0.));\n", {false, 1.0}},
        {"seven conversions resolve", chain_of_inches(7), {true, 0.001 * 128.0}},
        // The context's unit is out of reach; the search falls back to the
        // LENGTH_UNIT instances, of which the millimetre is the first.
        {"eight conversions do not", chain_of_inches(8), {true, 0.001}},
        // Factors that are zero, negative or not a number would scale the
        // model to nothing or to garbage: such a unit is not a length unit,
        // and the next candidate (here the millimetre itself) wins.
        {"zero conversion factor",
         "#1=(CONVERSION_BASED_UNIT('Z',#3)LENGTH_UNIT()NAMED_UNIT(*));\n"
         "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
         "#3=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.),#2);\n" + ctx,
         {true, 0.001}},
        {"negative conversion factor",
         "#1=(CONVERSION_BASED_UNIT('N',#3)LENGTH_UNIT()NAMED_UNIT(*));\n"
         "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
         "#3=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(-25.4),#2);\n" + ctx,
         {true, 0.001}},
        {"overflowing conversion factor",
         "#1=(CONVERSION_BASED_UNIT('N',#3)LENGTH_UNIT()NAMED_UNIT(*));\n"
         "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.EXA.,.METRE.));\n"
         "#3=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E300),#2);\n" + ctx,
         {true, 1e18}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StepModel model = bound_fixture(c.data);
        const LengthUnitResult r = resolve_length_unit(model);
        EXPECT_EQ(r.found, c.expected.found);
        // The tolerance is relative, since the expected factors run from 0.001 to 1e18 and one
        // absolute bound could not suit both ends.
        EXPECT_NEAR(r.metres_per_unit, c.expected.metres_per_unit, 1e-15 * c.expected.metres_per_unit);
    }
}

TEST(StepUnits, PlaneAngleFactorOfDegreesRadiansAndNone)
{
    EXPECT_NEAR(plane_angle_factor(bound_fixture(test::kDegreeUnits)), 0.0174532925199433, 1e-18);
    EXPECT_EQ(plane_angle_factor(bound_fixture("#1=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n")), 1.0);
    // A file without an angle unit is read as radians, so its angles pass through unchanged.
    EXPECT_EQ(plane_angle_factor(bound_fixture("#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n")), 1.0);
    // A NaN-free but non-positive degree does not turn every angle around.
    EXPECT_EQ(plane_angle_factor(bound_fixture("#1=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
                                               "#2=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(-1.),#1);\n"
                                               "#3=(CONVERSION_BASED_UNIT('D',#2)NAMED_UNIT(*)PLANE_ANGLE_UNIT());\n"
                                               "#9=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#3,#1))"
                                               "REPRESENTATION_CONTEXT('',''));\n")),
              1.0);
}

// Letter case is ignored, but the whole word must match: "MILL" is no prefix and gives 1, the same
// as no prefix at all. A caller cannot tell an unknown prefix from an absent one by this result.
TEST(StepUnits, SiPrefixTable)
{
    EXPECT_EQ(si_prefix_factor("EXA"), 1e18);
    EXPECT_EQ(si_prefix_factor("deca"), 10.0);
    EXPECT_EQ(si_prefix_factor("Micro"), 1e-6);
    EXPECT_EQ(si_prefix_factor("ATTO"), 1e-18);
    EXPECT_EQ(si_prefix_factor(""), 1.0);
    EXPECT_EQ(si_prefix_factor("MILL"), 1.0);
}

}  // namespace
}  // namespace morvalden
