/*
 * Builds the text of an exchange file in memory and loads it as a bound model. Each StepText
 * builder appends its instances through add() and returns the number of the last one, which the
 * caller passes to later builders, so a file grows from points and units up to solids, products
 * and assemblies. file() wraps what has been gathered in a header and the section marks, and
 * bound_step_model() turns such text into a shared model or throws.
 */
#pragma once
// Exchange files written in code for the STEP reader's tests: numbered
// instances appended one by one, the common product and unit instances, and
// small solids (faceted boxes) to place in them.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/number_text.h"
#include "core/vec.h"
#include "support/step_item_sweep.h"

namespace morvalden::test {

class StepText {
public:
    explicit StepText(std::string schema = "AUTOMOTIVE_DESIGN") : schema_(std::move(schema)) {}

    // Appends "#n=text;" and returns n.
    std::uint64_t add(std::string_view text)
    {
        // Numbers start at 1 and go up by one per call, which leaves 0 free to mean "not written
        // yet". The text goes in as given, with no check of its syntax or references.
        const std::uint64_t id = next_++;
        data_ += "#" + number_text(id) + "=" + std::string(text) + ";\n";
        return id;
    }
    static std::string ref(std::uint64_t id) { return "#" + number_text(id); }
    static std::string refs(std::span<const std::uint64_t> ids)
    {
        std::string out = "(";
        // A comma goes before each id but the first: {3, 4} gives "(#3,#4)" and an empty span
        // "()".
        for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ref(ids[i]);
        return out + ")";
    }
    static std::string num(double v)
    {
        std::string s = number_text(v);
        // A real in an exchange file needs a decimal point, so "5" becomes "5."; without it the
        // value would read as an integer.
        if (s.find_first_of(".eE") == std::string::npos) s += ".";
        return s;
    }

    std::uint64_t point(Vec3 p) { return add("CARTESIAN_POINT(''," + triple(p) + ")"); }
    std::uint64_t direction(Vec3 d) { return add("DIRECTION(''," + triple(d) + ")"); }
    std::uint64_t placement(Vec3 origin, Vec3 axis = {0, 0, 1}, Vec3 ref_direction = {1, 0, 0})
    {
        // The three are written in this order, so on an empty StepText they take #1 to #3 and the
        // placement #4.
        const std::uint64_t o = point(origin), z = direction(axis), x = direction(ref_direction);
        return add("AXIS2_PLACEMENT_3D(''," + ref(o) + "," + ref(z) + "," + ref(x) + ")");
    }

    // Millimetres and radians (degrees when asked), in one context for every representation.
    std::uint64_t context(bool degrees = false)
    {
        // An instance of several types is written in outer parentheses with its parts in
        // alphabetical order; keep that order when adding a part.
        const std::uint64_t mm = add("(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.))");
        const std::uint64_t rad = add("(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.))");
        std::uint64_t angle = rad;
        if (degrees) {
            // A degree is defined as pi/180 of the radian unit, so the radian instance is written
            // in both cases. The seven zero exponents say that an angle has no dimension.
            const std::uint64_t dim = add("DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.)");
            const std::uint64_t factor =
                add("PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433)," + ref(rad) + ")");
            angle = add("(CONVERSION_BASED_UNIT('DEGREE'," + ref(factor) + ") NAMED_UNIT(" + ref(dim) +
                        ") PLANE_ANGLE_UNIT())");
        }
        const std::uint64_t sr = add("(NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT())");
        return add("(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((" + ref(mm) + "," +
                   ref(angle) + "," + ref(sr) + ")) REPRESENTATION_CONTEXT('',''))");
    }

