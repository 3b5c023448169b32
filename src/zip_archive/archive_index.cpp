/*
 * Turns the central directory into three parallel vectors (members, data offsets, entries) that
 * share one index, plus a map from path to that index. A caller takes an index from find or
 * entries and passes it to read, which decodes the member from the borrowed bytes under the lock.
 * Building stops at the first error, so no partial index is returned.
 */
#include "zip_archive/archive_index.h"

#include "zip_archive/member_content.h"
#include "zip_archive/member_path.h"

namespace morvalden {

std::variant<ArchiveIndex, ZipError> build_archive_index(ZipBytes archive)
{
    auto directory = read_central_directory(archive);
    if (auto* error = std::get_if<ZipError>(&directory)) return std::move(*error);

    ArchiveIndex index;
    index.archive_ = archive;
    index.members_ = std::move(std::get<std::vector<ZipMember>>(directory));
    const std::size_t n = index.members_.size();
    index.data_starts_.reserve(n);
    index.entries_.reserve(n);
    index.by_path_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ZipMember& member = index.members_[i];
        auto start = member_data_start(archive, member);
        if (auto* error = std::get_if<ZipError>(&start)) return std::move(*error);
        index.data_starts_.push_back(std::get<std::uint64_t>(start));

        ArchiveEntry entry;
        entry.path = normalise_member_path(member.name);
        entry.is_directory = !member.name.empty() && (member.name.back() == '/' || member.name.back() == '\\');
        entry.encrypted = member.encrypted();
        // try_emplace keeps the first of equal paths: with "a.txt" at 2 and 5, find gives 2, and 5
        // is reachable only by index.
        if (!entry.is_directory) index.by_path_.try_emplace(entry.path, i);
        index.entries_.push_back(std::move(entry));
    }
    // A mutex cannot be moved, so it lives on the heap to keep the index movable.
    index.lock_ = std::make_unique<ArchiveIndex::Lock>();
    return index;
}

std::optional<std::size_t> ArchiveIndex::find(std::string_view path) const
{
    const auto it = by_path_.find(std::string(path));
    if (it == by_path_.end()) return std::nullopt;
    return it->second;
}

std::variant<MemberContent, ZipError> ArchiveIndex::read(std::size_t index) const
{
    const std::lock_guard guard(lock_->mutex);
    // Tested before the index, so a poisoned archive reports the I/O error even for an index out
    // of range.
    if (lock_->poisoned) return zip_io_error("the archive's lock was poisoned");
    if (index >= members_.size()) return ZipError{ZipErrorKind::FileNotFound, {}};
    const ZipMember& member = members_[index];
    if (member.encrypted()) return zip_unsupported("Password required to decrypt file");
    try {
        return read_member_content(archive_, member, data_starts_[index]);
    } catch (...) {
        lock_->poisoned = true;
        throw;
    }
}

}  // namespace morvalden
