// Indexing a ZIP archive and reading its members as an open call does: every
// entry, the lookup of its path, and a further file resolved from its folder.
// A broken archive must end in one of the reader's error kinds, never a crash,
// a hang or an allocation beyond what the bytes can hold.

#include <cstddef>
#include <cstdint>
#include <span>

#include "capi/utils/archive_file_source.h"
#include "zip_archive/archive_index.h"
#include "zip_archive/member_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvalden;
    auto built = build_archive_index(std::span<const std::uint8_t>(data, size));
    if (auto* error = std::get_if<ZipError>(&built)) {
        (void)zip_error_text(*error);
        return 0;
    }
    const ArchiveIndex& index = std::get<ArchiveIndex>(built);
    const std::size_t n = index.entries().size();
    for (std::size_t i = 0; i < n && i < 64; ++i) {
        const ArchiveEntry& entry = index.entries()[i];
        auto content = index.read(i);
        if (auto* error = std::get_if<ZipError>(&content)) (void)zip_error_text(*error);
        (void)index.find(entry.path);
        const std::size_t slash = entry.path.rfind('/');
        const ArchiveFileSource files(slash == std::string::npos ? std::string() : entry.path.substr(0, slash + 1), index);
        (void)files.read("../" + entry.path);
        (void)resolve_archive_reference(entry.path, entry.path);
    }
    (void)index.read(n);
    return 0;
}
