#pragma once
// The .brep reader as the format registry sees it: one read turns the file's
// bytes into the document's node tree and a model that meshes, places and hands
// out each node's geometry on the first request.

#include <memory>
#include <string_view>

#include "document/registry/reader.h"

namespace morvalden {

// The node tree of read_occ_brep_model with its geometry behind the shared
// model record; a file that cannot be read gives a ParsingError with the
// reader's message.
ReadResult read_occ_brep_document(ByteSpan bytes);

// Stateless: every read operation passes the bytes alone, since the file
// carries its own units and nothing in the read settings applies to it.
class OccBrepReader final : public Reader {
public:
    ReadResult read(ByteSpan bytes) const override { return read_occ_brep_document(bytes); }
    std::string_view format_name() const override { return "OpenCASCADE BREP"; }
};

}  // namespace morvalden
