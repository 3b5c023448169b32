/*
 * Turns short DATA lines into a complete exchange file, loads it and hands tests a bound model
 * whose instances they look up by number. A test passes its lines to bound_fixture and then calls
 * ref_of on the result. The unit text and the cube text are plain strings that can be joined with
 * a test's own lines before the load, so instance numbers must not clash: the units take #900 to
 * #905, and the cube takes numbers offset from its base.
 */
#pragma once
// Exchange-file fixtures written inline: DATA lines wrapped into a file bound
// to the AP214 schema.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "step_file/instance_queries.h"
#include "support/step_item_sweep.h"

namespace morvalden::test {

// A load error is recorded as a non-fatal failure and an empty model comes back, so the calling
// test runs on. Its next ref_of then throws, because the empty model has no such instance.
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

// Throws when the number is absent instead of returning an empty optional, so a mistyped id in a
// fixture ends that test with the number in the message.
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

namespace morvalden::test {

// DATA lines of an axis-aligned cube [0, s]^3 of planes, lines and edge loops,
// its instances numbered from `base`: the CLOSED_SHELL is base + 1 and the
// MANIFOLD_SOLID_BREP base + 2; faces are base + 600 .. base + 605, edge
// curves base + 300 .. base + 311.
inline std::string cube_data(int base, double s = 10.0)
{
    const auto id = [&](int k) { return "#" + std::to_string(base + k); };
    // std::to_string prints doubles with six decimals, so 10 becomes "10.000000". The decimal
    // point is needed because the file format tells reals from integers by it. Sizes finer than
    // 1e-6 would be lost.
    const auto num = [](double v) {
        std::string t = std::to_string(v);
        return t;
    };
    std::string d;
    const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int v = 0; v < 8; ++v) {
        d += id(100 + v) + "=CARTESIAN_POINT('',(" + num(corner[v][0] * s) + "," + num(corner[v][1] * s) + "," +
             num(corner[v][2] * s) + "));\n";
        d += id(120 + v) + "=VERTEX_POINT(''," + id(100 + v) + ");\n";
    }
    // Edges 0 to 3 run round the bottom, 4 to 7 round the top, and 8 to 11 go upwards. The two
    // corners of each differ in one coordinate, so the directions below have unit length and the
    // vector carries the size s.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (int e = 0; e < 12; ++e) {
        const int a = edges[e][0];
        const int b = edges[e][1];
        d += id(200 + e) + "=DIRECTION('',(" + num(corner[b][0] - corner[a][0]) + "," + num(corner[b][1] - corner[a][1]) + "," +
             num(corner[b][2] - corner[a][2]) + "));\n";
        d += id(220 + e) + "=VECTOR(''," + id(200 + e) + "," + num(s) + ");\n";
        d += id(240 + e) + "=LINE(''," + id(100 + a) + "," + id(220 + e) + ");\n";
        d += id(300 + e) + "=EDGE_CURVE(''," + id(120 + a) + "," + id(120 + b) + "," + id(240 + e) + ",.T.);\n";
    }
    // Corners counter-clockwise seen from outside, the outward normal and a point.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    const int normal[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    std::string face_list;
    for (int f = 0; f < 6; ++f) {
        std::string oriented;
        for (int k = 0; k < 4; ++k) {
            const int a = faces[f][k];
            const int b = faces[f][(k + 1) % 4];
            for (int e = 0; e < 12; ++e) {
                // The edge between two neighbouring corners is found in either direction. Edge 0
                // runs 0 to 1: face 2 walks it that way and gets .T., while face 0 closes from 1
                // back to 0 and gets .F. A closed shell needs this opposite use by its two faces.
                const bool forward = edges[e][0] == a && edges[e][1] == b;
                const bool backward = edges[e][0] == b && edges[e][1] == a;
                if (!forward && !backward) continue;
                // Four numbers per face keep the oriented edges apart: base + 400 to base + 423.
                const int oe = 400 + f * 4 + k;
                d += id(oe) + "=ORIENTED_EDGE('',*,*," + id(300 + e) + "," + (forward ? ".T." : ".F.") + ");\n";
                oriented += (k ? "," : "") + id(oe);
            }
        }
        d += id(500 + f) + "=EDGE_LOOP('',(" + oriented + "));\n";
        d += id(510 + f) + "=FACE_OUTER_BOUND(''," + id(500 + f) + ",.T.);\n";
        d += id(520 + f) + "=DIRECTION('',(" + num(normal[f][0]) + "," + num(normal[f][1]) + "," + num(normal[f][2]) + "));\n";
        d += id(530 + f) + "=AXIS2_PLACEMENT_3D(''," + id(100 + faces[f][0]) + "," + id(520 + f) + ",$);\n";
        d += id(540 + f) + "=PLANE(''," + id(530 + f) + ");\n";
        d += id(600 + f) + "=ADVANCED_FACE('',(" + id(510 + f) + ")," + id(540 + f) + ",.T.);\n";
        face_list += (f ? "," : "") + id(600 + f);
    }
    d += id(1) + "=CLOSED_SHELL('',(" + face_list + "));\n";
    d += id(2) + "=MANIFOLD_SOLID_BREP(''," + id(1) + ");\n";
    return d;
}

}  // namespace morvalden::test