    // An axis-aligned faceted box as a MANIFOLD_SOLID_BREP; face ids in `faces` when given.
    std::uint64_t box_solid(Vec3 lo, Vec3 hi, std::string_view name = "",
                            std::vector<std::uint64_t>* faces = nullptr)
    {
        // Each index picks lo (0) or hi (1) on its axis: (1, 0, 1) is {hi.x, lo.y, hi.z}.
        const auto corner = [&](int i, int j, int k) {
            return Vec3{i ? hi.x : lo.x, j ? hi.y : lo.y, k ? hi.z : lo.z};
        };
        // Corners counter-clockwise seen from outside, with the outward normal.
        struct Side {
            std::array<std::array<int, 3>, 4> c;
            Vec3 normal;
            // Must not be parallel to the normal, so the two x sides use y where the others use x.
            Vec3 ref_dir;
        };
        // The first side goes along +y, then +x, which turns about -z, its normal. This holds only
        // for lo below hi on each axis: swapping one axis mirrors the corners but leaves the
        // normals as they are.
        const std::array<Side, 6> sides = {{
            {{{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}, {0, 0, -1}, {1, 0, 0}},
            {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}}, {0, 0, 1}, {1, 0, 0}},
            {{{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}, {0, -1, 0}, {1, 0, 0}},
            {{{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}}, {0, 1, 0}, {1, 0, 0}},
            {{{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}, {-1, 0, 0}, {0, 1, 0}},
            {{{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}}, {1, 0, 0}, {0, 1, 0}},
        }};
        std::vector<std::uint64_t> face_ids;
        for (const Side& s : sides) {
            std::vector<std::uint64_t> pts;
            // Each face writes its own four points, so neighbouring faces share positions but no
            // point instances: a box has 24 corner points, plus one origin per plane.
            for (const auto& c : s.c) pts.push_back(point(corner(c[0], c[1], c[2])));
            const std::uint64_t loop = add("POLY_LOOP(''," + refs(pts) + ")");
            const std::uint64_t bound = add("FACE_OUTER_BOUND(''," + ref(loop) + ",.T.)");
            const Vec3 o = corner(s.c[0][0], s.c[0][1], s.c[0][2]);
            const std::uint64_t plane = add("PLANE(''," + ref(placement(o, s.normal, s.ref_dir)) + ")");
            face_ids.push_back(add("FACE_SURFACE('',(" + ref(bound) + ")," + ref(plane) + ",.T.)"));
        }
        // Replaces what the vector held, in the order of `sides`: -z, +z, -y, +y, -x, +x.
        if (faces) *faces = face_ids;
        const std::uint64_t shell = add("CLOSED_SHELL(''," + refs(face_ids) + ")");
        return add("MANIFOLD_SOLID_BREP('" + std::string(name) + "'," + ref(shell) + ")");
    }

    // PRODUCT .. PRODUCT_DEFINITION; returns the product definition.
    std::uint64_t product(std::string_view id, std::string_view name)
    {
        // The first call writes the contexts and later calls reuse them. On an empty StepText the
        // first product therefore returns #6 and the second #9.
        if (!product_context_) {
            const std::uint64_t app = add("APPLICATION_CONTEXT('')");
            product_context_ = add("PRODUCT_CONTEXT(''," + ref(app) + ",'mechanical')");
            definition_context_ = add("PRODUCT_DEFINITION_CONTEXT('part definition'," + ref(app) + ",'design')");
        }
        // Both strings go between the quotes unchanged, so an apostrophe in them must already be
        // doubled.
        const std::uint64_t p = add("PRODUCT('" + std::string(id) + "','" + std::string(name) + "',''," + "(" +
                                    ref(product_context_) + "))");
        const std::uint64_t f = add("PRODUCT_DEFINITION_FORMATION('',''," + ref(p) + ")");
        return add("PRODUCT_DEFINITION('design',''," + ref(f) + "," + ref(definition_context_) + ")");
    }
    // The product definition's shape represented by `representation`.
    void shape_of(std::uint64_t definition, std::uint64_t representation)
    {
        const std::uint64_t pds = add("PRODUCT_DEFINITION_SHAPE('',''," + ref(definition) + ")");
        add("SHAPE_DEFINITION_REPRESENTATION(" + ref(pds) + "," + ref(representation) + ")");
    }
    // The component placed in the assembly: its representation's `component_origin`
    // put at the assembly's `target`.
    void place(std::uint64_t assembly_definition, std::uint64_t assembly_rep, std::uint64_t component_definition,
               std::uint64_t component_rep, std::uint64_t component_origin, std::uint64_t target)
    {
        // The assembly comes first and the component second: the occurrence reads as parent, then
        // child.
        const std::uint64_t nauo = add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('','',''," + ref(assembly_definition) + "," +
                                       ref(component_definition) + ",$)");
        // This shape belongs to the occurrence, not to the component's product, so one component
        // can be placed many times, each with its own target.
        const std::uint64_t pds = add("PRODUCT_DEFINITION_SHAPE('',''," + ref(nauo) + ")");
        const std::uint64_t idt =
            add("ITEM_DEFINED_TRANSFORMATION(''," + std::string("''") + "," + ref(component_origin) + "," + ref(target) + ")");
        // The component's representation comes before the assembly's, matching component_origin
        // before target in the transformation. The two orders must agree, or the placement would
        // be reversed.
        const std::uint64_t rel = add("(REPRESENTATION_RELATIONSHIP(''," + std::string("''") + "," + ref(component_rep) +
                                      "," + ref(assembly_rep) + ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" +
                                      ref(idt) + ") SHAPE_REPRESENTATION_RELATIONSHIP())");
        add("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + ref(rel) + "," + ref(pds) + ")");
    }

    // Leaves the gathered text untouched, so it can be called again after more instances are
    // added.
    std::string file() const
    {
        return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t.stp','',(''),(''),'','','');\n"
               "FILE_SCHEMA(('" +
               schema_ + "'));\nENDSEC;\nDATA;\n" + data_ + "ENDSEC;\nEND-ISO-10303-21;\n";
    }

private:
    static std::string triple(Vec3 p) { return "(" + num(p.x) + "," + num(p.y) + "," + num(p.z) + ")"; }

    std::string schema_;
    std::string data_;
    std::uint64_t next_ = 1;
    std::uint64_t product_context_ = 0;
    std::uint64_t definition_context_ = 0;
};

// The bound model of `text`; throws with the error text when it does not load.
inline std::shared_ptr<const StepModel> bound_step_model(std::string_view text)
{
    // The result is either a model or an error text. The model is moved, not copied, into the
    // shared pointer.
    auto loaded = load_bound_step(text);
    if (auto* error = std::get_if<std::string>(&loaded)) throw std::runtime_error(*error);
    return std::make_shared<const StepModel>(std::move(std::get<StepModel>(loaded)));
}

}  // namespace morvalden::test
