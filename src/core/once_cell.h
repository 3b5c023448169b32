#pragma once
// A cell that is filled at most once until it is reset. Concurrent first requests
// wait for the one filler instead of computing the value again; later requests
// read it with one atomic load. A filler that throws leaves the cell unset (the
// next request fills again) and the exception goes to its caller.
//
// One state byte plus the value, so that a document can keep several cells per
// node for hundreds of thousands of nodes. Reset needs exclusive access: no
// request may run on the cell at the same time.

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace morvalden {

template <class T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // The value, or null while the cell is unset or being filled.
    const T* get() const noexcept
    {
        return state_.load(std::memory_order_acquire) == kFilled ? &*value_ : nullptr;
    }

    template <class Fill>
    const T& get_or_fill(Fill&& fill) const
    {
        for (;;) {
            std::uint8_t state = state_.load(std::memory_order_acquire);
            if (state == kFilled) return *value_;
            if (state == kFilling) {
                state_.wait(kFilling, std::memory_order_acquire);
                continue;
            }
            if (!state_.compare_exchange_strong(state, kFilling, std::memory_order_acquire)) continue;
            try {
                value_.emplace(std::forward<Fill>(fill)());
            } catch (...) {
                value_.reset();
                publish(kUnset);
                throw;
            }
            publish(kFilled);
            return *value_;
        }
    }

    // Stores the value when the cell is unset; otherwise drops it and returns false.
    bool try_set(T value) const
    {
        std::uint8_t state = kUnset;
        if (!state_.compare_exchange_strong(state, kFilling, std::memory_order_acquire)) return false;
        value_.emplace(std::move(value));
        publish(kFilled);
        return true;
    }

    void reset() noexcept
    {
        value_.reset();
        state_.store(kUnset, std::memory_order_release);
    }

private:
    static constexpr std::uint8_t kUnset = 0;
    static constexpr std::uint8_t kFilling = 1;
    static constexpr std::uint8_t kFilled = 2;

    void publish(std::uint8_t state) const noexcept
    {
        state_.store(state, std::memory_order_release);
        state_.notify_all();
    }

    mutable std::atomic<std::uint8_t> state_{kUnset};
    mutable std::optional<T> value_;
};

}  // namespace morvalden
