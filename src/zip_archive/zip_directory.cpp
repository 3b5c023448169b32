/*
 * Finds the central directory from the back of the archive and turns its records into ZipMember
 * values. locate_directory picks the end record or its ZIP64 form and checks that the recorded
 * place fits in front of it. read_central_directory then derives how far the archive is shifted,
 * walks the records and corrects each header offset, so member_data_start can use that offset
 * directly on the same span. Failures come back as ZipError values, and one bad record fails the
 * whole read.
 */
#include "zip_archive/zip_directory.h"

#include <algorithm>
#include <optional>

#include "zip_archive/zip_name.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kZip64Field = 0x0001;

struct DirectoryPlace {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // as recorded
    std::uint64_t record = 0;  // where the end record (or its ZIP64 form) really is
};

// The end record nearest the end of the archive whose comment fits in the bytes
// after it.
std::optional<std::size_t> find_end_record(ZipBytes archive)
{
    if (archive.size() < kEndSize) return std::nullopt;
    const std::size_t last = archive.size() - kEndSize;
    // The comment length is a 16-bit field, so the record cannot start further back than this.
    const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
    // The comparison uses at before the decrement, so the body runs from last down to and
    // including first, even when first is 0.
    for (std::size_t at = last + 1; at-- > first;) {
        // The single-byte test is a cheap filter: 0x50 is the signature's lowest byte and so comes
        // first in the file.
        if (archive[at] != 0x50 || zip_u32(archive, at) != kEndSignature) continue;
        // The comment may be shorter than the bytes left, so trailing data after the archive is
        // accepted. A signature that occurs by chance is skipped if its supposed comment would not
        // fit.
        if (zip_u16(archive, at + 20) <= archive.size() - at - kEndSize) return at;
    }
    return std::nullopt;
}

std::variant<DirectoryPlace, ZipError> locate_directory(ZipBytes archive)
{
    const std::optional<std::size_t> end = find_end_record(archive);
    if (!end) return zip_invalid("could not find the end of the central directory");
    // The entry count serves only as a hint for reserving memory later; size and offset decide
    // what is read.
    DirectoryPlace place{zip_u16(archive, *end + 10), zip_u32(archive, *end + 12), zip_u32(archive, *end + 16), *end};

    // A ZIP64 locator right before the end record points at the ZIP64 end record,
    // which holds the counts and offsets that did not fit.
    if (*end >= kZip64LocatorSize && zip_u32(archive, *end - kZip64LocatorSize) == kZip64LocatorSignature) {
        const std::size_t locator = *end - kZip64LocatorSize;
        std::optional<std::uint64_t> record;
        // Usually right before the locator; the locator's offset is relative to the
        // archive's own start, which differs when bytes were put in front of it.
        if (locator >= kZip64EndSize && zip_u32(archive, locator - kZip64EndSize) == kZip64EndSignature) {
            record = locator - kZip64EndSize;
        } else {
            // The two comparisons keep the whole 56-byte record in front of the locator, and their
            // order keeps the subtraction from wrapping. With the locator at 500, the highest
            // accepted offset is 444.
            const std::uint64_t recorded = zip_u64(archive, locator + 8);
            if (recorded <= locator && locator - recorded >= kZip64EndSize &&
                zip_u32(archive, static_cast<std::size_t>(recorded)) == kZip64EndSignature)
                record = recorded;
        }
        if (!record) return zip_invalid("the ZIP64 end of central directory record is missing");
        const auto at = static_cast<std::size_t>(*record);
        // The record position changes along with the other values, because the directory is taken
        // to end where the chosen record begins.
        place = {zip_u64(archive, at + 32), zip_u64(archive, at + 40), zip_u64(archive, at + 48), *record};
    }
    // The first test keeps the subtraction in the second from wrapping. Together they guarantee
    // offset + size <= record, which the caller needs to compute a shift that is not negative.
    if (place.size > place.record || place.offset > place.record - place.size)
        return zip_invalid("the central directory lies outside the archive");
    return place;
}

