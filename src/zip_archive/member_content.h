#pragma once
// The uncompressed content of one member, stored or deflated, checked against
// its CRC-32. Inflating never produces more than the member declares, and no
// member may declare more than a fixed ceiling, so that a small archive cannot
// make the reader exhaust memory (a "zip bomb" fails with the invalid or the
// unsupported kind instead).

#include <cstdint>
#include <variant>

#include "zip_archive/member_buffer.h"
#include "zip_archive/zip_directory.h"

namespace morvalden {

// Largest uncompressed member this reader accepts: 2 GiB.
inline constexpr std::uint64_t kMaxMemberSize = std::uint64_t{1} << 31;

// The member's data starts at `data_start` (member_data_start). Errors:
// unsupported "Compression method not supported" for other methods,
// unsupported when the declared size is above the ceiling, invalid when the
// data gives more than declared, I/O for data cut off, corrupt, short of the
// declared size or failing the CRC-32.
std::variant<MemberContent, ZipError> read_member_content(ZipBytes archive, const ZipMember& member,
                                                          std::uint64_t data_start);

}  // namespace morvalden
