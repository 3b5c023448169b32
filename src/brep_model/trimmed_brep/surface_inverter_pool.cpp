/*
 * Lends surface inverters and takes them back when their loans end. A closed-form surface gets an
 * inverter owned by the loan; for others, borrow settles the closedness, looks for an idle
 * inverter with the same surface and closedness, and builds one if there is none. The idle list,
 * the kept grids and the per-surface records are shared between threads under one lock, while
 * sampling and building run outside it.
 */
#include "brep_model/trimmed_brep/surface_inverter_pool.h"

#include "core/nurbs/surface_closedness.h"

namespace morvalden {

SurfaceInverterPool::Loan::~Loan()
{
    // A moved-from loan still has its pool pointer but a null inverter, so testing both keeps it
    // from returning anything.
    if (pool_ && inverter_) pool_->give_back(surface_, closed_, std::move(inverter_));
}

namespace {

// The kinds an inverter answers in closed form, keeping nothing between targets.
bool closed_form(const Surface& s) noexcept
{
    // An extrusion whose direction is no longer than 1e-15 (squared, 1e-30) is not taken as closed
    // form and goes through the pool.
    if (const auto* e = s.as<Surface::Extrusion>()) return length_squared(e->direction) > 1e-30;
    return s.as<Surface::Plane>() || s.as<Surface::Cylinder>() || s.as<Surface::Cone>() || s.as<Surface::Sphere>() ||
           s.as<Surface::Torus>();
}

}  // namespace

std::optional<std::pair<bool, bool>> SurfaceInverterPool::known_closedness(const Surface& s) const
{
    const auto known = shared_.find(&s);
    if (known == shared_.end()) return std::nullopt;
    return known->second.sampled;
}

std::pair<bool, bool> SurfaceInverterPool::sample_closedness(const Surface& s)
{
    // Sampled outside the lock; two threads sampling at once get the same bits.
    const std::pair<bool, bool> sampled = surface_closed_uv(s);
    // The mutex isn't recursive, so a caller must not hold it here; borrow leaves its first locked
    // block before calling.
    const std::lock_guard hold(lock_);
    shared_[&s].sampled = sampled;
    return sampled;
}

void SurfaceInverterPool::know_closedness(const Surface& s, std::pair<bool, bool> sampled)
{
    const std::lock_guard hold(lock_);
    shared_[&s].sampled = sampled;
}

std::shared_ptr<InversionAnswers> SurfaceInverterPool::answers_for(const Surface& s, std::pair<bool, bool> closed)
{
    const std::lock_guard hold(lock_);
    auto& tables = shared_[&s].answers;
    // A linear scan is enough, since two flags allow at most four tables per surface.
    for (const auto& [told, table] : tables) {
        if (told == closed) return table;
    }
    tables.emplace_back(closed, std::make_shared<InversionAnswers>());
    return tables.back().second;
}

std::shared_ptr<InversionAnswers> SurfaceInverterPool::extrusion_answers_for(const Surface& s)
{
    const std::lock_guard hold(lock_);
    std::shared_ptr<InversionAnswers>& table = shared_[&s].extrusion_answers;
    if (!table) table = std::make_shared<InversionAnswers>();
    return table;
}

SurfaceInverterPool::Loan SurfaceInverterPool::borrow(const Surface& s, std::optional<std::pair<bool, bool>> closed)
{
    if (closed_form(s)) {
        if (s.as<Surface::Extrusion>()) return Loan(SurfaceInverter(s, closed, extrusion_answers_for(s)));
        return Loan(closed ? SurfaceInverter(s, *closed) : SurfaceInverter(s));
    }
    // The closedness and the idle inverter in one hold of the lock, unless the
    // closedness has to be sampled first.
    std::optional<std::pair<bool, bool>> told = closed;
    std::shared_ptr<const std::vector<Vec3>> grid;
    std::unique_ptr<SurfaceInverter> inverter;
    {
        const std::lock_guard hold(lock_);
        if (!told) told = known_closedness(s);
        if (told) take_idle(s, *told, grid, inverter);
    }
    if (!told) {
        told = sample_closedness(s);
        const std::lock_guard hold(lock_);
        take_idle(s, *told, grid, inverter);
    }
    // answers_for takes the lock itself, so this has to run after the locked blocks above.
    if (!inverter) inverter = std::make_unique<SurfaceInverter>(s, *told, answers_for(s, *told));
    if (grid) inverter->adopt_start_grid(std::move(grid));
    return Loan(this, &s, *told, std::move(inverter));
}

void SurfaceInverterPool::take_idle(const Surface& s, std::pair<bool, bool> told,
                                    std::shared_ptr<const std::vector<Vec3>>& grid,
                                    std::unique_ptr<SurfaceInverter>& inverter)
{
    // Runs from the back to find the latest returned first; testing before the decrement ends the
    // loop at index 0 without wrapping, and an empty list is skipped.
    for (std::size_t i = idle_.size(); i-- > 0;) {
        if (idle_[i].surface != &s || idle_[i].closed != told) continue;
        inverter = std::move(idle_[i].inverter);
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // An idle inverter that has a grid keeps its own (adopt_start_grid).
    if (inverter && inverter->start_grid()) return;
    for (const Grid& g : grids_) {
        if (g.surface == &s) grid = g.points;
    }
}

void SurfaceInverterPool::keep_grid(const Surface* surface, const std::shared_ptr<const std::vector<Vec3>>& points) noexcept
{
    for (const Grid& g : grids_) {
        if (g.surface == surface) return;
    }
    // Drops the oldest grid first, so a 33rd surface replaces the first and the list stays at 32.
    if (grids_.size() >= kKeptGrids) grids_.erase(grids_.begin());
    try {
        // Reserving the full capacity here keeps push_back from allocating, and so from throwing
        // out of a noexcept function.
        if (grids_.capacity() < kKeptGrids) grids_.reserve(kKeptGrids);
    } catch (...) {
        return;  // a grid not kept is only sampled again
    }
    grids_.push_back({surface, points});
}

void SurfaceInverterPool::give_back(const Surface* surface, std::optional<std::pair<bool, bool>> closed,
                                    std::unique_ptr<SurfaceInverter> inverter) noexcept
{
    // Declared before the guard, so it is destroyed after the guard has released the lock.
    std::unique_ptr<SurfaceInverter> dropped;  // freed outside the lock
    const std::lock_guard hold(lock_);
    // The grid is saved first, so it can outlive the inverter if that is evicted later or not
    // kept.
    if (inverter && inverter->start_grid()) keep_grid(surface, inverter->start_grid());
    if (idle_.size() >= kKept) {
        dropped = std::move(idle_.front().inverter);
        idle_.erase(idle_.begin());
    }
    try {
        if (idle_.capacity() < kKept) idle_.reserve(kKept);
    } catch (...) {
        return;  // an inverter not kept is only made again
    }
    idle_.push_back({surface, closed, std::move(inverter)});
}

}  // namespace morvalden
