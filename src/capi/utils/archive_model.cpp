/*
 * Opens a model out of a ZIP archive held in memory. The entries are indexed once, then sorted
 * into candidates, whose extension the registry knows, and other extensions, kept for the error
 * text. One candidate is chosen, read and loaded, with a file source over the same index to serve
 * the files it refers to. Each stage returns its own error alternative, which is turned into text
 * separately.
 */
#include "capi/utils/archive_model.h"

#include <algorithm>
#include <unordered_set>

#include "capi/utils/archive_file_source.h"
#include "capi/utils/path_text.h"
#include "zip_archive/archive_index.h"

namespace morvalden {
namespace {

// Counts slashes plus one: "a/b/c.ifc" gives 3, a member at the root gives 1.
std::size_t segment_count(std::string_view path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

// The registry's keys are lowered because member extensions are lowered too before the lookup.
std::set<std::string> known_extensions(const FormatRegistry& registry)
{
    std::vector<std::string> keys;
    keys.reserve(registry.size());
    for (const auto& entry : registry) keys.push_back(entry.first);
    std::set<std::string> known;
    add_lowercase_extensions(known, keys);
    return known;
}

// The candidate a library picks: the shallowest, the first in archive order
// among equals.
std::size_t default_choice(const std::vector<ArchiveCandidate>& candidates)
{
    std::size_t best = 0;
    // The strict comparison keeps the earlier candidate on a tie: depths 3, 2, 2 choose position
    // 1.
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (candidates[i].depth < candidates[best].depth) best = i;
    return best;
}

}  // namespace

std::string member_extension(std::string_view path)
{
    return ascii_lowercase(file_extension(path).value_or(std::string_view{}));
}

void add_lowercase_extensions(std::set<std::string>& set, std::span<const std::string> extensions)
{
    for (const std::string& extension : extensions) set.insert(ascii_lowercase(extension));
}

std::string archive_error_text(const ArchiveError& error)
{
    // One overload per alternative of ArchiveError, so a new alternative without its text does not
    // compile.
    struct Text {
        std::string operator()(const NotAnArchive& e) const { return "not a zip archive: " + zip_error_text(e.error); }
        std::string operator()(const NoModelMember& e) const
        {
            if (e.extensions.empty()) return "the archive holds no files";
            std::string list;
            for (const std::string& extension : e.extensions) {
                if (!list.empty()) list += ", ";
                list += '.';
                list += extension;
            }
            return "the archive held only " + list + "; no reader for any of them";
        }
        std::string operator()(const DeclinedMember&) const { return "the caller declined every member of the archive"; }
        std::string operator()(const EncryptedMember& e) const { return e.path + " is encrypted"; }
        std::string operator()(const MemberUnreadable& e) const { return e.path + ": " + zip_error_text(e.error); }
        std::string operator()(const LoadFailed& e) const { return load_error_text(e.error); }
    };
    return std::visit(Text{}, error);
}

std::variant<ArchiveModel, ArchiveError> open_archive_model(const FormatRegistry& registry, ByteSpan archive,
                                                            const Convention& convention, const ReadSettings& settings,
                                                            const CancelHandle* cancel, const ArchivePick& pick)
{
    auto built = build_archive_index(archive);
    if (auto* error = std::get_if<ZipError>(&built)) return NotAnArchive{std::move(*error)};
    // A reference into `built`, which therefore has to stay alive and unmoved to the end of the
    // function.
    const ArchiveIndex& index = std::get<ArchiveIndex>(built);
    const std::set<std::string> known = known_extensions(registry);

    std::vector<ArchiveCandidate> candidates;
    // Holds views of the entries' paths, so it must not outlive the index; the candidates get
    // copies.
    std::unordered_set<std::string_view> candidate_paths;
    std::vector<std::string> others;
    for (std::size_t i = 0; i < index.entries().size(); ++i) {
        const ArchiveEntry& entry = index.entries()[i];
        if (entry.is_directory || entry.path.empty()) continue;
        std::string extension = member_extension(entry.path);
        if (extension.empty()) continue;
        if (known.contains(extension)) {
            // When a path occurs twice, only its first entry is offered.
            if (!candidate_paths.insert(entry.path).second) continue;
            candidates.push_back({i, entry.path, std::move(extension), segment_count(entry.path)});
        } else if (std::find(others.begin(), others.end(), extension) == others.end()) {
            others.push_back(std::move(extension));
        }
    }
    if (candidates.empty()) {
        std::sort(others.begin(), others.end());
        return NoModelMember{std::move(others)};
    }

    std::size_t chosen = default_choice(candidates);
    if (pick) {
        const std::optional<std::size_t> picked = pick(candidates);
        // A position past the list counts as declining, so `chosen` stays in range below.
        if (!picked || *picked >= candidates.size()) return DeclinedMember{};
        chosen = *picked;
    }
    ArchiveCandidate& candidate = candidates[chosen];
    // Encryption is looked at only after the choice: an encrypted member is still offered to the
    // pick, and choosing it gives an error that names it.
    if (index.entries()[candidate.index].encrypted) return EncryptedMember{std::move(candidate.path)};

    auto content = index.read(candidate.index);
    if (auto* error = std::get_if<ZipError>(&content)) return MemberUnreadable{std::move(candidate.path), std::move(*error)};
    // `bytes` looks into `content`, so `content` must live until load_scene has returned.
    const ByteSpan bytes = std::get<MemberContent>(content).bytes();

    const std::size_t slash = candidate.path.rfind('/');
    // The slash is kept: "models/house/a.ifc" gives "models/house/", and a member at the root
    // gives an empty base.
    const ArchiveFileSource files(slash == std::string::npos ? std::string() : candidate.path.substr(0, slash + 1), index);
    ReadResult result = load_scene(registry, bytes, candidate.extension, convention, settings, cancel, files);
    if (auto* error = std::get_if<LoadError>(&result)) return LoadFailed{std::move(*error)};
    // The extension and path are moved out only now, since loading and the error returns above
    // still needed them.
    return ArchiveModel{std::move(std::get<LoadedScene>(result)), std::move(candidate.extension),
                        std::move(candidate.path)};
}

}  // namespace morvalden
