#pragma once
// Member names as the ZIP format prescribes them: the UTF-8 text of a valid
// Unicode Path extra field (version 1, CRC-32 of the stored name) when there is
// one; else the stored bytes as UTF-8 when general-purpose bit 11 says so (an
// ill-formed sequence reads as U+FFFD); else as code page 437, the format's
// historical encoding, in which every byte is a character.

#include <cstdint>
#include <string>

#include "zip_archive/zip_bytes.h"

namespace morvalden {

inline constexpr std::uint16_t kZipUtf8NameFlag = 0x0800;
inline constexpr std::uint16_t kZipUnicodePathField = 0x7075;

std::string decode_member_name(ZipBytes stored_name, std::uint16_t flags, ZipBytes extra);

// The stored bytes read as code page 437, in UTF-8.
std::string cp437_to_utf8(ZipBytes bytes);

}  // namespace morvalden
