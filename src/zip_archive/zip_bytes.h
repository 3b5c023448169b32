#pragma once
// Little-endian fields of ZIP records, read from a byte span the caller has
// already checked to be long enough.

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvalden {

using ZipBytes = std::span<const std::uint8_t>;

inline std::uint16_t zip_u16(ZipBytes bytes, std::size_t at) noexcept
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t zip_u32(ZipBytes bytes, std::size_t at) noexcept
{
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

inline std::uint64_t zip_u64(ZipBytes bytes, std::size_t at) noexcept
{
    return static_cast<std::uint64_t>(zip_u32(bytes, at)) | (static_cast<std::uint64_t>(zip_u32(bytes, at + 4)) << 32);
}

// Walks the (id, length, data) fields of an extra-field block in order; false
// when a field's length runs past the block (the fields before it were seen).
template <class Visit>
bool for_each_extra_field(ZipBytes extra, Visit&& visit)
{
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const std::uint16_t id = zip_u16(extra, at);
        const std::uint16_t length = zip_u16(extra, at + 2);
        if (extra.size() - at - 4 < length) return false;
        visit(id, extra.subspan(at + 4, length));
        at += 4 + std::size_t{length};
    }
    return true;
}

}  // namespace morvalden
