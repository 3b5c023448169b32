/*
 * Reads the curve and surface records of a .brep text from a token cursor. A leading kind number
 * picks the branch, and the fields are then taken strictly in written order, since nothing in the
 * text labels them. Trimmed, offset, extruded and revolved records contain a further record, read
 * by recursion with a depth that is checked at each level. Bezier and B-spline records end as
 * NURBS with every knot written out, periodic ones after unwrapping where their data has the right
 * shape. Malformed input leaves through the fail functions with a line number.
 */
#include "occ_brep_reader/brep_geometry_records.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/number_text.h"
#include "core/nurbs/knots.h"

namespace morvalden {
namespace {

Vec3 read_vector(BrepTokens& tokens, BrepDimension dimension, std::string_view what)
{
    // Two-dimensional records write only x and y; z keeps the 0 set here, so both dimensions can
    // share one vector type.
    double xyz[3] = {0.0, 0.0, 0.0};
    tokens.read_reals(std::span(xyz, dimension == BrepDimension::Three ? 3 : 2), what);
    return {xyz[0], xyz[1], xyz[2]};
}

// In parameter space the written y direction may turn either way from x; the
// axis carries that sense so that conics keep their direction of travel.
OccAxes read_axes(BrepTokens& tokens, BrepDimension dimension, std::string_view what)
{
    OccAxes a;
    a.origin = read_vector(tokens, dimension, what);
    // In space the axis is written before the two directions; in parameter space no axis is
    // written and it is derived instead.
    if (dimension == BrepDimension::Three) {
        a.axis = read_vector(tokens, dimension, what);
        a.x_direction = read_vector(tokens, dimension, what);
        a.y_direction = read_vector(tokens, dimension, what);
    } else {
        a.x_direction = read_vector(tokens, dimension, what);
        a.y_direction = read_vector(tokens, dimension, what);
        // The z component of x cross y. With x = (1, 0) and y = (0, -1) it is -1, so the axis
        // points down; a turn of exactly 0 counts as up.
        const double turn = a.x_direction.x * a.y_direction.y - a.x_direction.y * a.y_direction.x;
        a.axis = {0.0, 0.0, turn < 0.0 ? -1.0 : 1.0};
    }
    return a;
}

// Any integer other than 0 counts as set, negative ones included.
bool read_flag(BrepTokens& tokens, std::string_view what) { return tokens.read_integer(what) != 0; }

// `poles` bounds the expanded vector: a valid one holds poles + degree + 1
// knots with degree < poles, and the multiplicities, unlike the pairs, are not
// backed by tokens of the file.
struct KnotPairs {
    // Parallel to multiplicities: entry i of both comes from the same written pair.
    std::vector<double> values;
    std::vector<std::uint64_t> multiplicities;
};

KnotPairs read_knots(BrepTokens& tokens, std::uint64_t count, std::uint64_t poles)
{
    std::vector<double> values;
    std::vector<std::uint64_t> multiplicities;
    values.reserve(tokens.reservable(count, 2));
    multiplicities.reserve(tokens.reservable(count, 2));
    for (std::uint64_t i = 0; i < count; ++i) {
        values.push_back(tokens.read_real("a knot"));
        // Taken before the read, while the multiplicity is still the next token, so that a failure
        // names its line and not that of the word after it.
        const std::uint64_t line = tokens.peek_line();
        const std::int64_t m = tokens.read_integer("a multiplicity");
        if (m < 0) fail_not_a_count(line, m, "a multiplicity");
        multiplicities.push_back(static_cast<std::uint64_t>(m));
    }
    // With degree < poles, poles + degree + 1 is at most 2 * poles, and 64 is allowed on top: 10
    // poles give a limit of 84. The test before the multiplication keeps it from wrapping.
    const std::uint64_t limit = poles < (UINT64_MAX - 64) / 2 ? 2 * poles + 64 : UINT64_MAX;
    std::uint64_t total = 0;
    for (std::uint64_t m : multiplicities) {
        // Compared before adding, because total + m could wrap for a huge m. With a limit of 84
        // and 80 knots so far, m = 5 exceeds the remaining 4 and fails.
        total = m > limit - total ? limit + 1 : total + m;
        if (total > limit) fail_brep_at(tokens.peek_line(), "the knot multiplicities add up to more knots than the poles can use");
    }
    return {std::move(values), std::move(multiplicities)};
}

// A periodic B-spline is written with one pole per knot of one period (the
// last knot's multiplicity left out), which is no NURBS until unwrapped: the
// knots are repeated a period further on both sides and the first `degree`
// poles again after the last. The first pole's basis function ends at the last
// copy of the first knot, so only `degree + 1 - multiplicity` knots of the
// period before lead the sequence: with a multiple first knot, taking `degree`
// of them would shift every pole onto its neighbour's span. Written data of
// any other shape is kept as it is.
std::optional<std::vector<double>> periodic_knot_vector(const KnotPairs& knots, std::uint64_t poles, std::uint64_t degree)
{
    const std::size_t m = knots.values.size();
    // The order matters: m < 2 is tested first so that multiplicities[0] exists. A degree from 1
    // up to poles also means at least one pole, which the division by n below needs, and the last
    // bound keeps lead from going negative.
    if (m < 2 || degree == 0 || degree > poles || knots.multiplicities[0] > degree + 1) return std::nullopt;
    std::uint64_t period_knots = 0;
    for (std::size_t j = 0; j + 1 < m; ++j) period_knots += knots.multiplicities[j];
    // Equality here makes flat hold exactly one entry per pole, so every index from 0 to n - 1
    // used below is valid.
    if (period_knots != poles) return std::nullopt;
    std::vector<double> flat;
    flat.reserve(static_cast<std::size_t>(poles));
    for (std::size_t j = 0; j + 1 < m; ++j) flat.insert(flat.end(), static_cast<std::size_t>(knots.multiplicities[j]), knots.values[j]);
    // The last knot is the first one a period later, which is why it is absent from flat and only
    // serves to measure the period.
    const double period = knots.values[m - 1] - knots.values[0];
    // Signed, because the loop below starts at a negative index.
    const std::int64_t n = static_cast<std::int64_t>(poles), p = static_cast<std::int64_t>(degree);
    const std::int64_t lead = p + 1 - static_cast<std::int64_t>(knots.multiplicities[0]);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n + 2 * p + 1));
    // Yields n + 2p + 1 knots, what n + p poles of degree p need. Knots 0 1 2 3, all single, with
    // 3 poles and degree 2: flat is 0 1 2, the period 3 and lead 2, so i runs from -2 to 5 and the
    // result is -2 -1 0 1 2 3 4 5.
    for (std::int64_t i = -lead; i <= n + 2 * p - lead; ++i) {
        // Division rounding down, which the built-in one does not do for negative i. For n = 3, i
        // = -1 gives wraps = -1 and index 2, whose knot is then moved one period back.
        const std::int64_t wraps = i >= 0 ? i / n : -((-i + n - 1) / n);
        out.push_back(flat[static_cast<std::size_t>(i - wraps * n)] + static_cast<double>(wraps) * period);
    }
    return out;
}