// Replaces the header fields that hold the ZIP64 marker by the values of the
// member's ZIP64 extra field, in the order the format gives them.
std::optional<ZipError> apply_zip64_field(ZipBytes extra, ZipMember& member, bool size_marked, bool compressed_marked,
                                          bool offset_marked)
{
    if (!size_marked && !compressed_marked && !offset_marked) return std::nullopt;
    std::optional<ZipBytes> field;
    // The first ZIP64 field wins. The walk's result is ignored, so a damaged tail of the extra
    // block does no harm once the field has been seen.
    for_each_extra_field(extra, [&](std::uint16_t id, ZipBytes data) {
        if (!field && id == kZip64Field) field = data;
    });
    if (!field) return zip_invalid("a member needs a ZIP64 extra field and has none");
    std::size_t at = 0;
    // Only marked values take up space in the field. If just the compressed size and the offset
    // are marked, they are read at 0 and 8.
    const auto take = [&](std::uint64_t& value) {
        if (field->size() - at < 8) return false;
        value = zip_u64(*field, at);
        at += 8;
        return true;
    };
    // The order of these operands is the order of reading: the uncompressed size comes first,
    // although the central record stores the compressed size first. On failure some fields may
    // already be overwritten, and the caller discards the member.
    if ((size_marked && !take(member.uncompressed_size)) || (compressed_marked && !take(member.compressed_size)) ||
        (offset_marked && !take(member.header_offset)))
        return zip_invalid("a member's ZIP64 extra field is too short");
    return std::nullopt;
}

}  // namespace

std::variant<std::vector<ZipMember>, ZipError> read_central_directory(ZipBytes archive)
{
    auto located = locate_directory(archive);
    if (auto* error = std::get_if<ZipError>(&located)) return std::move(*error);
    const DirectoryPlace& place = std::get<DirectoryPlace>(located);
    // Bytes in front of the archive shift every recorded offset by the same amount.
    const std::uint64_t shift = place.record - place.size - place.offset;
    // The directory ends at the record. For example, with the record at 600, size 200 and recorded
    // offset 300, the shift is 100 and the directory starts at 400.
    const ZipBytes directory =
        archive.subspan(static_cast<std::size_t>(shift + place.offset), static_cast<std::size_t>(place.size));

    std::vector<ZipMember> members;
    // Each entry takes at least 46 bytes, so a 4600-byte directory reserves at most 100 members
    // whatever count is recorded.
    members.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(place.entries, directory.size() / kCentralSize)));
    std::size_t at = 0;
    // The walk ends when the bytes are used up, not after the recorded number of entries, so
    // leftover bytes that form no full header are an error.
    while (at < directory.size()) {
        if (directory.size() - at < kCentralSize || zip_u32(directory, at) != kCentralSignature)
            return zip_invalid("invalid central directory file header");
        const std::size_t name_length = zip_u16(directory, at + 28);
        const std::size_t extra_length = zip_u16(directory, at + 30);
        const std::size_t comment_length = zip_u16(directory, at + 32);
        // The lengths are 16-bit values, so their sum stays below 196606 and cannot overflow.
        if (directory.size() - at - kCentralSize < name_length + extra_length + comment_length)
            return zip_invalid("a central directory entry runs past the directory");
        const ZipBytes name = directory.subspan(at + kCentralSize, name_length);
        const ZipBytes extra = directory.subspan(at + kCentralSize + name_length, extra_length);

        ZipMember member;
        member.flags = zip_u16(directory, at + 8);
        member.method = zip_u16(directory, at + 10);
        member.crc32 = zip_u32(directory, at + 16);
        member.compressed_size = zip_u32(directory, at + 20);
        member.uncompressed_size = zip_u32(directory, at + 24);
        member.header_offset = zip_u32(directory, at + 42);
        constexpr std::uint32_t kMarker = 0xFFFFFFFF;
        if (std::optional<ZipError> problem =
                apply_zip64_field(extra, member, member.uncompressed_size == kMarker,
                                  member.compressed_size == kMarker, member.header_offset == kMarker))
            return std::move(*problem);
        // Checking before adding the shift keeps a huge ZIP64 offset from wrapping. The shift
        // never exceeds the archive size, so the subtraction cannot wrap either.
        if (member.header_offset > archive.size() - shift)
            return zip_io_error("a local header lies beyond the end of the archive");
        member.header_offset += shift;
        member.name = decode_member_name(name, member.flags, extra);
        members.push_back(std::move(member));
        at += kCentralSize + name_length + extra_length + comment_length;
    }
    return members;
}

std::variant<std::uint64_t, ZipError> member_data_start(ZipBytes archive, const ZipMember& member)
{
    if (member.header_offset > archive.size() || archive.size() - member.header_offset < kLocalSize)
        return zip_io_error("the local header is cut off");
    const auto at = static_cast<std::size_t>(member.header_offset);
    if (zip_u32(archive, at) != kLocalSignature) return zip_invalid("Invalid local file header");
    // The name and extra lengths come from the local header because they can differ from those in
    // the central directory. A header at 100 with lengths 8 and 20 gives 158. The result may lie
    // past the end of the archive; read_member_content checks that.
    return member.header_offset + kLocalSize + zip_u16(archive, at + 26) + zip_u16(archive, at + 28);
}

}  // namespace morvalden
