#pragma once
// Inverters of a run's surfaces, lent to one caller at a time and kept when
// given back: a surface inverted for many coedges samples its search grid and
// fills its row cache once, not once per coedge. An inverter answers as a
// fresh one of the same surface does, so which caller had it before changes
// no answer; only the latest few returned are kept, to bound the memory.
// The start grids of the latest few surfaces are kept apart from their
// inverters: inverters of one surface told different closedness (or none)
// share its grid, which depends on the surface alone.
//
// A loan without a closedness gets an inverter told the surface's sampled
// closedness (what it would sample itself when it needs it), as the caller
// made it known, else worked out once per surface. The inverters of one
// surface and closedness share a table of the answers of their general
// searches asked without a hint, so that such a question asked again through
// another loan is not searched again.
// An extrusion's inverters, answering in closed form but for their sampled
// search of the profile, share a table of that search's answers.
//
// Threads may share a pool: a loan is taken and given back under its lock,
// and the inverter itself is used by the borrower alone.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/nurbs/inversion_answers.h"
#include "core/nurbs/surface.h"
#include "core/nurbs/surface_inversion.h"

namespace morvalden {

class SurfaceInverterPool {
public:
    // An inverter of the surface, made with the closedness when one is given
    // (see SurfaceInverter), back in the pool when the loan ends. A surface
    // inverted in closed form gets one of the loan's own: it keeps nothing.
    class Loan {
    public:
        Loan(Loan&& other) noexcept = default;
        Loan& operator=(Loan&&) = delete;
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        ~Loan();

        SurfaceInverter& operator*() noexcept { return inverter_ ? *inverter_ : *local_; }
        Vec2 operator()(Vec3 target, std::optional<Vec2> hint) { return (**this)(target, hint); }

    private:
        friend class SurfaceInverterPool;
        Loan(SurfaceInverterPool* pool, const Surface* surface, std::optional<std::pair<bool, bool>> closed,
             std::unique_ptr<SurfaceInverter> inverter) noexcept
            : pool_(pool), surface_(surface), closed_(closed), inverter_(std::move(inverter))
        {
        }
        explicit Loan(SurfaceInverter local) noexcept : local_(std::move(local)) {}

        SurfaceInverterPool* pool_ = nullptr;
        const Surface* surface_ = nullptr;
        std::optional<std::pair<bool, bool>> closed_;
        std::unique_ptr<SurfaceInverter> inverter_;  // lent by the pool
        std::optional<SurfaceInverter> local_;       // else one of the loan's own
    };

    SurfaceInverterPool() = default;
    // A moved pool starts empty, with a lock of its own: a pool is never moved while lent from.
    SurfaceInverterPool(SurfaceInverterPool&&) noexcept {}
    SurfaceInverterPool& operator=(SurfaceInverterPool&&) noexcept
    {
        idle_.clear();
        grids_.clear();
        shared_.clear();
        return *this;
    }

    // The surfaces must outlive the pool's use: they are told apart by address.
    Loan borrow(const Surface& s, std::optional<std::pair<bool, bool>> closed = std::nullopt);
    // Tells the pool the surface's closedness as surface_closed_uv gives it,
    // sampled already by the caller: loans without one then take it from here.
    void know_closedness(const Surface& s, std::pair<bool, bool> sampled);

private:
    struct Idle {
        const Surface* surface = nullptr;
        std::optional<std::pair<bool, bool>> closed;
        std::unique_ptr<SurfaceInverter> inverter;
    };
    static constexpr std::size_t kKept = 32;
    struct Grid {
        const Surface* surface = nullptr;
        std::shared_ptr<const std::vector<Vec3>> points;
    };
    static constexpr std::size_t kKeptGrids = 32;

    // What the loans of one surface share: its sampled closedness, once
    // asked for, and an answer table per closedness its loans were told.
    struct Shared {
        std::optional<std::pair<bool, bool>> sampled;
        std::vector<std::pair<std::pair<bool, bool>, std::shared_ptr<InversionAnswers>>> answers;
        // An extrusion's: its inverters read no closedness.
        std::shared_ptr<InversionAnswers> extrusion_answers;
    };

    void give_back(const Surface* surface, std::optional<std::pair<bool, bool>> closed,
                   std::unique_ptr<SurfaceInverter> inverter) noexcept;
    // Under the lock: the surface's grid kept unless one is already.
    void keep_grid(const Surface* surface, const std::shared_ptr<const std::vector<Vec3>>& points) noexcept;
    // Under the lock: the latest idle inverter of the surface told that
    // closedness, if any, and the kept grid for it to adopt unless it has one.
    void take_idle(const Surface& s, std::pair<bool, bool> told, std::shared_ptr<const std::vector<Vec3>>& grid,
                   std::unique_ptr<SurfaceInverter>& inverter);
    // Under the lock: the surface's sampled closedness, once known.
    std::optional<std::pair<bool, bool>> known_closedness(const Surface& s) const;
    // Samples the closedness and records it (takes the lock itself).
    std::pair<bool, bool> sample_closedness(const Surface& s);
    std::shared_ptr<InversionAnswers> answers_for(const Surface& s, std::pair<bool, bool> closed);
    std::shared_ptr<InversionAnswers> extrusion_answers_for(const Surface& s);

    std::mutex lock_;
    std::vector<Idle> idle_;  // the latest returned last
    std::vector<Grid> grids_;  // the latest kept last
    std::unordered_map<const Surface*, Shared> shared_;
};

// Loans held across a run of questions on a list of surfaces, one per listed
// surface from its first borrow until release: a surface listed twice shares
// the loan of its first listing, as it shared one inverter when each question
// borrowed and gave it back. A copy holds none, so copies of their holder can
// be made while it holds loans.
class HeldInverterLoans {
public:
    HeldInverterLoans() = default;
    HeldInverterLoans(const HeldInverterLoans&) noexcept {}
    HeldInverterLoans(HeldInverterLoans&&) noexcept = default;
    HeldInverterLoans& operator=(const HeldInverterLoans&) noexcept
    {
        held_.clear();
        return *this;
    }
    HeldInverterLoans& operator=(HeldInverterLoans&& other) noexcept
    {
        held_ = std::move(other.held_);
        return *this;
    }

    // The inverter of the k-th of `count` surfaces, surface_of(j) the j-th.
    template <class SurfaceOf>
    SurfaceInverter& inverter(SurfaceInverterPool& pool, std::size_t count, std::size_t k, SurfaceOf surface_of)
    {
        if (held_.size() < count) held_.resize(count);
        std::optional<SurfaceInverterPool::Loan>& loan = held_[k];
        if (!loan) {
            const Surface* surface = surface_of(k);
            for (std::size_t j = 0; j < k; ++j) {
                if (held_[j] && surface_of(j) == surface) return **held_[j];
            }
            loan.emplace(pool.borrow(*surface));
        }
        return **loan;
    }

    void release() noexcept { held_.clear(); }

    // The inverter held for the k-th surface under its own listing, if any.
    SurfaceInverter* held(std::size_t k) noexcept { return k < held_.size() && held_[k] ? &**held_[k] : nullptr; }
    std::size_t size() const noexcept { return held_.size(); }

private:
    std::vector<std::optional<SurfaceInverterPool::Loan>> held_;
};

}  // namespace morvalden
