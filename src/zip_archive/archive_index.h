#pragma once
// The index of one ZIP archive held in memory: every member under its
// normalised path, a map from path to member, and whole-member reads.
//
// The archive's bytes are borrowed and must outlive the index. The entry list
// and the map never change after building and may be read from any thread;
// member reads are serialised by one lock. An internal failure (an exception,
// not an ordinary read error) during a read poisons the lock: every later read
// of this index fails with the I/O kind.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zip_archive/member_buffer.h"
#include "zip_archive/zip_directory.h"

namespace morvalden {

struct ArchiveEntry {
    std::string path;           // normalise_member_path of the stored name
    bool is_directory = false;  // the stored name ends with '/' or '\'
    bool encrypted = false;

    friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

class ArchiveIndex;

// Indexes the archive. Every member's local header is checked, and one bad
// header fails the whole archive.
std::variant<ArchiveIndex, ZipError> build_archive_index(ZipBytes archive);

class ArchiveIndex {
public:
    ArchiveIndex(ArchiveIndex&&) noexcept = default;
    ArchiveIndex& operator=(ArchiveIndex&&) noexcept = default;

    // One per central-directory record, in directory order; the position is the
    // member's identity.
    const std::vector<ArchiveEntry>& entries() const noexcept { return entries_; }

    // The first non-directory entry with this exact (case-sensitive) path.
    std::optional<std::size_t> find(std::string_view path) const;

    // The member's whole content (read_archive_member). Errors: member not found
    // for an index out of range; unsupported "Password required to decrypt file"
    // for an encrypted member; those of read_member_content; I/O "the archive's
    // lock was poisoned" after an internal failure. Safe from several threads.
    std::variant<MemberContent, ZipError> read(std::size_t index) const;

private:
    friend std::variant<ArchiveIndex, ZipError> build_archive_index(ZipBytes archive);
    struct Lock {
        std::mutex mutex;
        bool poisoned = false;
    };
    ArchiveIndex() = default;

    ZipBytes archive_;
    std::vector<ZipMember> members_;
    std::vector<std::uint64_t> data_starts_;
    std::vector<ArchiveEntry> entries_;
    std::unordered_map<std::string, std::size_t> by_path_;
    std::unique_ptr<Lock> lock_;
};

}  // namespace morvalden
