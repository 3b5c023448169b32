// Sample parameters of the closest-point search: a walk over the knot spans
// merged into the even spacing, whole or near one end.

#include "core/nurbs/closest_sample_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace morvalden {
namespace {

// Parameters inside one short knot span: its degree, but no more than this, so
// that a degree read from a file cannot multiply the work.
constexpr std::uint64_t kMaxInnerSamples = 16;

// The knot values and, in every knot span shorter than degree + 1 sample
// spacings, `degree` evenly spaced parameters of it (at most kMaxInnerSamples),
// in order, one at a time. A short span can hold a whole turn of the curve that
// the even samples step over, and the squared distance of a point to a
// polynomial piece of degree p has at most p minima.
class SpanParameters {
public:
    SpanParameters(std::uint64_t degree, double t0, double t1, std::uint64_t count, const std::vector<double>& knots)
        : knots_(knots), t0_(t0), t1_(t1), inner_per_span_(std::min(degree, kMaxInnerSamples)),
          short_span_(static_cast<double>(degree + 1) * (t1 - t0) / static_cast<double>(count))
    {
        enter_span(0);
    }

    // The next parameter, or none after the last.
    const ClosestSampleAt* peek() const { return at_end_ ? nullptr : &next_; }
    void pop()
    {
        if (inner_ < inner_count_) {
            ++inner_;
            next_ = {.t = a_ + static_cast<double>(inner_) * (b_ - a_) / static_cast<double>(inner_per_span_ + 1)};
            return;
        }
        enter_span(span_ + 1);
    }

private:
    // Span j runs from knot j - 1 (t0 for j = 0) to knot j (t1 for the last).
    void enter_span(std::size_t j)
    {
        for (; j <= knots_.size(); ++j) {
            span_ = j;
            a_ = j == 0 ? t0_ : knots_[j - 1];
            b_ = j == knots_.size() ? t1_ : knots_[j];
            inner_ = 0;
            inner_count_ = b_ - a_ < short_span_ ? inner_per_span_ : 0;
            if (j > 0) {
                next_ = {.t = a_, .knot = true};
                return;
            }
            if (inner_count_ > 0) {
                pop();
                return;
            }
        }
        at_end_ = true;
    }

    const std::vector<double>& knots_;
    double t0_, t1_;
    std::uint64_t inner_per_span_;
    double short_span_;
    std::size_t span_ = 0;
    double a_ = 0.0, b_ = 0.0;
    std::uint64_t inner_ = 0, inner_count_ = 0;
    ClosestSampleAt next_{.t = 0.0};
    bool at_end_ = false;
};

// The whole list's merge between the even samples `from` and `to`: over
// ordered knots the span parameters come in order, so those before even
// sample `from` are the ones the whole list merges before it, and the merge
// after it depends only on that sample's parameter (an even sample never
// merges into another). Each entry is the whole list's, but for what the
// whole list merges into even sample `from` from before it (where from > 0)
// and into even sample `to` after it (where to < count): its knot flag.
std::vector<ClosestSampleAt> merged_parameters(const NurbsCurve& c, double t0, double t1, std::uint64_t count,
                                        const std::vector<double>& knots, std::uint64_t from, std::uint64_t to)
{
    std::vector<ClosestSampleAt> at;
    at.reserve(to - from + 1 + knots.size());
    // Knots often fall on even samples, or within rounding of them: such a pair
    // is one sample, kept at the even parameter, that is also a knot. A pair
    // that close would give no slope between them.
    const double same = std::fabs(t1 - t0) * 1e-9;
    // Inlined in both calls: one per sample of every curve searched.
    const auto add = [&](const ClosestSampleAt& s) __attribute__((always_inline)) {
        if (!at.empty() && s.t - at.back().t <= same && !(s.even && at.back().even)) {
            ClosestSampleAt& kept = at.back();
            if (s.even) kept.t = s.t;
            kept.even = kept.even || s.even;
            kept.knot = kept.knot || s.knot;
            return;
        }
        at.push_back(s);
    };
    const auto even = [&](std::uint64_t i) {
        return i == 0 ? t0 : t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(count);
    };
    SpanParameters spans(c.degree, t0, t1, count, knots);
    if (from > 0) {
        const double t = even(from);
        for (const ClosestSampleAt* s = spans.peek(); s && s->t < t; s = spans.peek()) spans.pop();
    }
    for (std::uint64_t i = from; i <= to; ++i) {
        const double t = even(i);
        for (const ClosestSampleAt* s = spans.peek(); s && s->t < t; s = spans.peek()) {
            add(*s);
            spans.pop();
        }
        add({.t = t, .even = true});
    }
    return at;
}

}  // namespace

std::vector<ClosestSampleAt> closest_sample_parameters(const NurbsCurve& c, double t0, double t1, std::uint64_t count,
                                                       const std::vector<double>& knots)
{
    return merged_parameters(c, t0, t1, count, knots, 0, count);
}

std::vector<ClosestSampleAt> closest_sample_parameters_near(const NurbsCurve& c, double t0, double t1,
                                                            std::uint64_t count, const std::vector<double>& knots,
                                                            bool at_end, std::uint64_t evens)
{
    if (evens == 0 || evens >= count) return closest_sample_parameters(c, t0, t1, count, knots);
    // The entry the partial merge cannot finish is dropped.
    std::vector<ClosestSampleAt> out = at_end ? merged_parameters(c, t0, t1, count, knots, count - evens, count)
                                              : merged_parameters(c, t0, t1, count, knots, 0, evens);
    if (at_end) {
        out.erase(out.begin());
    } else {
        out.pop_back();
    }
    return out;
}

}  // namespace morvalden