std::vector<double> full_knots(const KnotPairs& knots)
{
    return expand_knot_multiplicities(knots.values, knots.multiplicities);
}

// Weights are either absent or parallel to points, one for each.
struct Poles {
    std::vector<Vec3> points;
    std::optional<std::vector<double>> weights;
};

// n poles of two or three coordinates, each followed by its weight when
// rational, read a block of poles at a time.
Poles read_poles(BrepTokens& tokens, std::uint64_t n, bool rational, BrepDimension dimension)
{
    Poles p;
    const std::size_t coordinates = dimension == BrepDimension::Three ? 3 : 2;
    const std::size_t each = coordinates + (rational ? 1 : 0);
    p.points.reserve(tokens.reservable(n, each));
    // The emplace makes the weights present even when n is 0, so their presence means rational and
    // not merely non-empty.
    if (rational) p.weights.emplace().reserve(tokens.reservable(n, each));
    constexpr std::size_t kBlock = 64;
    // Room for the widest pole, three coordinates and a weight, 64 times over.
    double block[4 * kBlock];
    for (std::uint64_t done = 0; done < n;) {
        // The last block may be short: 150 poles are read as 64, 64 and 22.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - done));
        if (!rational) {
            tokens.read_reals(std::span(block, count * each), "a pole");
        } else {
            // A failure names the word it fails on: a weight follows each pole.
            for (std::size_t k = 0; k < count; ++k) {
                tokens.read_reals(std::span(block + each * k, coordinates), "a pole");
                tokens.read_reals(std::span(block + each * k + coordinates, 1), "a weight");
            }
        }
        for (std::size_t k = 0; k < count; ++k) {
            const double* const pole = block + each * k;
            // For a rational pole in parameter space pole[2] is the weight, and for a plain one it
            // belongs to the next pole, so z must not be taken from it.
            p.points.push_back({pole[0], pole[1], coordinates == 3 ? pole[2] : 0.0});
            if (rational) p.weights->push_back(pole[coordinates]);
        }
        done += count;
    }
    return p;
}

