#include "uv_meshing/grid/parameter_refinement.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <bit>
#include <cmath>
#include <cstdint>

#include "uv_meshing/grid/interval_split.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// The row's points come as a grid of one line, so the surface can share the
// work of t among them.
void evaluate_row(const UvSurface& surface, ParameterDirection direction, double t, std::span<const double> probes,
                  Vec3* row)
{
    const std::span<const double> at(&t, 1);
    if (direction == ParameterDirection::u) {
        surface.grid_points(at, probes, row);
    } else {
        surface.grid_points(probes, at, row);
    }
}

// The recursion of one list. A halved interval's ends are its parent's end
// and middle, whose points the parent has already evaluated: each test
// evaluates only its middle row, which lives in the scratch row of its depth
// until both halves are done, or in the store. The points are those a fresh
// evaluation gives, so the values placed do not change.
//
// Along u of a surface whose lines of fixed v turn rigidly with u (a
// cylinder, cone, sphere or torus), or along v of one whose lines of fixed u
// turn rigidly with v (a sphere or torus: each line about an axis of its
// own, which the test does not mind, as it compares the points of one probe
// at a time), the intervals of one depth are one figure
// turned, up to the rounding of their points and of their parameters: the
// first tested at a depth (with its rows, from the store) lends its answer
// to the others as long as their rows cannot lie further from its rows than
// the distance that answer is sure for. Their rows are then not evaluated
// at all; an interval beyond that distance is tested with its own rows.
class IntervalRefiner {
public:
    IntervalRefiner(RefinementCriterion criterion, ParameterDirection direction, std::span<const double> probes,
                    const UvSurface& surface, std::vector<double>& out, double limit, double tolerance,
                    RefinementRowStore* store)
        : criterion_(criterion), direction_(direction), probes_(probes), surface_(surface), out_(out),
          limit_(limit), tolerance_(tolerance), store_(store)
    {
        if (store_) {
            store_->bind(surface, direction, probes);
            if (!probes.empty())
                turn_ = direction == ParameterDirection::u ? surface.u_turn(probes) : surface.v_turn(probes);
        } else {
            scratch_.resize(probes.size() * (kMaxRefinementDepth + 1));
        }
    }

    // Whether the rows of the ends may be left to the tests that need them.
    bool lazy_rows() const noexcept { return turn_.has_value(); }

    // The row at t: in the store, or evaluated into `points`.
    const Vec3* row(double t, std::vector<Vec3>& points) const
    {
        if (store_) return store_->row(t);
        points.resize(probes_.size());
        evaluate_row(surface_, direction_, t, probes_, points.data());
        return points.data();
    }

    // start and end may be null when rows are lazy: read from the store when needed.
    void refine(unsigned depth, double t0, double t1, const Vec3* start, const Vec3* end)
    {
        if (depth > kMaxRefinementDepth || out_.size() >= kRefinementBudget) return;
        const double m = (t0 + t1) * 0.5;
        const Vec3* middle = nullptr;
        if (turn_) {
            if (!split_as_turned(depth, t0, m, t1, start, middle, end)) return;
        } else {
            middle = store_ ? store_->row(m) : scratch_row(depth, m);
            if (!interval_must_split(criterion_, probes_.size(), start, middle, end, t0, t1, limit_, tolerance_)) return;
        }
        // Depth is at most 16 levels, so the recursion is bounded whatever the surface.
        refine(depth + 1, t0, m, start, middle);
        out_.push_back(m);
        refine(depth + 1, m, t1, middle, end);
    }

private:
    // The interval of a depth whose answer the others of that depth borrow:
    // its parameter steps from start to middle and end, the size of its
    // parameters, its answer and the distance that answer is sure for.
    struct Lender {
        bool known = false;
        bool split = false;
        double to_middle = 0.0;
        double to_end = 0.0;
        double size = 0.0;
        double radius = 0.0;
    };
    // The last interval tested at a depth, which lends its answer once its
    // radius is known: the radius is worked out only when another interval
    // of that depth asks, as the last one tested at each depth (most of
    // them, over short lists) is never asked. Its rows stay put in the
    // store while the refiner lives.
    struct Candidate {
        bool pending = false;
        bool split = false;
        const Vec3* start = nullptr;
        const Vec3* middle = nullptr;
        const Vec3* end = nullptr;
        double to_middle = 0.0;
        double to_end = 0.0;
        double size = 0.0;
    };

