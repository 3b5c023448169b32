#pragma once
// Golden-section search for the minimum of a function on a bracket [a, b]
// that holds one. Each step keeps the inner point with the smaller value and
// evaluates one new point, so the bracket shrinks by the golden ratio per
// evaluation. The faces' collapse lines and the closing line of a loop around
// a pole both search the collapse of iso-lines this way.

#include <cmath>
#include <limits>

namespace morvalden {

struct GoldenSectionMinimum {
    double t = 0.0;
    double value = 0.0;
};

// When the search stops: after `iterations` steps, or before a step once the
// bracket is no wider than `width` or an inner value is at most `value`. The
// defaults never stop early.
struct GoldenSectionStop {
    int iterations = 60;
    double width = -std::numeric_limits<double>::infinity();
    double value = -std::numeric_limits<double>::infinity();
};

// The inner point with the smaller value (the later one on a tie or NaN).
template <class F>
GoldenSectionMinimum golden_section_minimum(const F& f, double a, double b, const GoldenSectionStop& stop = {})
{
    constexpr double r = 0.6180339887498949;  // (sqrt(5) - 1) / 2
    double x1 = b - r * (b - a);
    double x2 = a + r * (b - a);
    double f1 = f(x1);
    double f2 = f(x2);
    for (int i = 0; i < stop.iterations; ++i) {
        if (b - a <= stop.width || std::fmin(f1, f2) <= stop.value) break;
        if (f2 > f1) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - r * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + r * (b - a);
            f2 = f(x2);
        }
    }
    return f1 < f2 ? GoldenSectionMinimum{x1, f1} : GoldenSectionMinimum{x2, f2};
}

}  // namespace morvalden
