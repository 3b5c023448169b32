#pragma once
// A small ZIP writer for tests, fuzz seeds and benchmarks: it makes the odd
// archives that no archiver writes on request (stored names with '\' and "./",
// a broken local signature, unknown methods, lying sizes, Unicode Path fields,
// ZIP64 records, bytes in front of the archive).

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace morvalden::test {

struct ZipWriterEntry {
    std::string name;     // the stored name bytes
    std::string content;  // uncompressed
    std::uint16_t method = 0;  // 8 deflates; every other method stores the content as it is
    std::uint16_t flags = 0;
    std::string extra;  // extra-field bytes, in the local and the central header
    std::optional<std::uint32_t> crc;            // instead of the content's CRC-32
    std::optional<std::uint64_t> declared_size;  // instead of the content's size
    bool bad_local_signature = false;
    bool zip64 = false;     // sizes and offset only in a ZIP64 extra field
    bool raw_data = false;  // content is the stored data as it is, whatever the method

    ZipWriterEntry(std::string name_, std::string content_ = {}) : name(std::move(name_)), content(std::move(content_)) {}
    ZipWriterEntry& with_method(std::uint16_t m) { method = m; return *this; }
    ZipWriterEntry& deflated() { return with_method(8); }
    ZipWriterEntry& with_flags(std::uint16_t f) { flags = f; return *this; }
    ZipWriterEntry& encrypted() { return with_flags(flags | 1); }
    ZipWriterEntry& with_extra(std::string e) { extra = std::move(e); return *this; }
    ZipWriterEntry& with_crc(std::uint32_t c) { crc = c; return *this; }
    ZipWriterEntry& with_declared_size(std::uint64_t size) { declared_size = size; return *this; }
    ZipWriterEntry& with_bad_local_signature() { bad_local_signature = true; return *this; }
    ZipWriterEntry& as_zip64() { zip64 = true; return *this; }
    ZipWriterEntry& as_raw_data() { raw_data = true; return *this; }
};

struct ZipWriterOptions {
    std::string prefix;      // bytes in front of the archive
    bool zip64_end = false;  // ZIP64 end record and locator, with marker values in the end record
    std::string comment;
};

inline ZipWriterOptions with_prefix(std::string prefix, bool zip64_end = false)
{
    ZipWriterOptions o;
    o.prefix = std::move(prefix);
    o.zip64_end = zip64_end;
    return o;
}

inline void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void put64(std::string& out, std::uint64_t v)
{
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint32_t crc_of(const std::string& text)
{
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// Raw deflate (no zlib header), as ZIP stores it.
inline std::string raw_deflate(const std::string& text, int level = 6)
{
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&s, static_cast<uLong>(text.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// A Unicode Path extra field (id 0x7075) naming `stored_name` as `utf8_name`.
inline std::string unicode_path_extra(const std::string& stored_name, const std::string& utf8_name,
                                      std::uint8_t version = 1, std::optional<std::uint32_t> name_crc = std::nullopt)
{
    std::string field;
    put16(field, 0x7075);
    put16(field, static_cast<std::uint32_t>(5 + utf8_name.size()));
    field += static_cast<char>(version);
    put32(field, name_crc.value_or(crc_of(stored_name)));
    field += utf8_name;
    return field;
}

inline std::string write_zip(const std::vector<ZipWriterEntry>& entries, const ZipWriterOptions& options = {})
{
    std::string out = options.prefix;
    const std::size_t base = out.size();
    std::string central;
    for (const ZipWriterEntry& e : entries) {
        const std::string data = e.method == 8 && !e.raw_data ? raw_deflate(e.content) : e.content;
        const std::uint32_t crc = e.crc.value_or(crc_of(e.content));
        const std::uint64_t size = e.declared_size.value_or(e.content.size());
        const std::uint64_t offset = out.size() - base;
        std::string extra = e.extra;
        if (e.zip64) {
            put16(extra, 0x0001);
            put16(extra, 24);
            put64(extra, size);
            put64(extra, data.size());
            put64(extra, offset);
        }
        const auto field32 = [&](std::uint64_t v) { return e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); };

        put32(out, e.bad_local_signature ? 0x04034b51 : 0x04034b50);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, field32(data.size()));
        put32(out, field32(size));
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, static_cast<std::uint32_t>(extra.size()));
        out += e.name;
        out += extra;
        out += data;

        put32(central, 0x02014b50);
        put16(central, 0x031E);
        put16(central, e.zip64 ? 45 : 20);
        put16(central, e.flags);
        put16(central, e.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, field32(data.size()));
        put32(central, field32(size));
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, static_cast<std::uint32_t>(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, field32(offset));
        central += e.name;
        central += extra;
    }
    const std::uint64_t central_offset = out.size() - base;
    out += central;
    if (options.zip64_end) {
        const std::uint64_t record = out.size() - base;
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, central.size());
        put64(out, central_offset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, options.zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    put16(out, options.zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    put32(out, options.zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
    put32(out, options.zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(central_offset));
    put16(out, static_cast<std::uint32_t>(options.comment.size()));
    out += options.comment;
    return out;
}

}  // namespace morvalden::test
