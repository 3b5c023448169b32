#pragma once
// The further files of a model opened from a path: names relative to the
// model's directory (an absolute name is used as it is).

#include <string>

#include "document/registry/reader.h"

namespace morvalden {

// Files larger than this are refused: a side file is source text, never a model.
inline constexpr std::uint64_t kMaxSideFileBytes = std::uint64_t{256} << 20;

class DirectoryFileSource final : public FileSource {
public:
    explicit DirectoryFileSource(std::string directory) : directory_(std::move(directory)) {}
    // Regular files only, at most kMaxSideFileBytes; nothing on any failure.
    std::optional<std::vector<std::uint8_t>> read(std::string_view name) const override;

private:
    std::string directory_;
};

}  // namespace morvalden