    // The depth's candidate, if any, becomes its lender when its answer is
    // sure for some distance; otherwise the lender before it stays.
    void settle(unsigned depth)
    {
        Candidate& candidate = candidates_[depth];
        if (!candidate.pending) return;
        candidate.pending = false;
        const double radius = interval_split_radius(criterion_, probes_.size(), candidate.start, candidate.middle,
                                                    candidate.end, limit_, tolerance_, candidate.split, turn_->size);
        if (radius > 0.0)
            lenders_[depth] = {true, candidate.split, candidate.to_middle, candidate.to_end, candidate.size, radius};
    }

    bool split_as_turned(unsigned depth, double t0, double m, double t1, const Vec3*& start, const Vec3*& middle,
                         const Vec3*& end)
    {
        constexpr double kEps = std::numeric_limits<double>::epsilon();
        // A span wider than the period splits whatever the rows: only the
        // deviation's answer, which the rows decide, is lent or borrowed.
        if (criterion_ == RefinementCriterion::period_deviation && std::fabs(t1 - t0) > limit_) return true;
        settle(depth);
        const Lender& lender = lenders_[depth];
        if (lender.known) {
            // How far this interval's steps are from the lender's, with room
            // for the rounding of the four differences; its rows lie within
            // twice the points' error and the speed times that of the
            // lender's rows, turned.
            const double steps = std::max(std::fabs((m - t0) - lender.to_middle), std::fabs((t1 - t0) - lender.to_end));
            const double room = 4.0 * kEps * (std::fabs(t0) + std::fabs(t1) + lender.size);
            const double eta = (2.0 * turn_->error + turn_->speed * (steps + room)) * (1.0 + 1e-9);
            if (eta < lender.radius) return lender.split;
        }
        if (!start) start = store_->row(t0);
        if (!end) end = store_->row(t1);
        middle = store_->row(m);
        const std::size_t n = probes_.size();
        const bool split = interval_must_split(criterion_, n, start, middle, end, t0, t1, limit_, tolerance_);
        if (std::isfinite(m - t0) && std::isfinite(t1 - t0))
            candidates_[depth] = {true, split, start, middle, end, m - t0, t1 - t0, std::fabs(t0) + std::fabs(t1)};
        return split;
    }

    const Vec3* scratch_row(unsigned depth, double t)
    {
        Vec3* row = scratch_.data() + static_cast<std::size_t>(depth) * probes_.size();
        evaluate_row(surface_, direction_, t, probes_, row);
        return row;
    }

    RefinementCriterion criterion_;
    ParameterDirection direction_;
    std::span<const double> probes_;
    const UvSurface& surface_;
    std::vector<double>& out_;
    double limit_;
    double tolerance_;
    std::vector<Vec3> scratch_;
    RefinementRowStore* store_;
    std::optional<AngleTurnBound> turn_;
    std::array<Lender, kMaxRefinementDepth + 1> lenders_{};
    std::array<Candidate, kMaxRefinementDepth + 1> candidates_{};
};

// Rows in the store's first block; each further block holds twice as many.
constexpr std::size_t kFirstBlockRows = 16;
// A store kept over very many lists starts over rather than grow without bound.
constexpr std::size_t kMostRows = std::size_t{1} << 20;

}  // namespace

void RefinementRowStore::clear() noexcept
{
    slots_.clear();
    rows_.clear();
    block_ = 0;
    block_used_ = 0;
}

void RefinementRowStore::bind(const UvSurface& surface, ParameterDirection direction, std::span<const double> probes)
{
    const bool same = surface_ == &surface && direction_ == direction && probes_.size() == probes.size() &&
                      std::equal(probes.begin(), probes.end(), probes_.begin(), [](double a, double b) { return same_bits(a, b); });
    if (same) {
        if (rows_.size() >= kMostRows) clear();
        return;
    }
    surface_ = &surface;
    direction_ = direction;
    // Blocks laid out for rows of another width go.
    if (probes_.size() != probes.size()) blocks_.clear();
    probes_.assign(probes.begin(), probes.end());
    clear();
}

