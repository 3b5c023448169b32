/*
 * Stores 16-bit and 32-bit values lowest byte first at a pointer that needs no alignment, floats
 * passing through the 32-bit store as their bit pattern.
 */
#pragma once
// Little-endian stores for the binary formats, whatever the host's byte order.

#include <bit>
#include <cstdint>
#include <cstring>

namespace morvalden {

inline void store_le16(std::uint8_t* out, std::uint16_t value) noexcept
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void store_le32(std::uint8_t* out, std::uint32_t value) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, 4);
    } else {
        // 0x11223344 is stored as 44 33 22 11, as the memcpy would on a little-endian host.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void store_le_f32(std::uint8_t* out, float value) noexcept { store_le32(out, std::bit_cast<std::uint32_t>(value)); }

}  // namespace morvalden
