/*
 * Turns the raw name bytes of a directory entry into an owned UTF-8 string. decode_member_name
 * tries the sources in a fixed order: a matching Unicode Path field, then UTF-8 if the flag is
 * set, then code page 437. The helpers pass views into the archive's bytes, and the text is copied
 * only when the result is built.
 */
#include "zip_archive/zip_name.h"

#include <zlib.h>

#include <optional>
#include <string_view>

#include "codec/utf8_text.h"

namespace morvalden {
namespace {

// Code page 437 from 0x80 to 0xFF; below 0x80 it is ASCII.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string_view as_text(ZipBytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The name of a Unicode Path field that belongs to this stored name: a field
// written for another name (the CRC differs), or of another version, or
// empty or ill-formed, is ignored as the format asks.
std::optional<std::string_view> unicode_path(ZipBytes stored_name, ZipBytes extra)
{
    std::optional<std::string_view> found;
    for_each_extra_field(extra, [&](std::uint16_t id, ZipBytes data) {
        // The size test comes first because the version byte and the CRC take up 5 bytes; a
        // 12-byte field leaves 7 for the text. A rejected field does not end the search, but the
        // first accepted one does.
        if (found || id != kZipUnicodePathField || data.size() < 5 || data[0] != 1) return;
        const std::uint32_t name_crc = zip_u32(data, 1);
        // The CRC covers the stored bytes before any decoding. If the entry was renamed without
        // updating this field, the values differ and the stale name is not used.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, stored_name.data(), static_cast<uInt>(stored_name.size())));
        const std::string_view text = as_text(data.subspan(5));
        if (name_crc == crc && !text.empty() && is_valid_utf8(text)) found = text;
    });
    return found;
}

}  // namespace

std::string cp437_to_utf8(ZipBytes bytes)
{
    std::string out;
    // Exact for ASCII names; higher bytes take two or three bytes in UTF-8, so the string may
    // still grow.
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes) {
        // For example, 0x82 reads index 2 of the table, U+00E9, and is appended as two bytes.
        if (b < 0x80)
            out += static_cast<char>(b);
        else
            append_utf8(out, kCp437High[b - 0x80]);
    }
    return out;
}

std::string decode_member_name(ZipBytes stored_name, std::uint16_t flags, ZipBytes extra)
{
    // A matching field wins even when the UTF-8 flag is set.
    if (const std::optional<std::string_view> path = unicode_path(stored_name, extra)) return std::string(*path);
    if ((flags & kZipUtf8NameFlag) != 0) return repair_utf8(as_text(stored_name));
    return cp437_to_utf8(stored_name);
}

}  // namespace morvalden
