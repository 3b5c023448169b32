#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "step_fixture.h"
#include "step_geometry/step_placement.h"

namespace morvalden {
namespace {

using test::bound_fixture;

// The control point reader keeps the place of "coordinates" from one point to
// the next: over every form a point's list may take, and with entity types
// taking turns so that the kept place must follow them, it gives what
// resolving each value and reading its coordinates gives.
TEST(StepPlacement, ControlPointsReadAsSinglePoints)
{
    const StepModel model = bound_fixture(
        "#1=CARTESIAN_POINT('',(1.5,-2.,3.25));\n"
        "#2=CARTESIAN_POINT('',(4,5));\n"
        "#3=CARTESIAN_POINT('',());\n"
        "#4=CARTESIAN_POINT('',(1.,'x',$));\n"
        "#5=CARTESIAN_POINT('',(1.,2.,3.,4.));\n"
        "#6=DIRECTION('',(0.,0.,1.));\n"
        "#7=CARTESIAN_POINT('',#1);\n"
        "#8=CARTESIAN_POINT('');\n"
        "#9=(CARTESIAN_POINT((7.,8.,9.))GEOMETRIC_REPRESENTATION_ITEM()POINT()REPRESENTATION_ITEM(''));\n"
        "#10=VERTEX_POINT('',#1);\n");
    const std::vector<StepValue> values = {
        StepValue::ref(1), StepValue::ref(6),  StepValue::ref(2),  StepValue::ref(9),  StepValue::ref(3),
        StepValue::ref(10), StepValue::ref(4), StepValue::ref(5),  StepValue::ref(7),  StepValue::ref(8),
        StepValue::ref(99), StepValue::integer(1), StepValue::ref(1), StepValue::ref(6), StepValue::ref(1)};
    ControlPointReader read_point(model);
    for (const StepValue& value : values) {
        const auto target = value_instance(model, value);
        const std::optional<Vec3> expected = target ? read_point_coordinates(*target, "coordinates") : std::nullopt;
        EXPECT_EQ(read_point(value), expected) << value.ref_id();
    }
    // The forms themselves, so that both ways cannot be wrong alike.
    ControlPointReader again(model);
    EXPECT_EQ(again(StepValue::ref(1)), (Vec3{1.5, -2.0, 3.25}));
    EXPECT_EQ(again(StepValue::ref(2)), (Vec3{4.0, 5.0, 0.0}));
    EXPECT_EQ(again(StepValue::ref(3)), std::nullopt);
    EXPECT_EQ(again(StepValue::ref(4)), (Vec3{1.0, 0.0, 0.0}));
    EXPECT_EQ(again(StepValue::ref(6)), std::nullopt);
    EXPECT_EQ(again(StepValue::ref(8)), std::nullopt);
    EXPECT_EQ(again(StepValue::ref(9)), (Vec3{7.0, 8.0, 9.0}));
    EXPECT_EQ(again(StepValue::ref(99)), std::nullopt);
}

}  // namespace
}  // namespace morvalden