Poles read_curve_poles(BrepTokens& tokens, std::uint64_t n, bool rational, BrepDimension dimension)
{
    return read_poles(tokens, n, rational, dimension);
}

Poles read_surface_poles(BrepTokens& tokens, std::uint64_t nu, std::uint64_t nv, bool rational)
{
    // nu x nv may wrap: a grid too large for the text fails at its first missing token anyway.
    const std::uint64_t total = (nv != 0 && nu > UINT64_MAX / nv) ? UINT64_MAX : nu * nv;
    return read_poles(tokens, total, rational, BrepDimension::Three);
}

void check_nesting(const BrepTokens& tokens, int depth)
{
    // The recursion uses stack for each level, so a long chain of nested records has to be
    // stopped. A depth equal to the maximum is still read; the count carries on from a surface
    // into its basis curve.
    if (depth > kMaxBrepRecordNesting) {
        std::string m = "geometry records nest more than ";
        append_number(m, kMaxBrepRecordNesting);
        m += " deep";
        fail_brep_at(tokens.peek_line(), m);
    }
}

OccCurve read_curve_at(BrepTokens& tokens, BrepDimension dimension, int depth);

OccCurve read_nurbs_curve(BrepTokens& tokens, BrepDimension dimension, bool bezier)
{
    if (bezier) {
        // A Bezier record writes neither a pole count nor knots: both follow from the degree.
        const bool rational = read_flag(tokens, "a Bezier");
        const std::uint64_t d = tokens.read_count("a degree");
        // For this one value d + 1 would wrap to 0 and no poles would be read.
        if (d == UINT64_MAX) fail_brep_at(tokens.peek_line(), "a Bezier curve of this degree cannot be held");
        Poles poles = read_curve_poles(tokens, d + 1, rational, dimension);
        return {nurbs_curve_new(d, std::move(poles.points), std::move(poles.weights), bezier_knot_vector(d, d + 1))};
    }
    const bool rational = read_flag(tokens, "a B-spline");
    const bool periodic = read_flag(tokens, "a B-spline");
    const std::uint64_t d = tokens.read_count("a degree");
    const std::uint64_t n = tokens.read_count("a pole count");
    const std::uint64_t k = tokens.read_count("a knot count");
    // The poles come before the knots in the text, and the pole count read earlier bounds the knot
    // total.
    Poles poles = read_curve_poles(tokens, n, rational, dimension);
    const KnotPairs pairs = read_knots(tokens, k, n);
    // Being marked periodic is not enough: when the knots do not fit the expected shape the result
    // is empty, and the curve is built from the poles and knots as written.
    if (std::optional<std::vector<double>> unwrapped = periodic ? periodic_knot_vector(pairs, n, d) : std::nullopt) {
        // Repeats the first d poles, and their weights in step, to match the longer knot vector: 3
        // poles of degree 2 become 5, and 5 + 2 + 1 is the 8 knots made for them.
        for (std::uint64_t i = 0; i < d; ++i) {
            // The argument refers into the vector being grown; push_back has to cope with that
            // even when it reallocates.
            poles.points.push_back(poles.points[static_cast<std::size_t>(i % n)]);
            if (poles.weights) poles.weights->push_back((*poles.weights)[static_cast<std::size_t>(i % n)]);
        }
        return {nurbs_curve_new(d, std::move(poles.points), std::move(poles.weights), std::move(*unwrapped))};
    }
    return {nurbs_curve_new(d, std::move(poles.points), std::move(poles.weights), full_knots(pairs))};
}

