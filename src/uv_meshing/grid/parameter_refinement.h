#pragma once
// The recursion that places parameter values along one direction of a face:
// an interval is halved while the surface, looked at along a few iso-lines of
// the other direction (the probes), is not flat enough between its ends. Depth
// 15 and a budget of 2000 values per list bound the work on any surface.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "parameter_space/parameter_direction.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

inline constexpr unsigned kMaxRefinementDepth = 15;
inline constexpr std::size_t kRefinementBudget = 2000;

// When an interval is split, for at least one probe, with S, M and E the
// points at its start, middle and end:
enum class RefinementCriterion {
    // |E - S| > limit, or M off the chord by more than the tolerance, or the
    // two half-chords turning by over 7.5 degrees (each longer than the
    // tolerance) or by over a quarter radian (whatever their length).
    chord_deviation_turn,
    // |t1 - t0| > limit (a period: the probes are still evaluated), or the deviation.
    period_deviation,
    // |E - S| > limit, or the deviation.
    chord_deviation,
    // The deviation alone.
    deviation_only,
};

// The seven values c0 + k (c1 - c0) / 6, k = 0 .. 6.
std::array<double, 7> seven_probes(double c0, double c1);

// The rows of probe points that refinements evaluated, kept by the bits of
// their parameter: a refinement that runs again over the same surface,
// direction and probes (at a shorter length limit, say) reads the rows the
// earlier one evaluated instead of evaluating them again. The values placed
// do not change. Handed another surface (by address), direction or probe
// list than the rows it holds, the store starts over. Not thread-safe.
class RefinementRowStore {
public:
    // Binds the store to the surface, direction and probes, dropping the rows
    // of any others, or all of them once it holds very many; the probes are
    // copied.
    void bind(const UvSurface& surface, ParameterDirection direction, std::span<const double> probes);
    // The row at t (one point per bound probe), read or evaluated and kept. It
    // stays in place until the store is bound again: rows are kept in blocks
    // that never move.
    const Vec3* row(double t);
    // How many rows it holds.
    std::size_t size() const noexcept { return rows_.size(); }

private:
    void grow();
    void clear() noexcept;

    const UvSurface* surface_ = nullptr;
    ParameterDirection direction_ = ParameterDirection::u;
    std::vector<double> probes_;
    // Open addressing by parameter bits: a slot holds 1 + the row's number, 0 when free.
    std::vector<std::uint32_t> slots_;
    struct Row {
        std::uint64_t key;   // its parameter bits
        const Vec3* points;  // one per probe
    };
    std::vector<Row> rows_;
    // The points of every row, in blocks of 16, 32, 64, ... rows, filled in
    // turn (again from the first after the rows are dropped).
    std::vector<std::unique_ptr<Vec3[]>> blocks_;
    std::size_t block_ = 0;       // the block being filled
    std::size_t block_used_ = 0;  // rows in it
};

// Appends to `out` the values refinement places strictly between t0 and t1, in
// order from t0. Nothing is appended past depth 15 or once `out` holds 2000
// values; with no probes nothing is ever split. Every test looks at the start,
// middle and end point of each probe; a point is evaluated once and reused by
// the tests of the halves. Comparisons are strict, so NaN never splits.
// Rows come from the store when one is given.
void refine_parameter_interval(RefinementCriterion criterion, ParameterDirection direction,
                               std::span<const double> probes, const UvSurface& surface, unsigned depth,
                               std::vector<double>& out, double t0, double t1, double limit, double tolerance,
                               RefinementRowStore* rows = nullptr);

// refine_parameter_interval (from depth 0) over each interval between
// consecutive values of `ends`, appending after each interval's values its
// end: `out` goes on as the refined list that follows ends[0]. The points at
// an end shared by two intervals are evaluated once.
void refine_parameter_intervals(RefinementCriterion criterion, ParameterDirection direction,
                                std::span<const double> probes, const UvSurface& surface,
                                std::span<const double> ends, std::vector<double>& out, double limit, double tolerance,
                                RefinementRowStore* rows = nullptr);

}  // namespace morvalden
