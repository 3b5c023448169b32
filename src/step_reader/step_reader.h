#pragma once
// The STEP format reader: parses and binds the file, walks its products and
// assemblies, decides which node carries which item, and installs once-only
// sources that convert and mesh each item when the document first asks. No
// B-rep is built and no face is meshed during the read; no thread is started.

#include <string_view>

#include "document/registry/reader.h"
#include "express/registry/schema_registry.h"

namespace morvalden {

ReadResult read_step_document(ByteSpan bytes, const SchemaRegistry& schemas, bool uvs, bool colors);

class StepReader final : public Reader {
public:
    // Keeps its own copy of the registry, sharing the entries and their compiled schemas.
    explicit StepReader(const SchemaRegistry& schemas) : schemas_(schemas) {}

    ReadResult read(ByteSpan bytes) const override { return read_step_document(bytes, schemas_, false, false); }
    ReadResult read_with_settings(ByteSpan bytes, const ReadSettings& settings, const CancelHandle*) const override
    {
        return read_step_document(bytes, schemas_, settings.uvs, settings.colors);
    }
    std::string_view format_name() const override { return "STEP"; }

private:
    SchemaRegistry schemas_;
};

}  // namespace morvalden
