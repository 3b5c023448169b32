#pragma once
// Mesh indices, and the numbers that the mesh passes give to the vertices,
// edges and cells they derive from them, are unsigned 32-bit. The largest value,
// 0xFFFFFFFF, is never an index: the flat tables (core/flat_index_map.h, the
// grid and edge tables) store it to mark "none", and GPU index buffers reserve
// it for primitive restart, so a mesh that used it as a vertex could not be
// drawn as stored. A list numbered by 32-bit indices therefore holds at most
// 0xFFFFFFFF items, numbered 0 .. 0xFFFFFFFE.

#include <cstdint>
#include <string_view>

namespace morvalden {

inline constexpr std::uint64_t kMaxIndexedCount = 0xFFFFFFFF;

[[noreturn]] void fail_index_room(std::string_view what);

// Throws InternalError ("<what> exceeds the 32-bit index range") unless a list
// of `count` items can take `added` more and still number every item below
// 0xFFFFFFFF.
inline void check_index_room(std::uint64_t count, std::uint64_t added, std::string_view what)
{
    if (count > kMaxIndexedCount || added > kMaxIndexedCount - count) [[unlikely]] fail_index_room(what);
}

}  // namespace morvalden
