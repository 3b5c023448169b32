#pragma once
// The central directory of a ZIP archive held in memory: the end record (and
// its ZIP64 form), then one record per member in directory order. Offsets are
// taken relative to where the archive really starts, so an archive with bytes
// in front of it (a self-extracting stub, a concatenation) reads as well.
//
// Nothing is allocated from a count in the file without a bound from the bytes
// that hold it.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "zip_archive/zip_bytes.h"
#include "zip_archive/zip_error.h"

namespace morvalden {

inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflated = 8;

struct ZipMember {
    std::string name;                    // decoded to UTF-8 (zip_name.h)
    std::uint64_t header_offset = 0;     // of the local header, from the first byte of the span
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;

    bool encrypted() const noexcept { return (flags & 1u) != 0; }
    friend bool operator==(const ZipMember&, const ZipMember&) = default;
};

std::variant<std::vector<ZipMember>, ZipError> read_central_directory(ZipBytes archive);

// Where the member's data starts, found through its local header: an I/O
// failure when fewer than 30 bytes remain at the header, "Invalid local file
// header" when its signature is wrong.
std::variant<std::uint64_t, ZipError> member_data_start(ZipBytes archive, const ZipMember& member);

}  // namespace morvalden