OccCurve read_curve_at(BrepTokens& tokens, BrepDimension dimension, int depth)
{
    check_nesting(tokens, depth);
    // Kept for the message at the end, since the cursor has moved past the kind by then.
    const std::uint64_t line = tokens.peek_line();
    const std::int64_t kind = tokens.read_integer("a curve kind");
    switch (kind) {
    case 1: {
        OccCurve::Line l;
        l.origin = read_vector(tokens, dimension, "a line");
        l.direction = read_vector(tokens, dimension, "a line");
        return {l};
    }
    case 2: {
        OccCurve::Circle c;
        c.axes = read_axes(tokens, dimension, "a circle");
        c.radius = tokens.read_real("a radius");
        return {c};
    }
    case 3: {
        OccCurve::Ellipse e;
        e.axes = read_axes(tokens, dimension, "an ellipse");
        e.major_radius = tokens.read_real("a radius");
        e.minor_radius = tokens.read_real("a radius");
        return {e};
    }
    case 4: {
        OccCurve::Parabola p;
        p.axes = read_axes(tokens, dimension, "a parabola");
        p.focal_length = tokens.read_real("a focal length");
        return {p};
    }
    case 5: {
        OccCurve::Hyperbola h;
        h.axes = read_axes(tokens, dimension, "a hyperbola");
        h.major_radius = tokens.read_real("a radius");
        h.minor_radius = tokens.read_real("a radius");
        return {h};
    }
    case 6:
        return read_nurbs_curve(tokens, dimension, true);
    case 7:
        return read_nurbs_curve(tokens, dimension, false);
    case 8: {
        OccCurve::Trimmed t;
        // The parameter range precedes the curve it trims.
        t.first = tokens.read_real("a trimmed curve");
        t.last = tokens.read_real("a trimmed curve");
        // The basis is a complete record with its own kind number, in the same dimension. It is
        // boxed because a type cannot contain itself by value.
        t.basis = Boxed<OccCurve>(read_curve_at(tokens, dimension, depth + 1));
        return {std::move(t)};
    }
    case 9: {
        OccCurve::Offset o;
        o.distance = tokens.read_real("an offset");
        // Parameter space writes no direction, so none is read there and the z axis stands in;
        // reading one would swallow the start of the basis record.
        o.direction = dimension == BrepDimension::Three ? read_vector(tokens, dimension, "an offset") : Vec3{0.0, 0.0, 1.0};
        o.basis = Boxed<OccCurve>(read_curve_at(tokens, dimension, depth + 1));
        return {std::move(o)};
    }
    default:
        break;
    }
    // Reached for kinds outside 1 to 9. Nothing is returned afterwards, so the failing call must
    // not come back.
    std::string m;
    append_number(m, kind);
    m += " is not a kind of curve";
    fail_brep_at(line, m);
}

