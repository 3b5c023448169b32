#pragma once
// The curve variant: every 3-D curve of edges and swept surfaces, and the
// parameter-space curves of coedges (u, v in x, y).

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/boxed.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

struct Curve {
    // P(t) = start + t (end - start); domain [0, 1].
    struct Line {
        Vec3 start;
        Vec3 end;

        friend bool operator==(const Line&, const Line&) = default;
    };
    // P(t) = origin + r cos t x + r sin t y; domain [range_start, range_end] as stored.
    struct Circle {
        double radius = 0.0;
        double range_start = 0.0;
        double range_end = 0.0;
        Frame frame;

        friend bool operator==(const Circle&, const Circle&) = default;
    };
    // P(t) = origin + r1 cos t x + r2 sin t y.
    struct Ellipse {
        double radius1 = 0.0;
        double radius2 = 0.0;
        double range_start = 0.0;
        double range_end = 0.0;
        Frame frame;

        friend bool operator==(const Ellipse&, const Ellipse&) = default;
    };
    using Nurbs = NurbsCurve;
    // Piecewise linear by parameter; parameters one per point, non-decreasing.
    struct Sampled {
        std::vector<Vec3> points;
        std::vector<double> parameters;

        friend bool operator==(const Sampled&, const Sampled&) = default;
    };
    // The inner curve's parameterisation; same_sense false runs it the other way.
    struct Trimmed {
        bool same_sense = true;
        Boxed<Curve> inner;

        // Compares whole chains without recursing once per layer.
        friend bool operator==(const Trimmed& a, const Trimmed& b);
    };
    // A source entity that could not be converted; evaluates to the origin.
    struct Unsupported {
        std::string name;

        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };

    // Alternative index is the curve's kind tag (0 Line ... 6 Unsupported).
    using Kind = std::variant<Line, Circle, Ellipse, Nurbs, Sampled, Trimmed, Unsupported>;
    Kind kind;

    Curve() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Curve> && std::is_constructible_v<Kind, T &&>)
    Curve(T&& value) : kind(std::forward<T>(value))
    {
    }
    // Trimmed layers nest as deep as a file makes them: copying and destroying
    // walk the chain in a loop instead of recursing once per layer.
    Curve(const Curve& other);
    Curve(Curve&& other) noexcept = default;
    Curve& operator=(const Curve& other);
    Curve& operator=(Curve&& other) noexcept = default;
    ~Curve();

    template <class T>
    const T* as() const noexcept { return std::get_if<T>(&kind); }
    template <class T>
    T* as() noexcept { return std::get_if<T>(&kind); }

    // Value equality of whole curves (doubles compare with ==, so a NaN field
    // makes two curves differ). Trimmed chains are walked in a loop.
    friend bool operator==(const Curve& a, const Curve& b);
};

// The innermost curve below any Trimmed layers, and whether an odd number of
// those layers run against their inner curve.
struct InnermostCurve {
    const Curve* curve;
    bool reversed;
};
InnermostCurve innermost_curve(const Curve& c) noexcept;

// Allocation-free evaluation (innermost loops of flattening and intersections),
// but for NURBS above degree 15 (see evaluate_nurbs_curve), which may throw
// std::bad_alloc.
Vec3 evaluate_curve_point(const Curve& c, double t);
// C(t1) - C(t0); NURBS points are taken relative to the first control point.
Vec3 curve_chord(const Curve& c, double t0, double t1);
// (t0, t1) as the kind defines it; a Nurbs curve whose knot list cannot hold
// knots[degree] and knots[count] throws InternalError.
std::pair<double, double> curve_domain(const Curve& c);
// The same without throwing: none where curve_domain would throw.
std::optional<std::pair<double, double>> try_curve_domain(const Curve& c) noexcept;
// Parameters inside the domain where the curve may kink or change piece.
std::vector<double> curve_breakpoints(const Curve& c);
// Points from P(t0) to P(t1), at least two: the ends, plus 15 interior points of
// smooth kinds or the stored points in between for Sampled curves.
std::vector<Vec3> sample_curve_points(const Curve& c, double t0, double t1);

}  // namespace morvalden