namespace {

std::size_t slot_of(std::uint64_t bits, std::size_t mask) noexcept
{
    return static_cast<std::size_t>(((bits ^ (bits >> 29)) * 0x9e3779b97f4a7c15ULL) >> 32) & mask;
}

}  // namespace

void RefinementRowStore::grow()
{
    slots_.assign(slots_.empty() ? 256 : 2 * slots_.size(), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        std::size_t k = slot_of(rows_[r].key, mask);
        while (slots_[k] != 0) k = (k + 1) & mask;
        slots_[k] = static_cast<std::uint32_t>(r + 1);
    }
}

const Vec3* RefinementRowStore::row(double t)
{
    const std::size_t width = probes_.size();
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
    // At most half the slots are taken.
    if (2 * (rows_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = slot_of(bits, mask);
    while (slots_[k] != 0 && rows_[slots_[k] - 1].key != bits) k = (k + 1) & mask;
    if (slots_[k] != 0) return rows_[slots_[k] - 1].points;
    // A new row, in the next free place of the blocks.
    if (blocks_.empty() || block_used_ == kFirstBlockRows << block_) {
        if (!blocks_.empty()) ++block_;
        if (block_ == blocks_.size()) blocks_.push_back(std::make_unique<Vec3[]>((kFirstBlockRows << block_) * width));
        block_used_ = 0;
        // The row list grows once per block, to what the blocks so far hold.
        rows_.reserve((kFirstBlockRows << (block_ + 1)) - kFirstBlockRows);
    }
    Vec3* points = blocks_[block_].get() + block_used_++ * width;
    evaluate_row(*surface_, direction_, t, probes_, points);
    const std::size_t r = rows_.size();
    slots_[k] = static_cast<std::uint32_t>(r + 1);
    rows_.push_back({bits, points});
    return points;
}

std::array<double, 7> seven_probes(double c0, double c1)
{
    std::array<double, 7> out;
    for (int k = 0; k <= 6; ++k) out[static_cast<std::size_t>(k)] = c0 + (k * (c1 - c0)) / 6;
    return out;
}

void refine_parameter_interval(RefinementCriterion criterion, ParameterDirection direction,
                               std::span<const double> probes, const UvSurface& surface, unsigned depth,
                               std::vector<double>& out, double t0, double t1, double limit, double tolerance,
                               RefinementRowStore* rows)
{
    if (depth > kMaxRefinementDepth || out.size() >= kRefinementBudget) return;
    IntervalRefiner refiner(criterion, direction, probes, surface, out, limit, tolerance, rows);
    std::vector<Vec3> start_points, end_points;
    const bool lazy = refiner.lazy_rows();
    const Vec3* start = lazy ? nullptr : refiner.row(t0, start_points);
    const Vec3* end = lazy ? nullptr : refiner.row(t1, end_points);
    refiner.refine(depth, t0, t1, start, end);
}

void refine_parameter_intervals(RefinementCriterion criterion, ParameterDirection direction,
                                std::span<const double> probes, const UvSurface& surface,
                                std::span<const double> ends, std::vector<double>& out, double limit, double tolerance,
                                RefinementRowStore* rows)
{
    if (ends.size() < 2) return;
    IntervalRefiner refiner(criterion, direction, probes, surface, out, limit, tolerance, rows);
    std::vector<Vec3> start_points, end_points;
    const bool lazy = refiner.lazy_rows();
    const Vec3* start = lazy ? nullptr : refiner.row(ends[0], start_points);
    for (std::size_t i = 1; i < ends.size(); ++i) {
        const Vec3* end = lazy ? nullptr : refiner.row(ends[i], end_points);
        refiner.refine(0, ends[i - 1], ends[i], start, end);
        out.push_back(ends[i]);
        // The end's points become the next start's (without a store, by
        // taking its buffer).
        std::swap(start_points, end_points);
        start = end;
    }
}

}  // namespace morvalden