OccSurface read_nurbs_surface(BrepTokens& tokens, bool bezier)
{
    if (bezier) {
        const bool u_rational = read_flag(tokens, "a Bezier");
        const bool v_rational = read_flag(tokens, "a Bezier");
        const std::uint64_t du = tokens.read_count("a degree");
        const std::uint64_t dv = tokens.read_count("a degree");
        if (du == UINT64_MAX || dv == UINT64_MAX) fail_brep_at(tokens.peek_line(), "a Bezier surface of this degree cannot be held");
        // Rational in one direction is enough for every pole of the grid to carry a weight.
        Poles poles = read_surface_poles(tokens, du + 1, dv + 1, u_rational || v_rational);
        return {nurbs_surface_new(du, dv, du + 1, dv + 1, std::move(poles.points), std::move(poles.weights),
                                  bezier_knot_vector(du, du + 1), bezier_knot_vector(dv, dv + 1))};
    }
    const bool u_rational = read_flag(tokens, "a B-spline");
    const bool v_rational = read_flag(tokens, "a B-spline");
    const bool u_periodic = read_flag(tokens, "a B-spline");
    const bool v_periodic = read_flag(tokens, "a B-spline");
    const std::uint64_t du = tokens.read_count("a degree");
    const std::uint64_t dv = tokens.read_count("a degree");
    const std::uint64_t nu = tokens.read_count("a pole count");
    const std::uint64_t nv = tokens.read_count("a pole count");
    const std::uint64_t ku = tokens.read_count("a knot count");
    const std::uint64_t kv = tokens.read_count("a knot count");
    Poles poles = read_surface_poles(tokens, nu, nv, u_rational || v_rational);
    // The u pairs are written before the v pairs, each bounded by the pole count of its own
    // direction.
    const KnotPairs pairs_u = read_knots(tokens, ku, nu);
    const KnotPairs pairs_v = read_knots(tokens, kv, nv);
    // Each direction is judged alone, so a surface may be unwrapped in u and keep its written
    // knots in v.
    std::optional<std::vector<double>> wrap_u = u_periodic ? periodic_knot_vector(pairs_u, nu, du) : std::nullopt;
    std::optional<std::vector<double>> wrap_v = v_periodic ? periodic_knot_vector(pairs_v, nv, dv) : std::nullopt;
    std::uint64_t count_u = nu, count_v = nv;
    if (wrap_u || wrap_v) {
        // Rebuild the grid with the wrapped rows and columns appended.
        count_u = nu + (wrap_u ? du : 0);
        count_v = nv + (wrap_v ? dv : 0);
        Poles grid;
        grid.points.reserve(static_cast<std::size_t>(count_u * count_v));
        if (poles.weights) grid.weights.emplace().reserve(static_cast<std::size_t>(count_u * count_v));
        for (std::uint64_t i = 0; i < count_u; ++i) {
            for (std::uint64_t j = 0; j < count_v; ++j) {
                // v runs fastest: pole (i, j) stands at i * nv + j. On a 3 x 4 grid wrapped in u
                // with degree 2 there are 5 rows, and row 4 copies row 4 % 3 = 1, from index 4 on.
                // A direction that is not wrapped keeps its index, and one without poles never
                // gets here, its loop being empty.
                const std::size_t from = static_cast<std::size_t>((i % nu) * nv + (j % nv));
                grid.points.push_back(poles.points[from]);
                if (poles.weights) grid.weights->push_back((*poles.weights)[from]);
            }
        }
        poles = std::move(grid);
    }
    // The counts after wrapping are passed, so they agree with the rebuilt grid and with the knot
    // vector chosen for each direction.
    return {nurbs_surface_new(du, dv, count_u, count_v, std::move(poles.points), std::move(poles.weights),
                              wrap_u ? std::move(*wrap_u) : full_knots(pairs_u), wrap_v ? std::move(*wrap_v) : full_knots(pairs_v))};
}

