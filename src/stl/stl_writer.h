#pragma once
// STL, binary or ASCII: every valid triangle with its own three corners and a
// facet normal computed from them (STL keeps no shared vertices, colours or
// texture coordinates).

#include <cstdint>
#include <optional>
#include <string>

#include "mesh_export/mesh_writer.h"

namespace morvalden {

// Binary without a solid name; ASCII with one (written unchanged, unquoted).
class StlWriter final : public MeshWriter {
public:
    explicit StlWriter(std::optional<std::string> solid_name = std::nullopt) : solid_name(std::move(solid_name)) {}

    std::optional<WriteError> write_mesh(const TriangleMesh& mesh, ByteSink& sink) const override;
    std::string_view extension() const override { return "stl"; }
    bool is_binary() const override { return !solid_name; }

    std::optional<std::string> solid_name;
};

[[nodiscard]] std::optional<WriteError> write_stl(const StlWriter& writer, const TriangleMesh& mesh, ByteSink& sink);

// The binary form counts its triangles in 32 bits: the count field for a number of
// valid triangles, or none when it does not fit.
std::optional<std::uint32_t> binary_stl_count_field(std::uint64_t triangles) noexcept;

}  // namespace morvalden
