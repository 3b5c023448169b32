#pragma once
// The ZIP branch of the open pipeline: the archive's bytes and the parsed
// options in, a new document of the chosen member out (its source name the
// member's path), or null with the last error set.

#include <cstddef>
#include <optional>
#include <span>

#include "capi/lib/format_catalog.h"
#include "capi/lib/open_options.h"
#include "capi/utils/archive_model.h"

namespace morvalden {

MorvaldenDocument* open_archive_bytes(ByteSpan archive, const OpenSettings& settings, const FormatCatalog& catalog);

// Calls the host's pick_member once with every candidate as a
// MorvaldenArchiveMember (texts valid during the call only; a text holding a
// NUL byte is passed as ""); a position at or beyond the count declines.
std::optional<std::size_t> call_member_pick(std::span<const ArchiveCandidate> candidates, MorvaldenPickMember pick,
                                            void* data);

}  // namespace morvalden
