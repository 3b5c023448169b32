/*
 * Writes a mesh as STL through a buffered sink, in binary or ASCII depending on whether the writer
 * has a solid name. Both forms walk the same valid triangles, compute each normal from the corners
 * and flush as the buffer fills. Only the binary form must know its triangle count before the
 * first record.
 */
#include "stl/stl_writer.h"

#include <array>
#include <cstring>
#include <limits>

#include "core/number_text.h"
#include "mesh_export/little_endian.h"
#include "mesh_export/sink_text.h"
#include "mesh_export/writer_mesh.h"

namespace morvalden {
namespace {

// Must not begin with "solid", which many readers take as the mark of an ASCII file.
constexpr char kBinaryHeaderText[] = "morvalden-stl (binary)";
constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kRecordSize = 50;

// (b - a) x (c - a) made unit in double precision; (0, 0, 0) when no longer than
// 1e-30 (degenerate, or NaN anywhere).
Vec3 facet_normal(Vec3 a, Vec3 b, Vec3 c) noexcept
{
    const Vec3 n = cross(b - a, c - a);
    const double l = length(n);
    // The comparison is false for NaN, which sends it to the zero vector; a reversed test (l <=
    // 1e-30) would let NaN through.
    return l > 1e-30 ? n / l : Vec3{};
}

// Writes 12 bytes at out and narrows each coordinate from double to float.
void store_vec3_f32(std::uint8_t* out, Vec3 v) noexcept
{
    store_le_f32(out, static_cast<float>(v.x));
    store_le_f32(out + 4, static_cast<float>(v.y));
    store_le_f32(out + 8, static_cast<float>(v.z));
}

std::optional<WriteError> write_binary(const TriangleMesh& mesh, ByteSink& sink)
{
    // Checked before anything is buffered, so a mesh that is too large leaves the sink untouched.
    // The count has to match the number of records the walk below emits.
    const std::optional<std::uint32_t> count = binary_stl_count_field(count_valid_triangles(mesh));
    if (!count) return too_large_for_format();

    SinkText out(sink);
    // Zero-filled, so the header text is padded to 80 bytes and the count follows at offset 80.
    // Two triangles make a file of 84 + 2 * 50 = 184 bytes.
    std::array<std::uint8_t, kHeaderSize + 4> head{};
    std::memcpy(head.data(), kBinaryHeaderText, sizeof kBinaryHeaderText - 1);
    store_le32(head.data() + kHeaderSize, *count);
    out.text.append(reinterpret_cast<const char*>(head.data()), head.size());

    const std::vector<Vec3>& p = mesh.positions;
    bool failed = false;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // The callback cannot end the walk, so after a failed flush the remaining triangles are
        // skipped one by one and finish() supplies the error.
        if (failed) return;
        std::uint8_t record[kRecordSize];
        store_vec3_f32(record, facet_normal(p[a], p[b], p[c]));
        store_vec3_f32(record + 12, p[a]);
        store_vec3_f32(record + 24, p[b]);
        store_vec3_f32(record + 36, p[c]);
        // The two-byte attribute field ends the record: 12 for the normal, 36 for the corners and
        // 2 here make 50.
        store_le16(record + 48, 0);
        out.text.append(reinterpret_cast<const char*>(record), kRecordSize);
        failed = !out.flush_if_full();
    });
    if (std::error_code error = out.finish()) return WriteError{error, {}};
    return std::nullopt;
}

void append_scientific_triple(std::string& out, Vec3 v)
{
    append_shortest_scientific(out, v.x);
    out += ' ';
    append_shortest_scientific(out, v.y);
    out += ' ';
    append_shortest_scientific(out, v.z);
    out += '\n';
}

// Has no count field, so the 32-bit limit does not apply. A mesh without valid triangles still
// gives the "solid" and "endsolid" lines.
std::optional<WriteError> write_ascii(const std::string& name, const TriangleMesh& mesh, ByteSink& sink)
{
    SinkText out(sink);
    out.text += "solid ";
    out.text += name;
    out.text += '\n';
    const std::vector<Vec3>& p = mesh.positions;
    bool failed = false;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (failed) return;
        std::string& t = out.text;
        t += "  facet normal ";
        append_scientific_triple(t, facet_normal(p[a], p[b], p[c]));
        t += "    outer loop\n";
        for (std::uint32_t v : {a, b, c}) {
            t += "      vertex ";
            append_scientific_triple(t, p[v]);
        }
        t += "    endloop\n  endfacet\n";
        failed = !out.flush_if_full();
    });
    out.text += "endsolid ";
    out.text += name;
    out.text += '\n';
    if (std::error_code error = out.finish()) return WriteError{error, {}};
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> binary_stl_count_field(std::uint64_t triangles) noexcept
{
    // 4294967295 still fits; 4294967296 does not and gives none instead of wrapping to 0.
    if (triangles > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(triangles);
}

std::optional<WriteError> write_stl(const StlWriter& writer, const TriangleMesh& mesh, ByteSink& sink)
{
    // Tests for presence, not content: an empty name still selects ASCII, in agreement with
    // is_binary().
    if (writer.solid_name) return write_ascii(*writer.solid_name, mesh, sink);
    return write_binary(mesh, sink);
}

std::optional<WriteError> StlWriter::write_mesh(const TriangleMesh& mesh, ByteSink& sink) const
{
    return write_stl(*this, mesh, sink);
}

}  // namespace morvalden
