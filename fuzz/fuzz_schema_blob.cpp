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
    // The same bytes made a schema that decodes on demand: each lookup answers as
    // the declarations compiled at once do, and all of them come back whole.
    auto made = schema_from_blob(std::span<const std::uint8_t>(data, size));
    const auto* lazy = std::get_if<ExpressSchema>(&made);
    if (!lazy) fail("a blob that decodes was refused as a schema");
    const ExpressSchema schema = compile_schema(*decls);
    for (std::size_t s = 0; s < schema.schemas().size(); ++s) {
        for (const EntityDecl& entity : schema.schemas()[s].entities) {
            const auto eager = entity_attributes(schema, s, entity.name);
            const auto decoded = entity_attributes(*lazy, s, entity.name);
            if (eager.size() != decoded.size()) fail("lazy schema: attribute count differs");
            for (std::size_t i = 0; i < eager.size(); ++i)
                if (eager[i].entity != decoded[i].entity || *eager[i].attribute != *decoded[i].attribute)
                    fail("lazy schema: attribute differs");
            if (schema_direct_subtypes(schema, s, entity.name) != schema_direct_subtypes(*lazy, s, entity.name))
                fail("lazy schema: subtypes differ");
        }
    }
    if (lazy->schemas() != *decls) fail("lazy schema: declarations differ");
    return 0;
}
