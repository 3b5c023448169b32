/*
 * Reads a further file of an archived model: the name becomes a member path, the path an entry,
 * the entry its bytes, and a miss at any step gives nothing.
 */
#include "capi/utils/archive_file_source.h"

#include "zip_archive/member_path.h"

namespace morvalden {

std::optional<std::vector<std::uint8_t>> ArchiveFileSource::read(std::string_view name) const
{
    const std::optional<std::string> target = resolve_archive_reference(base_directory_, name);
    if (!target) return std::nullopt;
    const std::optional<std::size_t> member = index_.find(*target);
    if (!member) return std::nullopt;
    auto content = index_.read(*member);
    if (const auto* bytes = std::get_if<MemberContent>(&content)) return bytes->to_vector();
    return std::nullopt;
}

}  // namespace morvalden
