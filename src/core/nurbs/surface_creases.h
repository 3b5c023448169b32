#pragma once
// Parameter lines along which a surface may have a crease: where its first
// derivative across the line may jump, so that a search led by derivatives
// stalls there.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/nurbs/surface.h"

namespace morvalden {

// Sorted values, u lines first, then v lines. For
// NURBS the interior knots repeated at least degree times in their direction
// (every interior knot of degree 1); for the kinds built from curves every
// breakpoint of their curves (strictly inside the domain in both cases); none
// for the analytic kinds and for an invalid NURBS record.
std::pair<std::vector<double>, std::vector<double>> surface_crease_lines(const Surface& s);

// Whether a knot line of the list `knots` (degree p, last control point n)
// that the rule above counts as a crease lies in (a, b]: a difference taken
// across it may blend two slopes. Spans found out of order (knots read out
// of order) and more than p knots in between count as one.
bool knot_crease_between(std::span<const double> knots, std::uint64_t p, std::uint64_t n, double a, double b) noexcept;

// knot_crease_between for many pairs over one knot list, bit for bit. The
// steps of a search mostly probe inside one knot span, where that test finds
// the same span for both places and answers no: the last span it searched is
// kept, and a pair inside it is answered without searching again. A list of
// at most p spans with no crease knot (a Bezier patch's, say) answers no for
// every a <= b without searching at all. Borrows the list, which must outlive
// it and not change.
class KnotCreaseMemo {
public:
    KnotCreaseMemo(std::span<const double> knots, std::uint64_t p, std::uint64_t n) noexcept;
    bool between(double a, double b) noexcept
    {
        // Inline: most questions of a search over a list without creases end here.
        if (creaseless_ && a <= b) return false;
        return between_searched(a, b);
    }

private:
    bool between_searched(double a, double b) noexcept;

    std::span<const double> knots_;
    std::uint64_t p_;
    std::uint64_t n_;
    // Inside (lo_, hi_), over finite knots in order, the span search finds
    // for t the one span [knots[k], knots[k + 1]) that holds it.
    bool checked_ = false;
    bool searchable_ = false;
    // Searchable, with no crease knot inside and at most p spans: any a <= b
    // is answered no without a search.
    bool creaseless_ = false;
    double lo_ = 0.0, hi_ = 0.0;
    // The kept span [span_lo_, span_hi_); empty (nothing kept) while span_lo_ >= span_hi_.
    double span_lo_ = 0.0, span_hi_ = 0.0;
};

}  // namespace morvalden
