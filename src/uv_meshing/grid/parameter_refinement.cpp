#include "uv_meshing/grid/parameter_refinement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "uv_meshing/grid/interval_split.h"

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
        } else {
            scratch_.resize(probes.size() * (kMaxRefinementDepth + 1));
        }
    }

    // The row at t: in the store, or evaluated into `points`.
    const Vec3* row(double t, std::vector<Vec3>& points) const
    {
        if (store_) return store_->row(t);
        points.resize(probes_.size());
        evaluate_row(surface_, direction_, t, probes_, points.data());
        return points.data();
    }

    void refine(unsigned depth, double t0, double t1, const Vec3* start, const Vec3* end)
    {
        if (depth > kMaxRefinementDepth || out_.size() >= kRefinementBudget) return;
        const double m = (t0 + t1) * 0.5;
        const Vec3* middle = middle_row(depth, m);
        if (!interval_must_split(criterion_, probes_.size(), start, middle, end, t0, t1, limit_, tolerance_)) return;
        // Depth is at most 16 levels, so the recursion is bounded whatever the surface.
        refine(depth + 1, t0, m, start, middle);
        out_.push_back(m);
        refine(depth + 1, m, t1, middle, end);
    }

private:
    const Vec3* middle_row(unsigned depth, double t)
    {
        if (store_) return store_->row(t);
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
};

// Rows in the store's first block; each further block holds twice as many.
constexpr std::size_t kFirstBlockRows = 16;
// A store kept over very many lists starts over rather than grow without bound.
constexpr std::size_t kMostRows = std::size_t{1} << 20;

}  // namespace

void RefinementRowStore::clear() noexcept
{
    slots_.clear();
    keys_.clear();
    rows_.clear();
    block_ = 0;
    block_used_ = 0;
}

void RefinementRowStore::bind(const UvSurface& surface, ParameterDirection direction, std::span<const double> probes)
{
    const auto same_bits = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    const bool same = surface_ == &surface && direction_ == direction && probes_.size() == probes.size() &&
                      std::equal(probes.begin(), probes.end(), probes_.begin(), same_bits);
    if (same) {
        if (keys_.size() >= kMostRows) clear();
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
    for (std::size_t r = 0; r < keys_.size(); ++r) {
        std::size_t k = slot_of(keys_[r], mask);
        while (slots_[k] != 0) k = (k + 1) & mask;
        slots_[k] = static_cast<std::uint32_t>(r + 1);
    }
}

const Vec3* RefinementRowStore::row(double t)
{
    const std::size_t width = probes_.size();
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
    // At most half the slots are taken.
    if (2 * (keys_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = slot_of(bits, mask);
    while (slots_[k] != 0 && keys_[slots_[k] - 1] != bits) k = (k + 1) & mask;
    if (slots_[k] != 0) return rows_[slots_[k] - 1];
    // A new row, in the next free place of the blocks.
    if (blocks_.empty() || block_used_ == kFirstBlockRows << block_) {
        if (!blocks_.empty()) ++block_;
        if (block_ == blocks_.size()) blocks_.push_back(std::make_unique<Vec3[]>((kFirstBlockRows << block_) * width));
        block_used_ = 0;
        // The row lists grow once per block, to what the blocks so far hold.
        const std::size_t held = (kFirstBlockRows << (block_ + 1)) - kFirstBlockRows;
        keys_.reserve(held);
        rows_.reserve(held);
    }
    Vec3* points = blocks_[block_].get() + block_used_++ * width;
    evaluate_row(*surface_, direction_, t, probes_, points);
    const std::size_t r = keys_.size();
    slots_[k] = static_cast<std::uint32_t>(r + 1);
    keys_.push_back(bits);
    rows_.push_back(points);
    return points;
}

std::vector<double> seven_probes(double c0, double c1)
{
    std::vector<double> out(7);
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
    const Vec3* start = refiner.row(t0, start_points);
    const Vec3* end = refiner.row(t1, end_points);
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
    const Vec3* start = refiner.row(ends[0], start_points);
    for (std::size_t i = 1; i < ends.size(); ++i) {
        const Vec3* end = refiner.row(ends[i], end_points);
        refiner.refine(0, ends[i - 1], ends[i], start, end);
        out.push_back(ends[i]);
        // The end's points become the next start's (without a store, by
        // taking its buffer).
        std::swap(start_points, end_points);
        start = end;
    }
}

}  // namespace morvalden
