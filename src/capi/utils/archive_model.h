#pragma once
// Opening the model inside a ZIP archive: index the archive, list the members a
// registered reader can read, let the host choose one (or take the shallowest,
// the first in archive order among equals), read it and load it with its own
// extension as the format, its further files resolving inside the archive.
// Nested archives are not opened: no reader is registered for "zip".

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/registry/load_scene.h"
#include "zip_archive/zip_error.h"

namespace morvalden {

struct ArchiveCandidate {
    std::size_t index = 0;  // position in the archive's entry list
    std::string path;       // normalised
    std::string extension;  // lower-case, without the dot, never empty
    std::size_t depth = 0;  // '/'-separated segments of path

    friend bool operator==(const ArchiveCandidate&, const ArchiveCandidate&) = default;
};

// The host's choice among all candidates, in archive order: a position, or
// none when the host declines.
using ArchivePick = std::function<std::optional<std::size_t>(std::span<const ArchiveCandidate>)>;

struct NotAnArchive {
    ZipError error;
};
struct NoModelMember {
    std::vector<std::string> extensions;  // of the other members: distinct, sorted
};
struct DeclinedMember {};
struct EncryptedMember {
    std::string path;
};
struct MemberUnreadable {
    std::string path;
    ZipError error;
};
struct LoadFailed {
    LoadError error;
};
using ArchiveError =
    std::variant<NotAnArchive, NoModelMember, DeclinedMember, EncryptedMember, MemberUnreadable, LoadFailed>;

// "not a zip archive: ...", "the archive holds no files", "the archive held only
// .png, .txt; no reader for any of them", "the caller declined every member of
// the archive", "{path} is encrypted", "{path}: {zip error}", or the load
// error's display text.
std::string archive_error_text(const ArchiveError& error);

struct ArchiveModel {
    LoadedScene scene;
    std::string format;  // the member's extension
    std::string path;    // the member's normalised path
};

// `archive` is borrowed for the call only; everything made from it is released
// before returning. A pick is called once, also for a single candidate.
std::variant<ArchiveModel, ArchiveError> open_archive_model(const FormatRegistry& registry, ByteSpan archive,
                                                            const Convention& convention, const ReadSettings& settings,
                                                            const CancelHandle* cancel, const ArchivePick& pick);

// The lower-case (ASCII) extension of a normalised path's last segment, empty
// when it has none: "a/b.tar.IFC" -> "ifc", ".scad" -> "", "x." -> "".
std::string member_extension(std::string_view path);

void add_lowercase_extensions(std::set<std::string>& set, std::span<const std::string> extensions);

}  // namespace morvalden
