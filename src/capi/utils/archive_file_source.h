#pragma once
// The further files of a model opened from inside a ZIP archive: names relative
// to the model's folder in the archive, never outside it (zip_archive/member_path.h).
// Valid only while the reader of that one model runs; usable from its threads.

#include <string>

#include "document/registry/reader.h"
#include "zip_archive/archive_index.h"

namespace morvalden {

class ArchiveFileSource final : public FileSource {
public:
    // base_directory: the model's normalised path up to and including its last
    // '/', or empty at the archive's root.
    ArchiveFileSource(std::string base_directory, const ArchiveIndex& index)
        : base_directory_(std::move(base_directory)), index_(index)
    {
    }

    // Nothing for a name that does not resolve, an unknown path, or a member
    // that cannot be read (encrypted, damaged); the reader decides what that means.
    std::optional<std::vector<std::uint8_t>> read(std::string_view name) const override;

private:
    std::string base_directory_;
    const ArchiveIndex& index_;
};

}  // namespace morvalden
