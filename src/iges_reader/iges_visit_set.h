#pragma once
// A set of DE numbers or positions for the walks over pointer chains: a short
// list scanned in place while it is small (the usual chain holds one or two),
// a hash set once it grows, so a long chain stays linear.

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace morvalden {

class IgesVisitSet {
public:
    // False when the value is already held.
    bool insert(std::uint64_t value)
    {
        if (large_mode_) return large_.insert(value).second;
        if (std::find(small_.begin(), small_.end(), value) != small_.end()) return false;
        small_.push_back(value);
        if (small_.size() > kSmall) {
            large_.insert(small_.begin(), small_.end());
            small_.clear();
            large_mode_ = true;
        }
        return true;
    }

    void erase(std::uint64_t value)
    {
        if (large_mode_) {
            large_.erase(value);
            return;
        }
        const auto found = std::find(small_.begin(), small_.end(), value);
        if (found != small_.end()) small_.erase(found);
    }

private:
    static constexpr std::size_t kSmall = 32;
    bool large_mode_ = false;
    std::vector<std::uint64_t> small_;
    std::unordered_set<std::uint64_t> large_;
};

}  // namespace morvalden
