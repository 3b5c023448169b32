#include "brep_model/trimmed_brep/surface_inverter_pool.h"

namespace morvalden {

SurfaceInverterPool::Loan::~Loan()
{
    if (pool_ && inverter_) pool_->give_back(surface_, closed_, std::move(inverter_));
}

namespace {

// The kinds an inverter answers in closed form, keeping nothing between targets.
bool closed_form(const Surface& s) noexcept
{
    if (const auto* e = s.as<Surface::Extrusion>()) return length_squared(e->direction) > 1e-30;
    return s.as<Surface::Plane>() || s.as<Surface::Cylinder>() || s.as<Surface::Cone>() || s.as<Surface::Sphere>() ||
           s.as<Surface::Torus>();
}

}  // namespace

SurfaceInverterPool::Loan SurfaceInverterPool::borrow(const Surface& s, std::optional<std::pair<bool, bool>> closed)
{
    if (closed_form(s)) return Loan(closed ? SurfaceInverter(s, *closed) : SurfaceInverter(s));
    {
        const std::lock_guard hold(lock_);
        for (std::size_t i = idle_.size(); i-- > 0;) {
            if (idle_[i].surface != &s || idle_[i].closed != closed) continue;
            std::unique_ptr<SurfaceInverter> found = std::move(idle_[i].inverter);
            idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
            return Loan(this, &s, closed, std::move(found));
        }
    }
    auto fresh = closed ? std::make_unique<SurfaceInverter>(s, *closed) : std::make_unique<SurfaceInverter>(s);
    return Loan(this, &s, closed, std::move(fresh));
}

void SurfaceInverterPool::give_back(const Surface* surface, std::optional<std::pair<bool, bool>> closed,
                                    std::unique_ptr<SurfaceInverter> inverter) noexcept
{
    std::unique_ptr<SurfaceInverter> dropped;  // freed outside the lock
    const std::lock_guard hold(lock_);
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
