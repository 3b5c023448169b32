#include "zip_archive/member_content.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "core/error.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// Output is produced and checked piece by piece, so the CRC-32 reads each piece
// while it is still in cache.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Deflate cannot expand one input byte into more than 1032 output bytes.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

std::uint32_t crc_of(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t n = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
        crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
        data += n;
        size -= n;
    }
    return crc;
}

ZipError larger_than_declared() { return zip_invalid("a member holds more data than its declared size"); }

struct InflateStream {
    z_stream stream{};
    InflateStream()
    {
        const int status = inflateInit2(&stream, -MAX_WBITS);
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status != Z_OK) fail("zlib refused to start inflating");
    }
    ~InflateStream() { inflateEnd(&stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

// Inflates into `out`, whose capacity is one byte more than the member may
// hold (or than the input can give): a stream that fills it is too long.
std::optional<ZipError> inflate_member(ZipBytes input, std::uint64_t declared, MemberContent& out, std::uint32_t& crc)
{
    InflateStream z;
    std::size_t fed = 0;
    for (;;) {
        if (z.stream.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min<std::size_t>(input.size() - fed, std::numeric_limits<uInt>::max());
            z.stream.next_in = const_cast<Bytef*>(input.data() + fed);
            z.stream.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        const std::size_t piece = std::min(kPiece, out.capacity() - out.size());
        std::uint8_t* const start = out.end();
        z.stream.next_out = start;
        z.stream.avail_out = static_cast<uInt>(piece);
        const int status = piece > 0 ? inflate(&z.stream, Z_NO_FLUSH) : Z_BUF_ERROR;
        const std::size_t produced = piece - z.stream.avail_out;
        out.grow(produced);
        crc = crc_of(crc, start, produced);
        if (out.size() > declared) return larger_than_declared();
        if (status == Z_STREAM_END) return std::nullopt;
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR)
            return zip_io_error("corrupt deflate stream");
        // Z_BUF_ERROR: no progress was possible, so the input ran out mid-stream
        // (the room cannot have: it holds more than the member may).
        if (status == Z_BUF_ERROR || (produced == 0 && z.stream.avail_in == 0 && fed == input.size()))
            return zip_io_error("the deflate stream is cut off");
    }
}

}  // namespace

std::variant<MemberContent, ZipError> read_member_content(ZipBytes archive, const ZipMember& member,
                                                          std::uint64_t data_start)
{
    if (member.method != kZipStored && member.method != kZipDeflated)
        return zip_unsupported("Compression method not supported");
    if (member.uncompressed_size > kMaxMemberSize) {
        std::string detail = "a member of ";
        append_number(detail, member.uncompressed_size);
        detail += " bytes is larger than the limit of ";
        append_number(detail, kMaxMemberSize);
        detail += " bytes";
        return zip_unsupported(std::move(detail));
    }
    if (data_start > archive.size() || archive.size() - data_start < member.compressed_size)
        return zip_io_error("the member's data runs past the end of the archive");
    const ZipBytes input =
        archive.subspan(static_cast<std::size_t>(data_start), static_cast<std::size_t>(member.compressed_size));

    std::uint32_t crc = 0;
    std::optional<MemberContent> content;
    if (member.method == kZipStored) {
        if (input.size() > member.uncompressed_size) return larger_than_declared();
        content.emplace(input.size());
        if (!input.empty()) std::memcpy(content->end(), input.data(), input.size());
        content->grow(input.size());
        crc = crc_of(crc, input.data(), input.size());
    } else {
        // Room for one byte more than declared, to notice a stream that goes on,
        // but never more than the input can expand to.
        content.emplace(static_cast<std::size_t>(
            std::min<std::uint64_t>(member.uncompressed_size + 1, input.size() * kMaxDeflateRatio + 64)));
        if (std::optional<ZipError> error = inflate_member(input, member.uncompressed_size, *content, crc))
            return std::move(*error);
    }
    if (content->size() != member.uncompressed_size) return zip_io_error("the member ends before its declared size");
    if (crc != member.crc32) return zip_io_error("CRC-32 mismatch");
    return std::move(*content);
}

}  // namespace morvalden
