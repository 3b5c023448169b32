#pragma once
// The parameter of the point of a NURBS curve nearest to a given point.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/nurbs/nurbs_curve.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

// Dense sampling, then a shrinking pattern search from the best sample (from
// both ends when the nearest sample is an end of a closed curve). The same
// search then runs from every other minimum the samples show, knot values and
// short knot spans sampled too, and the nearest answer wins (the first search's
// on ties): a point on the curve comes back to itself. A knot list too short to
// hold the domain ends gives its first knot (0 when empty).
double nurbs_curve_closest_parameter(const NurbsCurve& c, Vec3 q);

// That search for many points on one curve: the samples, which do not depend
// on the point, are taken once, at the first point that needs them. Each answer
// is bit for bit nurbs_curve_closest_parameter's. The curve must outlive it.
class NurbsClosestParameterSearch {
public:
    // Whether a point that is the last even sample's, to the bit, is answered
    // without the samples where the control points prove that the search
    // would stay there (the default), or searched like any other point.
    enum class EndProof { used, unused };
    // Whether a candidate minimum is passed over where the control points of
    // the knot spans between its neighbouring samples prove that stretch of
    // the curve farther than the best point so far (the default), or searched
    // like the others.
    enum class HullProof { used, unused };
    // Whether a point nearest an end sample is answered from the few samples
    // near that end where the control points and the step bound prove the
    // rest of the curve farther (the default), or from all the samples.
    enum class NearEndProof { used, unused };
    explicit NurbsClosestParameterSearch(const NurbsCurve& c, EndProof end = EndProof::used,
                                         HullProof hull = HullProof::used, NearEndProof near_end = NearEndProof::used);
    ~NurbsClosestParameterSearch();
    NurbsClosestParameterSearch(const NurbsClosestParameterSearch&) = delete;
    NurbsClosestParameterSearch& operator=(const NurbsClosestParameterSearch&) = delete;

    double closest(Vec3 q);

    // The curve's points at the domain ends, as the search measures them:
    // worked out once per search, for a caller that needs them too. Null for
    // a knot list too short to hold the domain ends.
    struct Ends {
        Vec3 start;
        Vec3 end;
    };
    const Ends* ends();
    // Whether d <= factor * size, the curve's size (nurbs_curve_sample_size
    // over its domain) as the search measures it, for a positive factor:
    // answered from the bound of the control points (control_box_reach)
    // where it tells, else from the size, worked out once per search. False
    // for a knot list too short to hold the domain ends.
    bool within_size(double d, double factor);
    // Whether this searches that very curve object.
    bool searches(const NurbsCurve& c) const noexcept { return curve_ == &c; }
    // Whether the samples are taken: what most of a later point's search
    // would otherwise take again.
    bool sampled() const noexcept;
    // Searches `copy` from now on, which must equal the curve searched to the
    // bit (and outlive this): the samples and what was proved of the curve
    // carry over, so each answer stays the one a new search on either gives.
    void rebind(const NurbsCurve& copy);

private:
    struct State;
    // Made at the first question: a trace keeps a search at hand for its
    // splits, and most traces never split, so the samples' record and its
    // block would be built and freed unread.
    State* state();
    const NurbsCurve* curve_;
    std::unique_ptr<State> state_;
    double fallback_ = 0.0;
    bool searchable_ = false;  // the knots hold the domain ends
    bool end_proof_ = true;
    bool hull_proof_ = true;
    bool near_end_proof_ = true;
};

// A search that keeps its own copy of the curve (or borrows the first edge's
// until it is worth copying) and its answers by the point's bits, for the
// edges of a file that lie on one curve: the samples are taken once for them
// all, and a vertex two of them share is searched once. Every answer is bit
// for bit that of a new search on the curve it was made with. One thread at
// a time.
class NurbsCurveVertexSearch {
public:
    explicit NurbsCurveVertexSearch(NurbsCurve c) : curve_(std::move(c)), searched_(&curve_), search_(curve_) {}
    // Searches c where it lies, without a copy, until keep_copy(): a curve
    // that most often has no second edge is copied only when its search has
    // cost enough to be worth keeping. c must outlive every use before then.
    struct Borrowed {};
    NurbsCurveVertexSearch(const NurbsCurve& c, Borrowed) : searched_(&c), search_(c) {}
    NurbsCurveVertexSearch(const NurbsCurveVertexSearch&) = delete;
    NurbsCurveVertexSearch& operator=(const NurbsCurveVertexSearch&) = delete;

    double closest(Vec3 q);
    const NurbsClosestParameterSearch::Ends* ends() { return search_.ends(); }
    bool within_size(double d, double factor) { return search_.within_size(d, factor); }
    // Whether c is the curve this searches, to the bit: only then are its
    // answers c's.
    bool searches_copy_of(const NurbsCurve& c) const noexcept;
    bool sampled() const noexcept { return search_.sampled(); }
    // Takes a copy of a borrowed curve, keeping the samples and the answers,
    // so that the curve lent may go.
    void keep_copy();

private:
    NurbsCurve curve_;  // empty while borrowing
    const NurbsCurve* searched_;  // curve_ or the borrowed one
    NurbsClosestParameterSearch search_;  // on *searched_; curve_ therefore never moves
    // An edge's curve meets a few vertices: a short list, kept short so that
    // a curve many edges share never scans far, and kept in place, as most
    // searches answer only the two vertices of one edge.
    static constexpr std::size_t kMostAnswers = 16;
    std::array<PointKey, kMostAnswers> answered_;
    std::array<double, kMostAnswers> answers_;
    std::size_t answer_count_ = 0;
};

// Sampling intervals for a curve with that many interior knots: 64 to 4096.
std::uint64_t nurbs_closest_sample_count(std::uint64_t interior_knot_count) noexcept;

// 40 rounds of a pattern search with halving steps, starting at (t, d); returns
// the best (t, squared distance).
std::pair<double, double> refine_nurbs_curve_parameter(const NurbsCurve& c, Vec3 q, double t, double d, double t0,
                                                       double t1, std::uint64_t sample_count);

}  // namespace morvalden
