/*
 * Wraps zlib's deflate and CRC-32 for spans whose length may exceed zlib's 32-bit counters. Both
 * functions walk the data in pieces and carry the state across, so the result does not depend on
 * where the pieces are cut.
 */
#include "terminal/encode/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "core/error.h"

namespace morvalden::terminal {

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, int level)
{
    z_stream stream{};
    const int init = deflateInit(&stream, level);
    if (init == Z_MEM_ERROR) throw std::bad_alloc();
    if (init != Z_OK) fail("deflate: bad compression level");
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    // zlib counts in 32-bit units: feed and drain in pieces so that a picture
    // of any size goes through.
    constexpr std::size_t kPiece = std::numeric_limits<uInt>::max();
    std::size_t fed = 0;
    int status = Z_OK;
    do {
        const std::size_t in_now = std::min(kPiece, data.size() - fed);
        stream.next_in = const_cast<Bytef*>(data.data() + fed);
        stream.avail_in = static_cast<uInt>(in_now);
        // Z_FINISH is given only with the piece that reaches the end. Empty input gets it at once
        // and still yields a valid stream.
        const int flush = fed + in_now == data.size() ? Z_FINISH : Z_NO_FLUSH;
        // Spare output space shows that the piece is used up; the last piece must also reach
        // Z_STREAM_END.
        do {
            if (stream.total_out == out.size()) out.resize(out.size() * 2 + 64);
            const std::size_t room = std::min(kPiece, out.size() - static_cast<std::size_t>(stream.total_out));
            // Recomputed each time, because the resize may have moved the buffer.
            stream.next_out = out.data() + stream.total_out;
            stream.avail_out = static_cast<uInt>(room);
            status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                // fail throws, and z_stream has no destructor to release zlib's state.
                deflateEnd(&stream);
                fail("deflate failed");
            }
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        fed += in_now;
    } while (status != Z_STREAM_END);
    out.resize(static_cast<std::size_t>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) noexcept
{
    uLong value = crc;
    std::size_t done = 0;
    // Empty data skips the loop and leaves crc unchanged. This matters for an empty span with a
    // null pointer, for which zlib's crc32 would return its initial value.
    while (done < data.size()) {
        const std::size_t n = std::min<std::size_t>(data.size() - done, std::numeric_limits<uInt>::max());
        value = crc32(value, data.data() + done, static_cast<uInt>(n));
        done += n;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace morvalden::terminal
