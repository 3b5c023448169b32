#include "core/point_hash.h"

#include <chrono>
#include <random>

namespace morvalden {

std::uint64_t draw_hash_seed() noexcept
{
    try {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No entropy source: the clock still varies the seed between processes.
        return mix64(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    }
}

}  // namespace morvalden
