/*
 * Opens one model from an archive held in memory and returns it as a document handle.
 * open_archive_bytes builds the registry, wraps the host's callback if there is one, and passes
 * both to the archive reader; a schema or archive error becomes the last error and null.
 * call_member_pick translates the candidates into C records and the host's answer back into a
 * position.
 */
#include "capi/lib/open_archive.h"

#include <string>
#include <utility>
#include <vector>

#include "capi/lib/boundary.h"

namespace morvalden {
namespace {

std::string c_text_or_empty(const std::string& text)
{
    return text.find('\0') == std::string::npos ? text : std::string();
}

}  // namespace

std::optional<std::size_t> call_member_pick(std::span<const ArchiveCandidate> candidates, MorvaldenPickMember pick,
                                            void* data)
{
    // Owns the strings that the members point into. It is filled completely before the first
    // c_str() is taken, since later growth could move the text. Candidate 3 has its path at 6 and
    // its extension at 7.
    std::vector<std::string> texts;
    texts.reserve(2 * candidates.size());
    for (const ArchiveCandidate& c : candidates) {
        texts.push_back(c_text_or_empty(c.path));
        texts.push_back(c_text_or_empty(c.extension));
    }
    std::vector<MorvaldenArchiveMember> members;
    members.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i)
        members.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str(), candidates[i].depth});
    const std::size_t chosen = pick(members.data(), members.size(), data);
    if (chosen >= candidates.size()) return std::nullopt;
    return chosen;
}

MorvaldenDocument* open_archive_bytes(ByteSpan archive, const OpenSettings& settings, const FormatCatalog& catalog)
{
    auto registry = catalog.build_registry(schema_sources_of(settings));
    if (auto* problem = std::get_if<std::string>(&registry)) {
        set_last_error(*problem);
        return nullptr;
    }
    ArchivePick pick;
    if (settings.pick_member) {
        // Holds the settings by reference, so the callback must not be kept beyond this call.
        pick = [&settings](std::span<const ArchiveCandidate> candidates) {
            return call_member_pick(candidates, settings.pick_member, settings.pick_member_data);
        };
    }
    auto opened = open_archive_model(std::get<FormatRegistry>(registry), archive, settings.convention, settings.read,
                                     nullptr, pick);
    if (auto* error = std::get_if<ArchiveError>(&opened)) {
        set_last_error(archive_error_text(*error));
        return nullptr;
    }
    ArchiveModel& model = std::get<ArchiveModel>(opened);
    return handle_of(build_document(std::move(model.scene), settings.convention, model.path).release());
}

}  // namespace morvalden