OccSurface read_surface_at(BrepTokens& tokens, int depth)
{
    check_nesting(tokens, depth);
    const std::uint64_t line = tokens.peek_line();
    const std::int64_t kind = tokens.read_integer("a surface kind");
    constexpr BrepDimension d3 = BrepDimension::Three;
    switch (kind) {
    case 1:
        return {OccSurface::Plane{read_axes(tokens, d3, "a plane")}};
    case 2: {
        OccSurface::Cylinder c;
        c.axes = read_axes(tokens, d3, "a cylinder");
        c.radius = tokens.read_real("a radius");
        return {c};
    }
    case 3: {
        OccSurface::Cone c;
        c.axes = read_axes(tokens, d3, "a cone");
        c.radius = tokens.read_real("a radius");
        c.semi_angle = tokens.read_real("an angle");
        return {c};
    }
    case 4: {
        OccSurface::Sphere s;
        s.axes = read_axes(tokens, d3, "a sphere");
        s.radius = tokens.read_real("a radius");
        return {s};
    }
    case 5: {
        OccSurface::Torus t;
        t.axes = read_axes(tokens, d3, "a torus");
        t.major_radius = tokens.read_real("a radius");
        t.minor_radius = tokens.read_real("a radius");
        return {t};
    }
    case 6: {
        OccSurface::Extrusion e;
        e.direction = read_vector(tokens, d3, "an extrusion");
        // A curve can be held by value in a surface, so no box is needed here. It is always read
        // in three dimensions, and counts as one level deeper.
        e.basis = read_curve_at(tokens, d3, depth + 1);
        return {std::move(e)};
    }
    case 7: {
        OccSurface::Revolution r;
        r.point = read_vector(tokens, d3, "a revolution");
        r.direction = read_vector(tokens, d3, "a revolution");
        r.basis = read_curve_at(tokens, d3, depth + 1);
        return {std::move(r)};
    }
    case 8:
        return read_nurbs_surface(tokens, true);
    case 9:
        return read_nurbs_surface(tokens, false);
    case 10: {
        OccSurface::Trimmed t;
        // Both limits of u come before both limits of v, and all four before the surface they
        // trim.
        t.u_first = tokens.read_real("a trimmed surface");
        t.u_last = tokens.read_real("a trimmed surface");
        t.v_first = tokens.read_real("a trimmed surface");
        t.v_last = tokens.read_real("a trimmed surface");
        t.basis = Boxed<OccSurface>(read_surface_at(tokens, depth + 1));
        return {std::move(t)};
    }
    case 11: {
        OccSurface::Offset o;
        // Unlike an offset curve in space, an offset surface has no direction in the text: the
        // basis follows the distance at once.
        o.distance = tokens.read_real("an offset");
        o.basis = Boxed<OccSurface>(read_surface_at(tokens, depth + 1));
        return {std::move(o)};
    }
    default:
        break;
    }
    // Reached for kinds outside 1 to 11, and like its curve counterpart ends in the failing call.
    std::string m;
    append_number(m, kind);
    m += " is not a kind of surface";
    fail_brep_at(line, m);
}

}  // namespace

// Gives d + 1 zeros and then n ones. The readers above pass n = d + 1, so degree 2 gives 0 0 0 1 1
// 1, the 6 knots that 3 poles of degree 2 need.
std::vector<double> bezier_knot_vector(std::uint64_t d, std::uint64_t n)
{
    std::vector<double> knots(static_cast<std::size_t>(d + 1), 0.0);
    knots.insert(knots.end(), static_cast<std::size_t>(n), 1.0);
    return knots;
}

// Each top-level record starts at depth 0, so the nesting limit applies to one record and not to a
// whole list.
OccCurve read_brep_curve(BrepTokens& tokens, BrepDimension dimension) { return read_curve_at(tokens, dimension, 0); }

OccSurface read_brep_surface(BrepTokens& tokens) { return read_surface_at(tokens, 0); }

std::vector<OccCurve> read_brep_curves(BrepTokens& tokens, std::uint64_t count, BrepDimension dimension)
{
    std::vector<OccCurve> curves;
    // 5 tokens make the shortest line: its kind and two vectors of two reals in parameter space.
    curves.reserve(tokens.reservable(count, 5));
    for (std::uint64_t i = 0; i < count; ++i) curves.push_back(read_brep_curve(tokens, dimension));
    return curves;
}

std::vector<OccSurface> read_brep_surfaces(BrepTokens& tokens, std::uint64_t count)
{
    std::vector<OccSurface> surfaces;
    // 13 tokens make a plane: its kind and four vectors of three reals. Some records are shorter,
    // such as an extruded line with 11, but the figure only sizes the reservation and the loop
    // still reads count records.
    surfaces.reserve(tokens.reservable(count, 13));
    for (std::uint64_t i = 0; i < count; ++i) surfaces.push_back(read_brep_surface(tokens));
    return surfaces;
}

}  // namespace morvalden
