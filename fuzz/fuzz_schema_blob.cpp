// The XEXP blob reader on untrusted bytes: every blob decodes or is refused
// with a message, never reads past its end or reserves memory its bytes cannot
// describe; what decodes writes back to a blob that decodes the same. Seeds:
// fuzz/corpus/fuzz_schema_blob; add the built-in blobs as a second corpus
// folder:  build-fuzz/fuzz/fuzz_schema_blob fuzz/corpus/fuzz_schema_blob src/express/registry/builtin

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error.h"
#include "express/express_schema.h"
#include "express/schema_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvalden;
    auto read = read_schema_blob(std::span<const std::uint8_t>(data, size));
    auto* decls = std::get_if<std::vector<SchemaDecl>>(&read);
    if (!decls) return 0;
    auto again = read_schema_blob(write_schema_blob(*decls));
    const auto* back = std::get_if<std::vector<SchemaDecl>>(&again);
    if (!back || *back != *decls) fail("blob round trip changed the declarations");
    const ExpressSchema schema = compile_schema(std::move(*decls));
    for (std::size_t s = 0; s < schema.schemas().size(); ++s)
        for (const EntityDecl& entity : schema.schemas()[s].entities) (void)entity_attributes(schema, s, entity.name);
    return 0;
}
